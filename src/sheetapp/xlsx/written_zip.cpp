/*
 * Reads a zip package straight from disk. ReadZipDirectory finds the end record near the file's
 * end, reads the central directory bytes it points to and parses the entry records one after
 * another. EntryDataAt reads an entry's local header to find where its data begins. InflateEntry
 * streams that data to a callback: copied as it is for stored entries, inflated as raw deflate for
 * deflated ones. DiskFile reads through pread, so the calls share no file offset and may follow
 * one another in any order once the directory is read.
 */
#include "xlsx/written_zip.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace sheetapp::xlsx {

// A failed open leaves fd_ negative, which is_open reports; ReadAt on it then fails, since pread
// on a bad descriptor returns an error.
DiskFile::DiskFile(const std::string& path)
    : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}

DiskFile::~DiskFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool DiskFile::ReadAt(uint64_t offset, void* into, size_t n) const {
  auto* out = static_cast<unsigned char*>(into);
  // pread may return fewer bytes than asked, so the loop goes on from where it stopped. An
  // interrupted call is retried, and a zero return (end of file) fails instead of looping forever.
  while (n > 0) {
    ssize_t got = ::pread(fd_, out, n, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    out += got;
    n -= static_cast<size_t>(got);
    offset += static_cast<uint64_t>(got);
  }
  return true;
}

namespace {

constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kEntrySignature = 0x02014b50;
constexpr uint32_t kLocalSignature = 0x04034b50;

// The entry whose record starts at records[at]; false when the record
// does not fit or is no entry.
bool EntryAt(const std::vector<unsigned char>& records, size_t at,
             ZipEntry& entry) {
  // A central record is 46 fixed bytes followed by its name, extra field and comment, whose
  // lengths lie at offsets 28, 30 and 32. The signature test catches an entry count that runs past
  // the real records.
  if (at + 46 > records.size() || ZipU32(&records[at]) != kEntrySignature) {
    return false;
  }
  const unsigned char* r = &records[at];
  const uint16_t name_length = ZipU16(r + 28);
  entry.record_at = at;
  entry.record_size =
      size_t{46} + name_length + ZipU16(r + 30) + ZipU16(r + 32);
  // Checked again once the variable lengths are known, because the name read next must lie inside
  // the records.
  if (at + entry.record_size > records.size()) return false;
  entry.name.assign(reinterpret_cast<const char*>(r + 46), name_length);
  entry.flags = ZipU16(r + 8);
  entry.method = ZipU16(r + 10);
  entry.crc = ZipU32(r + 16);
  entry.compressed_size = ZipU32(r + 20);
  entry.size = ZipU32(r + 24);
  // Only 32-bit fields are read, since no zip64 extra data is looked at.
  entry.local_offset = ZipU32(r + 42);
  return true;
}

// The offset of the end record in the file's last `back` bytes, `end`.
size_t FindEnd(const std::vector<unsigned char>& end) {
  // Scans backwards from the last place a 22-byte record can start, so the match nearest the
  // file's end wins. For example, with 30 bytes, i runs from 8 down to 0. The caller guarantees at
  // least 22 bytes, so the start cannot wrap.
  for (size_t i = end.size() - 22 + 1; i-- > 0;) {
    if (ZipU32(&end[i]) == kEndSignature) return i;
  }
  return std::string::npos;
}

// The `left` bytes of a stored entry at `pos`.
std::string CopyStored(const DiskFile& file, uint64_t pos, uint32_t left,
                       const TakeBytes& take) {
  std::vector<unsigned char> in(1 << 16);
  while (left > 0) {
    const size_t chunk = std::min<size_t>(left, in.size());
    if (!file.ReadAt(pos, in.data(), chunk)) return "данные обрываются";
    // A false from take is a request to stop, not an error, so the result is empty.
    if (!take(in.data(), chunk)) return {};
    pos += chunk;
    left -= static_cast<uint32_t>(chunk);
  }
  return {};
}

// The `left` bytes of deflated data at `pos`, inflated through `zs` up to
// the end of the stream.
std::string Inflate(const DiskFile& file, uint64_t pos, uint32_t left,
                    z_stream& zs, const TakeBytes& take) {
  std::vector<unsigned char> in(1 << 16);
  std::vector<unsigned char> out(1 << 17);
  // Each pass feeds the next compressed chunk (none once `left` is spent) and drains inflate into
  // the 128 KiB buffer until inflate leaves room in it, which means it needs more input.
  for (;;) {
    const size_t chunk = std::min<size_t>(left, in.size());
    if (chunk > 0 && !file.ReadAt(pos, in.data(), chunk)) {
      return "данные обрываются";
    }
    pos += chunk;
    left -= static_cast<uint32_t>(chunk);
    zs.next_in = in.data();
    zs.avail_in = static_cast<uInt>(chunk);
    do {
      zs.next_out = out.data();
      zs.avail_out = static_cast<uInt>(out.size());
      const int rc = inflate(&zs, Z_NO_FLUSH);
      // Output is handed on before rc is judged, so bytes produced by the call that ends the
      // stream or fails are still delivered.
      if (!take(out.data(), out.size() - zs.avail_out)) return {};
      if (rc == Z_STREAM_END) return {};
      if (rc != Z_OK && rc != Z_BUF_ERROR) return "сжатые данные испорчены";
      // Z_BUF_ERROR only means no progress. That is fatal only when no compressed bytes remain and
      // the stream has not ended.
      if (rc == Z_BUF_ERROR && chunk == 0) return "сжатые данные обрываются";
    } while (zs.avail_out == 0);
  }
}

}  // namespace

std::string ReadZipDirectory(const DiskFile& file, ZipDirectory& directory) {
  struct stat st {};
  if (::fstat(file.fd(), &st) != 0) return std::strerror(errno);
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  // The end record is 22 bytes and may be followed by a comment of up to 0xFFFF bytes, so it must
  // lie in this tail, or anywhere in a smaller file.
  const uint64_t back = std::min<uint64_t>(size, 22 + 0xFFFF);
  std::vector<unsigned char> end(back);
  if (back < 22 || !file.ReadAt(size - back, end.data(), back)) {
    return "нет оглавления архива";
  }
  const size_t eocd = FindEnd(end);
  if (eocd == std::string::npos) return "нет оглавления архива";
  // Fields at offsets 10, 12 and 16: the total entry count, the directory's size and the
  // directory's offset.
  const uint16_t count = ZipU16(&end[eocd + 10]);
  const uint32_t records_size = ZipU32(&end[eocd + 12]);
  const uint32_t records_offset = ZipU32(&end[eocd + 16]);
  directory.records.resize(records_size);
  // The sum is formed in 64 bits so that offset plus size cannot wrap past the file's size.
  if (uint64_t{records_offset} + records_size > size ||
      !file.ReadAt(records_offset, directory.records.data(), records_size)) {
    return "оглавление архива обрывается";
  }
  directory.entries.assign(count, ZipEntry{});
  size_t at = 0;
  // Records lie back to back, so each one starts where the previous record_size ends.
  for (ZipEntry& entry : directory.entries) {
    if (!EntryAt(directory.records, at, entry)) {
      return "оглавление архива испорчено";
    }
    at += entry.record_size;
  }
  return {};
}

std::string EntryDataAt(const DiskFile& file, const ZipEntry& entry,
                        uint64_t& data_at) {
  unsigned char local[30];
  if (!file.ReadAt(entry.local_offset, local, sizeof local) ||
      ZipU32(local) != kLocalSignature) {
    return "нет локального заголовка";
  }
  // A local header is 30 fixed bytes plus its own name and extra lengths at offsets 26 and 28.
  // These can differ from the central record's, which is why they are read here.
  data_at = uint64_t{entry.local_offset} + sizeof local + ZipU16(local + 26) +
            ZipU16(local + 28);
  return {};
}

std::string InflateEntry(const DiskFile& file, const ZipEntry& entry,
                         uint64_t data_at, const TakeBytes& take) {
  if (entry.method == 0) {
    // For a stored entry the compressed size is the data's own length.
    return CopyStored(file, data_at, entry.compressed_size, take);
  }
  if (entry.method != Z_DEFLATED) return "неизвестный способ сжатия";
  z_stream zs{};
  // A negative window size selects raw deflate with no zlib header, as zip holds it.
  if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) return "ошибка zlib";
  std::string problem = Inflate(file, data_at, entry.compressed_size, zs, take);
  // Reached on every path after a successful init, including when take stopped early.
  inflateEnd(&zs);
  return problem;
}

}  // namespace sheetapp::xlsx
