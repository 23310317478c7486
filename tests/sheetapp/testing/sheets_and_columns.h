// One book shape that both the .xls round trip and its independent check
// write: four sheets, and on the first the goods layout's column widths
// and formats, a fractional width and a date-and-time column.
#pragma once

#include <string>
#include <vector>

#include "formats/number_formats.h"

namespace testing_support {

struct ColumnCase {
  int col;
  double width;
  const char* format;  // nullptr: none set
};

inline const std::vector<ColumnCase>& GoodsLikeColumns() {
  static const std::vector<ColumnCase> columns = {
      {1, 13, "0"},        {2, 12, "0"},
      {5, 15, "@"},        {10, 15, "0,000"},
      {11, 12, "0,00"},    {13, 40, "@"},
      {14, 8.43, nullptr}, {20, 18, sheetapp::kDateTimeFormat},
  };
  return columns;
}

inline const std::vector<std::string>& FourSheetNames() {
  static const std::vector<std::string> names = {"Товари", "Групи", "Знижки",
                                                 "Ще один"};
  return names;
}

}  // namespace testing_support
