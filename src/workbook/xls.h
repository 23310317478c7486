// The workbook layer: one workbook at a time inside one spreadsheet
// application instance that this unit starts itself, the layout of the
// three sheets, and the writing, reading and checking of one row of each.
//
// Texts handed in and out of the row operations are Windows-1251 byte
// strings, as the database file holds them; they cross to the application
// as Unicode. Operations that fail show their own error box through
// ui::MessageDlg and return false. A value that is read but not accepted is
// no failure: it yields a RowStatus (0 valid, 1 empty row, 256 + c a bad
// value in column c) and the result true.
//
// Calling order: CreateExcelBook or OpenExcelBook; row operations;
// SaveExcelBook (after CreateExcelBook); CloseExcelBook. GetExcelVersion
// may be called at any time. Only one thread may use this unit.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ole/automation.h"
#include "ole/variant.h"

namespace xls {

// Column letter (64 + column) and row number: CellName(57, 2) is "B57".
// Only columns 1 to 26 give letters.
std::string CellName(uint32_t Row, uint32_t Column);

// When either fails after the application has started, the instance is
// told to quit and every module value is let go, so no hidden instance is
// left behind.
bool CreateExcelBook();
bool OpenExcelBook(const std::string& FileName);
// Major version of the spreadsheet application, 0 when it cannot be read.
// A failure to start the application is raised, not caught.
uint32_t GetExcelVersion();
bool SaveExcelBook(const std::string& FileName);
// A failure of the application's calls is raised, not caught.
bool CloseExcelBook();

bool SaveGoodToExcelBook(uint32_t Row, uint8_t Group, int64_t Code,
                         uint32_t Batch, int64_t Barcode, uint8_t TaxGroup,
                         uint8_t Weighed, uint8_t StockControl,
                         uint8_t NoPayout, uint8_t Kind, uint32_t Stock,
                         uint32_t Price, uint8_t DiscountGroup,
                         const char* Name);
// Name: a buffer of at least NameSize + 1 bytes.
bool LoadGoodFromExcelBook(uint32_t Row, uint32_t& Status, uint8_t& Group,
                           int64_t& Code, uint32_t& Batch, int64_t& Barcode,
                           uint8_t& TaxGroup, uint8_t& Weighed,
                           uint8_t& StockControl, uint8_t& NoPayout,
                           uint8_t& Kind, uint32_t& Stock, uint32_t& Price,
                           uint8_t& DiscountGroup, char* Name,
                           uint32_t NameSize);

bool SaveGroupToExcelBook(uint32_t Row, uint8_t Group, const char* Name);
bool LoadGroupFromExcelBook(uint32_t Row, uint32_t& Status, uint8_t& Group,
                            char* Name, uint32_t NameSize);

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

}  // namespace xls
