/*
 * Runs expat over bytes pulled through a Reader callback, one chunk at a time, and lets the
 * content handler pause the parse and resume it later. The expat callbacks reach a shared State
 * through expat's user data. Each callback counts an event, enforces the element allowance and the
 * nesting depth, and turns any exception into a stopped parser. Fail then rethrows that exception
 * or reports it as a FileError with a line number. Resume feeds chunks until the last, short one
 * has been parsed, and CheckProgress refuses a part that keeps feeding bytes without producing any
 * event. ParseXmlMember and ParseXmlText wrap one parse over a zip member or over text held in
 * memory.
 */
#include "io/xml_stream.h"

#include <expat.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <new>
#include <utility>

#include "io/file_error.h"
#include "io/pausable_xml.h"
#include "xml_error_text.h"

namespace io {

namespace {

// Expat keeps a token that has not ended in its buffer, however long: a
// part that goes this far without a single tag or text (a giant attribute
// or comment) is refused before it can grow the buffer without end, or
// make expat rescan the growing token for every chunk.
constexpr uint64_t kMaxBytesWithoutEvent = 4ull << 20;

}  // namespace

// The state that expat's C callbacks reach through the user-data pointer, which is set to
// state_.get(). Error details land here and are read by Fail after expat returns.
struct PausableXmlParser::State {
  XML_Parser parser = nullptr;
  XmlHandler* handler = nullptr;
  XmlElementAllowance* elements = nullptr;
  XmlNesting nesting;
  bool stopped = false;
  // Counts handler calls made while the parser is running. CheckProgress compares this count
  // between chunks to tell whether the markup produced anything.
  uint64_t events = 0;
  std::string content_error;  // from XmlContentError
  // The line taken when the handler threw. Fail reports this line instead of the position expat
  // holds at the time of the failure.
  unsigned long content_line = 0;
  std::exception_ptr other;  // any other exception from a handler

  ~State() {
    if (parser != nullptr) XML_ParserFree(parser);
  }

  // Handlers run inside expat's C frames: nothing may unwind through them,
  // so each catches everything and stops the parser for good.
  void Guard(auto&& call) {
    // Once the parser is stopped, any later handler call does nothing and is not counted. This
    // keeps the first recorded error as the one that gets reported.
    if (stopped) return;
    ++events;
    try {
      call();
    } catch (const XmlContentError& e) {
      content_error = e.what();
      content_line = XML_GetCurrentLineNumber(parser);
      Stop();
    } catch (...) {
      other = std::current_exception();
      Stop();
    }
  }

  void Stop() {
    stopped = true;
    // XML_FALSE makes the stop final. The pending XML_ParseBuffer or XML_ResumeParser then returns
    // XML_STATUS_ERROR, and Resume goes on to Fail.
    XML_StopParser(parser, XML_FALSE);
  }

  static State& Of(void* data) { return *static_cast<State*>(data); }

