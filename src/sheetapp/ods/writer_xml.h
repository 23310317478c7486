// The XML of an OpenDocument package's parts, written as a stream into one
// member of the zip archive.
//
// The writer keeps the open elements on a stack and closes a start tag
// only when something comes inside it, so an element without content is
// written as <name/>. Element and attribute names are the caller's own
// literals and go out as they stand; attribute values and texts are
// escaped. Output collects in a buffer of about a megabyte that goes to
// the member whole, so a large sheet costs one gsf_output_write a megabyte.
//
// A text or attribute value is UTF-8 as the book keeps it. A character XML
// 1.0 cannot carry at all (a control character other than tab and line
// feed, U+FFFE, U+FFFF) is refused: Escape() says so and the writers of the
// parts raise, naming the cell. Write failures raise ole::AutomationError
// naming `path`.
#pragma once

#include <gsf/gsf.h>

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sheetapp::ods {

// The first byte offset in `text` of a character XML 1.0 cannot carry
// (see above), or npos.
size_t UnwritableCharAt(std::string_view text);

class XmlOut {
 public:
  // Writes into `member`, which stays the caller's; `path` names the file
  // in errors.
  XmlOut(GsfOutput* member, const std::string& path);
  XmlOut(const XmlOut&) = delete;
  XmlOut& operator=(const XmlOut&) = delete;

  // The XML declaration; call once, first.
  void Declaration();
  // <name ...: the element stays open for attributes until content comes.
  void Start(std::string_view name);
  // An attribute of the element just started; `value` is escaped.
  void Attr(std::string_view name, std::string_view value);
  void Attr(std::string_view name, int64_t value);
  // Text inside the open element, escaped. The caller has checked it
  // against UnwritableCharAt.
  void Text(std::string_view text);
  // Closes the innermost open element.
  void End();
  // A whole element of the form <name/>.
  void Empty(std::string_view name) {
    Start(name);
    End();
  }

  // Everything written so far goes to the member. Call before closing it.
  void Flush();

 private:
  void CloseStartTag();
  void Raw(std::string_view bytes) {
    buffer_.append(bytes);
    if (buffer_.size() >= kFlushBytes) Flush();
  }
  void Escaped(std::string_view text, bool in_attribute);

  static constexpr size_t kFlushBytes = 1 << 20;
  GsfOutput* member_;
  const std::string& path_;
  std::string buffer_;
  std::vector<std::string_view> open_;  // names are the caller's literals
  bool start_tag_open_ = false;
};

}  // namespace sheetapp::ods
