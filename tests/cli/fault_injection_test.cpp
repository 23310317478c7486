// Faults of the file system met through the command line, in both
// directions: each must end in the converter's own message for it, leave an
// existing target byte for byte as it was, and leave no temporary file.
//
// A full disk is simulated with RLIMIT_FSIZE (writes past the limit fail
// with EFBIG once SIGXFSZ is ignored). Folders and files that the user may
// not write or read only stop an unprivileged user, so when the suite runs
// as root the converter is started as "nobody" for those cases.

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

struct RunResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

struct RunOptions {
  bool asNobody = false;
  rlim_t fileSizeLimit = RLIM_INFINITY;
};

std::string ReadAll(int fd) {
  std::string s;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
  return s;
}

// Runs z347conv with the given arguments and collects its output.
RunResult RunCli(const std::vector<std::string>& args, const RunOptions& opt = {}) {
  int outPipe[2], errPipe[2];
  if (pipe(outPipe) != 0 || pipe(errPipe) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    close(outPipe[0]);
    close(errPipe[0]);
    if (opt.fileSizeLimit != RLIM_INFINITY) {
      signal(SIGXFSZ, SIG_IGN);  // an ignored disposition survives exec
      rlimit lim{opt.fileSizeLimit, opt.fileSizeLimit};
      setrlimit(RLIMIT_FSIZE, &lim);
    }
    if (opt.asNobody) {
      passwd* pw = getpwnam("nobody");
      if (pw == nullptr || setgid(pw->pw_gid) != 0 || setuid(pw->pw_uid) != 0) _exit(126);
    }
    std::vector<char*> argv;
    static std::string cli = Z347_CLI_PATH;
    argv.push_back(cli.data());
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(cli.c_str(), argv.data());
    _exit(127);
  }
  close(outPipe[1]);
  close(errPipe[1]);
  RunResult r;
  // Both pipes are small; read stdout first, then stderr.
  r.out = ReadAll(outPipe[0]);
  r.err = ReadAll(errPipe[0]);
  close(outPipe[0]);
  close(errPipe[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string FileBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::set<std::string> Listing(const fs::path& dir) {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) names.insert(e.path().filename());
  return names;
}

// A database of `goods` goods records (each with a 20-character name), two
// groups and one discount group.
std::string SampleDatabase(int goods) {
  std::string db = "Z347DATA";
  for (int i = 0; i < goods; ++i) {
    std::string rec;
    rec += static_cast<char>(0);     // length, patched below
    rec += static_cast<char>(0);     // type: goods
    rec += static_cast<char>(8);     // reserved
    rec += static_cast<char>(i % 3); // group
    uint64_t codeBatch = (static_cast<uint64_t>(1000 + i) << 20) | 1u;
    for (int b = 0; b < 8; ++b) rec += static_cast<char>(codeBatch >> (8 * b));
    uint64_t barcode = 4820000000000ull + static_cast<uint64_t>(i);
    for (int b = 0; b < 6; ++b) rec += static_cast<char>(barcode >> (8 * b));
    rec += static_cast<char>(0x10);  // flags: stock controlled
    uint32_t stock = 1500u + static_cast<uint32_t>(i), price = 2550u;
    for (int b = 0; b < 4; ++b) rec += static_cast<char>(stock >> (8 * b));
    for (int b = 0; b < 4; ++b) rec += static_cast<char>(price >> (8 * b));
    rec += static_cast<char>(0);  // discount group
    // An ASCII name reads the same in Windows-1251.
    rec += "Item" + std::to_string(100000 + i) + "-abcdefghij";
    rec += '\0';
    rec[0] = static_cast<char>(rec.size());
    db += rec;
  }
  db += std::string("\x09\x01\x00Group\x00", 9);
  db += std::string("\x09\x01\x01Group\x00", 9);
  std::string disc(35, '\0');
  disc[0] = 35;
  disc[1] = 2;
  db += disc;
  return db;
}

class FaultInjection : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_.emplace("z347-faults");
    root_ = scratch_->path();
    // "nobody" must be able to reach the inputs.
    fs::permissions(root_, fs::perms::owner_all | fs::perms::group_read |
                               fs::perms::group_exec | fs::perms::others_read |
                               fs::perms::others_exec);
    bin_ = root_ / "shop.bin";
    WriteBytes(bin_, SampleDatabase(200));
    xlsx_ = root_ / "shop.xlsx";
    RunResult r = RunCli({"bin2xls", bin_, xlsx_});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    fs::permissions(xlsx_, fs::perms::owner_read | fs::perms::owner_write |
                               fs::perms::group_read | fs::perms::others_read);
  }
  // Removes the folder even where a test took the owner's rights away.
  void TearDown() override { scratch_.reset(); }

  // A folder holding one existing target with known bytes.
  fs::path FolderWithTarget(const std::string& name, const std::string& file) {
    fs::path dir = root_ / name;
    fs::create_directory(dir);
    WriteBytes(dir / file, "previous contents that must survive");
    return dir;
  }

  static bool Privileged() { return geteuid() == 0; }

  std::optional<testing_support::ScratchDir> scratch_;
  fs::path root_, bin_, xlsx_;
};

