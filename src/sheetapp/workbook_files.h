// Reading and writing workbook files. Each writer writes the whole book to
// the path it is given (the engine gives it io::ReplaceFile's temporary
// file). Every failure raises ole::AutomationError with a description that
// names the file and what went wrong.
#pragma once

#include <string>

#include "store/book.h"

namespace sheetapp {

// Open XML (.xlsx) through libxlsxwriter.
void WriteXlsx(const Book& book, const std::string& path);
Book ReadXlsx(const std::string& path);
// The same book with its sheets' cells left to be read as they are asked
// for (SheetData::PrepareRows): the package, shared strings and styles are
// read now, a sheet part's damage when its rows are reached.
Book OpenXlsx(const std::string& path);

// Excel 97-2003 (.xls, BIFF8 in an OLE2 compound file) through libgsf.
// CheckFitsXls refuses a book the format cannot hold (more than 65,536
// rows or 256 columns in a sheet, a longer sheet name, cell text or number
// format code than it keeps, too many formats), naming the sheet and the
// column or cell. WriteXls writes a book CheckFitsXls has taken; it does
// not check again, so that a save checks once and before it touches the
// disk.
void CheckFitsXls(const Book& book);
void WriteXls(const Book& book, const std::string& path);
Book ReadXls(const std::string& path);
// The same book with its sheets' cells left to be read as they are asked
// for, as OpenXlsx: the globals are read now, and each sheet's records
// walked once for its kind, column settings and end; a cell's damage comes
// when its row is reached. The book keeps the file open.
Book OpenXls(const std::string& path);

// OpenDocument spreadsheet (.ods, a zip package written by libgsf), with
// the sheets, column widths and number formats as data styles; dates and
// times are written as LibreOffice writes them. Refuses, naming the sheet
// and cell, a text or sheet name with a character XML cannot carry (a
// control character other than tab and line feed); nothing else is beyond
// the format.
void WriteOds(const Book& book, const std::string& path);

// OpenDocument spreadsheet (.ods): the sheets of content.xml with their
// values and the number formats of their data styles; a formula by the
// value saved with it. Any other OpenDocument file is not a workbook.
// As OpenXlsx, the sheets' cells are left to be read as they are asked
// for: the package, the styles and content.xml's well-formedness and
// sheet names are read now, a table's damage when its rows are reached.
Book ReadOds(const std::string& path);

// The readers keep to the engine's bounds (ReadLimits, store/read_budget.h)
// and refuse, as not opened, a file that would take more.

}  // namespace sheetapp
