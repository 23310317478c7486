// File names taken apart as the user wrote them, without asking the disk:
// no link is followed and "." or ".." mean nothing special. Only '/'
// separates folders.
#pragma once

#include <string>
#include <string_view>

namespace base {

// The folder part of `path`: everything before its last '/', "/" for a
// name in the root folder, "." for a name without any folder.
std::string FolderOf(std::string_view path);

// The part after the last '/': the whole of a name without a folder, and
// empty for a name ending in '/', which names no file.
std::string FileNameOf(std::string_view path);

// `name` in the folder of `path`, that folder written as `path` writes it:
// "a/b" and "x" give "a/x", "b" and "x" give "x", "/b" and "x" give "/x".
// So a name relative to the folder of a link resolves as the system
// resolves it, and a name shown to the user keeps the user's spelling.
std::string SiblingOf(std::string_view path, std::string_view name);

// The file name's extension from its last dot, in ASCII lower case
// (".xls" for "Book.XLS"); empty when the file name has no dot. A dot in a
// folder name does not count.
std::string ExtensionOf(std::string_view path);

}  // namespace base
