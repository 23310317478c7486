// The .xlsx package the writer has just made, read as the bytes on disk:
// its central directory, where each entry's data lies, and the data
// inflated piece by piece. The read-back check (writer_check.h) and the
// mending of numbers (writer_exact_numbers.h) both read the package so,
// without libgsf, since they must see exactly what was written.
//
// Only what libxlsxwriter writes is expected: no zip64, entries stored or
// deflated. Every function that reads gives a problem in Russian, or an
// empty text when all went well.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sheetapp::xlsx {

inline uint16_t ZipU16(const unsigned char* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t ZipU32(const unsigned char* p) {
  return static_cast<uint32_t>(ZipU16(p)) |
         (static_cast<uint32_t>(ZipU16(p + 2)) << 16);
}

// A file opened for reading at any offset; closed with the object.
class DiskFile {
 public:
  explicit DiskFile(const std::string& path);
  ~DiskFile();
  DiskFile(const DiskFile&) = delete;
  DiskFile& operator=(const DiskFile&) = delete;

  bool is_open() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  // Reads exactly `n` bytes at `offset`; false when the file ends first
  // or the read fails.
  bool ReadAt(uint64_t offset, void* into, size_t n) const;

 private:
  int fd_;
};

// One entry as the central directory describes it.
struct ZipEntry {
  std::string name;
  uint16_t flags = 0;
  uint16_t method = 0;  // 0 stored, 8 deflated
  uint32_t crc = 0;
  uint32_t compressed_size = 0;
  uint32_t size = 0;
  uint32_t local_offset = 0;  // of its local header
  // Its record in ZipDirectory::records.
  size_t record_at = 0, record_size = 0;
};

struct ZipDirectory {
  std::vector<unsigned char> records;  // the central directory's bytes
  std::vector<ZipEntry> entries;       // in the directory's order
};

// The central directory, found through the end record behind at most a
// 64 KB comment.
std::string ReadZipDirectory(const DiskFile& file, ZipDirectory& directory);

// Where the data of `entry` starts, past its local header.
std::string EntryDataAt(const DiskFile& file, const ZipEntry& entry,
                        uint64_t& data_at);

// Hands the inflated bytes of `entry`, whose data starts at `data_at`, to
// `take` piece by piece (up to 128 KiB each), as far as the data goes
// (not checked against the directory's size and CRC: the caller counts
// what it is given); `take` says false to stop early.
using TakeBytes = std::function<bool(const unsigned char* data, size_t n)>;
std::string InflateEntry(const DiskFile& file, const ZipEntry& entry,
                         uint64_t data_at, const TakeBytes& take);

}  // namespace sheetapp::xlsx
