#include "io/safe_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <utility>

#include "base/paths.h"

namespace io {
namespace {

// As many links as the kernel follows in one name before it gives up.
constexpr int kMaxLinkHops = 40;

// A failed call that left errno at 0 still failed.
std::string SystemReason(int err) { return std::strerror(err != 0 ? err : EIO); }

std::string SaveFailedText(const std::string& target, const std::string& reason) {
  return "Не удалось сохранить файл \"" + target + "\": " + reason;
}

std::string ReadLink(const std::string& target, const std::string& link_path) {
  char buffer[PATH_MAX];
  const ssize_t n = ::readlink(link_path.c_str(), buffer, sizeof buffer);
  if (n < 0) throw ReplaceError(target, SystemReason(errno));
  if (static_cast<size_t>(n) == sizeof buffer) {
    throw ReplaceError(target, SystemReason(ENAMETOOLONG));
  }
  return std::string(buffer, static_cast<size_t>(n));
}

// The file `target` stands for: a link, and the link it points to, and so
// on, followed to the end, a relative one from its own folder. The new file
// then goes where the last link points and every link stays as it was.
std::string FinalPath(const std::string& target) {
  std::string path = target;
  for (int hops = 0;; ++hops) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    if (hops == kMaxLinkHops) throw ReplaceError(target, SystemReason(ELOOP));
    const std::string link = ReadLink(target, path);
    path = link.starts_with('/') ? link : base::SiblingOf(path, link);
  }
}

// An existing file that is to be replaced: a folder never is, and a file
// the user may not write is not replaced behind their back either.
void CheckReplaceable(const std::string& target, const std::string& path,
                      const struct stat& st) {
  if (S_ISDIR(st.st_mode)) throw ReplaceError(target, "это папка, а не файл");
  if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) {
    throw ReplaceError(target, SystemReason(errno));
  }
}

// A new file beside `path` that nobody else has, hidden so that a crash
// leaves nothing the user would take for their file; created as any new
// file is (0666 less the umask). Gives its descriptor and sets `name`.
int CreateSibling(const std::string& target, const std::string& path,
                  std::string& name) {
  const std::string stem = "." + base::FileNameOf(path) + "." +
                           std::to_string(::getpid()) + "-";
  for (int attempt = 0;; ++attempt) {
    name = base::SiblingOf(path, stem + std::to_string(attempt) + ".tmp");
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return fd;
    if (errno != EEXIST || attempt == 999) {
      throw ReplaceError(target, "не удалось создать файл в папке \"" +
                                     base::FolderOf(path) +
                                     "\": " + SystemReason(errno));
    }
  }
}

// Gives the file the owner and group of the one it replaces, or the group
// alone when only that is allowed; 0, or the errno of a failure that is
// not just a lack of permission.
int KeepOwner(int fd, uid_t owner, gid_t group) {
  if (::fchown(fd, owner, group) == 0) return 0;
  if (errno == EPERM && ::fchown(fd, static_cast<uid_t>(-1), group) == 0) return 0;
  return errno == EPERM || errno == EINVAL ? 0 : errno;
}

// The rename itself lasts only once the folder is flushed; the file is
// complete by then, so a failure here is not worth failing the save.
void SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// The text of a writer's failure as the user should read it: the writer
// named the file it was given, the user knows the target.
std::string WriterFailureText(std::string why, const std::string& path,
                              const std::string& target) {
  for (size_t at = why.find(path); at != std::string::npos;
       at = why.find(path, at + target.size())) {
    why.replace(at, path.size(), target);
  }
  if (why.find(target) == std::string::npos) why = SaveFailedText(target, why);
  return why;
}

}  // namespace

ReplaceError::ReplaceError(const std::string& target, const std::string& reason)
    : FileError(SaveFailedText(target, reason)), reason_(reason) {}

ReplacingFile::~ReplacingFile() { Abandon(); }

