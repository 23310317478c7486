/*
 * Builds a copy of a package entry by entry. For each entry, CopyOrRewrite first puts the entry's
 * new local-header offset into a private copy of the central records. It then either copies the
 * header, data and descriptor byte for byte, or writes a new header, deflates the new contents
 * through Deflater, and patches the CRC and sizes into both the local header and the central
 * record. Once `finished` agrees, the patched records and a fresh end record are appended, and
 * CopyFile::Commit renames the copy over the package. CopyFile is the one shared sink: its
 * position says where each next part goes, and its first write failure sticks.
 */
#include "xlsx/written_zip_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "base/paths.h"

namespace sheetapp::xlsx {
namespace {

void PutU16(unsigned char* p, uint16_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}
void PutU32(unsigned char* p, uint32_t v) {
  PutU16(p, static_cast<uint16_t>(v));
  PutU16(p + 2, static_cast<uint16_t>(v >> 16));
}

constexpr uint16_t kHasDescriptor = 0x0008;  // sizes follow the data
constexpr uint32_t kDescriptorSignature = 0x08074b50;
constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint64_t kMaxZip32 = std::numeric_limits<uint32_t>::max();

// The copy: a new file beside the package, written in order and patched
// in place, put in the package's place by Commit and removed otherwise.
class CopyFile {
 public:
  explicit CopyFile(const std::string& path)
      : path_(path), temp_(base::SiblingOf(path, ".z347-xlsx-XXXXXX")) {
    // mkstemp fills in the trailing X's of temp_ in place, so temp_ ends up holding the real name.
    // On failure temp_ is cleared so the destructor unlinks nothing.
    fd_ = ::mkstemp(temp_.data());
    if (fd_ < 0) {
      problem_ = std::strerror(errno);
      temp_.clear();
    }
  }
  ~CopyFile() {
    if (fd_ >= 0) ::close(fd_);
    // Unless Commit has cleared temp_, the temporary file is removed, so any early return leaves
    // only the original package behind.
    if (!temp_.empty()) ::unlink(temp_.c_str());
  }
  CopyFile(const CopyFile&) = delete;
  CopyFile& operator=(const CopyFile&) = delete;

  // Why the copy failed, or empty; every write after a failure fails.
  const std::string& problem() const { return problem_; }
  uint64_t position() const { return position_; }

  bool Write(const void* data, size_t n) {
    if (!WriteAt(position_, data, n)) return false;
    position_ += n;
    return true;
  }
  bool WriteAt(uint64_t offset, const void* data, size_t n) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    // Once problem_ is set, no further bytes are written and false is returned. A zero-byte write
    // counts as lack of space, so the loop cannot spin.
    while (n > 0 && problem_.empty()) {
      const ssize_t put = ::pwrite(fd_, bytes, n, static_cast<off_t>(offset));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) problem_ = std::strerror(put < 0 ? errno : ENOSPC);
      if (put <= 0) break;
      bytes += put;
      n -= static_cast<size_t>(put);
      offset += static_cast<uint64_t>(put);
    }
    return problem_.empty();
  }

  // Gives the copy the package's permissions and puts it in its place.
  std::string Commit() {
    struct stat st {};
    // Only the permission bits are carried over. If stat fails, the copy keeps the mode mkstemp
    // gave it.
    if (::stat(path_.c_str(), &st) == 0) ::fchmod(fd_, st.st_mode & 07777);
    // fd_ is taken out before closing so the destructor cannot close it a second time. rename
    // replaces the package in one step.
    if (::close(std::exchange(fd_, -1)) != 0 ||
        ::rename(temp_.c_str(), path_.c_str()) != 0) {
      return std::strerror(errno);
    }
    // Clearing temp_ keeps the destructor from unlinking what is now the package.
    temp_.clear();
    return {};
  }

 private:
  std::string path_;
  std::string temp_;
  int fd_ = -1;
  uint64_t position_ = 0;
  std::string problem_;
};

// Copies `n` bytes at `from` in the package to the end of the copy.
std::string CopyBytes(const DiskFile& file, uint64_t from, uint64_t n,
                      CopyFile& copy) {
  std::vector<unsigned char> piece(1 << 16);
  while (n > 0) {
    const size_t chunk = static_cast<size_t>(std::min<uint64_t>(n, piece.size()));
    if (!file.ReadAt(from, piece.data(), chunk)) return "данные обрываются";
    if (!copy.Write(piece.data(), chunk)) return copy.problem();
    from += chunk;
    n -= chunk;
  }
  return {};
}

