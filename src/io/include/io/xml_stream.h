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
// or a part) and expat's line number and message; so does nesting deeper
// than kMaxXmlNesting. A handler that finds well-formed but senseless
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

// Reads `member` to its end through `handler`. `place` names the part in
// messages ("лист \"Товари\"", "часть xl/styles.xml").
void ParseXmlMember(ZipArchive::Member& member, XmlHandler& handler,
                    const std::string& file, const std::string& place);
// The same for a document already in memory (a part's bytes as a fuzz
// target gives them), parsed through the same loop.
void ParseXmlText(std::string_view xml, XmlHandler& handler,
                  const std::string& file, const std::string& place);

}  // namespace io
