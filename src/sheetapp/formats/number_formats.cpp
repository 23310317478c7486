#include "formats/number_formats.h"

#include <algorithm>
#include <cctype>

namespace sheetapp {

namespace {

constexpr BuiltinFormat kBuiltinFormats[] = {
    {0, "General", true},
    {1, "0", true},
    {2, "0.00", true},
    {3, "#,##0", true},
    {4, "#,##0.00", true},
    {9, "0%", true},
    {10, "0.00%", true},
    {11, "0.00E+00", true},
    {12, "# ?/?", true},
    {13, "# ?\?/?\?", true},  // "# ??/??", kept clear of trigraphs
    {14, "mm-dd-yy", false},
    {15, "d-mmm-yy", false},
    {16, "d-mmm", false},
    {17, "mmm-yy", false},
    {18, "h:mm AM/PM", false},
    {19, "h:mm:ss AM/PM", false},
    {20, "h:mm", true},
    {21, "h:mm:ss", true},
    {22, "m/d/yy h:mm", false},
    {37, "#,##0 ;(#,##0)", false},
    {38, "#,##0 ;[Red](#,##0)", false},
    {39, "#,##0.00;(#,##0.00)", false},
    {40, "#,##0.00;[Red](#,##0.00)", false},
    {45, "mm:ss", true},
    {46, "[h]:mm:ss", true},
    {47, "mm:ss.0", true},
    {48, "##0.0E+0", true},
    {49, "@", true},
};

char Lower(char c) {
  return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

bool IsDatePart(char c) {
  c = Lower(c);
  return c == 'd' || c == 'm' || c == 'y' || c == 'h' || c == 's';
}

// [h], [mm], [ss]: elapsed time; [Red], [$-419], [>100] are not.
bool IsElapsedTime(std::string_view inner) {
  return !inner.empty() && std::all_of(inner.begin(), inner.end(), [](char c) {
    c = Lower(c);
    return c == 'h' || c == 'm' || c == 's';
  });
}

}  // namespace

std::span<const BuiltinFormat> BuiltinFormats() { return kBuiltinFormats; }

std::string_view BuiltinFormatCode(uint32_t id) {
  for (const BuiltinFormat& f : kBuiltinFormats) {
    if (f.id == id) return f.code;
  }
  return {};
}

std::optional<uint16_t> SameEverywhereBuiltinId(std::string_view code) {
  for (const BuiltinFormat& f : kBuiltinFormats) {
    if (f.same_everywhere && f.code == code) return f.id;
  }
  return std::nullopt;
}

bool IsBuiltinDateFormat(uint32_t id) {
  return (id >= 14 && id <= 22) || (id >= 45 && id <= 47);
}

bool IsDateFormat(std::string_view code) {
  bool in_quote = false;
  for (size_t i = 0; i < code.size(); ++i) {
    char ch = code[i];
    if (in_quote) {
      if (ch == '"') in_quote = false;
      continue;
    }
    switch (ch) {
      case '"':
        in_quote = true;
        break;
      case '\\':
      case '_':
      case '*':
        ++i;  // the next character is shown as it stands, or pads
        break;
      case '[': {
        size_t end = code.find(']', i);
        if (end == std::string_view::npos) return false;
        if (IsElapsedTime(code.substr(i + 1, end - i - 1))) return true;
        i = end;
        break;
      }
      case ';':
        return false;  // only the first section decides
      default:
        if (IsDatePart(ch)) return true;
    }
  }
  return false;
}

bool IsPercentFormat(std::string_view code) {
  bool in_quote = false;
  for (size_t i = 0; i < code.size(); ++i) {
    const char ch = code[i];
    if (in_quote) {
      if (ch == '"') in_quote = false;
      continue;
    }
    switch (ch) {
      case '"':
        in_quote = true;
        break;
      case '\\':
      case '_':
      case '*':
        ++i;  // the next character is shown as it stands, or pads
        break;
      case '[': {
        const size_t end = code.find(']', i);
        if (end == std::string_view::npos) return false;
        i = end;
        break;
      }
      case ';':
        return false;  // only the first section decides
      case '%':
        return true;
      default:
        break;
    }
  }
  return false;
}

double SerialIn1900System(double serial, bool date1904) {
  if (!date1904 || IsTimeOfDay(serial)) return serial;
  return serial + kDays1904To1900;
}

}  // namespace sheetapp
