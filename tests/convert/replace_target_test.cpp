// What either conversion does to the file it replaces, the workbook that
// bin2xls saves through the engine and the database that xls2bin writes:
// links stay links and the file they point to gets the new contents, the
// mode and owner stay, and a write that fails keeps the old bytes and
// leaves no temporary file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "convert/testing/convert_fixture.h"
#include "convert/converter.h"
#include "convert/testing/db_builder.h"
#include "testing/file_attributes.h"

namespace {

using namespace testing_support;
using testing_support::FileSizeLimit;

const std::string kOldBytes = "the file as it was before";

struct Direction {
  const char* name;
  const char* extension;  // of the target
  const char* write_failed;  // the first line of the box when writing fails
};

// Names the case in the test's listing, where its bytes would say nothing.
void PrintTo(const Direction& direction, std::ostream* out) {
  *out << direction.name;
}

const Direction kDirections[] = {
    {"Xlsx", ".xlsx", "Ошибка записи файла Excel"},
    {"Xls", ".xls", "Ошибка записи файла Excel"},
    {"Ods", ".ods", "Ошибка записи файла Excel"},
    {"Database", ".bin", "Ошибка записи в файл БД"},
};

// Every entry below `dir`, as a path relative to it.
std::set<std::string> Tree(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    names.insert(e.path().lexically_relative(dir).string());
  }
  return names;
}

mode_t ModeOf(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

class ReplaceTarget : public ConversionTest,
                      public ::testing::WithParamInterface<Direction> {
 protected:
  void SetUp() override {
    ConversionTest::SetUp();
    db_.Goods = {testing_support::Bread()};
    db_.Groups = {testing_support::Drinks()};
    WriteBytes(Path("source.bin"), db_.Bytes());
    ASSERT_TRUE(convert::ConvertBinToXls(Path("source.bin"), Path("source.xlsx")));
    Log.clear();
  }

  bool Convert(const fs::path& target) {
    if (IsDatabase()) {
      return convert::ConvertXlsToBin(Path("source.xlsx"), target);
    }
    return convert::ConvertBinToXls(Path("source.bin"), target);
  }

  // `file` should hold what the conversion writes: the database itself, or
  // a workbook that converts back to it.
  void ExpectNewContents(const fs::path& file) {
    if (IsDatabase()) {
      EXPECT_EQ(FileBytes(file), db_.Bytes()) << file;
      return;
    }
    const fs::path back = Path("back.bin");
    EXPECT_TRUE(convert::ConvertXlsToBin(file, back)) << file;
    EXPECT_EQ(FileBytes(back), db_.Bytes()) << file;
    fs::remove(back);
  }

  std::string Named(const std::string& stem) const {
    return stem + GetParam().extension;
  }

 private:
  bool IsDatabase() const { return std::string(GetParam().extension) == ".bin"; }

  testing_support::Database db_;
};

struct Link {
  std::string name;
  std::string points_to;
};

// Each setup in a folder of its own; names get the direction's extension.
TEST_P(ReplaceTarget, LinksAndModeAreKept) {
  struct Setup {
    const char* what;
    std::vector<Link> links;  // made in this order
    std::string target;       // the name the conversion is given
    std::string real;         // the file that gets the contents
    mode_t mode;              // of the existing real file; 0: none yet
  };
  const Setup setups[] = {
      {"file of mode 0640", {}, "shop", "shop", 0640},
      {"file of mode 0600", {}, "shop", "shop", 0600},
      {"link", {{"link", "real/shop"}}, "link", "real/shop", 0644},
      {"chain of two links",
       {{"real/second", "shop"}, {"first", "real/second"}}, "first", "real/shop", 0640},
      {"dangling link", {{"link", "real/shop"}}, "link", "real/shop", 0},
  };
  const mode_t mask = umask(022);
  umask(mask);
  int n = 0;
  for (const Setup& s : setups) {
    SCOPED_TRACE(s.what);
    const fs::path dir = Path("case" + std::to_string(n++));
    fs::create_directories(dir / "real");
    const fs::path real = dir / Named(s.real);
    if (s.mode != 0) {
      WriteBytes(real, kOldBytes);
      ASSERT_EQ(chmod(real.c_str(), s.mode), 0);
    }
    for (const Link& link : s.links) {
      fs::create_symlink(Named(link.points_to), dir / Named(link.name));
    }
    ASSERT_TRUE(Convert(dir / Named(s.target))) << ::testing::PrintToString(BoxTexts());
    for (const Link& link : s.links) {
      EXPECT_TRUE(fs::is_symlink(dir / Named(link.name))) << link.name;
      EXPECT_EQ(fs::read_symlink(dir / Named(link.name)), Named(link.points_to));
    }
    ExpectNewContents(real);
    EXPECT_EQ(ModeOf(real), s.mode != 0 ? s.mode : 0666 & ~mask);
    std::set<std::string> expected = {"real", Named(s.real)};
    for (const Link& link : s.links) expected.insert(Named(link.name));
    EXPECT_EQ(Tree(dir), expected) << "a temporary file left, or a link replaced";
  }
}

// Root may keep any owner, anyone else a group they belong to; a user of
// a single group has nothing to show.
TEST_P(ReplaceTarget, OwnerAndGroupAreKept) {
  const auto owner = testing_support::OtherOwnerWeMaySet();
  if (!owner) GTEST_SKIP() << "the user belongs to one group only";
  const fs::path target = Path(Named("shop"));
  WriteBytes(target, kOldBytes);
  ASSERT_EQ(chown(target.c_str(), owner->user, owner->group), 0);
  ASSERT_TRUE(Convert(target)) << ::testing::PrintToString(BoxTexts());
  struct stat st {};
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, owner->user);
  EXPECT_EQ(st.st_gid, owner->group);
  ExpectNewContents(target);
}

// The disk fills up half way through the new file (the size limit is half
// of what the conversion writes): the box says the file could not be
// written, and the old file, reached directly or through a link, keeps its
// bytes.
TEST_P(ReplaceTarget, AFailedWriteKeepsTheOldBytesAndLeavesNoTemporaryFile) {
  ASSERT_TRUE(Convert(Path(Named("probe"))));
  const auto half = static_cast<rlim_t>(fs::file_size(Path(Named("probe"))) / 2);
  fs::remove(Path(Named("probe")));
  for (const bool through_link : {false, true}) {
    SCOPED_TRACE(through_link ? "through a link" : "directly");
    const fs::path dir = Path(through_link ? "linked" : "direct");
    fs::create_directory(dir);
    WriteBytes(dir / Named("shop"), kOldBytes);
    if (through_link) fs::create_symlink(Named("shop"), dir / Named("link"));
    const auto before = Tree(dir);
    Log.clear();
    bool converted = true;
    {
      FileSizeLimit limit(half);
      converted = Convert(dir / Named(through_link ? "link" : "shop"));
    }
    EXPECT_FALSE(converted);
    ASSERT_FALSE(BoxHeads().empty());
    EXPECT_EQ(BoxHeads().back(), std::string("E:") + GetParam().write_failed);
    EXPECT_EQ(FileBytes(dir / Named("shop")), kOldBytes);
    EXPECT_EQ(Tree(dir), before);
  }
}

INSTANTIATE_TEST_SUITE_P(Both, ReplaceTarget, ::testing::ValuesIn(kDirections),
                         [](const auto& param_info) {
                           return std::string(param_info.param.name);
                         });

}  // namespace
