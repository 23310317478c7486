/*
 * Builds path and error-display text for the framework's file and error handling.
 */
#include "gui/vcl/sysutils.h"

namespace vcl {

std::string ChangeFileExt(const std::string& FileName,
                          const std::string& Extension) {
  const std::string::size_type last = FileName.find_last_of("./");
  std::string result = FileName;
  // "/d/a.bin" with ".xlsx": the last "." or "/" is at index 4 and is a dot, so the result is
  // "/d/a.xlsx".
  if (last != std::string::npos && FileName[last] == '.') {
    result.erase(last);
  }
  return result + Extension;
}

std::string ErrorDisplayText(const std::string& Message) {
  if (!Message.empty() && Message.back() == '.') return Message;
  return Message + ".";
}

}  // namespace vcl
