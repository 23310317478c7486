// A copy of the .xlsx package the writer has just made in which some
// entries get new contents: every other entry is copied as the bytes it is
// (header, deflated data), so the copy costs little beside what is
// rewritten. The copy is made under a name of its own in the package's
// folder and takes the package's place (and its permissions) only when
// whole; otherwise it is removed and the package stays as it was.
#pragma once

#include <functional>
#include <string>

#include "xlsx/written_zip.h"

namespace sheetapp::xlsx {

// Reads an entry's contents: hands them to `take` piece by piece; a
// problem, or empty.
using ReadContents = std::function<std::string(const TakeBytes& take)>;

// An entry's new contents: reads the old ones through `read` as far as it
// needs and hands the new ones to `put`; a problem, or empty.
using NewContents =
    std::function<std::string(const ReadContents& read, const TakeBytes& put)>;

// For each entry, its new contents; an empty function copies the entry
// as it is.
using RewriteEntry = std::function<NewContents(const ZipEntry& entry)>;

// Copies the package at `path`, entry by entry in its order, deflating
// what `rewrite` gives for the entries it takes; then asks `finished`,
// whose problem abandons the copy, and puts the copy in the package's
// place. Empty on success, else what went wrong, in Russian.
std::string RewriteZip(const std::string& path, const RewriteEntry& rewrite,
                       const std::function<std::string()>& finished);

}  // namespace sheetapp::xlsx
