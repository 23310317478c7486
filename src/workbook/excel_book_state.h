// The module state of the workbook layer, shared by its source files, and
// the small helpers the row operations have in common. Not for other
// layers: they go through xls.h.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "cell_readings.h"
#include "ole/automation.h"
#include "ole/variant.h"
#include "ole/variant_conv.h"
#include "sheet_layout.h"
#include "workbook/excel_book.h"

namespace workbook::detail {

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

// Reads cells A..(cols) of `row` of `sheet` in one call into `into`, and
// which of them show a number as a percentage into RowPercent in one
// more. Raises AutomationError when the answer is not a one-row array of
// at least `cols` cells.
const ole::VarArray& ReadRow(ole::Worksheet& sheet, uint32_t row, int cols,
                             ole::Variant& into);
// For the row ReadRow read last: whether cell c (at c - 1) shows a number
// as a percentage, so that it reads as its hundredfold, as shown.
extern std::vector<bool> RowPercent;

// Whether the single cell holds no value at all, asked of the sheet itself.
bool CellIsEmpty(ole::Worksheet& sheet, uint32_t row, int col);

// The text of the error in flight, for the message boxes; call only from
// inside a catch block.
std::string CurrentErrorText();

// A sheet name or a header as the way back compares it: letter case,
// blanks around the text and the typographic apostrophes that spreadsheet
// programs put in place of a typed one make no difference.
std::string LooseKey(const std::string& utf8);

// The module's sheet value and layout table of each kind.
const std::shared_ptr<ole::Worksheet>& SheetOf(SheetKind sheet);
const layout::Sheet& LayoutOf(SheetKind sheet);

// What LastRowReport gives, and whether a failed reading shows its box.
extern RowReport TheRowReport;
extern bool ReadErrorBoxes;

// The columns of one row as a Load operation takes them: each reading runs
// on its own, so a failure is noted and the other columns are still read,
// and every column not taken is noted in words in TheRowReport (which the
// constructor starts anew).
class RowCheck {
 public:
  RowCheck(SheetKind sheet, uint32_t row, const ole::VarArray& cells,
           uint32_t& status);

  // Runs read(cell) on column c; false when the reading failed.
  template <class Read>
  bool Take(int c, Read&& read) {
    try {
      read(cells_.at(1, c));
      return true;
    } catch (const std::exception& e) {
      NoteUnreadable(c, e.what());
      return false;
    }
  }
  // Whether cell c shows a number as a percentage (RowPercent).
  bool Percent(int c) const {
    return static_cast<size_t>(c) <= RowPercent.size() && RowPercent[c - 1];
  }
  // A whole number of column c as the sheet shows it (Value: int32_t or
  // int64_t, the reading's width), tested as read against [low, high] and
  // only then narrowed into `out`, less `shown_from` for numbers the sheet
  // shows 1-based. A value outside, or with a fraction, is noted as bad;
  // a fraction leaves `out` as it was.
  template <class Value, class Out>
  void TakeWhole(int c, Value low, Value high, Out& out, Value shown_from = 0) {
    Value value{};
    bool whole = true;
    if (!Take(c, [&](const ole::Variant& v) {
          whole = ole::VarToWhole(v, Percent(c), value);
        })) {
      return;
    }
    if (!whole) {
      Bad(c);
      return;
    }
    out = static_cast<Out>(value - shown_from);
    if (value < low || value > high) Bad(c);
  }
  // A number of column c as a whole count of its `decimals` places
  // (hundredths, thousandths), rounded once as the sheet shows it and
  // delivered as Value (a count outside Value fails the reading), tested
  // against [low, high] and narrowed into `out`. A number with more places
  // than the column keeps is listed among the row's changes.
  template <class Value, class Out>
  void TakeScaled(int c, int decimals, Value low, Value high, Out& out) {
    Value value{};
    bool rounded = false;
    if (!Take(c, [&](const ole::Variant& v) {
          value = Narrowed<Value>(
              ole::VarToScaled(v, decimals, Percent(c), rounded), v);
        })) {
      return;
    }
    out = static_cast<Out>(value);
    if (value < low || value > high) {
      Bad(c);
    } else if (rounded) {
      NoteRounded(c, decimals, value);
    }
  }
  // A whole number of column c that must be 0 or 1.
  void TakeFlag(int c, uint8_t& out);
  // The text of column c matched against a text table (MatchText); a text
  // that matches none is bad and leaves `out` as it was.
  void TakeListed(int c, const std::string* upper,
                  std::initializer_list<uint8_t> order, uint8_t& out);
  // The name of column c into the caller's buffer (CopyName), keeping the
  // text as the sheet holds it in the report.
  void TakeName(int c, char* name, uint32_t size);
  // Column c holds a value it does not take: status kRowBadColumn + c.
  void Bad(int c);
  bool Failed() const { return first_error_column_ != 0; }
  // After a failed reading: the operation's error box (the prefix, the
  // row, the first reading's error and the line naming its cell), unless
  // boxes are off; always false, the operation's result.
  bool ReportFailure(const char* box_prefix) const;

 private:
  void NoteUnreadable(int c, const char* error);
  void NoteRounded(int c, int decimals, int64_t amount);
  void Note(int c, bool unreadable, const std::string& error);

  SheetKind sheet_;
  uint32_t row_;
  const ole::VarArray& cells_;
  uint32_t& status_;
  std::string first_error_;
  int first_error_column_ = 0;
};

}  // namespace workbook::detail
