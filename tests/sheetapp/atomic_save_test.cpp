// Saving a workbook through the engine goes the safe way (io/safe_replace.h):
// a failed save keeps an existing file byte for byte and leaves no
// temporary file behind, links stay links, permissions stay, and the io
// layer's failures reach the caller as AutomationError in the same words.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "sheetapp/testing/engine_test_util.h"
#include "io/file_error.h"
#include "io/file_kind.h"
#include "testing/file_attributes.h"

namespace {

using testing_support::ErrorOf;
using testing_support::NewBook;
using testing_support::ReadAll;
using testing_support::ScratchDir;
using testing_support::WriteAll;
using ole::Variant;

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// Targets no save can reach. The tests may run as root, whom folder
// permissions do not stop, so the folders are ones that cannot exist or
// cannot take files at all.
TEST(AtomicSave, UnreachableFolderFailsNamingTargetAndReason) {
  ScratchDir dir;
  WriteAll(dir.File("plain-file"), "x");
  struct Case {
    std::string target;
    int expectedErrno;  // 0: whatever the system says
  };
  std::vector<Case> cases = {
      {dir.File("missing/book.xlsx"), ENOENT},
      {dir.File("plain-file/book.xlsx"), ENOTDIR},
      {dir.File("missing/book.xls"), ENOENT},
  };
  // sysfs takes no new files, not even from root (EACCES, or EROFS when
  // mounted read-only); probe it first so the case stays honest.
  int probe = ::open("/sys/z347-probe", O_CREAT | O_WRONLY | O_EXCL, 0600);
  if (probe < 0) {
    cases.push_back({"/sys/z347-book.xlsx", errno});
  } else {
    ::close(probe);
    ::unlink("/sys/z347-probe");
  }
  for (const Case& c : cases) {
    NewBook b;
    b.sheets->Item(1)->Cells()->Item(1, 1)->SetValue(Variant::I4(1));
    std::string text = ErrorOf([&] { b.book->SaveAs(c.target); });
    EXPECT_NE(text.find("\"" + c.target + "\""), std::string::npos) << text;
    EXPECT_NE(text.find(std::strerror(c.expectedErrno)), std::string::npos) << text;
    EXPECT_FALSE(std::filesystem::exists(c.target)) << c.target;
  }
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"plain-file"});
}

// The real writer running out of room half way: the file size limit makes
// the system refuse writes past a few kilobytes.
TEST(AtomicSave, WriterFailingMidwayKeepsTheExistingTarget) {
  ScratchDir dir;
  const std::string target = dir.File("book.xlsx");
  const std::string before(100, 'z');
  WriteAll(target, before);
  NewBook b;
  auto sheet = b.sheets->Item(1);
  // Numbers that do not compress well, so the file outgrows the limit.
  uint64_t x = 88172645463325252ull;
  for (int r = 1; r <= 3000; ++r) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    sheet->Cells()->Item(r, 1)->SetValue(Variant::R8(static_cast<double>(x % 1000000007) / 7));
  }
  std::string text;
  {
    testing_support::FileSizeLimit limit(8192);
    text = ErrorOf([&] { b.book->SaveAs(target); });
  }
  EXPECT_NE(text.find(target), std::string::npos) << "error: " << text;
  EXPECT_EQ(text.find(".book.xlsx"), std::string::npos) << text;
  EXPECT_TRUE(ReadAll(target) == before) << "the target was changed";
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"book.xlsx"});
}

