// A1-style cell names on the engine's grid.
#pragma once

#include <string>
#include <string_view>

namespace sheetapp {

// Column letters: 1 -> "A", 26 -> "Z", 27 -> "AA", 16384 -> "XFD".
std::string ColumnLetters(int col);
// "B7" for row 7, column 2; numbers outside the grid are shown as given,
// in R1C1 form ("R0C3"), so a message can still name them.
std::string CellAddress(int row, int col);

// Parses "B7", "$B$7" or "b7" (letters, then a row number with no sign and
// no leading zero). False for anything else, and for an address outside
// the grid; then `row`/`col` are unchanged.
bool ParseCellAddress(std::string_view text, int& row, int& col);

}  // namespace sheetapp
