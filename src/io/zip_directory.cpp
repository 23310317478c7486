#include "zip_directory.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "base/bytes.h"
#include "io/file_error.h"
#include "io/zip_archive.h"

namespace io {
namespace {

using base::ReadU16Le;
using base::ReadU32Le;
using base::ReadU64Le;

// Records and their fields, as libgsf reads them.
constexpr uint32_t kEndSignature = 0x06054b50;
constexpr size_t kEndBytes = 22;
constexpr size_t kEndEntriesAt = 8;
constexpr size_t kEndDirectoryAt = 16;
constexpr uint32_t kLocatorSignature = 0x07064b50;
constexpr size_t kLocatorBytes = 20;
constexpr uint32_t kZip64EndSignature = 0x06064b50;
constexpr size_t kZip64EndBytes = 56;
constexpr size_t kZip64EndEntriesAt = 24;
constexpr size_t kZip64EndDirectoryAt = 48;
constexpr uint32_t kEntrySignature = 0x02014b50;
constexpr size_t kEntryBytes = 46;
constexpr size_t kEntryNameLengthAt = 28;
constexpr size_t kEntryExtraLengthAt = 30;
constexpr size_t kEntryCommentLengthAt = 32;

// libgsf looks for the end record in the last 64 KB (the most a comment
// after it can take) and a little more; this covers its search.
constexpr uint64_t kEndSearchBytes = 128 * 1024;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

class ArchiveFile {
 public:
  explicit ArchiveFile(const std::string& path)
      : file_(std::fopen(path.c_str(), "rb")) {
    if (!file_) {
      const int err = errno;
      throw FileError("Не удалось открыть файл \"" + path +
                      "\": " + std::strerror(err));
    }
    if (fseeko(file_.get(), 0, SEEK_END) == 0) size_ = ftello(file_.get());
  }

  uint64_t size() const { return size_ > 0 ? static_cast<uint64_t>(size_) : 0; }

  // False when the file does not hold all of `into` at `offset`.
  bool ReadAt(uint64_t offset, std::span<uint8_t> into) const {
    return offset <= static_cast<uint64_t>(INT64_MAX) &&
           fseeko(file_.get(), static_cast<off_t>(offset), SEEK_SET) == 0 &&
           std::fread(into.data(), 1, into.size(), file_.get()) == into.size();
  }

 private:
  std::unique_ptr<std::FILE, FileCloser> file_;
  off_t size_ = 0;
};

struct Directory {
  uint32_t entries = 0;  // libgsf keeps 32 bits of a zip64 count
  uint64_t offset = 0;
};

// The last end record with room for itself before the end of the file.
std::optional<uint64_t> FindEnd(const ArchiveFile& file) {
  if (file.size() < kEndBytes) return std::nullopt;
  const uint64_t from =
      file.size() > kEndSearchBytes ? file.size() - kEndSearchBytes : 0;
  std::vector<uint8_t> tail(file.size() - from);
  if (!file.ReadAt(from, tail)) return std::nullopt;
  for (size_t at = tail.size() - kEndBytes + 1; at-- > 0;) {
    if (ReadU32Le(tail, at) == kEndSignature) return from + at;
  }
  return std::nullopt;
}

// Where the entries are and how many libgsf reads, as it finds them.
std::optional<Directory> FindDirectory(const ArchiveFile& file) {
  const std::optional<uint64_t> end = FindEnd(file);
  if (!end || *end < kLocatorBytes) return std::nullopt;
  std::vector<uint8_t> records(kLocatorBytes + kEndBytes);
  if (!file.ReadAt(*end - kLocatorBytes, records)) return std::nullopt;
  const std::span<const uint8_t> locator(records.data(), kLocatorBytes);
  const std::span<const uint8_t> end_record(records.data() + kLocatorBytes,
                                            kEndBytes);
  if (ReadU32Le(locator, 0) != kLocatorSignature) {
    return Directory{ReadU16Le(end_record, kEndEntriesAt),
                     ReadU32Le(end_record, kEndDirectoryAt)};
  }
  std::vector<uint8_t> zip64_end(kZip64EndBytes);
  if (ReadU32Le(locator, 4) != 0 || ReadU32Le(locator, 16) != 1 ||
      !file.ReadAt(ReadU64Le(locator, 8), zip64_end) ||
      ReadU32Le(zip64_end, 0) != kZip64EndSignature) {
    return std::nullopt;
  }
  return Directory{static_cast<uint32_t>(
                       ReadU64Le(zip64_end, kZip64EndEntriesAt)),
                   ReadU64Le(zip64_end, kZip64EndDirectoryAt)};
}

// The folders libgsf makes of a name: one for each '/' before the first
// null byte.
size_t FoldersOf(std::span<const uint8_t> name) {
  size_t folders = 0;
  for (uint8_t c : name) {
    if (c == 0) break;
    if (c == '/') ++folders;
  }
  return folders;
}

std::string TooMuch(const std::string& what) {
  return what + "; такой файл не может быть обычной книгой";
}

}  // namespace

void CheckZipDirectory(const std::string& path) {
  const ArchiveFile file(path);
  const std::optional<Directory> directory = FindDirectory(file);
  if (!directory) return;
  if (directory->entries > kMaxZipEntries) {
    throw FileError(UnopenedFileText(
        path, TooMuch("в архиве больше " + std::to_string(kMaxZipEntries) +
                      " частей")));
  }
  uint64_t offset = directory->offset;
  std::vector<uint8_t> header(kEntryBytes);
  std::vector<uint8_t> name;
  for (uint32_t i = 0; i < directory->entries; ++i) {
    if (!file.ReadAt(offset, header) ||
        ReadU32Le(header, 0) != kEntrySignature) {
      return;
    }
    name.resize(ReadU16Le(header, kEntryNameLengthAt));
    if (!file.ReadAt(offset + kEntryBytes, name)) return;
    if (FoldersOf(name) > kMaxZipNameFolders) {
      throw FileError(UnopenedFileText(
          path, TooMuch("имя части архива № " + std::to_string(i + 1) +
                        " вложено глубже " +
                        std::to_string(kMaxZipNameFolders) + " папок")));
    }
    // The name, the extra field and the comment follow the header.
    offset += kEntryBytes + name.size() +
              ReadU16Le(header, kEntryExtraLengthAt) +
              ReadU16Le(header, kEntryCommentLengthAt);
  }
}

}  // namespace io
