// A cell a file reader has read but not yet stored. The readers gather a
// row's cells first and store them from the last one back, so that each
// row of the sheet is sized once; a pending cell is the little they keep
// of each meanwhile. A text stays in the reader's own buffer, which the
// cell points into by offsets, until its row is stored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ole/variant.h"
#include "store/book.h"

namespace sheetapp {

struct PendingCell {
  int col = 0;
  ole::VarType type = ole::VarType::Empty;  // R8, Date, Bool, Error or Str
  bool uncomputed = false;  // a formula saved without its value
  uint16_t format = 0;      // index in the book's format table; 0: General
  uint8_t small = 0;        // Bool: 0 or 1; Error: its ole::CellError
  double number = 0;        // R8, Date
  size_t text_begin = 0;    // Str: where the reader keeps the text
  size_t text_size = 0;
};

// Stores `cell`'s value and format at (row, col) of `sheet`; `text` is the
// text of a Str cell (the reader finds it by text_begin and text_size) and
// is not looked at for any other. An Empty cell that is not uncomputed
// sets only the format.
inline void StorePendingCell(SheetData& sheet, int row, int col,
                             const PendingCell& cell, std::string_view text) {
  if (cell.uncomputed) {
    sheet.SetUncomputedFormula(row, col);
  } else {
    switch (cell.type) {
      case ole::VarType::R8:
      case ole::VarType::Date:
        sheet.SetNumber(row, col, cell.number,
                        cell.type == ole::VarType::Date, cell.format);
        return;
      case ole::VarType::Bool:
        sheet.SetValue(row, col, ole::Variant::Bool(cell.small != 0));
        break;
      case ole::VarType::Error:
        sheet.SetValue(row, col, ole::Variant::Error(
                                     static_cast<ole::CellError>(cell.small)));
        break;
      case ole::VarType::Str: sheet.SetText(row, col, text, cell.format); return;
      default: break;
    }
  }
  if (cell.format != 0) sheet.SetFormat(row, col, cell.format);
}

}  // namespace sheetapp
