// The one error type of the io layer: a file that cannot be opened, read,
// written or replaced, or whose contents are damaged. Its text is written
// for the user in Russian and names the file; the layers above pass it on
// as their own error without rewording it.
#pragma once

#include <stdexcept>
#include <string>

namespace io {

class FileError : public std::runtime_error {
 public:
  explicit FileError(const std::string& description)
      : std::runtime_error(description) {}
};

// The texts every reader of workbook files words its failures in, so the
// user meets one phrasing whatever the format:
//   Файл "PATH" повреждён: DETAIL
//   Файл "PATH" не открыт: WHY
//   Файл "PATH" не является книгой Excel[: WHY]
std::string DamagedFileText(const std::string& path, const std::string& detail);
std::string UnopenedFileText(const std::string& path, const std::string& why);
std::string NotAWorkbookText(const std::string& path, const std::string& why = {});

}  // namespace io
