/*
 * Builds XML text in a memory buffer and writes it to a GSF output member in chunks, flushing once
 * the buffer reaches kFlushBytes after an End or a piece of escaped text. Start leaves the start
 * tag open so Attr calls can follow it; the first Text or child closes it, and End writes "/>"
 * when nothing came between, else a closing tag from the stack of open names. A failed write
 * throws ole::AutomationError naming the file path. Bytes still buffered reach the output only
 * through Flush.
 */
#include "ods/writer_xml.h"

#include "base/gsf.h"
#include "ole/automation_error.h"

namespace sheetapp::ods {

size_t UnwritableCharAt(std::string_view text) {
  // Returns the byte index of the first C0 control other than tab and line feed, carriage return
  // included, or of U+FFFE or U+FFFF; masking with 0xFE matches both BE and BF.
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 && c != '\t' && c != '\n') return i;
    // U+FFFE and U+FFFF are EF BF BE and EF BF BF.
    if (c == 0xEF && i + 2 < text.size() &&
        static_cast<unsigned char>(text[i + 1]) == 0xBF &&
        (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xBE) {
      return i;
    }
  }
  return std::string_view::npos;
}

XmlOut::XmlOut(GsfOutput* member, const std::string& path)
    : member_(member), path_(path) {
  buffer_.reserve(kFlushBytes + 4096);
}

void XmlOut::Declaration() {
  Raw("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
}

void XmlOut::Start(std::string_view name) {
  CloseStartTag();
  buffer_ += '<';
  Raw(name);
  open_.push_back(name);
  start_tag_open_ = true;
}

void XmlOut::Attr(std::string_view name, std::string_view value) {
  buffer_ += ' ';
  buffer_.append(name);
  buffer_ += "=\"";
  Escaped(value, true);
  buffer_ += '"';
}

void XmlOut::Attr(std::string_view name, int64_t value) {
  char digits[24];
  const auto r = std::to_chars(digits, digits + sizeof digits, value);
  Attr(name, std::string_view(digits, static_cast<size_t>(r.ptr - digits)));
}

void XmlOut::Text(std::string_view text) {
  CloseStartTag();
  Escaped(text, false);
}

void XmlOut::End() {
  if (start_tag_open_) {
    buffer_ += "/>";
    start_tag_open_ = false;
  } else {
    buffer_ += "</";
    buffer_.append(open_.back());
    buffer_ += '>';
  }
  open_.pop_back();
  if (buffer_.size() >= kFlushBytes) Flush();
}

void XmlOut::Flush() {
  if (buffer_.empty()) return;
  if (!gsf_output_write(member_, buffer_.size(),
                        reinterpret_cast<const guint8*>(buffer_.data()))) {
    throw ole::AutomationError("Не удалось записать файл \"" + path_ + "\": " +
                               base::GErrorText(gsf_output_error(member_)));
  }
  buffer_.clear();
}

void XmlOut::CloseStartTag() {
  if (!start_tag_open_) return;
  buffer_ += '>';
  start_tag_open_ = false;
}

// Inside an attribute a tab or line feed would be read back as a blank, so
// it goes as a character reference.
void XmlOut::Escaped(std::string_view text, bool in_attribute) {
  size_t plain = 0;
  // Runs of plain bytes are copied in one append, up to each character that needs an entity; '>'
  // is escaped everywhere, '"' only in attributes.
  for (size_t i = 0; i < text.size(); ++i) {
    const char* entity = nullptr;
    switch (text[i]) {
      case '&': entity = "&amp;"; break;
      case '<': entity = "&lt;"; break;
      case '>': entity = "&gt;"; break;
      case '"': entity = in_attribute ? "&quot;" : nullptr; break;
      case '\t': entity = in_attribute ? "&#9;" : nullptr; break;
      case '\n': entity = in_attribute ? "&#10;" : nullptr; break;
      default: break;
    }
    if (entity == nullptr) continue;
    buffer_.append(text.substr(plain, i - plain));
    buffer_.append(entity);
    plain = i + 1;
  }
  buffer_.append(text.substr(plain));
  if (buffer_.size() >= kFlushBytes) Flush();
}

}  // namespace sheetapp::ods
