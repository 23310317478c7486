// One row of the goods sheet: writing a goods record's thirteen values and
// reading them back with their checks.
#include <stdexcept>
#include <string>

#include "ole/variant_conv.h"
#include "messages/message_dlg.h"
#include "cell_readings.h"
#include "base/cp1251.h"
#include "workbook/excel_book.h"
#include "excel_book_state.h"

namespace workbook {

// Windows-1251: "А" "Б" "В" "Г" "Д" (Cyrillic capitals), then a single
// blank for the three tax groups the register leaves unnamed.
const char* const TaxGroupNames[8] = {"\xC0", "\xC1", "\xC2", "\xC3",
                                      "\xC4", " ",    " ",    " "};
// "Штучний", "Ваговий".
const char* const WeighedNames[2] = {"\xD8\xF2\xF3\xF7\xED\xE8\xE9",
                                     "\xC2\xE0\xE3\xEE\xE2\xE8\xE9"};
// "Товар", "Послуга", "Виплата", and "Виплата" again for the fourth value
// of the two-bit field.
const char* const KindNames[4] = {"\xD2\xEE\xE2\xE0\xF0",
                                  "\xCF\xEE\xF1\xEB\xF3\xE3\xE0",
                                  "\xC2\xE8\xEF\xEB\xE0\xF2\xE0",
                                  "\xC2\xE8\xEF\xEB\xE0\xF2\xE0"};

using namespace detail;

namespace {

constexpr int64_t kMaxCode = 9999999999999;  // thirteen digits
constexpr int64_t kMaxBatch = 999999;
constexpr int64_t kMaxStock = 4294967000;    // 4294967.000
constexpr int64_t kMaxPrice = 4294967200;    // 42949672.00

const char* TableText(const char* const* table, size_t size, uint8_t index,
                      const char* what) {
  if (index >= size) {
    throw std::out_of_range(std::string("недопустимое значение поля ") + what +
                            ": " + std::to_string(index));
  }
  return table[index];
}

ole::Variant TextCell(const char* cp1251Text) {
  return ole::Variant::Str(base::cp1251::ToUtf8(cp1251Text));
}

const std::string* UpperTaxGroupNames() {
  static const auto upper = UpperTable(TaxGroupNames);
  return upper.data();
}
const std::string* UpperWeighedNames() {
  static const auto upper = UpperTable(WeighedNames);
  return upper.data();
}
const std::string* UpperKindNames() {
  static const auto upper = UpperTable(KindNames);
  return upper.data();
}

}  // namespace

bool SaveGoodToExcelBook(uint32_t Row, uint8_t Group, int64_t Code,
                         uint32_t Batch, int64_t Barcode, uint8_t TaxGroup,
                         uint8_t Weighed, uint8_t StockControl,
                         uint8_t NoPayout, uint8_t Kind, uint32_t Stock,
                         uint32_t Price, uint8_t DiscountGroup,
                         const char* Name) {
  try {
    ole::Worksheet& sheet = OpenSheet(GoodsSheet);
    ole::VarArray& cells = ArrayToFill(GoodsRow, kGoodsColumns);
    cells.at(1, 1) = ole::Variant::UI4(Group + 1u);
    cells.at(1, 2) = ole::Variant::I8(Code);
    cells.at(1, 3) = ole::Variant::UI4(Batch);
    cells.at(1, 4) = ole::Variant::I8(Barcode);
    cells.at(1, 5) = TextCell(TableText(TaxGroupNames, 8, TaxGroup,
                                        "налоговой группы"));
    cells.at(1, 6) = TextCell(TableText(WeighedNames, 2, Weighed,
                                        "весового товара"));
    cells.at(1, 7) = ole::Variant::UI1(StockControl);
    cells.at(1, 8) = ole::Variant::UI1(NoPayout);
    cells.at(1, 9) = TextCell(TableText(KindNames, 4, Kind, "вида товара"));
    cells.at(1, 10) = ole::Variant::R8(Quotient(Stock, 1000));
    cells.at(1, 11) = ole::Variant::R8(Quotient(Price, 100));
    cells.at(1, 12) = ole::Variant::UI1(DiscountGroup);
    cells.at(1, 13) = TextCell(Name != nullptr ? Name : "");
    sheet.GetRange(CellName(Row, 1), CellName(Row, kGoodsColumns))
        ->SetValue(GoodsRow);
    return true;
  } catch (...) {
    messages::MessageDlg("Ошибка записи данных товаров: " + CurrentErrorText(),
                   messages::MsgKind::Error);
    return false;
  }
}

bool LoadGoodFromExcelBook(uint32_t Row, uint32_t& Status, uint8_t& Group,
                           int64_t& Code, uint32_t& Batch, int64_t& Barcode,
                           uint8_t& TaxGroup, uint8_t& Weighed,
                           uint8_t& StockControl, uint8_t& NoPayout,
                           uint8_t& Kind, uint32_t& Stock, uint32_t& Price,
                           uint8_t& DiscountGroup, char* Name,
                           uint32_t NameSize) {
  try {
    Status = kRowValid;
    ole::Worksheet& sheet = OpenSheet(GoodsSheet);
    const ole::VarArray& cells = ReadRow(sheet, Row, kGoodsColumns, GoodsRow);
    // Each column is tested on the value as read, before it is narrowed;
    // a later bad column replaces the status of an earlier one. A reading
    // that fails is noted and the other columns are read all the same, so
    // the row's every problem is known.
    RowCheck row(SheetKind::Goods, Row, cells, Status);
    row.TakeWhole<int32_t>(1, 1, 100, Group, 1);
    row.TakeWhole<int64_t>(2, 0, kMaxCode, Code);
    row.TakeWhole<int64_t>(3, 0, kMaxBatch, Batch);
    row.TakeWhole<int64_t>(4, 0, kMaxCode, Barcode);
    // The blank tax groups (5 to 7) and the second "Виплата" are never
    // candidates: the highest index wins, and a blank reads as no group.
    row.TakeListed(5, UpperTaxGroupNames(), {4, 3, 2, 1, 0}, TaxGroup);
    row.TakeListed(6, UpperWeighedNames(), {1, 0}, Weighed);
    row.TakeFlag(7, StockControl);
    row.TakeFlag(8, NoPayout);
    row.TakeListed(9, UpperKindNames(), {2, 1, 0}, Kind);
    row.TakeScaled<int64_t>(10, 3, 0, kMaxStock, Stock);
    row.TakeScaled<int64_t>(11, 2, 0, kMaxPrice, Price);
    row.TakeWhole<int32_t>(12, 0, 20, DiscountGroup);
    row.TakeName(13, Name, NameSize);
    if (row.Failed()) {
      return row.ReportFailure("Ошибка чтения данных товаров, строка ");
    }

    // A row without code and barcode ends the table, whatever else it has.
    if (CellIsEmpty(sheet, Row, 2) && CellIsEmpty(sheet, Row, 4)) Status = kRowEmpty;
    return true;
  } catch (...) {
    const std::string text = CurrentErrorText();
    // A file found damaged on the way gets the box of one that did not
    // open, in place of this one.
    if (!ExcelBookIsWhole()) return false;
    messages::MessageDlg("Ошибка чтения данных товаров, строка " +
                       std::to_string(Row) + ": " + text,
                   messages::MsgKind::Error);
    return false;
  }
}

}  // namespace workbook
