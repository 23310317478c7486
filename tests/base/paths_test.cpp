// File names taken apart without the disk: each case gives a name and what
// every helper makes of it.
#include <gtest/gtest.h>

#include <string>

#include "base/paths.h"

namespace {

struct PathCase {
  std::string path;
  std::string folder;
  std::string file_name;
  std::string sibling;  // SiblingOf(path, "x")
  std::string extension;
};

const PathCase kPathCases[] = {
    {"book.xlsx", ".", "book.xlsx", "x", ".xlsx"},
    {"dir/book.xlsx", "dir", "book.xlsx", "dir/x", ".xlsx"},
    {"/book.bin", "/", "book.bin", "/x", ".bin"},
    {"/a/b/Shop.BIN", "/a/b", "Shop.BIN", "/a/b/x", ".bin"},
    {"../up/БАЗА.Xls", "../up", "БАЗА.Xls", "../up/x", ".xls"},
    {"dir/", "dir", "", "dir/x", ""},
    {"", ".", "", "x", ""},
    {"x.xls/plain", "x.xls", "plain", "x.xls/x", ""},
    {"dir/.hidden", "dir", ".hidden", "dir/x", ".hidden"},
    {"dir/book.xls.bak", "dir", "book.xls.bak", "dir/x", ".bak"},
    {"dir/ends-in-dot.", "dir", "ends-in-dot.", "dir/x", "."},
    {"a//b", "a/", "b", "a//x", ""},
};

TEST(Paths, EachNameTakenApart) {
  for (const PathCase& c : kPathCases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(base::FolderOf(c.path), c.folder);
    EXPECT_EQ(base::FileNameOf(c.path), c.file_name);
    EXPECT_EQ(base::SiblingOf(c.path, "x"), c.sibling);
    EXPECT_EQ(base::ExtensionOf(c.path), c.extension);
  }
}

// A link's relative target is read from the link's folder, a longer name
// included.
TEST(Paths, SiblingTakesAWholeRelativeName) {
  EXPECT_EQ(base::SiblingOf("links/db.bin", "../real/db.bin"),
            "links/../real/db.bin");
  EXPECT_EQ(base::SiblingOf("db.bin", "real/db.bin"), "real/db.bin");
}

}  // namespace
