/*
 * Converts between row and column numbers and A1-style names. ColumnLetters and CellAddress build
 * the names used in error messages, and ParseCellAddress reads the cell addresses that callers
 * pass in for worksheet ranges.
 */
#include "model/cell_address.h"

#include "store/book.h"

namespace sheetapp {

// Works as base 26 with no zero digit. For 28, rem is 1, giving 'B', and col becomes 1; then rem
// is 0, giving 'A', so the result is "AB". Zero or a negative column gives an empty string.
std::string ColumnLetters(int col) {
  std::string letters;
  while (col > 0) {
    int rem = (col - 1) % 26;
    letters.insert(letters.begin(), static_cast<char>('A' + rem));
    col = (col - 1) / 26;
  }
  return letters;
}

std::string CellAddress(int row, int col) {
  if (row < 1 || row > kMaxRows || col < 1 || col > kMaxCols) {
    // Built by appending: GCC 12 warns falsely (-Wrestrict) on "R" + ...
    std::string name(1, 'R');
    name += std::to_string(row);
    name += 'C';
    name += std::to_string(col);
    return name;
  }
  return ColumnLetters(col) + std::to_string(row);
}

bool ParseCellAddress(std::string_view text, int& row, int& col) {
  size_t i = 0;
  if (i < text.size() && text[i] == '$') ++i;
  long c = 0;
  size_t letters = 0;
  for (; i < text.size(); ++i, ++letters) {
    char ch = text[i];
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    if (ch < 'A' || ch > 'Z') break;
    // A fourth letter is refused before it is added, so c stays at most 18278 and cannot overflow.
    // The kMaxCols test further down still rejects three-letter names past the grid.
    if (letters == 3) return false;  // "XFD" is the widest name
    c = c * 26 + (ch - 'A' + 1);
  }
  if (letters == 0) return false;
  if (i < text.size() && text[i] == '$') ++i;
  if (i >= text.size() || text[i] == '0') return false;
  long r = 0;
  for (; i < text.size(); ++i) {
    char ch = text[i];
    if (ch < '0' || ch > '9') return false;
    r = r * 10 + (ch - '0');
    // Checked after every digit, so a long run of digits stops well before r could overflow.
    if (r > kMaxRows) return false;
  }
  if (r < 1 || c > kMaxCols) return false;
  row = static_cast<int>(r);
  col = static_cast<int>(c);
  return true;
}

}  // namespace sheetapp
