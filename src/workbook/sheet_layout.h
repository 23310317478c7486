// The layout of the three sheets of a new workbook: their names, and per
// column the header text, the width and the number format.
#pragma once

#include <cstddef>

namespace workbook::layout {

struct Column {
  const char* header;  // UTF-8
  int width;           // Excel's column-width units
  const char* format;  // nullptr: the column keeps the default format
  // What a cell of the column may hold, in words for the messages (UTF-8);
  // nullptr when anything is taken.
  const char* accepted;
};

struct Sheet {
  const char* name;  // UTF-8
  const Column* columns;
  int count;
};

extern const Sheet kGoods;
extern const Sheet kGroups;
extern const Sheet kDiscounts;

}  // namespace workbook::layout
