/*
 * Turns each format code of a book into a data style and a cell style, keyed by code so a repeated
 * code shares one entry. The constructor adds the book's table in index order, keeping pointers to
 * the entries, which std::map leaves in place as others are added, then the column formats and the
 * two default date and time codes. Only a code whose translation has an element gets a name "ceN";
 * Write emits those in code order, each data style "N" plus the number before the cell style that
 * names it.
 */
#include "ods/writer_styles.h"

#include "formats/number_formats.h"

namespace sheetapp::ods {

OdsStyles::OdsStyles(const Book& book) {
  const auto& codes = book.formats();
  by_index_.reserve(codes.size());
  for (const std::string& code : codes) by_index_.push_back(&Add(code));
  for (const SheetData& sheet : book.sheets()) {
    for (const auto& [column, code] : sheet.column_formats()) Add(code);
  }
  Add(kDateTimeFormat);
  Add(kTimeFormat);
}

const CellStyle& OdsStyles::Add(const std::string& code) {
  auto [it, added] = by_code_.try_emplace(code);
  if (!added) return it->second.cell;
  Entry& entry = it->second;
  entry.data = TranslateFormat(code);
  entry.cell.kind = entry.data.kind;
  if (!entry.data.element.empty()) {
    // Names count up in the order codes arrive, so the book's own table
    // comes first and a file is written the same way each time.
    entry.cell.name = "ce" + std::to_string(++named_);
  }
  return entry.cell;
}

const CellStyle& OdsStyles::OfCode(const std::string& code) const {
  // at() throws std::out_of_range for a code the constructor never added.
  return by_code_.at(code).cell;
}

const CellStyle& OdsStyles::DefaultDate(double serial) const {
  return OfCode(DefaultDateFormat(serial));
}

namespace {

void WriteDataStyle(XmlOut& out, const std::string& name, const DataStyle& data) {
  out.Start(data.element);
  // "ce7" gives "N7", the same name Write puts in the cell style's data-style-name.
  out.Attr("style:name", "N" + name.substr(2));
  for (const auto& [attribute, value] : data.attributes) out.Attr(attribute, value);
  for (const DataStylePart& part : data.parts) {
    out.Start(part.element);
    for (const auto& [attribute, value] : part.attributes) out.Attr(attribute, value);
    // A character XML cannot carry only costs the display its literal.
    if (!part.text.empty() && UnwritableCharAt(part.text) == std::string::npos) {
      out.Text(part.text);
    }
    out.End();
  }
  out.End();
}

}  // namespace

void OdsStyles::Write(XmlOut& out) const {
  for (const auto& [code, entry] : by_code_) {
    if (entry.cell.name.empty()) continue;
    WriteDataStyle(out, entry.cell.name, entry.data);
    out.Start("style:style");
    out.Attr("style:name", entry.cell.name);
    out.Attr("style:family", "table-cell");
    out.Attr("style:parent-style-name", "Default");
    out.Attr("style:data-style-name", "N" + entry.cell.name.substr(2));
    out.End();
  }
}

}  // namespace sheetapp::ods
