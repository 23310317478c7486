// A read-back check of a freshly written .xlsx package.
//
// libxlsxwriter builds every part in a temporary file and does not check
// those writes: when the disk fills up, a part is cut short and the
// library still reports success. Each part is therefore inflated once and
// must be whole: its size and CRC as the directory says, and an XML part
// must end with the closing tag of its root element.
#pragma once

#include <string>

namespace sheetapp {

// Empty when the package at `path` is whole; otherwise what is wrong, in
// Russian, naming the part.
std::string CheckWrittenXlsx(const std::string& path);

}  // namespace sheetapp
