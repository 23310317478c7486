/*
 * Each function splits the path at its last '/' and works on the text alone, so FolderOf,
 * FileNameOf, SiblingOf and ExtensionOf agree on where the folder ends.
 */
#include "base/paths.h"

namespace base {

std::string FolderOf(std::string_view path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

std::string FileNameOf(std::string_view path) {
  const size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path
                                                     : path.substr(slash + 1));
}

std::string SiblingOf(std::string_view path, std::string_view name) {
  const size_t slash = path.rfind('/');
  // Keeping the slash means "/b" with "x" gives "/x", and a name without a folder gets no prefix
  // at all.
  std::string sibling(slash == std::string_view::npos
                          ? std::string_view()
                          : path.substr(0, slash + 1));
  sibling += name;
  return sibling;
}

std::string ExtensionOf(std::string_view path) {
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  // A dot before the last slash sits in a folder name, as in "a.b/c", so that path has no
  // extension.
  if (dot == std::string_view::npos ||
      (slash != std::string_view::npos && dot < slash)) {
    return {};
  }
  std::string extension(path.substr(dot));
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return extension;
}

}  // namespace base
