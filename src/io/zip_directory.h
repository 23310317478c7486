// The central directory of a zip archive, checked before libgsf reads it.
//
// libgsf files every entry into a tree with a node for each folder of its
// name, and finds a folder among its siblings by comparing names one by
// one: an archive of many entries in many folders takes it quadratic time,
// and a name of thousands of folders some hundred bytes of memory for each
// of its bytes. The check finds the directory as libgsf does (the last end
// record near the end of the file, and the zip64 records it points to) and
// reads the entries' headers; nothing is inflated.
#pragma once

#include <string>

namespace io {

// Raises FileError naming `path` when the archive holds more than
// kMaxZipEntries entries or an entry in more than kMaxZipNameFolders
// folders (io/zip_archive.h). A directory that cannot be found or read is
// left to libgsf, which refuses the archive before it files anything.
void CheckZipDirectory(const std::string& path);

}  // namespace io
