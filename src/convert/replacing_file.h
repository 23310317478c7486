// Writes a database file so that a failed conversion never damages the one
// it was meant to replace.
//
// Open checks that the target may be written (an existing directory, a file
// the user may not write or a folder that cannot take a new file all fail)
// and opens a temporary file beside it. Commit flushes, syncs and closes the
// temporary file and renames it over the target, keeping an existing
// target's permission bits (and owner, where allowed); a symbolic link is
// followed so the file it names is replaced, not the link. Every failure of
// Commit, and Discard, removes the temporary file and leaves the target as
// it was. An existing target that is no regular file (a device, a pipe) is
// written in place, as there is nothing to replace it with.
//
// The destructor discards whatever was not committed.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace convert {

class ReplacingFile {
 public:
  ReplacingFile() = default;
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;
  ~ReplacingFile();

  bool Open(const std::string& Target);
  // All Size bytes or false.
  bool Write(const void* Data, std::size_t Size);
  bool Commit();
  void Discard();

  // The temporary file's name while open; empty when writing in place.
  const std::string& TempName() const { return TempName_; }
  // Why the first failed call failed, in words (the system's reason).
  const std::string& Error() const { return Error_; }

 private:
  bool Fail(const std::string& Reason);

  std::FILE* Stream_ = nullptr;
  std::string FinalName_;
  std::string TempName_;
  std::string Error_;
};

}  // namespace convert
