// Constants of the Excel 97-2003 workbook format (BIFF8 records inside an
// OLE2 compound file), shared by the .xls reader and writer.
#pragma once

#include <cstdint>
#include <string>

#include "formats/column_width.h"

namespace sheetapp::biff {

// The workbook stream's name inside the compound file.
inline constexpr const char* kWorkbookStream = "Workbook";
// BIFF5 and older files name it so.
inline constexpr const char* kBookStream = "Book";

inline constexpr uint16_t kBiff8Version = 0x0600;
inline constexpr uint16_t kSubstreamGlobals = 0x0005;
inline constexpr uint16_t kSubstreamWorksheet = 0x0010;

// Record identifiers.
inline constexpr uint16_t kFormula = 0x0006;
inline constexpr uint16_t kEof = 0x000A;
inline constexpr uint16_t kCalcMode = 0x000D;
inline constexpr uint16_t kPrecision = 0x000E;
inline constexpr uint16_t kRefMode = 0x000F;
inline constexpr uint16_t kFilePass = 0x002F;
inline constexpr uint16_t kFont = 0x0031;
inline constexpr uint16_t kContinue = 0x003C;
inline constexpr uint16_t kWindow1 = 0x003D;
inline constexpr uint16_t kBackup = 0x0040;
inline constexpr uint16_t kCodePage = 0x0042;
inline constexpr uint16_t kDefColWidth = 0x0055;
inline constexpr uint16_t kDate1904 = 0x0022;
inline constexpr uint16_t kWindowProtect = 0x0019;
inline constexpr uint16_t kProtect = 0x0012;
inline constexpr uint16_t kPassword = 0x0013;
inline constexpr uint16_t kColInfo = 0x007D;
inline constexpr uint16_t kWsBool = 0x0081;
inline constexpr uint16_t kBoundSheet8 = 0x0085;
inline constexpr uint16_t kCountry = 0x008C;
inline constexpr uint16_t kHideObj = 0x008D;
inline constexpr uint16_t kPalette = 0x0092;
inline constexpr uint16_t kMulRk = 0x00BD;
inline constexpr uint16_t kMulBlank = 0x00BE;
inline constexpr uint16_t kRString = 0x00D6;
inline constexpr uint16_t kDbCell = 0x00D7;
inline constexpr uint16_t kBookBool = 0x00DA;
inline constexpr uint16_t kXf = 0x00E0;
inline constexpr uint16_t kInterfaceHdr = 0x00E1;
inline constexpr uint16_t kInterfaceEnd = 0x00E2;
inline constexpr uint16_t kMms = 0x00C1;
inline constexpr uint16_t kSst = 0x00FC;
inline constexpr uint16_t kLabelSst = 0x00FD;
inline constexpr uint16_t kExtSst = 0x00FF;
inline constexpr uint16_t kUseSelFs = 0x0160;
inline constexpr uint16_t kDsf = 0x0161;
inline constexpr uint16_t kDimensions = 0x0200;
inline constexpr uint16_t kBlank = 0x0201;
inline constexpr uint16_t kNumber = 0x0203;
inline constexpr uint16_t kLabel = 0x0204;
inline constexpr uint16_t kBoolErr = 0x0205;
inline constexpr uint16_t kString = 0x0207;
inline constexpr uint16_t kRow = 0x0208;
inline constexpr uint16_t kIndex = 0x020B;
inline constexpr uint16_t kArray = 0x0221;
inline constexpr uint16_t kDefaultRowHeight = 0x0225;
inline constexpr uint16_t kWindow2 = 0x023E;
inline constexpr uint16_t kRk = 0x027E;
inline constexpr uint16_t kStyle = 0x0293;
inline constexpr uint16_t kFormat = 0x041E;
inline constexpr uint16_t kShrFmla = 0x04BC;
inline constexpr uint16_t kBof = 0x0809;

// The largest record body the format allows; longer data goes on in
// CONTINUE records.
inline constexpr uint16_t kMaxRecordBody = 8224;

// "0x00FD", a record id as messages name it.
inline std::string RecordIdText(uint16_t id) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text = "0x0000";
  for (size_t i = 5; id != 0; --i, id = static_cast<uint16_t>(id >> 4)) {
    text[i] = kDigits[id & 0xF];
  }
  return text;
}

// COLINFO option flag of a hidden column.
inline constexpr uint16_t kColInfoHidden = 0x0001;

// Grid of the format.
inline constexpr int kMaxRows = 65536;
inline constexpr int kMaxCols = 256;

// Records the writer uses beyond those above.
inline constexpr uint16_t kWriteAccess = 0x005C;
inline constexpr uint16_t kRefreshAll = 0x01B7;

// BOUNDSHEET8's state of a shown sheet; WINDOW2 flag bits.
inline constexpr uint8_t kSheetVisible = 0x00;
inline constexpr uint16_t kWindow2Selected = 0x0200;  // fSelected
inline constexpr uint16_t kWindow2Paged = 0x0400;     // fPaged: shown sheet

// Column widths. A COLINFO width counts 1/256 of the default font's digit
// width and includes the cell padding, as Excel stores it; the engine
// keeps widths as Excel's ColumnWidth (formats/column_width.h).
// ColumnWidth 13 is stored as 3510 and the default 8.43 as 2340.

// ColumnWidth -> COLINFO width, truncated as Excel does; clamped to the
// field.
inline uint16_t ColumnWidthToBiff(double chars) {
  if (!(chars > 0)) return 0;
  double v = ColumnPixels(chars) / kDigitPx * 256;
  if (v >= 65535) return 65535;
  return static_cast<uint16_t>(v);
}

// COLINFO width -> ColumnWidth, rounded to hundredths as Excel shows it:
// ColumnWidthToBiff undone, the padding taken off whole even below one
// character.
inline double ColumnWidthFromBiff(uint16_t coldx) {
  double chars = (coldx / 256.0 * kDigitPx - kColumnPaddingPx) / kDigitPx;
  if (chars <= 0) return 0;
  return static_cast<double>(static_cast<int64_t>(chars * 100 + 0.5)) / 100;
}

// WSBOOL's fDialog bit, in its first byte: the sheet is a dialog sheet,
// not a worksheet.
inline constexpr uint8_t kWsBoolDialog = 0x10;

// Records the reader looks at beyond those above.
inline constexpr uint16_t kTable = 0x0236;  // may follow a FORMULA

}  // namespace sheetapp::biff
