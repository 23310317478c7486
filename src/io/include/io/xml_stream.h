// Streaming reading of one XML part of a zip archive through expat,
// hardened for files from anywhere.
//
// Open XML parts never need a document type declaration, so any DOCTYPE or
// entity declaration ends the reading with an error before expat expands
// anything; external entities are never loaded. The part is pushed through
// expat in large chunks straight from the inflater, and the handler sees
// element names without their namespace prefix.
//
// Malformed XML raises FileError naming the file, the place (a sheet
// or a part) and expat's line number and message; so do nesting deeper
// than kMaxXmlNesting and more elements than the file's allowance
// (XmlElementAllowance). A handler that finds well-formed but senseless
// content throws XmlContentError; it reaches the caller the same way, with
// the line number added. Any other exception from a handler (a limit
// reached) stops the reading and passes unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "io/zip_archive.h"

namespace io {

class XmlContentError : public std::runtime_error {
 public:
  explicit XmlContentError(const std::string& what)
      : std::runtime_error(what) {}
};

// Elements open at once, counted as a parser meets their tags. Open XML
// parts nest a dozen levels at most, while expat keeps some 150 bytes for
// each open element: a part of nothing but start tags, which inflates to
// gigabytes from a few megabytes, would take tens of gigabytes.
inline constexpr uint32_t kMaxXmlNesting = 256;

// Elements the parts of one file may hold, bounded by what its reading
// keeps. Expat takes some 50 to 100 ns for an element however little it
// says, so a part of nothing but empty elements ("<a/>"), within the bound
// on inflated bytes (2 GB a part), would keep the processor busy for a
// minute. One allowance serves every part of a file: kFreeXmlElements to
// start with, and more granted as the readers keep content (a reader's
// budget grants them for each cell and each byte it keeps). An element
// past the allowance ends the reading as damage, with the part and the
// line; a file that holds what its markup says never comes near it.
inline constexpr uint64_t kFreeXmlElements = 16'000'000;

class XmlElementAllowance {
 public:
  explicit XmlElementAllowance(uint64_t free = kFreeXmlElements)
      : allowed_(free) {}
  // `elements` more may be read.
  void Grant(uint64_t elements) { allowed_ += elements; }
  // One element more; raises XmlContentError past the allowance.
  void Spend() {
    if (++spent_ > allowed_) Refuse();
  }
  uint64_t spent() const { return spent_; }

 private:
  [[noreturn]] void Refuse() const;

  uint64_t spent_ = 0;
  uint64_t allowed_;
};

class XmlNesting {
 public:
  // Raises XmlContentError when the element would be open deeper than
  // kMaxXmlNesting.
  void Enter();
  void Leave() { --open_; }

 private:
  uint32_t open_ = 0;
};

class XmlHandler {
 public:
  virtual ~XmlHandler() = default;
  // `attrs` holds name, value, name, value ... and a null pointer.
  virtual void StartElement(std::string_view name, const char** attrs) = 0;
  virtual void EndElement(std::string_view name) = 0;
  // Text between tags, in pieces as the parser delivers it.
  virtual void Characters(const char* text, size_t length) = 0;
};

// The name without a namespace prefix ("x:c" -> "c").
std::string_view XmlLocalName(const char* qualified);
// The value of the attribute with that local name, or nullptr. A prefixed
// name matches too ("r:id" for "id").
const char* XmlAttr(const char** attrs, std::string_view local);

// Reads `member` to its end through `handler`, its elements spent from
// `elements`, the allowance of the file it belongs to. `place` names the
// part in messages ("лист \"Товари\"", "часть xl/styles.xml").
void ParseXmlMember(ZipArchive::Member& member, XmlHandler& handler,
                    XmlElementAllowance& elements, const std::string& file,
                    const std::string& place);
// The same for a document already in memory (a part's bytes as a fuzz
// target gives them), parsed through the same loop.
void ParseXmlText(std::string_view xml, XmlHandler& handler,
                  XmlElementAllowance& elements, const std::string& file,
                  const std::string& place);

}  // namespace io
