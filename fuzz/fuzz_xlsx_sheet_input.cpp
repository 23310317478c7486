#include <string_view>

#include "fuzz_inputs.h"
#include "io/file_error.h"
#include "ole/automation_error.h"
#include "xlsx/reader_parts.h"

namespace fuzzing {

namespace {

constexpr const char* kFile = "fuzz.xlsx";

// Number format ids as a styles part numbers them: custom ones from 164.
constexpr uint32_t kGeneral = 0;
constexpr uint32_t kBuiltinDate = 14;
constexpr uint32_t kBuiltinText = 49;
constexpr uint32_t kCustomNumber = 164;
constexpr uint32_t kCustomDateTime = 165;
constexpr uint32_t kUndefinedCustom = 200;

// Cell styles 0-5 (a cell's s attribute): General, a built-in date, a
// custom number, a custom date-time, text, and a custom id the part never
// defines; s="6" and up are past the table.
sheetapp::xlsx::Styles FixedStyles() {
  sheetapp::xlsx::Styles styles;
  styles.table.DefineFormat(kCustomNumber, "0.000", kFile);
  styles.table.DefineFormat(kCustomDateTime, "dd.mm.yyyy hh:mm", kFile);
  for (uint32_t id : {kGeneral, kBuiltinDate, kCustomNumber, kCustomDateTime,
                      kBuiltinText, kUndefinedCustom}) {
    styles.table.AddStyle(id);
  }
  return styles;
}

// Shared strings 0-3; index 4 and up are past the table.
sheetapp::xlsx::SharedStrings FixedStrings() {
  sheetapp::xlsx::SharedStrings strings;
  for (std::string_view s : {"", "Товар", "  два  пробела ", "строка\nвторая"}) {
    strings.Append(s);
  }
  return strings;
}

}  // namespace

void RunXlsxSheetInput(const uint8_t* data, size_t size) {
  // Built afresh each time: a style's lookup is cached in its table, and
  // an input must not depend on the ones before it.
  sheetapp::xlsx::Styles styles = FixedStyles();
  const sheetapp::xlsx::SharedStrings strings = FixedStrings();
  sheetapp::Book book;
  sheetapp::ReadBudget budget(kFile);
  sheetapp::xlsx::SheetContext ctx{strings, styles, book, /*date1904=*/false, budget};
  sheetapp::SheetData& sheet = book.sheets().emplace_back("Товари");
  try {
    sheetapp::xlsx::ReadWorksheetXml(
        std::string_view(reinterpret_cast<const char*>(data), size), kFile, sheet, ctx);
    budget.FinishSheet(sheet);
  } catch (const io::FileError&) {
    // Malformed or senseless XML, told as damage.
  } catch (const ole::AutomationError&) {
    // A sheet past the reading's bounds.
  }
}

}  // namespace fuzzing
