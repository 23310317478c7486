// The two conversions behind the converter's commands. Each runs to its
// end, reports every outcome (success included) through ui::MessageDlg, and
// returns true exactly when it succeeded. File names are the system's own
// (bytes, as the file system takes them).
#pragma once

#include <string>

namespace convert {

// Database file (source) to a new workbook (target).
bool ConvertBinToXls(const std::string& Source, const std::string& Target);

// Workbook (source) to a database file (target).
bool ConvertXlsToBin(const std::string& Source, const std::string& Target);

}  // namespace convert
