#include "xls/writer_styles.h"

#include <optional>

#include "formats/number_formats.h"
#include "xls/biff_records.h"

namespace sheetapp::biff {

namespace {

constexpr uint16_t kFontCount = 5;  // index 4 is never used by the format
constexpr uint16_t kFontHeight = 200;  // twips: 10 points
constexpr uint16_t kFontWeightNormal = 400;
constexpr uint16_t kAutoColor = 0x7FFF;

constexpr uint16_t kStyleXfFlags = 0xFFF5;  // locked, style, no parent
constexpr uint16_t kCellXfFlags = 0x0001;   // locked, parent style XF 0
constexpr uint8_t kAlignBottom = 0x20;
constexpr uint16_t kDefaultColors = 0x20C0;  // pattern colours 64 and 65
constexpr uint8_t kStyleAttrsUnset = 0xF4;
constexpr uint8_t kBuiltinStyleAttrs = 0xF8;
constexpr uint8_t kCellNumberAttr = 0x04;  // this XF sets the number format

void WriteXf(RecordWriter& out, uint16_t font, uint16_t format, uint16_t flags,
             uint8_t used_attrs) {
  RecordBody b;
  b.U16(font);
  b.U16(format);
  b.U16(flags);
  b.U8(kAlignBottom);
  b.U8(0);  // rotation
  b.U8(0);  // indent, shrink, reading order
  b.U8(used_attrs);
  b.U32(0);  // borders
  b.U32(0);
  b.U16(kDefaultColors);
  out.Write(kXf, b);
}

// The built-in styles Comma, Comma [0], Currency, Currency [0] and Percent
// sit on XFs 16 to 20; Normal on XF 0.
struct BuiltinStyle {
  uint16_t format;
  uint8_t style_id;
};
constexpr BuiltinStyle kBuiltinStyles[] = {
    {43, 3}, {41, 6}, {44, 4}, {42, 7}, {9, 5}};

}  // namespace

uint16_t XfTable::Add(const std::string& code) {
  if (code.empty() || code == "General") return kDefaultCellXf;
  auto it = xf_of_code_.find(code);
  if (it != xf_of_code_.end()) return it->second;
  std::optional<uint16_t> builtin = SameEverywhereBuiltinId(code);
  uint16_t format;
  if (builtin) {
    format = *builtin;
  } else {
    format = static_cast<uint16_t>(kFirstCustomFormatId + custom_.size());
    custom_.emplace_back(format, code);
  }
  uint16_t xf = static_cast<uint16_t>(size());
  cell_formats_.push_back(format);
  xf_of_code_.emplace(code, xf);
  return xf;
}

void XfTable::Write(RecordWriter& out) const {
  for (uint16_t i = 0; i < kFontCount; ++i) {
    RecordBody b;
    b.U16(kFontHeight);
    b.U16(0);  // not italic, struck out ...
    b.U16(kAutoColor);
    b.U16(kFontWeightNormal);
    b.U16(0);  // no super- or subscript
    b.U8(0);   // no underline
    b.U8(0);   // family
    b.U8(0);   // character set
    b.U8(0);
    b.ShortUnicodeString(u"Arial");
    out.Write(kFont, b);
  }
  for (const auto& [id, code] : custom_) {
    RecordBody b;
    b.U16(id);
    b.UnicodeString(Utf8ToUtf16(code));
    out.Write(kFormat, b);
  }
  // Style XFs 0 to 14: Normal, then the outline-level styles.
  WriteXf(out, 0, 0, kStyleXfFlags, 0);
  for (uint16_t i = 1; i < 15; ++i) {
    uint16_t font = i <= 2 ? 1 : i <= 4 ? 2 : 0;
    WriteXf(out, font, 0, kStyleXfFlags, kStyleAttrsUnset);
  }
  WriteXf(out, 0, 0, kCellXfFlags, 0);  // 15: the default cell XF
  for (const BuiltinStyle& s : kBuiltinStyles) {
    WriteXf(out, 1, s.format, kStyleXfFlags, kBuiltinStyleAttrs);
  }
  for (uint16_t format : cell_formats_) {
    WriteXf(out, 0, format, kCellXfFlags, kCellNumberAttr);
  }

  auto style = [&](uint16_t xf, uint8_t id) {
    RecordBody b;
    b.U16(static_cast<uint16_t>(0x8000 | xf));  // a built-in style
    b.U8(id);
    b.U8(0xFF);  // no outline level
    out.Write(kStyle, b);
  };
  style(0, 0);
  for (uint16_t i = 0; i < 5; ++i) {
    style(static_cast<uint16_t>(16 + i), kBuiltinStyles[i].style_id);
  }
}

}  // namespace sheetapp::biff
