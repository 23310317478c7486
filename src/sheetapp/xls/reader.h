// The .xls reader below its compound file: a book read from the bytes of
// a "Workbook" stream, read as ReadXls (workbook_files.h) reads the one it
// finds in its compound file; the fuzz target feeds streams directly.
#pragma once

#include <gsf/gsf-input.h>

#include <string>

#include "store/book.h"

namespace sheetapp::biff {

// Reads the BIFF8 records of `stream` (the globals substream first, then
// each worksheet's) into a book, every sheet whole. `stream` stays owned
// by the caller; the book keeps no hold on it. `path` only names the file
// in messages. Every failure raises ole::AutomationError naming `path`, as
// ReadXls does.
Book ReadWorkbookStream(const std::string& path, GsfInput* stream);

}  // namespace sheetapp::biff
