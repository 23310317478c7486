// The workbook's lifetime: starting the spreadsheet application, making or
// opening the workbook, saving it, quitting, and the module state that
// holds them in between.
#include "workbook/excel_book.h"

#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <exception>
#include <string_view>
#include <system_error>

#include "base/float_chars.h"
#include "ole/automation_error.h"
#include "ole/variant_conv.h"
#include "sheetapp/embedded_excel.h"
#include "messages/message_dlg.h"
#include "sheet_layout.h"
#include "excel_book_state.h"

namespace workbook {

namespace detail {

std::shared_ptr<ole::Application> ExcelApp;
std::shared_ptr<ole::Worksheet> GoodsSheet;
std::shared_ptr<ole::Worksheet> GroupsSheet;
std::shared_ptr<ole::Worksheet> DiscountsSheet;
std::shared_ptr<ole::Range> SheetColumns;
ole::Variant GoodsRow;
ole::Variant GroupsRow;
ole::Variant DiscountsRow;

ole::Worksheet& OpenSheet(const std::shared_ptr<ole::Worksheet>& sheet) {
  if (!sheet) throw ole::AutomationError("Книга Excel не открыта");
  return *sheet;
}

ole::VarArray& ArrayToFill(ole::Variant& row, int cols) {
  if (row.type() != ole::VarType::Array || !row.AsArray() ||
      row.AsArray()->rows() != 1 || row.AsArray()->cols() != cols) {
    row = ole::VarArrayCreate(1, cols);
  }
  return *row.AsArray();
}

const ole::VarArray& ReadRow(ole::Worksheet& sheet, uint32_t row, int cols,
                             ole::Variant& into) {
  // Whatever happens next, the report no longer speaks of the last row.
  TheRowReport.Clear();
  const auto last = static_cast<uint32_t>(cols);
  const std::shared_ptr<ole::Range> range =
      sheet.GetRange(CellName(row, 1), CellName(row, last));
  ole::Variant value = range->Value();
  if (value.type() != ole::VarType::Array || !value.AsArray() ||
      value.AsArray()->rows() < 1 || value.AsArray()->cols() < cols) {
    throw ole::AutomationError(
        "Excel вернул вместо строки из " + std::to_string(cols) +
        " ячеек значение типа " + ole::VarTypeName(value.type()));
  }
  range->ShownAsPercent(RowPercent);
  into = std::move(value);
  return *into.AsArray();
}

std::vector<bool> RowPercent;

bool CellIsEmpty(ole::Worksheet& sheet, uint32_t row, int col) {
  // Rows past the grid were refused by the row's own read already.
  const int r = row > static_cast<uint32_t>(INT_MAX) ? INT_MAX
                                                     : static_cast<int>(row);
  return sheet.Cells()->Item(r, col)->Value().IsEmpty();
}

const std::shared_ptr<ole::Worksheet>& SheetOf(SheetKind sheet) {
  switch (sheet) {
    case SheetKind::Goods: return GoodsSheet;
    case SheetKind::Groups: return GroupsSheet;
    case SheetKind::Discounts: return DiscountsSheet;
  }
  return GoodsSheet;
}

std::string CurrentErrorText() {
  try {
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "неизвестная ошибка";
  }
}

}  // namespace detail

using namespace detail;

namespace {

// Every program that links this unit finds the built-in engine under
// "Excel.Application".
[[maybe_unused]] const bool kEngineRegistered =
    sheetapp::RegisterEmbeddedExcel();

constexpr const char* kProgId = "Excel.Application";

std::string LastError;
// The open workbook's file turned out damaged after it opened.
bool BookDamaged = false;
// ... or it has been read to its end without a fault: nothing can come to
// light any more.
bool BookReadWhole = false;

void ClearState() {
  BookDamaged = false;
  BookReadWhole = false;
  ExcelApp = nullptr;
  GoodsSheet = nullptr;
  GroupsSheet = nullptr;
  DiscountsSheet = nullptr;
  SheetColumns = nullptr;
  GoodsRow.Clear();
  GroupsRow.Clear();
  DiscountsRow.Clear();
}

// After a failed Create or Open: the instance would otherwise linger
// hidden with a half-made workbook, so it is told to quit (its own
// complaints no longer matter) and everything is let go.
void AbandonInstance() {
  if (ExcelApp) {
    try {
      ExcelApp->SetDisplayAlerts(false);
    } catch (...) {
    }
    try {
      ExcelApp->Quit();
    } catch (...) {
    }
  }
  ClearState();
}

void MakeRowArrays() {
  GoodsRow = ole::VarArrayCreate(1, kGoodsColumns);
  GroupsRow = ole::VarArrayCreate(1, kGroupsColumns);
  DiscountsRow = ole::VarArrayCreate(1, kDiscountsColumns);
}

void LayOut(ole::Worksheet& sheet, const layout::Sheet& table,
            ole::Variant& row) {
  SheetColumns = sheet.Columns();
  for (int c = 1; c <= table.count; ++c) {
    SheetColumns->Columns(c)->SetColumnWidth(table.columns[c - 1].width);
  }
  for (int c = 1; c <= table.count; ++c) {
    if (const char* format = table.columns[c - 1].format) {
      SheetColumns->Columns(c)->SetNumberFormat(format);
    }
  }
  ole::VarArray& cells = ArrayToFill(row, table.count);
  for (int c = 1; c <= table.count; ++c) {
    cells.at(1, c) = ole::Variant::Str(table.columns[c - 1].header);
  }
  sheet.GetRange(CellName(1, 1),
                 CellName(1, static_cast<uint32_t>(table.count)))
      ->SetValue(row);
}

void TakeSheets(ole::Workbook& book) {
  std::shared_ptr<ole::Worksheets> sheets = book.Worksheets();
  GoodsSheet = sheets->Item(1);
  GroupsSheet = sheets->Item(2);
  DiscountsSheet = sheets->Item(3);
}

// A workbook that comes back may have gained sheets (LibreOffice puts a
// new one in front) or had them moved, so each sheet is found by its name.
// One whose name is gone is taken from its own place (1, 2 or 3), so
// renamed sheets still convert, unless that sheet is another one's by
// name: then nothing stands for it.
void FindSheets(ole::Workbook& book) {
  std::shared_ptr<ole::Worksheets> sheets = book.Worksheets();
  const int count = sheets->Count();
  const SheetKind kinds[3] = {SheetKind::Goods, SheetKind::Groups,
                              SheetKind::Discounts};
  std::shared_ptr<ole::Worksheet>* slots[3] = {&GoodsSheet, &GroupsSheet,
                                               &DiscountsSheet};
  int found[3] = {0, 0, 0};  // 1-based positions
  for (int i = 1; i <= count; ++i) {
    const std::string key = LooseKey(sheets->Item(i)->Name());
    for (int k = 0; k < 3; ++k) {
      if (found[k] == 0 && key == LooseKey(SheetNameOf(kinds[k]))) found[k] = i;
    }
  }
  for (int k = 0; k < 3; ++k) {
    if (found[k] != 0) continue;
    const int place = k + 1;
    bool taken = false;
    for (int other : found) taken = taken || other == place;
    if (place > count || taken) {
      throw ole::AutomationError(
          std::string("В книге нет листа «") + SheetNameOf(kinds[k]) +
          "», и на его месте (лист " + std::to_string(place) +
          ") стоит " +
          (place > count ? std::string("ничего")
                         : "лист «" + sheets->Item(place)->Name() + "»") +
          ". Верните листу его имя");
    }
    found[k] = place;
  }
  for (int k = 0; k < 3; ++k) *slots[k] = sheets->Item(found[k]);
}

// A version text such as "16.0" as a number with "." before the fraction
// (never the user's separator), cut toward zero. Blanks around it are
// allowed, as are a sign and an exponent; anything else is refused.
bool ParseVersion(std::string_view text, uint32_t& major) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text[0]))) {
    text.remove_prefix(1);
  }
  while (!text.empty() &&
         std::isspace(static_cast<unsigned char>(text.back()))) {
    text.remove_suffix(1);
  }
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  // from_chars would also take "inf", "nan" and hexadecimal digits; a
  // version is none of them.
  for (char ch : text) {
    if (!std::isdigit(static_cast<unsigned char>(ch)) && ch != '.' &&
        ch != '-' && ch != '+' && ch != 'e' && ch != 'E') {
      return false;
    }
  }
  double value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = base::FromChars(text.data(), end, value,
                                   std::chars_format::general);
  if (ec != std::errc() || ptr != end || text.empty()) return false;
  const double whole = std::trunc(value);
  if (!(whole >= 0 && whole <= 4294967295.0)) return false;
  major = static_cast<uint32_t>(whole);
  return true;
}

