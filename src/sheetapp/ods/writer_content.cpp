// content.xml of an .ods file: the automatic styles, then one table per
// sheet with its columns and rows, the cells streamed from the store.
//
// Empty cells and rows go as repeat counts, and a row ends at its last
// cell that holds anything, so a sparse sheet stays small. A cell without
// a format of its own takes its column's (table:default-cell-style-name),
// as it does in the book.
#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/column_width.h"
#include "model/cell_address.h"
#include "ods/writer_parts.h"
#include "ole/automation_error.h"

namespace sheetapp::ods {
namespace {

// Turns a width in characters into inches: ColumnPixels gives pixels, 96 pixels make an inch, and
// the result is rounded to four decimals before FloatText. For example, 64 pixels gives 0.666666…,
// which is stored as 0.6667in.
std::string InchesOf(double chars) {
  return FloatText(std::round(ColumnPixels(chars) / 96 * 10000) / 10000) +
         "in";
}

// The column styles, one for each width in the book.
class ColumnStyles {
 public:
  // The default width is added first, so it always gets co1, whether or not any sheet uses it. The
  // widths of every sheet then go into the same map, so sheets share their column styles.
  explicit ColumnStyles(const Book& book) {
    Add(kDefaultColumnWidth);
    for (const SheetData& sheet : book.sheets()) {
      for (const auto& [column, width] : sheet.column_widths()) Add(width);
    }
  }
  // at() throws for a width that was never added. WriteColumns only asks for kDefaultColumnWidth
  // or widths from a sheet's column_widths(), and the constructor added both from the same book.
  const std::string& Of(double chars) const { return names_.at(chars); }

  // Styles come out in order of width, smallest first, not in the order of their co numbers.
  void Write(XmlOut& out) const {
    for (const auto& [chars, name] : names_) {
      out.Start("style:style");
      out.Attr("style:name", name);
      out.Attr("style:family", "table-column");
      out.Start("style:table-column-properties");
      out.Attr("fo:break-before", "auto");
      out.Attr("style:column-width", InchesOf(chars));
      out.End();
      out.End();
    }
  }

 private:
  // The number is the map's size plus one at the moment of insertion, so names run co1, co2… in
  // the order widths are first seen. A width seen again keeps its first name, and only exactly
  // equal doubles share a name.
  void Add(double chars) {
    if (names_.count(chars) == 0) {
      names_.emplace(chars, "co" + std::to_string(names_.size() + 1));
    }
  }
  std::map<double, std::string> names_;
};

// `at` indexes the byte that UnwritableCharAt found. A 0xEF lead byte is reported as 0xFFFE or
// 0xFFFF, chosen by the low bit of the sequence's third byte (BE or BF in UTF-8). Any other byte
// is reported as its own value, so byte 0x01 is reported as 1.
[[noreturn]] void Refuse(const std::string& path, const std::string& where,
                         std::string_view text, size_t at) {
  const auto code = static_cast<unsigned char>(text[at]);
  throw ole::AutomationError(
      "Не удалось записать файл \"" + path + "\": " + where +
      ": текст содержит символ с кодом " +
      std::to_string(code == 0xEF ? 0xFFFE + (text[at + 2] & 1) : code) +
      ", который нельзя сохранить в формате OpenDocument (.ods); сохраните "
      "книгу в формате Excel (.xlsx)");
}

// One line of a cell's text inside text:p: blanks that XML would fold
// (leading, trailing, a second in a row) as text:s, tabs as text:tab.
void WriteLine(XmlOut& out, std::string_view line) {
  // Plain runs go out as text; a tab becomes text:tab. In a run of blanks, the first goes as a
  // plain space only when the run is inside the line and does not follow a tab; the rest go as
  // text:s. Trace "a  b ": "a", a space, <text:s/>, "b", <text:s/>.
  size_t i = 0;
  while (i < line.size()) {
    const size_t special = line.find_first_of(" \t", i);
    if (special == std::string_view::npos) {
      out.Text(line.substr(i));
      return;
    }
    if (special > i) out.Text(line.substr(i, special - i));
    if (line[special] == '\t') {
      out.Empty("text:tab");
      i = special + 1;
      continue;
    }
    size_t end = line.find_first_not_of(' ', special);
    if (end == std::string_view::npos) end = line.size();
    int64_t blanks = static_cast<int64_t>(end - special);
    if (special > 0 && end < line.size() && line[special - 1] != '\t') {
      out.Text(" ");
      --blanks;
    }
    if (blanks > 0) {
      out.Start("text:s");
      // A single folded blank is a text:s with no count, which means one space.
      if (blanks > 1) out.Attr("text:c", blanks);
      out.End();
    }
    i = end;
  }
}

// A cell's text as LibreOffice writes it: a text:p for each line.
void WriteParagraphs(XmlOut& out, std::string_view text) {
  // Each line feed starts a new text:p, matching the line feed the reader puts between paragraphs.
  // Empty text gives one empty text:p, and a trailing line feed gives an empty last paragraph.
  size_t start = 0;
  while (true) {
    const size_t eol = text.find('\n', start);
    out.Start("text:p");
    WriteLine(out, text.substr(start, eol == std::string_view::npos
                                          ? std::string_view::npos
                                          : eol - start));
    out.End();
    if (eol == std::string_view::npos) return;
    start = eol + 1;
  }
}

class SheetWriter {
 public:
  SheetWriter(XmlOut& out, const OdsStyles& styles, const ColumnStyles& widths,
              const SheetData& sheet, const std::string& path)
      : out_(out), styles_(styles), widths_(widths), sheet_(sheet), path_(path) {}

