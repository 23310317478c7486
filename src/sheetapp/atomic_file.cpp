// Putting a written workbook in place without ever leaving a half-written
// target, and telling workbook files apart by their first bytes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <string>
#include <string_view>

#include "ole/automation_error.h"
#include "workbook_files.h"

namespace sheetapp {
namespace {

std::string SysError(int err) { return std::strerror(err); }

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The process's umask, read without changing it (umask(2) can only be
// read by setting it, which would race with other threads).
mode_t CurrentUmask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0) {
      return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
    }
  }
  return 022;
}

// Flushes a file's data to the disk; the folder's entry too when `path` is
// a folder. Returns 0 or an errno value.
int SyncPath(const std::string& path, bool folder) {
  int fd = ::open(path.c_str(), (folder ? O_DIRECTORY : 0) | O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  int err = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  return err;
}

}  // namespace

FileKind SniffFileKind(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    throw ole::AutomationError("Не удалось открыть файл \"" + path +
                               "\": " + SysError(errno));
  }
  // Enough for a zip's first entry header and an OpenDocument mimetype.
  unsigned char head[128] = {};
  ssize_t got = 0;
  while (got < static_cast<ssize_t>(sizeof head)) {
    ssize_t n = ::read(fd, head + got, sizeof head - static_cast<size_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      ::close(fd);
      throw ole::AutomationError("Не удалось прочитать файл \"" + path +
                                 "\": " + SysError(err));
    }
    if (n == 0) break;
    got += n;
  }
  ::close(fd);
  static const unsigned char kZip[4] = {'P', 'K', 0x03, 0x04};
  static const unsigned char kOle2[8] = {0xD0, 0xCF, 0x11, 0xE0,
                                         0xA1, 0xB1, 0x1A, 0xE1};
  if (got >= 4 && std::memcmp(head, kZip, sizeof kZip) == 0) {
    // An OpenDocument package starts with an uncompressed "mimetype" entry
    // naming its kind, so a spreadsheet saved in LibreOffice's own format
    // is told apart from an Open XML one by its first bytes.
    static const char kMimeName[] = "mimetype";
    static const char kOdf[] = "application/vnd.oasis.opendocument.";
    const std::string_view bytes(reinterpret_cast<const char*>(head),
                                 static_cast<size_t>(got));
    if (bytes.size() > 30 && bytes.substr(30, 8) == kMimeName &&
        bytes.find(kOdf, 38) != std::string_view::npos) {
      return FileKind::OpenDocument;
    }
    return FileKind::Xlsx;
  }
  if (got >= 8 && std::memcmp(head, kOle2, sizeof kOle2) == 0) {
    return FileKind::Xls;
  }
  return FileKind::Unknown;
}

void SaveBookAtomically(const std::string& target,
                        const std::function<void(const std::string&)>& write) {
  const std::string prefix = "Не удалось сохранить файл \"" + target + "\": ";
  const std::string folder = FolderOf(target);
  if (BaseName(target).empty()) {
    throw ole::AutomationError(prefix + "не указано имя файла");
  }

  // The new file gets the permissions of the one it replaces, or those a
  // newly created file would get.
  mode_t mode = 0666 & ~CurrentUmask();
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      throw ole::AutomationError(prefix + "это папка, а не файл");
    }
    mode = st.st_mode & 07777;
  }

  // Hidden and beside the target, so the final rename stays on one file
  // system and a crash leaves no file the user would take for a workbook.
  std::string tmp = folder + "/." + BaseName(target) + ".XXXXXX";
  int fd = ::mkstemp(tmp.data());
  if (fd < 0) {
    throw ole::AutomationError(prefix + "не удалось создать временный файл в папке \"" +
                               folder + "\": " + SysError(errno));
  }
  int err = ::fchmod(fd, mode) == 0 ? 0 : errno;
  ::close(fd);
  auto fail = [&](const std::string& why) {
    ::unlink(tmp.c_str());
    throw ole::AutomationError(prefix + why);
  };
  if (err != 0) fail("не удалось задать права временного файла: " + SysError(err));

  try {
    write(tmp);
  } catch (const std::exception& e) {
    // The writer names the file it was given; the user knows the target.
    std::string why = e.what();
    for (size_t at; (at = why.find(tmp)) != std::string::npos;) {
      why.replace(at, tmp.size(), target);
    }
    ::unlink(tmp.c_str());
    if (why.find(target) == std::string::npos) why = prefix + why;
    throw ole::AutomationError(why);
  }
  if ((err = SyncPath(tmp, false)) != 0) {
    fail("не удалось записать данные на диск: " + SysError(err));
  }
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    fail("не удалось заменить файл: " + SysError(errno));
  }
  // The rename itself is durable only once the folder is flushed; the file
  // is already complete, so a failure here is not worth failing the save.
  SyncPath(folder, true);
}

}  // namespace sheetapp
