// The workbook layer: one workbook at a time inside one spreadsheet
// application instance that this unit starts itself, the layout of the
// three sheets, and the writing, reading and checking of one row of each.
//
// Texts handed in and out of the row operations are Windows-1251 byte
// strings, as the database file holds them; they cross to the application
// as Unicode. Operations that fail show their own error box through
// messages::MessageDlg and return false. A value that is read but not
// accepted is no failure: it yields a RowStatus (below) and the result
// true.
//
// Calling order: CreateExcelBook or OpenExcelBook; row operations;
// SaveExcelBook (after CreateExcelBook); CloseExcelBook. GetExcelVersion
// may be called at any time. Only one thread may use this unit.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ole/automation.h"
#include "ole/variant.h"

namespace workbook {

// RowStatus: the outcome of reading one row, set by every Load operation
// that returns true. When it is not kRowValid the out-parameters hold no
// record and the caller uses none of them; when the operation returns
// false it means nothing.
inline constexpr uint32_t kRowValid = 0;  // every tested column accepted
// The row's key cells are empty (goods: code and barcode; groups and
// discounts: the number). Tested last: it replaces any column status.
inline constexpr uint32_t kRowEmpty = 1;
// kRowBadColumn + c: column c (1-based) holds a value it does not accept;
// when several do, c is the highest of them.
inline constexpr uint32_t kRowBadColumn = 256;
constexpr bool IsBadColumnStatus(uint32_t status) {
  return status > kRowBadColumn;
}
constexpr uint32_t BadColumnOf(uint32_t status) {
  return status - kRowBadColumn;
}

// Column letter (64 + column) and row number: CellName(57, 2) is "B57".
// Only columns 1 to 26 give letters.
std::string CellName(uint32_t Row, uint32_t Column);

// When either fails after the application has started, the instance is
// told to quit and every module value is let go, so no hidden instance is
// left behind. FileName: the workbook's path as the file system takes it.
bool CreateExcelBook();
bool OpenExcelBook(const std::string& FileName);
// Major version of the spreadsheet application, 0 when it cannot be read.
// A failure to start the application is raised, not caught.
uint32_t GetExcelVersion();
// The format follows the name: ".xlsx" Open XML, ".xls" Excel 97-2003.
bool SaveExcelBook(const std::string& FileName);
// A failure of the application's calls is raised, not caught.
bool CloseExcelBook();
// Whether the open workbook's file reads whole to its end. The spreadsheet
// application may read a sheet's rows only as they are asked for, so a
// damaged part can come to light long after OpenExcelBook: the first time
// it does, this shows OpenExcelBook's box for a file it cannot open, keeps
// the text for LastErrorText and answers false until the workbook is
// closed. True when no workbook is open.
bool ExcelBookIsWhole();
// Whether ExcelBookIsWhole has found the file damaged; reads nothing.
bool ExcelBookFoundDamaged();

// The row operations. Row: the worksheet row, 1-based; row 1 holds the
// headers, data starts at row 2. The sheet's columns, in order, are the
// parameters after Row (after Status for a Load).
//
// Goods ("Товари", columns A to M), as the database record holds them:
//   Group          0-based product group, 0 to 99 (the sheet shows 1 to 100)
//   Code, Barcode  0 to 9999999999999
//   Batch          0 to 999999
//   TaxGroup       0 to 7 (the sheet shows TaxGroupNames[TaxGroup])
//   Weighed        0 or 1 (WeighedNames); StockControl, NoPayout 0 or 1
//   Kind           0 to 3 (KindNames)
//   Stock          thousandths of a piece or kilogram, 0 to 4294967000
//                  (the sheet shows Stock / 1000)
//   Price          hundredths of the currency unit, 0 to 4294967200
//                  (the sheet shows Price / 100)
//   DiscountGroup  0 to 20, shown unchanged
//   Name           Windows-1251, zero-terminated; read only
// Save: true when the row was written; false after the operation's own
// error box.
bool SaveGoodToExcelBook(uint32_t Row, uint8_t Group, int64_t Code,
                         uint32_t Batch, int64_t Barcode, uint8_t TaxGroup,
                         uint8_t Weighed, uint8_t StockControl,
                         uint8_t NoPayout, uint8_t Kind, uint32_t Stock,
                         uint32_t Price, uint8_t DiscountGroup,
                         const char* Name);
// Load: the same values back, each checked against its range above; a
// value out of range gives Status kRowBadColumn + its column. Name: a
// buffer of at least NameSize + 1 bytes; at most NameSize characters of
// the cell's text, Windows-1251, then a zero byte (a longer text is cut
// without a status). True when the row was read, whatever its status.
bool LoadGoodFromExcelBook(uint32_t Row, uint32_t& Status, uint8_t& Group,
                           int64_t& Code, uint32_t& Batch, int64_t& Barcode,
                           uint8_t& TaxGroup, uint8_t& Weighed,
                           uint8_t& StockControl, uint8_t& NoPayout,
                           uint8_t& Kind, uint32_t& Stock, uint32_t& Price,
                           uint8_t& DiscountGroup, char* Name,
                           uint32_t NameSize);

// Groups ("Групи", columns A and B): Group 0-based, 0 to 99 (shown 1 to
// 100); Name as for goods.
bool SaveGroupToExcelBook(uint32_t Row, uint8_t Group, const char* Name);
bool LoadGroupFromExcelBook(uint32_t Row, uint32_t& Status, uint8_t& Group,
                            char* Name, uint32_t NameSize);

// Discounts ("Знижки", columns A to R):
//   Group               0-based discount group, 0 to 19 (shown 1 to 20)
//   Percent             hundredths of a percent, 0 to 9999 (shown / 100)
//   MinCard, MaxCard    0 to 9999999999999
//   ByDates, ByTime, ByWeekdays   0 or 1
//   StartDateTime, EndDateTime    days since 30 December 1899 00:00, the
//                       fraction the time of day; 36892 (1 January 2001)
//                       to 73051 (1 January 2100 00:00)
//   TimeFrom, TimeTo    a time of day as a fraction of a day, 0 to 1
//   Monday ... Sunday   0 or 1
bool SaveDiscountToExcelBook(uint32_t Row, uint8_t Group, uint16_t Percent,
                             int64_t MinCard, int64_t MaxCard, uint8_t ByDates,
                             uint8_t ByTime, uint8_t ByWeekdays,
                             double StartDateTime, double EndDateTime,
                             double TimeFrom, double TimeTo, uint8_t Monday,
                             uint8_t Tuesday, uint8_t Wednesday,
                             uint8_t Thursday, uint8_t Friday,
                             uint8_t Saturday, uint8_t Sunday);
bool LoadDiscountFromExcelBook(
    uint32_t Row, uint32_t& Status, uint8_t& Group, uint16_t& Percent,
    int64_t& MinCard, int64_t& MaxCard, uint8_t& ByDates, uint8_t& ByTime,
    uint8_t& ByWeekdays, double& StartDateTime, double& EndDateTime,
    double& TimeFrom, double& TimeTo, uint8_t& Monday, uint8_t& Tuesday,
    uint8_t& Wednesday, uint8_t& Thursday, uint8_t& Friday,
    uint8_t& Saturday, uint8_t& Sunday);

// ---------------------------------------------------------------------
// The way back. A workbook comes back edited by a person, so the reading
// trusts nothing about its shape: OpenExcelBook finds the sheets by name,
// the caller checks each sheet's headers and reads it to its last used
// row, and each Load operation says in words what it found wrong.

enum class SheetKind : uint8_t { Goods, Groups, Discounts };

// The sheet's name in the layout ("Товари", "Групи", "Знижки"), UTF-8.
const char* SheetNameOf(SheetKind sheet);
// The layout's header of a column (1-based), UTF-8; empty past the last.
std::string HeaderOf(SheetKind sheet, uint32_t column);

// The start of every line that names a cell: the sheet, the cell and its
// header, as in "Товари, A9 («Товарна група»)".
std::string CellPlace(SheetKind sheet, uint32_t row, uint32_t column);

// A cell's value as the user would recognise it in a message, as it was
// found: a text in quotes, a number by all its digits with the user's
// decimal separator (under a percent format, when `percent`, as the
// hundredfold the sheet shows: "7,5%"), a date as dd.mm.yyyy hh:mm:ss and
// a time of day as hh:mm:ss, "пустая ячейка" for none. A date-and-time
// before 1920 is shown as the number it holds: such a value is a number
// typed into a date cell (540 minutes, not 23.06.1901), and the sheet's
// date display would hide what was typed.
std::string DescribeValue(const ole::Variant& value, bool percent = false);

// One cell that a Load operation could not take.
struct CellProblem {
  uint32_t column = 0;      // 1-based
  bool unreadable = false;  // its reading failed; else out of range
  std::string text;         // one line: place, value found, what is accepted
};

// What the last Load operation saw in its row, beyond its RowStatus; valid
// until the next Load operation.
struct RowReport {
  // Some cell of the layout's columns holds a value (an empty text
  // counts): a row that is empty by the RowStatus but has data is not
  // a row to pass over.
  bool has_data = false;
  // Every column not taken, in column order (the RowStatus names only the
  // highest), and every column whose reading failed.
  std::vector<CellProblem> problems;
  // Goods and groups: the name cell's text as the sheet holds it (UTF-8),
  // to tell what the register's name lost.
  std::string name;
  // Cells taken otherwise than the sheet holds them (a number with more
  // places than the register keeps), one line each: the place, what the
  // sheet holds and what the register gets. Only meaningful for a row
  // whose status is kRowValid.
  std::vector<CellProblem> changes;

