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

// Runs write(tmp) with a new temporary file name in the target's folder and
// renames the file over the target when write returns. On any failure the
// temporary file is removed, an existing target stays as it was, and the
// error is raised again (as AutomationError, naming the target).
void SaveBookAtomically(const std::string& target,
                        const std::function<void(const std::string&)>& write);

// Bounds that keep a hostile file from taking unbounded memory or time.
// Parts are parsed as they inflate, so these bound time, not memory: a
// goods sheet of a million rows inflates to about 700 MB.
inline constexpr uint64_t kMaxInflatedPartBytes = 2ull << 30;   // one part
inline constexpr uint64_t kMaxInflatedTotalBytes = 4ull << 30;  // all parts
inline constexpr uint64_t kMaxSharedStrings = 4'000'000;
inline constexpr uint64_t kMaxStoredCells = 40'000'000;
inline constexpr uint64_t kMaxBookBytes = 768ull << 20;  // cells and texts

}  // namespace sheetapp
