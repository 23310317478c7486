// The book's number formats as OpenDocument data styles, and the cell and
// column styles of an .ods file.
//
// An Excel format code becomes one data style: "0", "#,##0.00", "0.00%",
// "0.00E+00", "# ?/?" a number style of that shape (text in quotes or
// after a backslash kept around it); "@" a text style; a code that shows a
// date or a time (IsDateFormat) a date style, or a time style when it names
// no day, month or year, with each part as Excel shows it ("dd" a day of
// two digits, "mmm" a month's short name, "[h]" hours past 24, "ss.0"
// tenths of a second, "AM/PM"). Only the first section counts: a code's
// sections for negatives, zero and text, its colours and conditions have
// no place in one style, and the value itself never depends on them.
// "General", and a code that shows nothing of a number, get no data style.
//
// Each data style gets one cell style (table-cell family) that names it;
// that is what cells and columns refer to.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ods/writer_xml.h"
#include "store/book.h"

namespace sheetapp::ods {

// How a number under a style is written: as a float, or as the date or
// the duration that LibreOffice writes for a date or a time style, so that
// readers show and read it as such.
enum class ValueKind { Number, Date, Time };

// One element of a data style: number:day, number:text ...
struct DataStylePart {
  std::string element;
  std::vector<std::pair<std::string, std::string>> attributes;
  std::string text;  // number:text's content
};

struct DataStyle {
  // number:number-style, number:percentage-style, number:date-style,
  // number:time-style or number:text-style; empty for none (General).
  std::string element;
  std::vector<std::pair<std::string, std::string>> attributes;
  std::vector<DataStylePart> parts;
  ValueKind kind = ValueKind::Number;
};

// The data style that shows `code` as Excel does, within the bounds above.
DataStyle TranslateFormat(std::string_view code);

struct CellStyle {
  std::string name;  // empty: no style of its own (General)
  ValueKind kind = ValueKind::Number;
};

// The cell styles of one book: one for each format code in its table, each
// column format and the engine's default date and time displays, so that
// every cell and column finds its style without a pass over the cells.
class OdsStyles {
 public:
  explicit OdsStyles(const Book& book);

  // The style of format `index` in the book's table.
  const CellStyle& OfIndex(uint16_t index) const { return *by_index_.at(index); }
  // The style of a column format code.
  const CellStyle& OfCode(const std::string& code) const;
  // The display a date under General gets (DefaultDateFormat).
  const CellStyle& DefaultDate(double serial) const;

  // The data styles and cell styles, for office:automatic-styles.
  void Write(XmlOut& out) const;

 private:
  const CellStyle& Add(const std::string& code);

  struct Entry {
    CellStyle cell;
    DataStyle data;
  };
  std::map<std::string, Entry> by_code_;
  std::vector<const CellStyle*> by_index_;
  int named_ = 0;
};

}  // namespace sheetapp::ods
