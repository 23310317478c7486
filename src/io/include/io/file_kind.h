// Telling workbook files apart by their first bytes, whatever their names
// say: people rename files, and a spreadsheet saved in the wrong format
// keeps the extension they typed.
#pragma once

#include <string>
#include <string_view>

namespace io {

// The first bytes of a zip archive (a local file header) and of an OLE2
// compound file.
inline constexpr std::string_view kZipSignature("PK\x03\x04", 4);
inline constexpr std::string_view kCompoundFileSignature(
    "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);

enum class FileKind {
  Xlsx,          // a zip archive that is no OpenDocument package
  Xls,           // an OLE2 compound file (Excel 97-2003)
  OpenDocument,  // a zip archive whose first entry "mimetype" says so
  Unknown,       // anything else, an empty file too
};

// Reads at most the first 128 bytes of `path`. Raises FileError naming the
// file and the system's reason when it cannot be opened or read.
FileKind SniffFileKind(const std::string& path);

}  // namespace io
