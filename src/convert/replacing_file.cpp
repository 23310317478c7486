/*
 * Writes a file's new contents under a temporary name beside it and renames that over the target
 * only on Commit, so the old contents stay intact until the new ones are complete. Open resolves a
 * symbolic link and refuses a directory or an unwritable target. For an existing non-regular file
 * such as a device or a pipe, Open writes straight into it with no temporary. Write appends
 * through a stdio stream, and Commit flushes, syncs, closes and renames. Discard, which the
 * destructor and Open also run, closes the stream and deletes any temporary. Fail keeps only the
 * first reason in Error_.
 */
#include "replacing_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace convert {
namespace {

// The file a name stands for: a symbolic link is followed to its end when
// that exists, so the link keeps pointing at the new contents.
std::string ResolveTarget(const std::string& Target) {
  struct stat st {};
  // realpath fails on a dangling link; the name is then kept as given, and the rename replaces the
  // link itself.
  if (lstat(Target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    std::unique_ptr<char, decltype(&std::free)> real(
        realpath(Target.c_str(), nullptr), &std::free);
    if (real) return real.get();
  }
  return Target;
}

std::string FolderOf(const std::string& Path) {
  const auto slash = Path.rfind('/');
  // "db.bin" gives ".", "/db.bin" gives "/", "data/db.bin" gives "data".
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return Path.substr(0, slash);
}

std::string BaseOf(const std::string& Path) {
  const auto slash = Path.rfind('/');
  return slash == std::string::npos ? Path : Path.substr(slash + 1);
}

// A new file beside Path that nobody else has; created with the mode a
// plain fopen would give (0666 less the umask).
int CreateSibling(const std::string& Path, std::string& Name) {
  // The name has the form "DIR/.NAME.PID-N.tmp": hidden, and in the target's own folder, so the
  // later rename stays within one file system.
  const std::string stem = FolderOf(Path) + "/." + BaseOf(Path) + ".";
  const std::string pid = std::to_string(getpid());
  for (int attempt = 0; attempt < 1000; ++attempt) {
    Name = stem + pid + "-" + std::to_string(attempt) + ".tmp";
    const int fd = open(Name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                        0666);
    // Only EEXIST moves on to the next number; any other error returns -1 at once with errno set.
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

}  // namespace

ReplacingFile::~ReplacingFile() { Discard(); }

bool ReplacingFile::Open(const std::string& Target) {
  Discard();
  Error_.clear();
  if (Target.empty()) return Fail("не указано имя файла");
  FinalName_ = ResolveTarget(Target);

  struct stat st {};
  const bool exists = stat(FinalName_.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) return Fail(std::strerror(EISDIR));
  // Checked here because rename needs write access to the folder, not to the file, and so would
  // replace a read-only target.
  if (exists && access(FinalName_.c_str(), W_OK) != 0) {
    return Fail(std::strerror(errno));
  }
  // TempName_ stays empty on this path, so Commit skips the fsync and the rename.
  if (exists && !S_ISREG(st.st_mode)) {
    Stream_ = std::fopen(FinalName_.c_str(), "wb");
    return Stream_ != nullptr || Fail(std::strerror(errno));
  }

  const int fd = CreateSibling(FinalName_, TempName_);
  if (fd < 0) {
    const int err = errno;
    TempName_.clear();
    return Fail(std::string("не удалось создать файл в папке «") +
                FolderOf(FinalName_) + "»: " + std::strerror(err));
  }
  // Copies the old file's owner and permission bits, so the replacement keeps them.
  if (exists) {
    // Best effort: only the owner or root may change these.
    (void)fchown(fd, st.st_uid, st.st_gid);
    (void)fchmod(fd, st.st_mode & 07777);
  }
  Stream_ = fdopen(fd, "wb");
  if (Stream_ == nullptr) {
    const int err = errno;
    // fdopen failed and did not take the descriptor, so it is closed here.
    close(fd);
    unlink(TempName_.c_str());
    TempName_.clear();
    return Fail(std::strerror(err));
  }
  return true;
}

bool ReplacingFile::Write(const void* Data, std::size_t Size) {
  if (Stream_ == nullptr) return Fail("файл не открыт");
  if (std::fwrite(Data, 1, Size, Stream_) == Size) return true;
  return Fail(std::strerror(errno));
}

bool ReplacingFile::Fail(const std::string& Reason) {
  // The first reason is kept: a later failure, for example in Commit after a failed Write, does
  // not overwrite it.
  if (Error_.empty()) Error_ = Reason;
  return false;
}

bool ReplacingFile::Commit() {
  if (Stream_ == nullptr) return false;
  std::FILE* stream = Stream_;
  // Cleared first, so a later Commit or Discard never closes the same stream a second time.
  Stream_ = nullptr;
  int err = 0;
  // ferror also catches write errors that the stream recorded earlier.
  bool ok = std::fflush(stream) == 0 && !std::ferror(stream);
  if (!ok) err = errno;
  if (ok && !TempName_.empty()) {
    // Some file systems cannot sync; their data is no less written.
    ok = fsync(fileno(stream)) == 0 || errno == EINVAL || errno == EROFS;
    if (!ok) err = errno;
  }
  // A close error counts only when everything before it succeeded, so the first errno is the one
  // reported.
  if (std::fclose(stream) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (ok && !TempName_.empty() &&
      std::rename(TempName_.c_str(), FinalName_.c_str()) != 0) {
    ok = false;
    err = errno;
  }
  // On any failure the temporary is deleted and the target stays as it was.
  if (!ok && !TempName_.empty()) unlink(TempName_.c_str());
  TempName_.clear();
  // EIO stands in when no errno was captured, so the reason is never empty.
  return ok || Fail(std::strerror(err != 0 ? err : EIO));
}

void ReplacingFile::Discard() {
  if (Stream_ != nullptr) {
    std::fclose(Stream_);
    Stream_ = nullptr;
  }
  if (!TempName_.empty()) {
    unlink(TempName_.c_str());
    TempName_.clear();
  }
}

}  // namespace convert