// One entry as it is: local header, data and the descriptor after them.
std::string CopyEntry(const DiskFile& file, const ZipEntry& entry,
                      uint64_t data_at, CopyFile& copy) {
  uint64_t end = data_at + entry.compressed_size;
  if (entry.flags & kHasDescriptor) {
    unsigned char head[4];
    if (!file.ReadAt(end, head, sizeof head)) return "данные обрываются";
    // With the descriptor flag, a 12-byte CRC and sizes follow the data, optionally preceded by a
    // 4-byte signature. Peeking at the first word therefore adds 16 or 12 bytes.
    end += ZipU32(head) == kDescriptorSignature ? 16 : 12;
  }
  // The entry's bytes are copied raw, so its data is never inflated again.
  return CopyBytes(file, entry.local_offset, end - entry.local_offset, copy);
}

// Deflates what it is given onto the end of the copy, counting its size
// and CRC.
class Deflater {
 public:
  explicit Deflater(CopyFile& copy) : copy_(copy) {
    // Raw deflate matches what zip stores. If init fails, ok_ stays false and every Run fails.
    ok_ = deflateInit2(&zs_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8,
                       Z_DEFAULT_STRATEGY) == Z_OK;
  }
  ~Deflater() {
    if (ok_) deflateEnd(&zs_);
  }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  bool Put(const unsigned char* data, size_t n) {
    // The CRC and size are those of the uncompressed bytes, as the zip headers record them.
    crc_ = crc32(crc_, data, static_cast<uInt>(n));
    size_ += n;
    zs_.next_in = const_cast<unsigned char*>(data);
    zs_.avail_in = static_cast<uInt>(n);
    return Run(Z_NO_FLUSH);
  }
  bool Finish() { return Run(Z_FINISH); }

  uint32_t crc() const { return static_cast<uint32_t>(crc_); }
  uint64_t size() const { return size_; }
  uint64_t compressed() const { return compressed_; }

