// Temporary: the .xls and .xlsx file code is being written; until then
// these entry points refuse clearly. Each owner deletes its part of this
// file when the real code lands.
#include "ole/automation_error.h"
#include "sheetapp/workbook_files.h"

namespace sheetapp {

Book ReadXls(const std::string& path) {
  throw ole::AutomationError("Чтение .xls ещё не реализовано: " + path);
}

}  // namespace sheetapp