// The one box of a failed conversion: the driver's summary, exactly, then
// a line naming the file and why it failed. A failure the workbook layer
// showed first is printed only once, in this box.
void ExpectBox(const RunResult& r, const std::string& summary,
               const fs::path& file) {
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  const std::vector<std::string> lines = Lines(r.err);
  ASSERT_EQ(lines.size(), 2u) << r.err;
  EXPECT_EQ(lines[0], summary);
  EXPECT_NE(lines[1].find(file.string()), std::string::npos) << lines[1];
  EXPECT_GT(lines[1].size(), file.string().size() + 4) << "no reason given";
}

const std::string kExcelSaveFailed = "Ошибка записи файла Excel";
const std::string kDbOpenFailed = "Ошибка открытия файла БД";
const std::string kDbWriteFailed = "Ошибка записи в файл БД";
const std::string kBookOpenFailed = "Ошибка открытия книги Excel";

TEST_F(FaultInjection, TargetInMissingFolder) {
  fs::path missing = root_ / "no-such-folder";
  ExpectBox(RunCli({"bin2xls", bin_, missing / "out.xlsx"}), kExcelSaveFailed,
            missing / "out.xlsx");
  ExpectBox(RunCli({"xls2bin", xlsx_, missing / "out.bin"}), kDbOpenFailed,
            missing / "out.bin");
  EXPECT_FALSE(fs::exists(missing));
}

// A folder that the user may not write, and a disk that fills up while the
// new file is written.
TEST_F(FaultInjection, TargetCannotBeWritten) {
  struct Case {
    const char* what;
    const char* command;
    fs::path source;
    const char* target;
    bool readOnlyFolder;
    std::string summary;
  } cases[] = {
      {"read-only folder", "bin2xls", bin_, "out.xlsx", true, kExcelSaveFailed},
      {"read-only folder", "xls2bin", xlsx_, "out.bin", true, kDbOpenFailed},
      {"full disk", "bin2xls", bin_, "out.xlsx", false, kExcelSaveFailed},
      {"full disk", "xls2bin", xlsx_, "out.bin", false, kDbWriteFailed},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + ", " + c.command);
    fs::path dir = FolderWithTarget("case" + std::to_string(++n), c.target);
    std::string before = FileBytes(dir / c.target);
    std::set<std::string> listing = Listing(dir);
    RunOptions opt;
    if (c.readOnlyFolder) {
      fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec |
                               fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
      opt.asNobody = Privileged();
    } else {
      opt.fileSizeLimit = 2048;  // the sample converts to well over 2 KiB
    }
    ExpectBox(RunCli({c.command, c.source, dir / c.target}, opt), c.summary,
              dir / c.target);
    EXPECT_EQ(FileBytes(dir / c.target), before);
    EXPECT_EQ(Listing(dir), listing);
  }
}

TEST_F(FaultInjection, SourceMissingOrUnreadable) {
  fs::path unreadableBin = root_ / "locked.bin";
  fs::path unreadableXlsx = root_ / "locked.xlsx";
  fs::copy_file(bin_, unreadableBin);
  fs::copy_file(xlsx_, unreadableXlsx);
  fs::permissions(unreadableBin, fs::perms::none);
  fs::permissions(unreadableXlsx, fs::perms::none);
  RunOptions asUser;
  asUser.asNobody = Privileged();

  struct Case {
    const char* what;
    const char* command;
    fs::path source;
    const char* target;
    RunOptions opt;
    std::string summary;
  } cases[] = {
      {"vanished db", "bin2xls", root_ / "gone.bin", "out.xlsx", {}, kDbOpenFailed},
      {"vanished book", "xls2bin", root_ / "gone.xlsx", "out.bin", {}, kBookOpenFailed},
      {"unreadable db", "bin2xls", unreadableBin, "out.xlsx", asUser, kDbOpenFailed},
      {"unreadable book", "xls2bin", unreadableXlsx, "out.bin", asUser, kBookOpenFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::path dir = FolderWithTarget(std::string("src-") + c.what, c.target);
    fs::permissions(dir, fs::perms::all);  // writable for "nobody" too
    fs::permissions(dir / c.target, fs::perms::owner_read | fs::perms::owner_write |
                                        fs::perms::group_read | fs::perms::group_write |
                                        fs::perms::others_read | fs::perms::others_write);
    std::string before = FileBytes(dir / c.target);
    std::set<std::string> listing = Listing(dir);
    ExpectBox(RunCli({c.command, c.source, dir / c.target}, c.opt), c.summary,
              c.source);
    EXPECT_EQ(FileBytes(dir / c.target), before);
    EXPECT_EQ(Listing(dir), listing);
  }
}

}  // namespace