  // The sheet name is checked before the table starts, so an unwritable name throws before any of
  // this table is written.
  void Write() {
    if (size_t at = UnwritableCharAt(sheet_.name()); at != std::string::npos) {
      Refuse(path_, "имя листа \"" + sheet_.name() + "\"", sheet_.name(), at);
    }
    out_.Start("table:table");
    out_.Attr("table:name", sheet_.name());
    WriteColumns();
    WriteRows();
    out_.End();
  }

 private:
  // Index 0 is never set, and columns past the vector have no style.
  const CellStyle* ColumnStyle(int col) const {
    return static_cast<size_t>(col) < column_styles_.size() ? column_styles_[col]
                                                            : nullptr;
  }

  void WriteColumns();
  void WriteRows();
  void WriteRow(int row);
  void WriteBlanks(int& blanks);
  void WriteCell(int row, int col, int& blanks);
  void WriteText(int row, int col, std::string_view text, const CellStyle* own);
  void WriteValue(const ole::Variant& v, const CellStyle* shown);
  void WriteError(ole::CellError e);
  void StyleAttr(const CellStyle* own, int col);

  XmlOut& out_;
  const OdsStyles& styles_;
  const ColumnStyles& widths_;
  const SheetData& sheet_;
  const std::string& path_;
  std::vector<const CellStyle*> column_styles_;  // [col], 1-based
};

// `count` is the largest of MaxCol, the last column with a width and the last with a format. When
// all three are 0, no table:table-column is written. Formats whose style has an empty name stay
// null, so they give the column no default style.
void SheetWriter::WriteColumns() {
  int count = sheet_.MaxCol();
  if (!sheet_.column_widths().empty()) {
    count = std::max(count, sheet_.column_widths().rbegin()->first);
  }
  if (!sheet_.column_formats().empty()) {
    count = std::max(count, sheet_.column_formats().rbegin()->first);
  }
  column_styles_.assign(static_cast<size_t>(count) + 1, nullptr);
  for (const auto& [col, code] : sheet_.column_formats()) {
    const CellStyle& style = styles_.OfCode(code);
    if (!style.name.empty()) column_styles_[col] = &style;
  }
  auto width_of = [&](int col) {
    auto it = sheet_.column_widths().find(col);
    return it != sheet_.column_widths().end() ? it->second : kDefaultColumnWidth;
  };
  // Adjacent columns join one run while both width and style pointer match. For example, three
  // default-width unstyled columns and a wider fourth give co1 repeated 3, then one element for
  // column 4.
  for (int col = 1; col <= count;) {
    int last = col;
    while (last < count && width_of(last + 1) == width_of(col) &&
           ColumnStyle(last + 1) == ColumnStyle(col)) {
      ++last;
    }
    out_.Start("table:table-column");
    out_.Attr("table:style-name", widths_.Of(width_of(col)));
    if (last > col) out_.Attr("table:number-columns-repeated", last - col + 1);
    if (const CellStyle* style = ColumnStyle(col)) {
      out_.Attr("table:default-cell-style-name", style->name);
    }
    out_.End();
    col = last + 1;
  }
}

// The pass one past MaxRow flushes a run of empty rows still being counted. Empty rows go as one
// row element holding one bare cell, repeated. For example, cells in rows 1 and 4 give row 1, then
// a row repeated 2, then row 4.
void SheetWriter::WriteRows() {
  int empty = 0;
  for (int row = 1; row <= sheet_.MaxRow() + 1; ++row) {
    const bool last = row > sheet_.MaxRow();
    if (!last && sheet_.RowLength(row) == 0) {
      ++empty;
      continue;
    }
    if (empty > 0) {
      out_.Start("table:table-row");
      if (empty > 1) out_.Attr("table:number-rows-repeated", empty);
      out_.Empty("table:table-cell");
      out_.End();
      empty = 0;
    }
    if (!last) WriteRow(row);
  }
  // With MaxRow at 0, the loop's one pass writes nothing, so this row is all the table has.
  if (sheet_.MaxRow() == 0) {
    // A table has at least one row.
    out_.Start("table:table-row");
    out_.Empty("table:table-cell");
    out_.End();
  }
}

// WriteCell flushes waiting blanks only before a cell that is written, so blanks after the last
// such cell are never written.
void SheetWriter::WriteRow(int row) {
  out_.Start("table:table-row");
  int blanks = 0;
  const int length = sheet_.RowLength(row);
  for (int col = 1; col <= length; ++col) WriteCell(row, col, blanks);
  // A row of blanks alone still needs a cell; trailing blanks are left out.
  if (blanks == length) WriteBlanks(blanks);
  out_.End();
}

// The counter is reset so the next flush starts from zero. A single blank goes as a bare cell with
// no repeat count.
void SheetWriter::WriteBlanks(int& blanks) {
  if (blanks == 0) return;
  out_.Start("table:table-cell");
  if (blanks > 1) out_.Attr("table:number-columns-repeated", blanks);
  out_.End();
  blanks = 0;
}

// Text is checked before the value. An empty value counts as blank unless its own format has a
// named style; then it is written as an empty styled cell. A date with no style of its own or from
// its column takes a default date style, and `own` is set so that StyleAttr names it.
void SheetWriter::WriteCell(int row, int col, int& blanks) {
  const uint16_t format = sheet_.Format(row, col);
  const CellStyle* own = format != 0 ? &styles_.OfIndex(format) : nullptr;
  if (std::optional<std::string_view> text = sheet_.Text(row, col)) {
    WriteBlanks(blanks);
    WriteText(row, col, *text, own);
    return;
  }
  const ole::Variant v = sheet_.GetValue(row, col);
  if (v.IsEmpty() && (own == nullptr || own->name.empty())) {
    ++blanks;
    return;
  }
  WriteBlanks(blanks);
  const CellStyle* shown = own != nullptr ? own : ColumnStyle(col);
  if (shown == nullptr && v.type() == ole::VarType::Date) {
    own = shown = &styles_.DefaultDate(v.AsDate());
  }
  out_.Start("table:table-cell");
  StyleAttr(own, col);
  if (!v.IsEmpty()) WriteValue(v, shown);
  out_.End();
}

// A style of the cell's own; a cell whose own format shows General in a
// formatted column names the default style so the column's does not apply.
void SheetWriter::StyleAttr(const CellStyle* own, int col) {
  // Without a format of its own, the cell is left to its column's default style.
  if (own == nullptr) return;
  if (!own->name.empty()) {
    out_.Attr("table:style-name", own->name);
  } else if (ColumnStyle(col) != nullptr) {
    out_.Attr("table:style-name", "Default");
  }
}

void SheetWriter::WriteText(int row, int col, std::string_view text,
                            const CellStyle* own) {
  // A refusal names the sheet and the cell's address.
  if (size_t at = UnwritableCharAt(text); at != std::string::npos) {
    Refuse(path_, "лист \"" + sheet_.name() + "\", ячейка " + CellAddress(row, col),
           text, at);
  }
  out_.Start("table:table-cell");
  StyleAttr(own, col);
  out_.Attr("office:value-type", "string");
  WriteParagraphs(out_, text);
  out_.End();
}

// Booleans and errors return early. For numbers, the style the cell shows decides its kind: Date
// or Time writes date-value or time-value. When DateText or TimeText returns empty text, or the
// kind is anything else, the value goes as a float.
void SheetWriter::WriteValue(const ole::Variant& v, const CellStyle* shown) {
  if (v.type() == ole::VarType::Bool) {
    out_.Attr("office:value-type", "boolean");
    out_.Attr("office:boolean-value", v.AsBool() ? "true" : "false");
    return;
  }
  if (v.type() == ole::VarType::Error) return WriteError(v.AsError());
  const double x = v.NumberValue();
  // A file cannot hold infinities or NaN; spreadsheets show #NUM!.
  if (!std::isfinite(x)) return WriteError(ole::CellError::Num);
  const ValueKind kind = shown != nullptr ? shown->kind : ValueKind::Number;
  std::string text;
  if (kind == ValueKind::Date) text = DateText(x);
  if (kind == ValueKind::Time) text = TimeText(x);
  if (text.empty()) {
    out_.Attr("office:value-type", "float");
    out_.Attr("office:value", FloatText(x));
  } else if (kind == ValueKind::Date) {
    out_.Attr("office:value-type", "date");
    out_.Attr("office:date-value", text);
  } else {
    out_.Attr("office:value-type", "time");
    out_.Attr("office:time-value", text);
  }
}

// As LibreOffice keeps an error: a formula of the error's literal with
// the error as its result, which it shows as that error.
void SheetWriter::WriteError(ole::CellError e) {
  // GettingData is written as NA. The empty string-value together with calcext:value-type "error"
  // marks the result as an error, and the text:p shows the literal.
  if (e == ole::CellError::GettingData) e = ole::CellError::NA;
  const std::string literal = ole::CellErrorText(e);
  out_.Attr("table:formula", "of:=" + literal);
  out_.Attr("office:value-type", "string");
  out_.Attr("office:string-value", "");
  out_.Attr("calcext:value-type", "error");
  out_.Start("text:p");
  out_.Text(literal);
  out_.End();
}

}  // namespace

// Each prefix is bound to the OASIS base with its suffix added; "number" goes to datastyle:1.0.
// calcext has a URN of its own. The roots of content.xml, styles.xml and settings.xml all use
// this.
void DeclareNamespaces(XmlOut& out) {
  constexpr std::string_view kOasis = "urn:oasis:names:tc:opendocument:xmlns:";
  static const char* const kNames[][2] = {
      {"office", "office:1.0"},       {"style", "style:1.0"},
      {"text", "text:1.0"},           {"table", "table:1.0"},
      {"number", "datastyle:1.0"},    {"fo", "xsl-fo-compatible:1.0"},
      {"config", "config:1.0"},       {"of", "of:1.2"},
  };
  for (const auto& [prefix, name] : kNames) {
    out.Attr(std::string("xmlns:") + prefix, std::string(kOasis) + name);
  }
  out.Attr("xmlns:calcext",
           "urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0");
  out.Attr("office:version", "1.2");
}

// The automatic styles come before the body, with the column widths first and the cell styles
// after. The tables refer to those styles by name. Sheets are written in the book's order.
void WriteContent(XmlOut& out, const Book& book, const OdsStyles& styles,
                  const std::string& path) {
  const ColumnStyles widths(book);
  out.Declaration();
  out.Start("office:document-content");
  DeclareNamespaces(out);
  out.Start("office:automatic-styles");
  widths.Write(out);
  styles.Write(out);
  out.End();
  out.Start("office:body");
  out.Start("office:spreadsheet");
  for (const SheetData& sheet : book.sheets()) {
    SheetWriter(out, styles, widths, sheet, path).Write();
  }
  out.End();
  out.End();
  out.End();
}

}  // namespace sheetapp::ods
