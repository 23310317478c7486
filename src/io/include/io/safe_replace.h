// Writing a file so that no failure ever leaves it half written: the new
// contents go to a temporary file in the target's own folder, which is
// synced to the disk and then renamed over the target. Both the workbooks
// the engine saves and the database files the converter writes go this
// way, under one policy:
//
// - A symbolic link, or a chain of them, is followed to the file it ends
//   in, and that file is replaced: the link stays a link and shows the new
//   contents. A dangling link creates the file it names.
// - An existing target keeps its permission bits and, where the user may
//   set them, its owner and group. A new file gets what any new file gets
//   (0666 less the umask).
// - Refused before anything is written: a name that names no file (empty,
//   or ending in '/'), a folder, an existing file the user may not write, a
//   folder that cannot take a new file.
// - An existing target that is no regular file (a device, a pipe) is
//   written in place: nothing could be renamed over it.
// - Any failure removes the temporary file, and an existing target keeps
//   its bytes.
//
// Errors are raised as ReplaceError (a FileError) naming the target as the
// caller gave it.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>

#include "io/file_error.h"

namespace io {

// what(): Не удалось сохранить файл "TARGET": REASON
// Reason(): REASON alone, in words, for callers that name the file their
// own way.
class ReplaceError : public FileError {
 public:
  ReplaceError(const std::string& target, const std::string& reason);
  const std::string& Reason() const { return reason_; }

 private:
  std::string reason_;
};

// One replacement, written as a stream (Write) or by a writer that takes a
// file name (WritePath). Not copyable; the destructor abandons whatever was
// not committed.
class ReplacingFile {
 public:
  ReplacingFile() = default;
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;
  ~ReplacingFile();

  // Checks `target` and creates the temporary file beside the file it
  // stands for. Abandons a replacement still open. Raises ReplaceError.
  void Open(const std::string& target);

  // Appends all `size` bytes. Raises ReplaceError with the system's
  // reason; the replacement stays open, to be abandoned.
  void Write(const void* data, std::size_t size);

  // The name a writer that takes a file name writes to: the temporary
  // file, or the target itself when it is written in place. Such a writer
  // may put a file of its own under this name; Commit takes whatever file
  // is there. Mixing it with Write is not supported.
  const std::string& WritePath() const { return write_path_; }

  // Puts what was written in place. Raises ReplaceError, after which the
  // replacement is abandoned. Either way nothing is left open.
  void Commit();

  // Drops what was written; the target stays as it was. Does nothing when
  // no replacement is open.
  void Abandon() noexcept;

 private:
  void CreateTemporary(struct stat target);
  void CloseStream();
  void KeepAttributesAndSync();
  [[noreturn]] void Fail(const std::string& reason);

  std::string target_;      // as the caller named it, for messages
  std::string final_path_;  // the file the target stands for
  std::string write_path_;
  bool open_ = false;
  bool in_place_ = false;
  bool existed_ = false;
  mode_t mode_ = 0;  // permission bits the new file gets
  uid_t owner_ = 0;  // an existing target's, kept where permitted
  gid_t group_ = 0;
  std::FILE* stream_ = nullptr;  // opened by the first Write
};

// Opens a replacement of `target`, runs write(path) with its WritePath()
// and commits. An exception from `write` abandons the replacement and is
// raised again as FileError: its text names the target where it named the
// temporary file, and is put after "Не удалось сохранить файл "TARGET": "
// when it does not name the target at all.
void ReplaceFile(const std::string& target,
                 const std::function<void(const std::string& path)>& write);

}  // namespace io