uint32_t VersionOf(ole::Application& app) {
  const std::string text = ole::VarToText(app.Version());
  uint32_t major = 0;
  if (!ParseVersion(text, major)) {
    throw ole::AutomationError("Не удалось разобрать номер версии Excel \"" +
                               text + "\"");
  }
  return major;
}

// The extension the save format is chosen by: from the last dot on, when
// no folder separator or drive colon follows that dot. Unlike
// base::ExtensionOf it keeps the letter case, since the format table
// compares exactly: "BOOK.XLSX" goes to SaveAs without a format, and the
// application picks one by the name.
std::string_view SaveExtensionOf(std::string_view file_name) {
  const size_t dot = file_name.rfind('.');
  if (dot == std::string_view::npos) return {};
  if (file_name.find_first_of("\\:/", dot) != std::string_view::npos) return {};
  return file_name.substr(dot);
}

}  // namespace

std::string CellName(uint32_t Row, uint32_t Column) {
  std::string name(1, static_cast<char>(64 + Column));
  name += std::to_string(Row);
  return name;
}

bool CreateExcelBook() {
  bool started = false;
  try {
    ExcelApp = ole::CreateOleObject(kProgId);
    started = true;
    ExcelApp->SetVisible(false);
    ExcelApp->Workbooks()->Add(ole::Variant::I2(ole::xlWBATWorksheet));
    for (int i = 0; i < 2; ++i) {
      std::shared_ptr<ole::Worksheets> sheets =
          ExcelApp->Workbooks()->Item(1)->Worksheets();
      sheets->Add(sheets->Item(sheets->Count()));
    }
    TakeSheets(*ExcelApp->Workbooks()->Item(1));
    GoodsSheet->SetName(layout::kGoods.name);
    GroupsSheet->SetName(layout::kGroups.name);
    DiscountsSheet->SetName(layout::kDiscounts.name);
    GoodsSheet->Select();
    MakeRowArrays();
    LayOut(*GoodsSheet, layout::kGoods, GoodsRow);
    LayOut(*GroupsSheet, layout::kGroups, GroupsRow);
    LayOut(*DiscountsSheet, layout::kDiscounts, DiscountsRow);
    return true;
  } catch (...) {
    const std::string text = CurrentErrorText();
    LastError = text;
    if (started) AbandonInstance();
    messages::MessageDlg("Ошибка создания книги Excel: " + text, messages::MsgKind::Error);
    return false;
  }
}

