// The one safe replacement of a file: links followed and kept, attributes
// kept, refusals before anything is written, and every failure leaving an
// existing target byte for byte and no temporary file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "io/safe_replace.h"
#include "testing/file_attributes.h"
#include "testing/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using io::ReplaceError;
using io::ReplacingFile;
using testing_support::FileSizeLimit;
using testing_support::ScratchDir;

std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct stat StatOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st;
}

mode_t ModeOf(const std::string& path) { return StatOf(path).st_mode & 07777; }

// Streams `bytes` into a replacement of `target`.
void Replace(const std::string& target, const std::string& bytes) {
  ReplacingFile file;
  file.Open(target);
  file.Write(bytes.data(), bytes.size());
  file.Commit();
}

// Sets the umask for one scope.
class Umask {
 public:
  explicit Umask(mode_t mask) : old_(::umask(mask)) {}
  ~Umask() { ::umask(old_); }

 private:
  mode_t old_;
};

// The text `call` raises as ReplaceError, its reason in `reason`.
std::string ReplaceErrorOf(const std::function<void()>& call,
                           std::string* reason = nullptr) {
  try {
    call();
  } catch (const ReplaceError& e) {
    if (reason != nullptr) *reason = e.Reason();
    return e.what();
  }
  ADD_FAILURE() << "no ReplaceError";
  return {};
}

// A target reached through links is replaced where the last link points:
// every link stays as it was, and the temporary file was made in the
// folder of the file it replaced.
TEST(SafeReplace, LinksAreFollowedToTheFileTheyEndIn) {
  struct Link {
    const char* name;
    const char* points_to;
  };
  struct Case {
    const char* what;
    std::vector<Link> links;  // made in this order
    const char* target;       // the name the caller uses
    const char* real;         // the file that gets the contents
    bool real_exists;
  };
  const Case cases[] = {
      {"one link", {{"link.bin", "real/shop.bin"}}, "link.bin", "real/shop.bin", true},
      {"a chain of two",
       {{"real/second.bin", "shop.bin"}, {"first.bin", "real/second.bin"}},
       "first.bin", "real/shop.bin", true},
      {"relative from the link's folder",
       {{"links/db.bin", "../real/shop.bin"}}, "links/db.bin", "real/shop.bin", true},
      {"dangling", {{"link.bin", "real/new.bin"}}, "link.bin", "real/new.bin", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    fs::create_directories(dir.File("real"));
    fs::create_directories(dir.File("links"));
    if (c.real_exists) dir.Write(c.real, "old contents");
    for (const Link& link : c.links) {
      fs::create_symlink(link.points_to, dir.File(link.name));
    }
    std::string written_to;
    io::ReplaceFile(dir.File(c.target), [&](const std::string& path) {
      written_to = path;
      std::ofstream(path) << "new contents";
    });
    EXPECT_EQ(Contents(dir.File(c.real)), "new contents");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir.File(c.real))));
    for (const Link& link : c.links) {
      EXPECT_TRUE(fs::is_symlink(dir.File(link.name))) << link.name;
      EXPECT_EQ(fs::read_symlink(dir.File(link.name)), link.points_to);
    }
    EXPECT_TRUE(fs::equivalent(fs::path(written_to).parent_path(),
                               fs::path(dir.File(c.real)).parent_path()))
        << written_to;
    EXPECT_FALSE(fs::exists(written_to)) << "temporary file left";
  }
}

TEST(SafeReplace, ALinkLoopIsRefused) {
  ScratchDir dir;
  fs::create_symlink("b.bin", dir.File("a.bin"));
  fs::create_symlink("a.bin", dir.File("b.bin"));
  std::string reason;
  ReplaceErrorOf([&] { Replace(dir.File("a.bin"), "x"); }, &reason);
  EXPECT_EQ(reason, std::strerror(ELOOP));
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"a.bin", "b.bin"}));
}

