// Reading and writing workbook files. Each writer writes the whole book to
// the path it is given; SaveBookAtomically puts the result in place.
// Every failure raises ole::AutomationError with a description that names
// the file and what went wrong.
#pragma once

#include <functional>
#include <string>

#include "store/book.h"

namespace sheetapp {

enum class FileKind { Xlsx, Xls, OpenDocument, Unknown };

// By the file's first bytes: a zip archive is Open XML unless it is an
// OpenDocument package (its first entry "mimetype"), an OLE2 compound file
// is Excel 97-2003. Raises AutomationError when the file cannot be
// read at all.
FileKind SniffFileKind(const std::string& path);

// Open XML (.xlsx) through libxlsxwriter.
void WriteXlsx(const Book& book, const std::string& path);
Book ReadXlsx(const std::string& path);

// Excel 97-2003 (.xls, BIFF8 in an OLE2 compound file) through libgsf.
// The writer refuses, before writing anything, a book that does not fit
// the format (more than 65,536 rows or 256 columns in a sheet).
void CheckFitsXls(const Book& book);
void WriteXls(const Book& book, const std::string& path);
Book ReadXls(const std::string& path);

// Both readers keep to the engine's bounds (ReadLimits, store/read_budget.h)
// and refuse, as not opened, a file that would take more.

// Runs write(tmp) with a new temporary file name in the target's folder and
// renames the file over the target when write returns. On any failure the
// temporary file is removed, an existing target stays as it was, and the
// error is raised again (as AutomationError, naming the target).
void SaveBookAtomically(const std::string& target,
                        const std::function<void(const std::string&)>& write);

}  // namespace sheetapp
