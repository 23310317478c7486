// Saving through a temporary file beside the target: a failed save keeps
// an existing file byte for byte and leaves no temporary file behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "engine_test_util.h"
#include "workbook_files.h"

namespace {

using engine_test::ErrorOf;
using engine_test::NewBook;
using engine_test::ReadAll;
using engine_test::ScratchDir;
using engine_test::WriteAll;
using ole::AutomationError;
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

TEST(AtomicSave, FailedWriteKeepsTheExistingTarget) {
  ScratchDir dir;
  const std::string target = dir.File("book.xlsx");
  const std::string before = "the previous workbook\n";
  WriteAll(target, before);
  std::string tmpSeen;
  std::string text = ErrorOf([&] {
    sheetapp::SaveBookAtomically(target, [&](const std::string& tmp) {
      tmpSeen = tmp;
      WriteAll(tmp, "half a workbook");
      throw AutomationError("диск переполнен");
    });
  });
  EXPECT_NE(text.find(target), std::string::npos) << text;
  EXPECT_NE(text.find("диск переполнен"), std::string::npos) << text;
  // The temporary file was beside the target, and is gone.
  EXPECT_EQ(std::filesystem::path(tmpSeen).parent_path(), dir.path());
  EXPECT_EQ(ReadAll(target), before);
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"book.xlsx"});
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
  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  struct rlimit small = old;
  small.rlim_cur = 8192;
  auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string text;
  try {
    b.book->SaveAs(target);
  } catch (const AutomationError& e) {
    text = e.what();
  }
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, oldHandler);
  EXPECT_NE(text.find(target), std::string::npos) << "error: " << text;
  EXPECT_EQ(text.find(".book.xlsx"), std::string::npos) << text;
  EXPECT_TRUE(ReadAll(target) == before) << "the target was changed";
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"book.xlsx"});
}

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
      {0604, 077, 0604},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string target = dir.File("b" + std::to_string(n++) + ".xlsx");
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
    EXPECT_EQ(sheetapp::SniffFileKind(target), sheetapp::FileKind::Xlsx);
  }
  EXPECT_EQ(dir.Entries().size(), std::size(cases));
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

TEST(AtomicSave, FileKindComesFromTheFirstBytes) {
  ScratchDir dir;
  struct Case {
    std::string name;
    std::string bytes;
    sheetapp::FileKind kind;
  };
  const Case cases[] = {
      {"zip.xls", std::string("PK\x03\x04", 4) + "rest", sheetapp::FileKind::Xlsx},
      {"ole.xlsx", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + "rest",
       sheetapp::FileKind::Xls},
      {"short-ole.xls", std::string("\xD0\xCF\x11\xE0", 4), sheetapp::FileKind::Unknown},
      {"text.xlsx", "Товарна група;Код\n", sheetapp::FileKind::Unknown},
      {"empty.xlsx", "", sheetapp::FileKind::Unknown},
      {"pk.xlsx", "PK", sheetapp::FileKind::Unknown},
  };
  for (const Case& c : cases) {
    WriteAll(dir.File(c.name), c.bytes);
    EXPECT_EQ(sheetapp::SniffFileKind(dir.File(c.name)), c.kind) << c.name;
  }
  std::string text = ErrorOf([&] { sheetapp::SniffFileKind(dir.File("none.xlsx")); });
  EXPECT_NE(text.find(dir.File("none.xlsx")), std::string::npos) << text;
  EXPECT_NE(text.find(std::strerror(ENOENT)), std::string::npos) << text;
  // Opening goes by those bytes too: a text file named .xlsx is no workbook.
  NewBook b;
  text = ErrorOf([&] { b.app->Workbooks()->Open(dir.File("text.xlsx")); });
  EXPECT_NE(text.find(dir.File("text.xlsx")), std::string::npos) << text;
}

}  // namespace