// An existing target's permission bits stay, whatever the umask; a new
// file gets what the umask leaves of 0666. A writer that puts a file of its
// own in place of the temporary one (as libgsf does) changes neither.
TEST(SafeReplace, PermissionsOfTheTargetAreKept) {
  struct Case {
    mode_t existing;  // 0: no file yet
    mode_t umask;
    mode_t expected;
  };
  const Case cases[] = {
      {0, 022, 0644}, {0, 077, 0600}, {0, 027, 0640},
      {0640, 022, 0640}, {0600, 022, 0600}, {0604, 077, 0604}, {0755, 077, 0755},
  };
  for (bool own_file : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << std::oct << "existing " << c.existing
                                        << ", umask " << c.umask
                                        << (own_file ? ", writer's own file" : ""));
      ScratchDir dir;
      const std::string target = dir.File("book.xlsx");
      if (c.existing != 0) {
        dir.Write("book.xlsx", "old contents");
        ASSERT_EQ(::chmod(target.c_str(), c.existing), 0);
      }
      Umask mask(c.umask);
      io::ReplaceFile(target, [&](const std::string& path) {
        if (!own_file) {
          std::ofstream(path) << "new";
          return;
        }
        const std::string own = path + ".own";
        std::ofstream(own) << "new";
        ASSERT_EQ(::chmod(own.c_str(), 0600), 0);
        ASSERT_EQ(::rename(own.c_str(), path.c_str()), 0);
      });
      EXPECT_EQ(ModeOf(target), c.expected);
      EXPECT_EQ(Contents(target), "new");
      EXPECT_EQ(dir.Entries(), std::vector<std::string>{"book.xlsx"});
    }
  }
}

// The owner stays when the user may set it: root may give any owner, anyone
// else only a group they belong to. Skipped for a user with a single group.
TEST(SafeReplace, OwnerAndGroupOfTheTargetAreKept) {
  const auto owner = testing_support::OtherOwnerWeMaySet();
  if (!owner) GTEST_SKIP() << "the user belongs to one group only";
  ScratchDir dir;
  const std::string target = dir.Write("shop.bin", "old");
  ASSERT_EQ(::chown(target.c_str(), owner->user, owner->group), 0);
  ASSERT_EQ(::chmod(target.c_str(), 0664), 0);
  Replace(target, "new");
  EXPECT_EQ(Contents(target), "new");
  EXPECT_EQ(StatOf(target).st_uid, owner->user);
  EXPECT_EQ(StatOf(target).st_gid, owner->group);
  EXPECT_EQ(ModeOf(target), 0664u);
}

// Refused at Open, before anything is written: the reason alone, and the
// same reason after the target in the whole text.
TEST(SafeReplace, TargetsThatCannotBeReplacedAreRefusedAtOpen) {
  ScratchDir dir;
  fs::create_directory(dir.File("folder.bin"));
  dir.Write("plain-file", "x");
  struct Case {
    std::string target;
    std::string reason;  // the whole reason, or its start ending in ": "
  };
  std::vector<Case> cases = {
      {"", "не указано имя файла"},
      {dir.File("folder.bin") + "/", "не указано имя файла"},
      {dir.File("folder.bin"), "это папка, а не файл"},
      {dir.File("missing/shop.bin"), "не удалось создать файл в папке \"" +
                                         dir.File("missing") + "\": " +
                                         std::strerror(ENOENT)},
      {dir.File("plain-file/shop.bin"), "не удалось создать файл в папке \"" +
                                            dir.File("plain-file") + "\": " +
                                            std::strerror(ENOTDIR)},
  };
  if (::geteuid() != 0) {
    // Permissions do not stop root.
    const std::string locked = dir.Write("locked.bin", "keep");
    ::chmod(locked.c_str(), 0444);
    cases.push_back({locked, std::strerror(EACCES)});
    fs::create_directory(dir.File("closed"));
    ::chmod(dir.File("closed").c_str(), 0555);
    cases.push_back({dir.File("closed/shop.bin"),
                     "не удалось создать файл в папке \"" + dir.File("closed") +
                         "\": " + std::strerror(EACCES)});
  }
  const auto before = dir.Tree();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    std::string reason;
    const std::string text = ReplaceErrorOf([&] { Replace(c.target, "x"); }, &reason);
    EXPECT_EQ(reason, c.reason);
    EXPECT_EQ(text, "Не удалось сохранить файл \"" + c.target + "\": " + c.reason);
  }
  EXPECT_EQ(dir.Tree(), before);
  EXPECT_EQ(Contents(dir.File("plain-file")), "x");
}

