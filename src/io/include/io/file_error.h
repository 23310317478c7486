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

// A workbook that opens only with a password its owner chose: an .xls
// whose FILEPASS the default password does not open, an .xlsx kept in a
// compound file as an encrypted package, an .ods whose parts the manifest
// lists as encrypted. One wording for every format, so the user meets the
// same advice whichever program set the password:
//   Файл "PATH" не открыт: книга защищена паролем; ...
std::string PasswordProtectedText(const std::string& path);

}  // namespace io
