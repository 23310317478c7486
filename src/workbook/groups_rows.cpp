// One row of the groups sheet: a product group's number and name.
#include <string>

#include "ole/variant_conv.h"
#include "ui/message_dlg.h"
#include "workbook/cell_readings.h"
#include "workbook/cp1251.h"
#include "workbook/xls.h"
#include "workbook/xls_state.h"

namespace xls {

using namespace detail;

bool SaveGroupToExcelBook(uint32_t Row, uint8_t Group, const char* Name) {
  try {
    ole::Worksheet& sheet = OpenSheet(GroupsSheet);
    ole::VarArray& cells = ArrayToFill(GroupsRow, kGroupsColumns);
    cells.at(1, 1) = ole::Variant::UI4(Group + 1u);
    cells.at(1, 2) = ole::Variant::Str(cp1251::ToUtf8(Name != nullptr ? Name : ""));
    sheet.GetRange(CellName(Row, 1), CellName(Row, kGroupsColumns))
        ->SetValue(GroupsRow);
    return true;
  } catch (...) {
    ui::MessageDlg("Ошибка записи данных групп: " + CurrentErrorText(),
                   ui::MsgKind::Error);
    return false;
  }
}

bool LoadGroupFromExcelBook(uint32_t Row, uint32_t& Status, uint8_t& Group,
                            char* Name, uint32_t NameSize) {
  try {
    Status = 0;
    ole::Worksheet& sheet = OpenSheet(GroupsSheet);
    const ole::VarArray& cells =
        ReadRow(sheet, Row, kGroupsColumns, GroupsRow);

    const int32_t group = ole::VarToInt32(cells.at(1, 1));
    Group = static_cast<uint8_t>(group - 1);
    if (group < 1 || group > 100) Status = 257;

    CopyName(cells.at(1, 2), Name, NameSize);

    if (CellIsEmpty(sheet, Row, 1)) Status = 1;
    return true;
  } catch (...) {
    ui::MessageDlg("Ошибка чтения данных групп, строка " +
                       std::to_string(Row) + ": " + CurrentErrorText(),
                   ui::MsgKind::Error);
    return false;
  }
}

}  // namespace xls