// A failure past Open, in each place one can happen: the existing target
// keeps its bytes and the temporary file is gone.
TEST(SafeReplace, AFailedWriteKeepsTheTargetAndLeavesNoTemporaryFile) {
  const std::string old_bytes = "the previous database";
  const std::string big(256 * 1024, 'n');  // past any stream buffer
  struct Case {
    const char* what;
    std::function<void(ReplacingFile&)> write;
    std::string reason;  // empty: no ReplaceError expected, just no commit
  };
  const Case cases[] = {
      {"write refused by a full disk",
       [&](ReplacingFile& f) {
         FileSizeLimit limit(4096);
         f.Write(big.data(), big.size());
       },
       std::strerror(EFBIG)},
      {"buffered bytes refused at commit",
       [&](ReplacingFile& f) {
         FileSizeLimit limit(10);
         f.Write(big.data(), 100);
         f.Commit();
       },
       std::strerror(EFBIG)},
      {"abandoned", [](ReplacingFile& f) { f.Write("half", 4); f.Abandon(); }, ""},
      {"dropped unfinished", [](ReplacingFile& f) { f.Write("half", 4); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    const std::string target = dir.Write("shop.bin", old_bytes);
    std::string reason;
    try {
      ReplacingFile file;
      file.Open(target);
      c.write(file);
    } catch (const ReplaceError& e) {
      reason = e.Reason();
    }
    EXPECT_EQ(reason, c.reason);
    EXPECT_EQ(Contents(target), old_bytes);
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"shop.bin"});
  }
}

// A writer that takes a file name fails in its own words: they name the
// target, never the temporary file, and gain the save's own lead when
// they name no file at all.
TEST(SafeReplace, AWritersFailureNamesTheTarget) {
  ScratchDir dir;
  const std::string target = dir.Write("book.xlsx", "the previous workbook");
  struct Case {
    std::function<std::string(const std::string& path)> what_writer_says;
    std::string what_user_reads;
  };
  const Case cases[] = {
      {[](const std::string& path) {
         return "Ошибка записи файла \"" + path + "\": диск переполнен (" + path + ")";
       },
       "Ошибка записи файла \"" + target + "\": диск переполнен (" + target + ")"},
      {[](const std::string&) { return std::string("диск переполнен"); },
       "Не удалось сохранить файл \"" + target + "\": диск переполнен"},
  };
  for (const Case& c : cases) {
    std::string temporary;
    std::string text;
    try {
      io::ReplaceFile(target, [&](const std::string& path) {
        temporary = path;
        std::ofstream(path) << "half a workbook";
        throw std::runtime_error(c.what_writer_says(path));
      });
    } catch (const io::FileError& e) {
      text = e.what();
    }
    EXPECT_EQ(text, c.what_user_reads);
    EXPECT_EQ(fs::path(temporary).parent_path(), dir.path());
    EXPECT_NE(temporary, target);
    EXPECT_EQ(Contents(target), "the previous workbook");
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"book.xlsx"});
  }
}

// A device cannot be replaced by a rename; it is written as it is.
TEST(SafeReplace, ATargetThatIsNoRegularFileIsWrittenInPlace) {
  std::string written_to;
  io::ReplaceFile("/dev/null", [&](const std::string& path) {
    written_to = path;
    std::ofstream(path) << "nothing";
  });
  EXPECT_EQ(written_to, "/dev/null");
  Replace("/dev/null", "nothing");
  EXPECT_TRUE(S_ISCHR(StatOf("/dev/null").st_mode));
}

}  // namespace