void ReplacingFile::Open(const std::string& target) {
  Abandon();
  target_ = target;
  if (base::FileNameOf(target).empty()) {
    throw ReplaceError(target, "не указано имя файла");
  }
  final_path_ = FinalPath(target);
  struct stat st {};
  existed_ = ::stat(final_path_.c_str(), &st) == 0;
  if (existed_) CheckReplaceable(target, final_path_, st);
  in_place_ = existed_ && !S_ISREG(st.st_mode);
  if (in_place_) {
    write_path_ = final_path_;
  } else {
    CreateTemporary(st);
  }
  open_ = true;
}

// `target` holds the attributes of the file being replaced; with none, the
// new file keeps those the system gave the temporary one.
void ReplacingFile::CreateTemporary(struct stat target) {
  const int fd = CreateSibling(target_, final_path_, write_path_);
  const int err = existed_ || ::fstat(fd, &target) == 0 ? 0 : errno;
  ::close(fd);
  if (err != 0) {
    ::unlink(write_path_.c_str());
    throw ReplaceError(target_, SystemReason(err));
  }
  mode_ = target.st_mode & 07777;
  owner_ = target.st_uid;
  group_ = target.st_gid;
}

void ReplacingFile::Write(const void* data, std::size_t size) {
  if (!open_) throw std::logic_error("ReplacingFile::Write without Open");
  if (stream_ == nullptr) {
    stream_ = std::fopen(write_path_.c_str(), "wb");
    if (stream_ == nullptr) throw ReplaceError(target_, SystemReason(errno));
  }
  if (std::fwrite(data, 1, size, stream_) != size) {
    throw ReplaceError(target_, SystemReason(errno));
  }
}

void ReplacingFile::Commit() {
  if (!open_) throw std::logic_error("ReplacingFile::Commit without Open");
  CloseStream();
  if (!in_place_) {
    KeepAttributesAndSync();
    if (::rename(write_path_.c_str(), final_path_.c_str()) != 0) {
      Fail("не удалось заменить файл: " + SystemReason(errno));
    }
    SyncFolder(base::FolderOf(final_path_));
  }
  open_ = false;
}

void ReplacingFile::Abandon() noexcept {
  if (stream_ != nullptr) std::fclose(std::exchange(stream_, nullptr));
  if (open_ && !in_place_) ::unlink(write_path_.c_str());
  open_ = false;
}

void ReplacingFile::CloseStream() {
  if (stream_ == nullptr) return;
  std::FILE* stream = std::exchange(stream_, nullptr);
  const bool flushed = std::fflush(stream) == 0 && !std::ferror(stream);
  const int flush_error = flushed ? 0 : errno;
  const bool closed = std::fclose(stream) == 0;
  if (!flushed) Fail(SystemReason(flush_error));
  if (!closed) Fail(SystemReason(errno));
}

// The file under WritePath() is taken by name, as a writer may have put a
// file of its own there.
void ReplacingFile::KeepAttributesAndSync() {
  const int fd = ::open(write_path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) Fail(SystemReason(errno));
  std::string failure;
  if (const int err = existed_ ? KeepOwner(fd, owner_, group_) : 0; err != 0) {
    failure = "не удалось сохранить владельца файла: " + SystemReason(err);
  } else if (::fchmod(fd, mode_) != 0) {
    failure = "не удалось задать права временного файла: " + SystemReason(errno);
  } else if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) {
    // A file system that cannot sync (EINVAL, EROFS) has the data no less.
    failure = "не удалось записать данные на диск: " + SystemReason(errno);
  }
  ::close(fd);
  if (!failure.empty()) Fail(failure);
}

void ReplacingFile::Fail(const std::string& reason) {
  Abandon();
  throw ReplaceError(target_, reason);
}

void ReplaceFile(const std::string& target,
                 const std::function<void(const std::string& path)>& write) {
  ReplacingFile file;
  file.Open(target);
  try {
    write(file.WritePath());
  } catch (const std::exception& e) {
    file.Abandon();
    throw FileError(WriterFailureText(e.what(), file.WritePath(), target));
  }
  file.Commit();
}

}  // namespace io