  // Empties the report, keeping its room for the next row.
  void Clear() {
    has_data = false;
    problems.clear();
    name.clear();
    changes.clear();
  }
};
const RowReport& LastRowReport();

// While false, a Load operation whose reading fails returns false without
// its error box (the caller reports every problem at once). True at start.
void SetReadErrorBoxes(bool show);

// The last row of the sheet that holds anything (1 when none below the
// header row). A failed call raises ole::AutomationError.
uint32_t LastUsedRow(SheetKind sheet);
// Whether a row below `row` holds anything: the sheet's data goes on. A
// reader going down the sheet asks it before each row, and the sheet is
// read no further than the rows asked for. A failed call raises
// ole::AutomationError.
bool HasUsedRowsAfter(SheetKind sheet, uint32_t row);

// Row 1 of the sheet against the layout's headers, ignoring letter case,
// blanks around the text and the apostrophe variants ` ' ’ ʼ. One problem
// per column that differs, its text naming the sheet, the column letter,
// the header expected and the one found; columns right of the layout's
// last are not looked at. A failed call raises ole::AutomationError.
std::vector<CellProblem> CheckHeaders(SheetKind sheet);

// The error text of the last failure of CreateExcelBook, OpenExcelBook,
// ExcelBookIsWhole or SaveExcelBook (the part of their box after ": ").
const std::string& LastErrorText();

// The constant texts of the goods columns 5, 6 and 9, Windows-1251, in the
// order of the record's values.
extern const char* const TaxGroupNames[8];
extern const char* const WeighedNames[2];
extern const char* const KindNames[4];

namespace internal {

// What the unit holds, for tests: copies of the eight module values.
struct StateView {
  std::shared_ptr<ole::Application> ExcelApp;
  std::shared_ptr<ole::Worksheet> GoodsSheet;
  std::shared_ptr<ole::Worksheet> GroupsSheet;
  std::shared_ptr<ole::Worksheet> DiscountsSheet;
  std::shared_ptr<ole::Range> SheetColumns;
  ole::Variant GoodsRow;
  ole::Variant GroupsRow;
  ole::Variant DiscountsRow;
};
StateView State();
// True when all eight module values are empty.
bool StateIsEmpty();

}  // namespace internal

}  // namespace workbook