// Both formats: the .xls writer (libgsf) puts a file of its own in place of
// the one it is given, which must not cost the target its permissions.
TEST(AtomicSave, SuccessfulSaveReplacesTheFileAndKeepsItsPermissions) {
  ScratchDir dir;
  struct Case {
    mode_t existing;  // 0: no file yet
    mode_t umask;
    mode_t expected;
  };
  const Case cases[] = {
      {0, 022, 0644},
      {0, 077, 0600},
      {0640, 022, 0640},
      {0600, 022, 0600},
      {0604, 077, 0604},
  };
  struct Format {
    const char* extension;
    io::FileKind kind;
  };
  const Format formats[] = {{".xlsx", io::FileKind::Xlsx}, {".xls", io::FileKind::Xls}};
  int n = 0;
  for (const Format& format : formats) {
    for (const Case& c : cases) {
      const std::string target =
          dir.File("b" + std::to_string(n++) + format.extension);
      if (c.existing != 0) {
        WriteAll(target, "old contents");
        ASSERT_EQ(::chmod(target.c_str(), c.existing), 0);
      }
      mode_t oldMask = ::umask(c.umask);
      NewBook b;
      b.sheets->Item(1)->Cells()->Item(1, 1)->SetValue(Variant::Str("new"));
      b.book->SaveAs(target);
      ::umask(oldMask);
      EXPECT_EQ(ModeOf(target), c.expected) << target;
      EXPECT_EQ(io::SniffFileKind(target), format.kind) << target;
    }
  }
  EXPECT_EQ(dir.Entries().size(), std::size(cases) * std::size(formats));
}

// Saving through a link, or a chain of two, writes the file the last one
// points to; the links stay as they were.
TEST(AtomicSave, SavingThroughLinksKeepsTheLinks) {
  namespace fs = std::filesystem;
  struct Case {
    std::vector<std::pair<std::string, std::string>> links;  // name, points to
    std::string target;
  };
  const Case cases[] = {
      {{{"link.xlsx", "real/book.xlsx"}}, "link.xlsx"},
      {{{"real/second.xls", "book.xls"}, {"first.xls", "real/second.xls"}}, "first.xls"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    ScratchDir dir;
    fs::create_directory(dir.File("real"));
    const std::string real =
        dir.File("real/book" + fs::path(c.target).extension().string());
    WriteAll(real, "old contents");
    for (const auto& [name, points_to] : c.links) {
      fs::create_symlink(points_to, dir.File(name));
    }
    NewBook b;
    b.sheets->Item(1)->Cells()->Item(1, 1)->SetValue(Variant::Str("new"));
    b.book->SaveAs(dir.File(c.target));
    for (const auto& [name, points_to] : c.links) {
      EXPECT_TRUE(fs::is_symlink(dir.File(name))) << name;
      EXPECT_EQ(fs::read_symlink(dir.File(name)).string(), points_to);
    }
    EXPECT_NE(io::SniffFileKind(real), io::FileKind::Unknown);
    auto opened = b.app->Workbooks()->Open(dir.File(c.target));
    EXPECT_EQ(opened->Worksheets()->Item(1)->Cells()->Item(1, 1)->Value(),
              Variant::Str("new"));
  }
}

TEST(AtomicSave, FolderAsTargetIsRefused) {
  ScratchDir dir;
  std::filesystem::create_directory(dir.File("sub.xlsx"));
  NewBook b;
  std::string text = ErrorOf([&] { b.book->SaveAs(dir.File("sub.xlsx")); });
  EXPECT_NE(text.find(dir.File("sub.xlsx")), std::string::npos) << text;
  EXPECT_TRUE(std::filesystem::is_directory(dir.File("sub.xlsx")));
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"sub.xlsx"});
}

// Opening goes by the first bytes (io::SniffFileKind), and a file that
// cannot be read fails as AutomationError in the io layer's words.
TEST(AtomicSave, OpenGoesByTheFirstBytes) {
  ScratchDir dir;
  WriteAll(dir.File("text.xlsx"), "Товарна група;Код\n");
  NewBook b;
  std::string text = ErrorOf([&] { b.app->Workbooks()->Open(dir.File("none.xlsx")); });
  EXPECT_EQ(text, "Не удалось открыть файл \"" + dir.File("none.xlsx") + "\": " +
                      std::strerror(ENOENT));
  text = ErrorOf([&] { b.app->Workbooks()->Open(dir.File("text.xlsx")); });
  EXPECT_EQ(text.rfind(io::NotAWorkbookText(dir.File("text.xlsx")), 0), 0u) << text;
}

}  // namespace