 private:
  // Repeats while deflate fills the whole buffer, since more output may be waiting. Under Z_FINISH
  // it keeps going until Z_STREAM_END, so the stream's last bytes reach the copy.
  bool Run(int flush) {
    unsigned char out[1 << 16];
    int rc = Z_OK;
    do {
      zs_.next_out = out;
      zs_.avail_out = sizeof out;
      rc = ok_ ? deflate(&zs_, flush) : Z_STREAM_ERROR;
      if (rc == Z_STREAM_ERROR) return false;
      const size_t n = sizeof out - zs_.avail_out;
      // Counts what goes to the copy; PatchSizes writes this as the compressed size.
      compressed_ += n;
      if (!copy_.Write(out, n)) return false;
    } while (zs_.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
    return true;
  }

  CopyFile& copy_;
  z_stream zs_{};
  bool ok_ = false;
  uLong crc_ = crc32(0L, Z_NULL, 0);
  uint64_t size_ = 0, compressed_ = 0;
};

// The entry's local header, deflated with no descriptor and with its CRC
// and sizes left to PatchSizes.
std::string PutLocalHeader(const DiskFile& file, const ZipEntry& entry,
                           uint64_t data_at, CopyFile& copy) {
  // The header's name and extra field are kept as they were, so its length is the span up to the
  // data.
  std::vector<unsigned char> header(data_at - entry.local_offset);
  if (!file.ReadAt(entry.local_offset, header.data(), header.size())) {
    return "нет локального заголовка";
  }
  // The descriptor flag is cleared because sizes are patched into the header itself. The method
  // becomes deflate even for a formerly stored entry, and the CRC and both sizes (bytes 14 to 25)
  // are zeroed until patched.
  PutU16(&header[6], entry.flags & ~kHasDescriptor);
  PutU16(&header[8], Z_DEFLATED);
  std::fill(header.begin() + 14, header.begin() + 26, 0);
  return copy.Write(header.data(), header.size()) ? "" : copy.problem();
}

// The new CRC and sizes into the local header at `local` and the central
// record `record`.
std::string PatchSizes(const Deflater& data, uint64_t local,
                       unsigned char* record, CopyFile& copy) {
  // The headers have only 32-bit fields, so larger sizes are refused rather than cut short.
  if (data.size() > kMaxZip32 || data.compressed() > kMaxZip32) {
    return "часть больше 4 ГБ";
  }
  unsigned char sizes[12];
  PutU32(sizes, data.crc());
  PutU32(sizes + 4, static_cast<uint32_t>(data.compressed()));
  PutU32(sizes + 8, static_cast<uint32_t>(data.size()));
  // The central record gets the same flag, method, CRC and sizes, so both headers agree. The
  // record is patched in memory, while the local header is patched in the file at its offset 14.
  PutU16(record + 8, ZipU16(record + 8) & ~kHasDescriptor);
  PutU16(record + 10, Z_DEFLATED);
  std::copy(sizes, sizes + sizeof sizes, record + 16);
  return copy.WriteAt(local + 14, sizes, sizeof sizes) ? "" : copy.problem();
}

// One entry: copied as it is, or with what `rewrite` gives for it;
// `record` is its central record in the copy's directory.
std::string CopyOrRewrite(const DiskFile& file, const ZipEntry& entry,
                          const RewriteEntry& rewrite, unsigned char* record,
                          CopyFile& copy) {
  uint64_t data_at = 0;
  std::string problem = EntryDataAt(file, entry, data_at);
  if (!problem.empty()) return problem;
  // Taken before anything of the entry is written, since it is where the local header will start.
  const uint64_t local = copy.position();
  if (local > kMaxZip32) return "пакет больше 4 ГБ";
  PutU32(record + 42, static_cast<uint32_t>(local));
  const NewContents contents = rewrite(entry);
  // For a plain copy the record keeps all its other fields as they were read.
  if (!contents) return CopyEntry(file, entry, data_at, copy);
  problem = PutLocalHeader(file, entry, data_at, copy);
  if (!problem.empty()) return problem;
  Deflater data(copy);
  problem = contents(
      [&](const TakeBytes& take) {
        return InflateEntry(file, entry, data_at, take);
      },
      [&](const unsigned char* bytes, size_t n) { return data.Put(bytes, n); });
  // A failed write reaches `contents` only as a false from put, so the copy's own problem is the
  // truer report and is checked first.
  if (!copy.problem().empty()) return copy.problem();
  if (!problem.empty()) return problem;
  if (!data.Finish()) {
    return copy.problem().empty() ? "ошибка zlib" : copy.problem();
  }
  return PatchSizes(data, local, record, copy);
}

}  // namespace

std::string RewriteZip(const std::string& path, const RewriteEntry& rewrite,
                       const std::function<std::string()>& finished) {
  const DiskFile file(path);
  if (!file.is_open()) return std::strerror(errno);
  ZipDirectory directory;
  std::string problem = ReadZipDirectory(file, directory);
  if (!problem.empty()) return problem;
  CopyFile copy(path);
  if (!copy.problem().empty()) return copy.problem();
  // The records are patched in a copy, and their sizes never change, so each entry's record_at
  // indexes both the original and the copy alike.
  std::vector<unsigned char> records = directory.records;
  for (const ZipEntry& entry : directory.entries) {
    problem = CopyOrRewrite(file, entry, rewrite, &records[entry.record_at], copy);
    if (!problem.empty()) return "часть \"" + entry.name + "\": " + problem;
  }
  // Runs after every entry is copied but before the directory is written, so its problem abandons
  // a copy that is otherwise complete.
  problem = finished();
  if (!problem.empty()) return problem;
  const uint64_t records_at = copy.position();
  // Both disk numbers and the comment length stay zero, so a comment in the original is not
  // carried over.
  unsigned char end[22] = {};
  PutU32(end, kEndSignature);
  PutU16(end + 8, static_cast<uint16_t>(directory.entries.size()));
  PutU16(end + 10, static_cast<uint16_t>(directory.entries.size()));
  PutU32(end + 12, static_cast<uint32_t>(records.size()));
  PutU32(end + 16, static_cast<uint32_t>(records_at));
  // The offset is checked before writing because its 32-bit field was already filled from a
  // truncated value.
  if (records_at > kMaxZip32 || !copy.Write(records.data(), records.size()) ||
      !copy.Write(end, sizeof end)) {
    return copy.problem().empty() ? "пакет больше 4 ГБ" : copy.problem();
  }
  return copy.Commit();
}

}  // namespace sheetapp::xlsx
