// Numbers of a freshly written .xlsx package that must read back as the
// very doubles the book holds.
//
// libxlsxwriter prints a number with 16 significant digits ("%.16G") and
// has no way to ask for more. Most doubles read back from that text
// unchanged, but some need 17 digits: a date with a time of day such as
// 45351.541666666664 (29 February 2024, 13:00) comes back one unit in the
// last place off. The writer notes each such cell as it hands it to the
// library; once the package is closed, the worksheets with noted cells are
// written again, each noted value in the shortest text that reads back as
// the same double, into a copy of the package (written_zip_copy.h) that
// takes the original's place; the other parts are copied as the bytes
// they are. A book whose numbers all read back costs nothing more.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sheetapp::xlsx {

// Whether the 16 significant digits libxlsxwriter prints read back as
// another double than `number` (finite).
bool NeedsSeventeenDigits(double number);

// The shortest decimal text that reads back as `number` (finite), as
// Open XML writes a number ("45351.541666666664", "1e-300").
std::string ExactNumberText(double number);

// A number cell (1-based place) whose value needs its 17th digit.
struct NotedCell {
  int32_t row, col;
  double number;
};

class InexactNumbers {
 public:
  // Notes the number just written at `row`, `col` (1-based) of the sheet
  // added `sheet`-th (0-based) when its 16 digits do not give it back.
  // Cells come in the order they are written: a sheet's row by row, left
  // to right.
  void Note(size_t sheet, int row, int col, double number);
  bool empty() const { return sheets_.empty(); }

  // Rewrites the package at `path` (as libxlsxwriter wrote it: its
  // worksheets are "xl/worksheets/sheet<N>.xml", N from 1 in the order
  // they were added) with every noted cell's exact text. The package is
  // replaced only when the copy is whole, every noted cell found where it
  // was written. Empty on success, else what went wrong, in Russian.
  std::string Mend(const std::string& path) const;

 private:
  std::vector<std::vector<NotedCell>> sheets_;  // [sheet], in written order
};

}  // namespace sheetapp::xlsx
