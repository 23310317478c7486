#include "io/xml_stream.h"

#include <expat.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>

#include "io/file_error.h"

namespace io {

namespace {

// Large enough that expat's per-call cost vanishes, small enough to stay in
// the cache's reach.
constexpr int kChunkBytes = 256 * 1024;

// Expat keeps a token that has not ended in its buffer, however long: a
// part that goes this far without a single tag or text (a giant attribute
// or comment) is refused before it can grow the buffer without end, or
// make expat rescan the growing token for every chunk.
constexpr uint64_t kMaxBytesWithoutEvent = 4ull << 20;

struct ParserDeleter {
  void operator()(XML_ParserStruct* p) const { XML_ParserFree(p); }
};

struct Context {
  XML_Parser parser = nullptr;
  XmlHandler* handler = nullptr;
  bool stopped = false;
  uint64_t events = 0;
  XmlNesting nesting;
  std::string content_error;  // from XmlContentError
  unsigned long content_line = 0;
  std::exception_ptr other;  // any other exception from a handler
};

// Handlers run inside expat's C frames: nothing may unwind through them,
// so each catches everything and stops the parser.
void Stop(Context& ctx) {
  ctx.stopped = true;
  XML_StopParser(ctx.parser, XML_FALSE);
}

void Guard(Context& ctx, auto&& call) {
  if (ctx.stopped) return;
  ++ctx.events;
  try {
    call();
  } catch (const XmlContentError& e) {
    ctx.content_error = e.what();
    ctx.content_line = XML_GetCurrentLineNumber(ctx.parser);
    Stop(ctx);
  } catch (...) {
    ctx.other = std::current_exception();
    Stop(ctx);
  }
}

void OnStart(void* data, const XML_Char* name, const XML_Char** attrs) {
  Context& ctx = *static_cast<Context*>(data);
  Guard(ctx, [&] {
    ctx.nesting.Enter();
    ctx.handler->StartElement(XmlLocalName(name), attrs);
  });
}

void OnEnd(void* data, const XML_Char* name) {
  Context& ctx = *static_cast<Context*>(data);
  Guard(ctx, [&] {
    ctx.nesting.Leave();
    ctx.handler->EndElement(XmlLocalName(name));
  });
}

void OnText(void* data, const XML_Char* text, int length) {
  Context& ctx = *static_cast<Context*>(data);
  Guard(ctx, [&] {
    ctx.handler->Characters(text, static_cast<size_t>(length));
  });
}

void OnDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*,
               int) {
  Context& ctx = *static_cast<Context*>(data);
  Guard(ctx, [] {
    throw XmlContentError(
        "объявление типа документа (DOCTYPE) в книге Excel недопустимо");
  });
}

void OnEntityDecl(void* data, const XML_Char*, int, const XML_Char*, int,
                  const XML_Char*, const XML_Char*, const XML_Char*,
                  const XML_Char*) {
  Context& ctx = *static_cast<Context*>(data);
  Guard(ctx, [] {
    throw XmlContentError("объявление сущности в книге Excel недопустимо");
  });
}

}  // namespace

void XmlNesting::Enter() {
  if (open_ == kMaxXmlNesting) {
    throw XmlContentError("элементы вложены глубже " +
                          std::to_string(kMaxXmlNesting) + " уровней");
  }
  ++open_;
}

std::string_view XmlLocalName(const char* qualified) {
  // One pass: this runs for every element and attribute of a sheet.
  const char* local = qualified;
  const char* p = qualified;
  for (; *p != '\0'; ++p) {
    if (*p == ':') local = p + 1;
  }
  return std::string_view(local, static_cast<size_t>(p - local));
}

const char* XmlAttr(const char** attrs, std::string_view local) {
  for (; attrs[0] != nullptr; attrs += 2) {
    if (XmlLocalName(attrs[0]) == local) return attrs[1];
  }
  return nullptr;
}

namespace {

// The one parsing loop; `read(buffer, capacity)` gives the next bytes of
// the document, 0 at its end, and expat takes them `chunk_bytes` at a time.
void ParseXml(const std::function<size_t(char*, size_t)>& read,
              int chunk_bytes, XmlHandler& handler, const std::string& file,
              const std::string& place) {
  std::unique_ptr<XML_ParserStruct, ParserDeleter> parser(
      XML_ParserCreate(nullptr));
  if (!parser) throw std::bad_alloc();
  XML_Parser p = parser.get();
  Context ctx;
  ctx.parser = p;
  ctx.handler = &handler;
  XML_SetUserData(p, &ctx);
  XML_SetElementHandler(p, OnStart, OnEnd);
  XML_SetCharacterDataHandler(p, OnText);
  XML_SetStartDoctypeDeclHandler(p, OnDoctype);
  XML_SetEntityDeclHandler(p, OnEntityDecl);
  XML_SetParamEntityParsing(p, XML_PARAM_ENTITY_PARSING_NEVER);

  auto damaged = [&](unsigned long line, const std::string& what) {
    return FileError(DamagedFileText(
        file, place + ", строка " + std::to_string(line) + ": " + what));
  };

  uint64_t fed = 0;
  uint64_t fed_at_event = 0;
  uint64_t events_seen = 0;
  while (true) {
    char* buffer = static_cast<char*>(XML_GetBuffer(p, chunk_bytes));
    if (buffer == nullptr) throw std::bad_alloc();
    size_t filled = 0;
    while (filled < static_cast<size_t>(chunk_bytes)) {
      size_t got = read(buffer + filled, chunk_bytes - filled);
      if (got == 0) break;
      filled += got;
    }
    bool last = filled < static_cast<size_t>(chunk_bytes);
    if (XML_ParseBuffer(p, static_cast<int>(filled), last ? XML_TRUE
                                                           : XML_FALSE) ==
        XML_STATUS_ERROR) {
      if (ctx.other) std::rethrow_exception(ctx.other);
      if (!ctx.content_error.empty()) {
        throw damaged(ctx.content_line, ctx.content_error);
      }
      throw damaged(XML_GetCurrentLineNumber(p),
                    XML_ErrorString(XML_GetErrorCode(p)));
    }
    if (last) return;
    fed += filled;
    if (ctx.events != events_seen) {
      events_seen = ctx.events;
      fed_at_event = fed;
    } else if (fed - fed_at_event > kMaxBytesWithoutEvent) {
      throw damaged(XML_GetCurrentLineNumber(p),
                    "больше " + std::to_string(kMaxBytesWithoutEvent >> 20) +
                        " МБ разметки без единого элемента или текста");
    }
  }
}

}  // namespace

void ParseXmlMember(ZipArchive::Member& member, XmlHandler& handler,
                    const std::string& file, const std::string& place) {
  ParseXml([&member](char* buffer, size_t capacity) {
    return member.Read(buffer, capacity);
  }, kChunkBytes, handler, file, place);
}

void ParseXmlText(std::string_view xml, XmlHandler& handler,
                  const std::string& file, const std::string& place) {
  // A short document is parsed in one chunk no larger than itself.
  const int chunk_bytes = static_cast<int>(
      std::min<size_t>(kChunkBytes, xml.size() + 1));
  ParseXml([&xml](char* buffer, size_t capacity) {
    const size_t n = std::min(capacity, xml.size());
    std::memcpy(buffer, xml.data(), n);
    xml.remove_prefix(n);
    return n;
  }, chunk_bytes, handler, file, place);
}

}  // namespace io
