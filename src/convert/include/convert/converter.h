// The two conversions behind the converter's commands, and the check of a
// workbook that the way back makes. Each runs to its end, reports every
// outcome (success included) through messages::MessageDlg, and returns true
// exactly when it succeeded. File names are the system's own (bytes, as
// the file system takes them).
//
// Every box keeps its fixed text as its first line; the lines after it say
// where and why: the file and the system's reason, or each cell of the
// workbook that cannot be taken (at most 20, then how many more), or, on
// success, each name changed to fit the register. A target that is its own
// source is refused before anything is written.
#pragma once

#include <cstdint>
#include <string>

namespace convert {

// Database file (source) to a new workbook (target).
bool ConvertBinToXls(const std::string& Source, const std::string& Target);

// Workbook (source) to a database file (target). The workbook is read to
// the end whatever it holds, so one refusal lists every problem; the
// target is replaced only when there was none.
bool ConvertXlsToBin(const std::string& Source, const std::string& Target);

// Reads the workbook exactly as ConvertXlsToBin does and reports the same
// problems, and the changes the conversion would make, without writing
// anything. True when the workbook would convert.
bool CheckXlsBook(const std::string& Source);

// The spreadsheet application's major version, read as the workbook layer
// reads it (0 when it cannot be read): the window proposes ".xlsx" above
// 11. A failure to start the application is raised, not caught.
uint32_t GetExcelVersion();

// Whether the target's name asks for a format the converter writes
// (".xlsx", ".xls" or ".ods", in any letter case). When not, an error box says so:
// a workbook is written in the format its name asks for, and an Open XML
// file under a name that promises another would mislead whoever opens it.
bool WorkbookTargetNamed(const std::string& Target);

// Whether two names stand for one file (same device and inode, however
// the paths are written: links, "..", another spelling). False when either
// does not exist.
bool SameFile(const std::string& a, const std::string& b);

}  // namespace convert
