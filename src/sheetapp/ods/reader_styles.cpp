// Styles as far as values need them: the data style of each cell style,
// turned into an Excel number format code, which decides whether a number
// is a date and which the book keeps for saving; and the widths of the
// column styles.
#include <charconv>
#include <cmath>
#include <cstring>

#include "base/float_chars.h"
#include "formats/column_width.h"
#include "formats/number_formats.h"
#include "ods/reader_parts.h"

namespace sheetapp::ods {

namespace {

// Far beyond any real file; keeps a hostile part's tables small.
constexpr size_t kMaxStyles = 1 << 18;
// A data style longer than this makes no sense as one number format.
constexpr size_t kMaxDataStyleElements = 64;
constexpr size_t kMaxDataStyleText = 255;
// A part of a data style says what it shows in a handful of attributes.
constexpr size_t kMaxPartAttributes = 32;
// What a style takes in the tables beside its names' characters: the
// nodes of the maps that keep it.
constexpr uint64_t kStyleEntryBytes = 160;
// A cell style's chain of parents is followed this far, so a loop ends.
constexpr int kMaxParents = 32;

bool IsDataStyle(std::string_view name) {
  return name == "number-style" || name == "currency-style" ||
         name == "percentage-style" || name == "date-style" ||
         name == "time-style" || name == "boolean-style" ||
         name == "text-style";
}

std::string_view AttrOf(const NumberStylePart& part, std::string_view name) {
  for (const auto& [key, value] : part.attrs) {
    if (key == name) return value;
  }
  return {};
}

bool IsLong(const NumberStylePart& part) {
  return AttrOf(part, "style") == "long";
}

// A count attribute ("2"); `fallback` when absent or not a small number.
int CountOf(const NumberStylePart& part, std::string_view name, int fallback) {
  const std::string_view v = AttrOf(part, name);
  int n = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  if (v.empty() || ec != std::errc() || end != v.data() + v.size() || n < 0 ||
      n > 30) {
    return fallback;
  }
  return n;
}

// Literal text in a code: characters that show as themselves stay bare,
// the rest goes in quotes. In a date or time code '.' and ',' are plain
// separators; in a number code they are the point and grouping, and a
// percentage style's '%' is the one that scales.
void AppendLiteral(std::string& code, std::string_view text,
                   std::string_view kind) {
  const bool dated = kind == "date-style" || kind == "time-style";
  const std::string_view bare = dated ? " .:/-," : " -+/():$";
  bool quoted = false;
  for (char c : text) {
    const bool plain = bare.find(c) != std::string_view::npos ||
                       (c == '%' && kind == "percentage-style");
    if (plain == quoted) {
      code += '"';
      quoted = !quoted;
    }
    if (c == '"') {
      code += "\"\\\"\"";  // close, escaped quote, reopen
    } else {
      code += c;
    }
  }
  if (quoted) code += '"';
}

std::string IntegerDigits(int min_digits, bool grouping) {
  if (!grouping) return min_digits == 0 ? "#" : std::string(min_digits, '0');
  std::string digits(std::max(min_digits, 4), '#');
  for (int i = 0; i < min_digits; ++i) digits[digits.size() - 1 - i] = '0';
  digits.insert(digits.size() - 3, 1, ',');
  return digits;
}

std::string Decimals(const NumberStylePart& part, int places) {
  if (places <= 0) return {};
  const int shown =
      std::min(CountOf(part, "min-decimal-places", places), places);
  return "." + std::string(shown, '0') + std::string(places - shown, '#');
}

// number:number: without decimal places it is LibreOffice's General.
std::string NumberCode(const NumberStylePart& part) {
  const int places = CountOf(part, "decimal-places", -1);
  if (places < 0) return "General";
  return IntegerDigits(CountOf(part, "min-integer-digits", 0),
                       AttrOf(part, "grouping") == "true") +
         Decimals(part, places);
}

std::string ScientificCode(const NumberStylePart& part) {
  return IntegerDigits(CountOf(part, "min-integer-digits", 1), false) +
         Decimals(part, CountOf(part, "decimal-places", 0)) + "E+" +
         std::string(std::max(CountOf(part, "min-exponent-digits", 2), 1), '0');
}

std::string FractionCode(const NumberStylePart& part) {
  std::string code;
  if (!AttrOf(part, "min-integer-digits").empty()) {
    code = IntegerDigits(CountOf(part, "min-integer-digits", 0), false) + " ";
  }
  code += std::string(
      std::max(CountOf(part, "min-numerator-digits", 1), 1), '?');
  code += '/';
  const int denominator = CountOf(part, "denominator-value", 0);
  code += denominator > 0
              ? std::to_string(denominator)
              : std::string(
                    std::max(CountOf(part, "min-denominator-digits", 1), 1),
                    '?');
  return code;
}

// The code of a part of a date or a time: "dd", "mmm", "yyyy", "hh" ...
std::string DatePartCode(const NumberStylePart& part, bool& hours_seen,
                         bool truncates_hours) {
  const std::string_view n = part.name;
  const bool wide = IsLong(part);
  if (n == "day") return wide ? "dd" : "d";
  if (n == "day-of-week") return wide ? "dddd" : "ddd";
  if (n == "month") {
    if (AttrOf(part, "textual") == "true") return wide ? "mmmm" : "mmm";
    return wide ? "mm" : "m";
  }
  if (n == "year") return wide ? "yyyy" : "yy";
  if (n == "hours") {
    std::string h = wide ? "hh" : "h";
    // A time style that does not wrap at 24 hours shows hours elapsed.
    if (!hours_seen && !truncates_hours) h = "[" + h + "]";
    hours_seen = true;
    return h;
  }
  if (n == "minutes") return wide ? "mm" : "m";
  if (n == "seconds") {
    return (wide ? "ss" : "s") +
           Decimals(part, CountOf(part, "decimal-places", 0));
  }
  if (n == "am-pm") return "AM/PM";
  return {};
}

// styles.xml: its style containers go to Styles; page layouts and master
// pages mean nothing to the cells.
class StylesPartHandler : public XmlHandler {
 public:
  explicit StylesPartHandler(Styles& styles) : containers_(styles) {}

