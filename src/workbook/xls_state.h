// The module state of the workbook layer, shared by its source files, and
// the small helpers the row operations have in common. Not for other
// layers: they go through xls.h.
#pragma once

#include <memory>
#include <string>

#include "ole/automation.h"
#include "ole/variant.h"

namespace xls::detail {

// The Excel instance of the open workbook; empty when none is open.
extern std::shared_ptr<ole::Application> ExcelApp;
extern std::shared_ptr<ole::Worksheet> GoodsSheet;
extern std::shared_ptr<ole::Worksheet> GroupsSheet;
extern std::shared_ptr<ole::Worksheet> DiscountsSheet;
// The columns of the sheet being laid out by CreateExcelBook; afterwards
// those of the discounts sheet.
extern std::shared_ptr<ole::Range> SheetColumns;
// One-row arrays [1, 1..13], [1, 1..2] and [1, 1..18].
extern ole::Variant GoodsRow;
extern ole::Variant GroupsRow;
extern ole::Variant DiscountsRow;

inline constexpr int kGoodsColumns = 13;
inline constexpr int kGroupsColumns = 2;
inline constexpr int kDiscountsColumns = 18;

// The sheet a row operation works on; raises AutomationError when no
// workbook is open.
ole::Worksheet& OpenSheet(const std::shared_ptr<ole::Worksheet>& sheet);

// The row array to fill for a save. It is the array made when the workbook
// was made, or the one the last read brought back; only when the variable
// holds no array of `cols` cells is a new one made.
ole::VarArray& ArrayToFill(ole::Variant& row, int cols);

// Reads cells A..(cols) of `row` of `sheet` in one call into `into`.
// Raises AutomationError when the answer is not a one-row array of at least
// `cols` cells.
const ole::VarArray& ReadRow(ole::Worksheet& sheet, uint32_t row, int cols,
                             ole::Variant& into);

// Whether the single cell holds no value at all, asked of the sheet itself.
bool CellIsEmpty(ole::Worksheet& sheet, uint32_t row, int col);

// The text of the error in flight, for the message boxes; call only from
// inside a catch block.
std::string CurrentErrorText();

}  // namespace xls::detail
