// Column widths as Excel measures them. The engine keeps a column's width
// as Excel's ColumnWidth: characters of the default font's widest digit,
// the cell padding left out, 0 to 255. Files keep it otherwise (pixels,
// inches, 1/256 of a digit with the padding counted), and every format
// goes through the pixels of the default font at 96 pixels an inch: its
// digits are 7 pixels wide, and a column adds 5 pixels of padding (Calibri
// 11 in Open XML and OpenDocument as LibreOffice writes them, Arial 10 in
// Excel 97-2003).
#pragma once

namespace sheetapp {

inline constexpr double kDigitPx = 7;
inline constexpr double kColumnPaddingPx = 5;

// The width of a column never set, in characters: Excel's default.
inline constexpr double kDefaultColumnWidth = 8.43;
// The widest column Excel has, in characters.
inline constexpr int kMaxColumnWidth = 255;

// ColumnWidth `chars` as pixels, the padding included; 0 for a column of no
// width (hidden).
inline double ColumnPixels(double chars) {
  return chars > 0 ? chars * kDigitPx + kColumnPaddingPx : 0;
}

// A column `px` pixels wide as ColumnWidth, not rounded. Below one
// character the padding shrinks with the column, as in Excel: 12 pixels
// make one character.
inline double ColumnCharsOfPixels(double px) {
  return px < kDigitPx + kColumnPaddingPx
             ? px / (kDigitPx + kColumnPaddingPx)
             : (px - kColumnPaddingPx) / kDigitPx;
}

}  // namespace sheetapp
