// The spreadsheet application built into the program: it answers
// CreateOleObject("Excel.Application") in process, with no office suite
// installed, and keeps its workbooks in memory until SaveAs writes them.
//
// What it honours is the part of Excel's object model the workbook layer
// drives (ole/automation.h): Version is "16.0"; Workbooks.Add gives one
// sheet named "Sheet1"; Open recognises .xlsx and .xls by the file's first
// bytes; SaveAs writes .xlsx (format 51, or any name not ending ".xls") or
// .xls (format 56, or a name ending ".xls" in any letter case) through a
// temporary file beside the target, replacing an existing file. There is
// nobody to ask, so an existing target is replaced whatever DisplayAlerts
// says. Failing calls raise ole::AutomationError with a Russian text that
// names the file, sheet or cell.
#pragma once

#include <memory>

#include "ole/automation.h"

namespace sheetapp {

// A new, private instance of the engine.
std::shared_ptr<ole::Application> CreateEmbeddedExcel();

// Registers CreateEmbeddedExcel as "Excel.Application" with
// ole::RegisterOleServer. Safe to call any number of times, also from
// static initializers of several units; always returns true.
bool RegisterEmbeddedExcel();

}  // namespace sheetapp