  static void OnStart(void* data, const XML_Char* name, const XML_Char** attrs) {
    State& s = Of(data);
    s.Guard([&] {
      s.elements->Spend();
      s.nesting.Enter();
      s.handler->StartElement(XmlLocalName(name), attrs);
    });
  }
  static void OnEnd(void* data, const XML_Char* name) {
    State& s = Of(data);
    s.Guard([&] {
      s.nesting.Leave();
      s.handler->EndElement(XmlLocalName(name));
    });
  }
  static void OnText(void* data, const XML_Char* text, int length) {
    State& s = Of(data);
    // Expat's text is not null-terminated and may arrive split over several calls, so the length
    // is always passed along with it.
    s.Guard([&] { s.handler->Characters(text, static_cast<size_t>(length)); });
  }
  static void OnDoctype(void* data, const XML_Char*, const XML_Char*,
                        const XML_Char*, int) {
    // Any DOCTYPE is refused as a content error, before declarations inside it can define
    // entities.
    Of(data).Guard([] {
      throw XmlContentError(
          "объявление типа документа (DOCTYPE) в книге Excel недопустимо");
    });
  }
  static void OnEntityDecl(void* data, const XML_Char*, int, const XML_Char*,
                           int, const XML_Char*, const XML_Char*,
                           const XML_Char*, const XML_Char*) {
    Of(data).Guard([] {
      throw XmlContentError("объявление сущности в книге Excel недопустимо");
    });
  }
};

PausableXmlParser::PausableXmlParser(Reader read, XmlHandler& handler,
                                     XmlElementAllowance& elements,
                                     std::string file, std::string place)
    : state_(std::make_unique<State>()), read_(std::move(read)),
      file_(std::move(file)), place_(std::move(place)) {
  XML_Parser p = XML_ParserCreate(nullptr);
  if (p == nullptr) throw std::bad_alloc();
  state_->parser = p;
  state_->handler = &handler;
  state_->elements = &elements;
  XML_SetUserData(p, state_.get());
  XML_SetElementHandler(p, State::OnStart, State::OnEnd);
  XML_SetCharacterDataHandler(p, State::OnText);
  XML_SetStartDoctypeDeclHandler(p, State::OnDoctype);
  XML_SetEntityDeclHandler(p, State::OnEntityDecl);
  // Parameter entities are never expanded, so no external subset is read.
  XML_SetParamEntityParsing(p, XML_PARAM_ENTITY_PARSING_NEVER);
}

PausableXmlParser::~PausableXmlParser() = default;

void PausableXmlParser::Pause() {
  // A second pause before the first took effect is refused by expat
  // (already suspended) and changes nothing.
  if (!state_->stopped) XML_StopParser(state_->parser, XML_TRUE);
}

bool PausableXmlParser::Resume() {
  // Each pass either resumes a suspended parse or feeds one new chunk. After the final chunk
  // ended_ stays true, so later calls return true without parsing again.
  while (!ended_) {
    switch (ParseNext()) {
      // Fail always throws, so control never falls through into the suspended case.
      case XML_STATUS_ERROR: Fail();
      case XML_STATUS_SUSPENDED:
        suspended_ = true;
        return false;
      default:
        if (last_fed_) {
          ended_ = true;
        } else {
          CheckProgress();
        }
    }
  }
  return true;
}

int PausableXmlParser::ParseNext() {
  XML_Parser p = state_->parser;
  // After a pause, expat resumes within the chunk it already holds. Nothing new is read until that
  // chunk is finished.
  if (suspended_) {
    suspended_ = false;
    return XML_ResumeParser(p);
  }
  char* buffer =
      static_cast<char*>(XML_GetBuffer(p, static_cast<int>(kChunkBytes)));
  if (buffer == nullptr) throw std::bad_alloc();
  size_t filled = 0;
  // The reader may return fewer bytes than asked, so it is called again until the buffer is full.
  // A return of 0 means the input is at its end.
  while (filled < kChunkBytes) {
    size_t got = read_(buffer + filled, kChunkBytes - filled);
    if (got == 0) break;
    filled += got;
  }
  // A chunk shorter than kChunkBytes is taken as the last one. Empty input still makes one final
  // parse of 0 bytes, and expat reports that as a part with no elements.
  last_fed_ = filled < kChunkBytes;
  fed_ += filled;
  return XML_ParseBuffer(p, static_cast<int>(filled),
                         last_fed_ ? XML_TRUE : XML_FALSE);
}

// The check runs only between chunks. Example: if the last event came when 1 MB had been fed and
// 5.5 MB has now been fed with no new event, the difference of 4.5 MB is over 4 MB and the part is
// refused. The overshoot can therefore reach up to one chunk.
void PausableXmlParser::CheckProgress() {
  if (state_->events != events_seen_) {
    events_seen_ = state_->events;
    fed_at_event_ = fed_;
  } else if (fed_ - fed_at_event_ > kMaxBytesWithoutEvent) {
    throw FileError(DamagedFileText(
        file_, place_ + ", строка " +
                   std::to_string(static_cast<int64_t>(XML_GetCurrentLineNumber(
                                      state_->parser)) +
                                  line_shift_) +
                   ": больше " + std::to_string(kMaxBytesWithoutEvent >> 20) +
                   " МБ разметки без единого элемента или текста"));
  }
}

void PausableXmlParser::Fail() {
  const State& s = *state_;
  // An exception that is not a content error leaves unchanged, with its own type.
  if (s.other) std::rethrow_exception(s.other);
  const bool content = !s.content_error.empty();
  const int64_t line =
      static_cast<int64_t>(content ? s.content_line
                                   : XML_GetCurrentLineNumber(s.parser)) +
      line_shift_;
  const std::string what =
      content ? s.content_error : XmlErrorText(XML_GetErrorCode(s.parser));
  throw FileError(DamagedFileText(
      file_, place_ + ", строка " + std::to_string(line) + ": " + what));
}

uint64_t PausableXmlParser::EventOffset() const {
  // Expat gives a negative index when it has no current event. That case reads as offset 0.
  const XML_Index at = XML_GetCurrentByteIndex(state_->parser);
  return at < 0 ? 0 : static_cast<uint64_t>(at);
}

uint64_t PausableXmlParser::EventBytes() const {
  const int bytes = XML_GetCurrentByteCount(state_->parser);
  return bytes < 0 ? 0 : static_cast<uint64_t>(bytes);
}

uint64_t PausableXmlParser::EventLine() const {
  return XML_GetCurrentLineNumber(state_->parser);
}

void XmlElementAllowance::Refuse() const {
  throw XmlContentError("элементов разметки XML несоразмерно много: больше " +
                        std::to_string(allowed_) +
                        " на то, что хранит книга");
}

void XmlNesting::Enter() {
  // The element that would make kMaxXmlNesting+1 levels is refused, so at most kMaxXmlNesting
  // elements are open at once.
  if (open_ == kMaxXmlNesting) {
    throw XmlContentError("элементы вложены глубже " +
                          std::to_string(kMaxXmlNesting) + " уровней");
  }
  ++open_;
}

std::string_view XmlLocalName(const char* qualified) {
  // This runs for every element and attribute of a sheet, and most of a
  // sheet's names are one letter ("c", "v", "t"): those need no scan.
  if (qualified[0] != '\0' && qualified[0] != ':' && qualified[1] == '\0') {
    return std::string_view(qualified, 1);
  }
  const char* local = qualified;
  const char* p = qualified;
  for (; *p != '\0'; ++p) {
    // The last colon wins, so "a:b:c" gives "c", and a name with no colon comes back whole.
    if (*p == ':') local = p + 1;
  }
  return std::string_view(local, static_cast<size_t>(p - local));
}

const char* XmlAttr(const char** attrs, std::string_view local) {
  // Expat's attribute array alternates name and value and ends with a null name.
  for (; attrs[0] != nullptr; attrs += 2) {
    if (XmlLocalName(attrs[0]) == local) return attrs[1];
  }
  return nullptr;
}

void ParseXmlMember(ZipArchive::Member& member, XmlHandler& handler,
                    XmlElementAllowance& elements, const std::string& file,
                    const std::string& place) {
  PausableXmlParser parser(
      [&member](char* buffer, size_t capacity) {
        return member.Read(buffer, capacity);
      },
      handler, elements, file, place);
  parser.Resume();
}

void ParseXmlText(std::string_view xml, XmlHandler& handler,
                  XmlElementAllowance& elements, const std::string& file,
                  const std::string& place) {
  PausableXmlParser parser(
      [&xml](char* buffer, size_t capacity) {
        // Copies at most capacity bytes and drops them from the view, so once the text is used up
        // the reader returns 0.
        const size_t n = std::min(capacity, xml.size());
        std::memcpy(buffer, xml.data(), n);
        xml.remove_prefix(n);
        return n;
      },
      handler, elements, file, place);
  parser.Resume();
}

}  // namespace io
