// One row of the groups sheet: a product group's number and name.
#include <string>

#include "ole/variant_conv.h"
#include "messages/message_dlg.h"
#include "cell_readings.h"
#include "base/cp1251.h"
#include "workbook/excel_book.h"
#include "excel_book_state.h"

namespace workbook {

using namespace detail;

// Fills the shared GroupsRow array that ArrayToFill hands out, then writes it to columns A and B
// of Row in one range assignment; any exception on the way shows an error box and gives false.
bool SaveGroupToExcelBook(uint32_t Row, uint8_t Group, const char* Name) {
  try {
    ole::Worksheet& sheet = OpenSheet(GroupsSheet);
    ole::VarArray& cells = ArrayToFill(GroupsRow, kGroupsColumns);
    // The sheet numbers groups from 1: Group 0 is written as 1, Group 99 as 100.
    cells.at(1, 1) = ole::Variant::UI4(Group + 1u);
    cells.at(1, 2) = ole::Variant::Str(base::cp1251::ToUtf8(Name != nullptr ? Name : ""));
    sheet.GetRange(CellName(Row, 1), CellName(Row, kGroupsColumns))
        ->SetValue(GroupsRow);
    return true;
  } catch (...) {
    messages::MessageDlg("Ошибка записи данных групп: " + CurrentErrorText(),
                   messages::MsgKind::Error);
    return false;
  }
}

bool LoadGroupFromExcelBook(uint32_t Row, uint32_t& Status, uint8_t& Group,
                            char* Name, uint32_t NameSize) {
  try {
    // Stays valid unless RowCheck, which holds Status by reference, marks a bad column.
    Status = kRowValid;
    ole::Worksheet& sheet = OpenSheet(GroupsSheet);
    const ole::VarArray& cells =
        ReadRow(sheet, Row, kGroupsColumns, GroupsRow);

    RowCheck row(SheetKind::Groups, Row, cells, Status);

    row.TakeWhole<int32_t>(1, 1, 100, Group, 1);
    row.TakeName(2, Name, NameSize);
    // ReportFailure returns false, with its box only while read error boxes are on.
    if (row.Failed()) {
      return row.ReportFailure("Ошибка чтения данных групп, строка ");
    }

    // Checked after the columns, so an empty key cell replaces any column status.
    if (CellIsEmpty(sheet, Row, 1)) Status = kRowEmpty;
    return true;
  } catch (...) {
    // Taken before ExcelBookIsWhole runs its own reading of the file.
    const std::string text = CurrentErrorText();
    // A file found damaged on the way gets the box of one that did not
    // open, in place of this one.
    if (!ExcelBookIsWhole()) return false;
    messages::MessageDlg("Ошибка чтения данных групп, строка " +
                       std::to_string(Row) + ": " + text,
                   messages::MsgKind::Error);
    return false;
  }
}

}  // namespace workbook