  void StartElement(std::string_view name, const char** attrs) override {
    depth_.Enter();
    containers_.Start(name, attrs, depth_.depth());
  }
  void EndElement(std::string_view name) override {
    containers_.End(name, depth_.depth());
    depth_.Leave();
  }
  void Characters(const char* text, size_t length) override {
    containers_.Characters(text, length);
  }

 private:
  ElementDepth depth_;
  StyleContainers containers_;
};

}  // namespace

std::string FormatCodeOf(std::string_view kind,
                         const std::vector<NumberStylePart>& parts,
                         bool truncates_hours) {
  std::string code;
  bool hours_seen = false;
  for (const NumberStylePart& part : parts) {
    const std::string_view n = part.name;
    if (n == "text" || n == "currency-symbol") {
      AppendLiteral(code, part.text, kind);
    } else if (n == "number") {
      code += NumberCode(part);
    } else if (n == "scientific-number") {
      code += ScientificCode(part);
    } else if (n == "fraction") {
      code += FractionCode(part);
    } else if (n == "text-content") {
      code += '@';
    } else {
      code += DatePartCode(part, hours_seen, truncates_hours);
    }
  }
  return code.empty() ? "General" : code;
}

void Styles::StartElement(std::string_view name, const char** attrs) {
  ++depth_;
  if (draft_) {
    AddToDraft(name, attrs);
  } else if (depth_ == 1 && name == "style") {
    StartStyle(attrs);
  } else if (depth_ == 1 && IsDataStyle(name)) {
    StartDataStyle(name, attrs);
  } else if (depth_ == 2 && name == "table-column-properties" &&
             !column_style_.empty()) {
    if (const char* w = XmlAttr(attrs, "column-width")) {
      if (std::optional<double> chars = ColumnChars(w)) {
        column_widths_[column_style_] = *chars;
      }
    }
  }
}

void Styles::EndElement(std::string_view) {
  if (draft_ && depth_ == 1) EndDataStyle();
  if (draft_ && depth_ == 2) draft_->in_element = false;
  if (depth_ == 1) column_style_.clear();
  --depth_;
}

void Styles::Characters(const char* text, size_t length) {
  if (!draft_ || !draft_->in_element || draft_->elements.empty()) return;
  std::string& into = draft_->elements.back().text;
  if (into.size() + length > kMaxDataStyleText) {
    throw XmlContentError("текст в числовом формате \"" + draft_->name +
                          "\" длиннее " + std::to_string(kMaxDataStyleText) +
                          " байт");
  }
  into.append(text, length);
}

void Styles::Keep(uint64_t bytes, std::string_view what) {
  budget_.AddBookBytes(bytes, {what, place_});
}

void Styles::CheckParts(size_t count) const {
  if (count >= kMaxDataStyleElements) {
    throw XmlContentError("в числовом формате \"" + draft_->name +
                          "\" больше " +
                          std::to_string(kMaxDataStyleElements) + " частей");
  }
}

void Styles::CheckCount(size_t count) const {
  if (count >= kMaxStyles) {
    ThrowTooBig(file_, "в книге больше " + std::to_string(kMaxStyles) +
                           " стилей");
  }
}

void Styles::StartStyle(const char** attrs) {
  const char* name = XmlAttr(attrs, "name");
  const char* family = XmlAttr(attrs, "family");
  if (name == nullptr || family == nullptr) return;
  if (std::strcmp(family, "table-cell") == 0) {
    CheckCount(cell_styles_.size());
    const char* parent = XmlAttr(attrs, "parent-style-name");
    const char* data = XmlAttr(attrs, "data-style-name");
    if (parent == nullptr) parent = "";
    if (data == nullptr) data = "";
    // The name is kept twice: as the style's and, once a cell shows it,
    // as a style resolved.
    Keep(2 * KeptValueLength(name, "имя стиля") +
             KeptValueLength(parent, "имя родительского стиля") +
             KeptValueLength(data, "имя числового формата стиля") +
             kStyleEntryBytes,
         "стилей ячеек");
    cell_styles_[name] = {parent, data};
  } else if (std::strcmp(family, "table-column") == 0) {
    CheckCount(column_widths_.size());
    Keep(KeptValueLength(name, "имя стиля столбца") + kStyleEntryBytes,
         "стилей столбцов");
    column_style_ = name;
  }
}

void Styles::StartDataStyle(std::string_view kind, const char** attrs) {
  const char* name = XmlAttr(attrs, "name");
  if (name == nullptr) name = "";
  KeptValueLength(name, "имя числового формата");
  DataStyleDraft draft;
  draft.name = name;
  draft.kind = kind;
  const char* truncate = XmlAttr(attrs, "truncate-on-overflow");
  draft.truncates_hours =
      truncate == nullptr || std::strcmp(truncate, "false") != 0;
  draft_ = std::move(draft);
}

void Styles::AddToDraft(std::string_view name, const char** attrs) {
  if (depth_ != 2) return;  // inside a part: nothing that shows
  DataStyleDraft& d = *draft_;
  if (name == "map") {
    const char* condition = XmlAttr(attrs, "condition");
    const char* target = XmlAttr(attrs, "apply-style-name");
    if (condition != nullptr && target != nullptr) {
      CheckParts(d.maps.size());
      KeptValueLength(condition, "условие в числовом формате");
      KeptValueLength(target, "имя формата в условии");
      d.maps.emplace_back(condition, target);
    }
    return;
  }
  if (name == "text-properties") return;
  CheckParts(d.elements.size());
  Element& e = d.elements.emplace_back();
  e.name = name;
  for (const char** a = attrs; a[0] != nullptr; a += 2) {
    if (e.attrs.size() == kMaxPartAttributes ||
        strnlen(a[1], kMaxDataStyleText + 1) > kMaxDataStyleText) {
      throw XmlContentError(
          "часть числового формата \"" + d.name +
          "\" с атрибутами больше " + std::to_string(kMaxPartAttributes) +
          " или длиннее " + std::to_string(kMaxDataStyleText) + " байт");
    }
    e.attrs.emplace_back(io::XmlLocalName(a[0]), a[1]);
  }
  d.in_element = true;
}

// The style's own code, after the sections its conditions lead to when
// they are Excel's: the positive numbers' first ("value()>=0",
// "value()>0"), then the negatives' when a second condition names them.
std::string Styles::DraftCode() const {
  const DataStyleDraft& d = *draft_;
  std::vector<NumberStylePart> parts;
  for (const Element& e : d.elements) {
    NumberStylePart& p = parts.emplace_back();
    p.name = e.name;
    p.text = e.text;
    for (const auto& [k, v] : e.attrs) p.attrs.emplace_back(k, v);
  }
  const std::string own = FormatCodeOf(d.kind, parts, d.truncates_hours);
  if (d.maps.empty()) return own;
  const std::string_view first = d.maps.front().first;
  if (first != "value()>=0" && first != "value()>0") return own;
  std::string code;
  for (const auto& [condition, target] : d.maps) {
    auto it = data_style_codes_.find(target);
    if (it == data_style_codes_.end()) return own;
    // Each code holds those it names: styles naming styles that name
    // styles would grow their codes without end.
    if (code.size() + it->second.size() + own.size() + 1 >
        kMaxKeptValueBytes) {
      throw XmlContentError("числовой формат \"" + d.name + "\" " +
                            TooLongTextWords());
    }
    code += it->second + ";";
  }
  return code + own;
}

void Styles::EndDataStyle() {
  const std::string code = DraftCode();
  const std::string name = std::move(draft_->name);
  draft_.reset();
  if (name.empty() || data_style_ids_.contains(name)) return;
  // Kept by name twice (its id, its code) and by the table of formats.
  Keep(2 * name.size() + code.size() + 2 * kStyleEntryBytes +
           CellFormatTable::FormatBytes(code.size()),
       "числовых форматов");
  table_.DefineFormat(next_format_id_, code, file_);
  data_style_ids_.emplace(name, next_format_id_++);
  data_style_codes_.emplace(name, code);
}

uint32_t Styles::FormatIdOf(const std::string& cell_style) const {
  std::string_view current = cell_style;
  for (int step = 0; step < kMaxParents; ++step) {
    auto it = cell_styles_.find(std::string(current));
    if (it == cell_styles_.end()) return 0;
    if (!it->second.data_style.empty()) {
      auto id = data_style_ids_.find(it->second.data_style);
      return id != data_style_ids_.end() ? id->second : 0;
    }
    current = it->second.parent;
  }
  return 0;
}

CellFormat Styles::Resolve(std::string_view name, Book& book) {
  if (name.empty()) return {};
  if (name == last_name_) return last_format_;
  std::string key(name);
  auto it = resolved_.find(key);
  if (it == resolved_.end()) {
    // Only styles the file defines are kept, so names of missing ones
    // cost nothing however many cells give them.
    if (!cell_styles_.contains(key)) return {};
    it = resolved_.emplace(key, table_.style_count()).first;
    table_.AddStyle(FormatIdOf(key));
  }
  last_format_ = table_.Find(it->second, book).value_or(CellFormat{});
  last_name_ = std::move(key);
  return last_format_;
}

std::optional<double> Styles::ColumnWidth(std::string_view name) const {
  auto it = column_widths_.find(std::string(name));
  if (it == column_widths_.end()) return std::nullopt;
  return it->second;
}

// Below one character the padding shrinks with the column, as in Excel.
std::optional<double> ColumnChars(std::string_view length) {
  double value = 0;
  auto [end, ec] =
      base::FromChars(length.data(), length.data() + length.size(), value);
  if (ec != std::errc() || !std::isfinite(value) || value < 0) {
    return std::nullopt;
  }
  const std::string_view unit(end, length.data() + length.size() - end);
  static constexpr std::pair<std::string_view, double> kInchesPer[] = {
      {"in", 1}, {"cm", 1 / 2.54}, {"mm", 1 / 25.4},
      {"pt", 1 / 72.0}, {"pc", 1 / 6.0}, {"px", 1 / 96.0}};
  for (const auto& [name, inches] : kInchesPer) {
    if (unit != name) continue;
    const double chars = ColumnCharsOfPixels(value * inches * 96);
    if (!(chars < kMaxColumnWidth)) return std::nullopt;
    return std::round(chars * 100) / 100;
  }
  return std::nullopt;
}

bool StyleContainers::Start(std::string_view name, const char** attrs,
                            int depth) {
  if (container_ != 0) {
    styles_.StartElement(name, attrs);
    return true;
  }
  if (name != "styles" && name != "automatic-styles") return false;
  container_ = depth;
  return true;
}

bool StyleContainers::End(std::string_view name, int depth) {
  if (container_ == 0) return false;
  if (depth == container_) {
    container_ = 0;
  } else {
    styles_.EndElement(name);
  }
  return true;
}

bool StyleContainers::Characters(const char* text, size_t length) {
  if (container_ == 0) return false;
  styles_.Characters(text, length);
  return true;
}

void ReadStylesPart(io::ZipArchive& zip, const std::string& part,
                    Styles& styles) {
  io::ZipArchive::Member member = zip.Open(part);
  styles.SetPlace("часть " + part);
  StylesPartHandler handler(styles);
  io::ParseXmlMember(member, handler, styles.budget().elements(), zip.path(),
                     "часть " + part);
}

void ReadStylesText(std::string_view xml, Styles& styles,
                    const std::string& file) {
  styles.SetPlace("часть styles.xml");
  StylesPartHandler handler(styles);
  io::ParseXmlText(xml, handler, styles.budget().elements(), file,
                   "часть styles.xml");
}

}  // namespace sheetapp::ods