bool OpenExcelBook(const std::string& FileName) {
  bool started = false;
  BookDamaged = false;
  BookReadWhole = false;
  try {
    ExcelApp = ole::CreateOleObject(kProgId);
    started = true;
    ExcelApp->SetVisible(false);
    ExcelApp->Workbooks()->Open(FileName);
    FindSheets(*ExcelApp->Workbooks()->Item(1));
    GoodsSheet->Select();
    MakeRowArrays();
    return true;
  } catch (...) {
    const std::string text = CurrentErrorText();
    LastError = text;
    if (started) AbandonInstance();
    messages::MessageDlg("Ошибка открытия книги Excel: " + text, messages::MsgKind::Error);
    return false;
  }
}

uint32_t GetExcelVersion() {
  uint32_t result = 0;
  // A failure to start leaves here on purpose: the caller reports it.
  std::shared_ptr<ole::Application> app = ole::CreateOleObject(kProgId);
  try {
    app->SetVisible(false);
    result = VersionOf(*app);
  } catch (...) {
    result = 0;
  }
  try {
    app->Quit();
  } catch (...) {
    // The answer is already known; an instance that will not quit is
    // released all the same.
  }
  app = nullptr;
  return result;
}

bool SaveExcelBook(const std::string& FileName) {
  if (!ExcelApp) return true;
  try {
    const uint32_t major = VersionOf(*ExcelApp);
    ExcelApp->SetDisplayAlerts(false);
    const std::string_view ext = SaveExtensionOf(FileName);
    std::shared_ptr<ole::Workbook> book = ExcelApp->Workbooks()->Item(1);
    if (major >= 12 && ext == ".xlsx") {
      book->SaveAs(FileName, ole::xlOpenXMLWorkbook);
    } else if (major >= 12 && ext == ".xls") {
      book->SaveAs(FileName, ole::xlExcel8);
    } else {
      book->SaveAs(FileName);
    }
    return true;
  } catch (...) {
    LastError = CurrentErrorText();
    messages::MessageDlg("Ошибка записи файла Excel: " + LastError,
                   messages::MsgKind::Error);
    return false;
  }
}

const std::string& LastErrorText() { return LastError; }

bool ExcelBookFoundDamaged() { return BookDamaged; }

bool ExcelBookIsWhole() {
  if (BookDamaged) return false;
  if (!ExcelApp || BookReadWhole) return true;
  try {
    ExcelApp->Workbooks()->Item(1)->ReadToEnd();
    BookReadWhole = true;
    return true;
  } catch (...) {
    BookDamaged = true;
    LastError = CurrentErrorText();
    messages::MessageDlg("Ошибка открытия книги Excel: " + LastError,
                         messages::MsgKind::Error);
    return false;
  }
}

bool CloseExcelBook() {
  if (!ExcelApp) return true;
  // Failures here are the caller's to show; the state stays as it was.
  ExcelApp->SetDisplayAlerts(false);
  ExcelApp->Quit();
  ClearState();
  return true;
}

namespace internal {

StateView State() {
  return StateView{ExcelApp,     GoodsSheet,   GroupsSheet,
                   DiscountsSheet, SheetColumns, GoodsRow,
                   GroupsRow,    DiscountsRow};
}

bool StateIsEmpty() {
  return !ExcelApp && !GoodsSheet && !GroupsSheet && !DiscountsSheet &&
         !SheetColumns && GoodsRow.IsEmpty() && GroupsRow.IsEmpty() &&
         DiscountsRow.IsEmpty();
}

}  // namespace internal

}  // namespace workbook
