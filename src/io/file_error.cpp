/*
 * Builds the Russian messages shown to the user when a workbook file fails, each with the path in
 * quotes; the password message reuses the unopened-file wording.
 */
#include "io/file_error.h"

namespace io {

std::string DamagedFileText(const std::string& path, const std::string& detail) {
  return "Файл \"" + path + "\" повреждён: " + detail;
}

std::string UnopenedFileText(const std::string& path, const std::string& why) {
  return "Файл \"" + path + "\" не открыт: " + why;
}

std::string NotAWorkbookText(const std::string& path, const std::string& why) {
  std::string text = "Файл \"" + path + "\" не является книгой Excel";
  // An empty reason leaves the bare sentence, with no trailing colon.
  if (!why.empty()) text += ": " + why;
  return text;
}

std::string PasswordProtectedText(const std::string& path) {
  return UnopenedFileText(
      path,
      "книга защищена паролем; откройте её в программе, в которой задан "
      "пароль, снимите пароль и сохраните книгу заново");
}

}  // namespace io
