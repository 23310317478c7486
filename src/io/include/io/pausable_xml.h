// One XML document parsed through expat a piece at a time: a handler may
// pause the parse after any event, and the next Resume goes on from there
// with the same parser, feeding further chunks as they are needed. A sheet
// read as its rows are asked for keeps its place in its part this way.
//
// The parse is hardened, and ParseXmlMember (io/xml_stream.h) is this
// parser run to the end, so both refuse and report the same: no DOCTYPE or
// entity declaration, no external entities, bounds on markup without any
// event, on nesting (kMaxXmlNesting) and on elements for what the file
// holds (XmlElementAllowance); malformed XML raises FileError
// naming the file, the place, the line and what is wrong, an
// XmlContentError from a handler arrives the same way, any other exception
// from a handler passes unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "io/xml_stream.h"

namespace io {

class PausableXmlParser {
 public:
  // Gives the next bytes of the document into `buffer`, at most
  // `capacity`; 0 at its end.
  using Reader = std::function<size_t(char* buffer, size_t capacity)>;
  // The most the parser asks its Reader for at once: large enough that
  // expat's per-call cost vanishes, small enough to stay in the cache's
  // reach. A handler's pause leaves at most the rest of the last chunk
  // read unparsed, so whatever follows the event lies in the last this
  // many bytes read, or after.
  static constexpr size_t kChunkBytes = 256 * 1024;

  // `read`, `handler` and `elements` (the allowance of the file the
  // document belongs to) must outlive the parser; `place` names the part
  // in messages ("лист \"Товари\"").
  PausableXmlParser(Reader read, XmlHandler& handler,
                    XmlElementAllowance& elements, std::string file,
                    std::string place);
  ~PausableXmlParser();
  PausableXmlParser(const PausableXmlParser&) = delete;
  PausableXmlParser& operator=(const PausableXmlParser&) = delete;

  // Parses on until a handler pauses or the document ends; true once it
  // has ended. After a raise the parser must not be resumed again.
  bool Resume();
  // Called from inside a handler: the parse stops once this event is
  // handled (expat may still deliver the end of an empty element first).
  void Pause();
  bool ended() const { return ended_; }

  // Called from inside a handler: where the event being handled begins,
  // in bytes from the first one fed, how many bytes it takes (a start
  // tag's whole tag; 0 for the end of an empty element), and the line it
  // begins on as the parser counts lines from the bytes fed.
  uint64_t EventOffset() const;
  uint64_t EventBytes() const;
  uint64_t EventLine() const;
  // Messages from now on give line numbers `lines` further on than the
  // parser counts them: for a document fed with a stretch left out, so
  // that they name the lines of the document as it is. 0 at the start.
  void ShiftLines(int64_t lines) { line_shift_ = lines; }

 private:
  struct State;
  // Feeds the next chunk, or goes on with the one a pause interrupted.
  int ParseNext();
  void CheckProgress();
  [[noreturn]] void Fail();

  std::unique_ptr<State> state_;
  Reader read_;
  std::string file_;
  std::string place_;
  bool suspended_ = false;  // expat holds a paused chunk
  bool last_fed_ = false;
  bool ended_ = false;
  uint64_t fed_ = 0;
  uint64_t fed_at_event_ = 0;
  uint64_t events_seen_ = 0;
  int64_t line_shift_ = 0;
};

}  // namespace io
