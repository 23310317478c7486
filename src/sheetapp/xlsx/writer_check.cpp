#include "xlsx/writer_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace sheetapp {
namespace {

uint16_t U16(const unsigned char* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t U32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

class Fd {
 public:
  explicit Fd(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Reads exactly `n` bytes at `offset`.
  bool ReadAt(uint64_t offset, void* buf, size_t n) const {
    auto* out = static_cast<unsigned char*>(buf);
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

 private:
  int fd_;
};

// The root element's name from the start of an XML text.
std::string_view RootName(std::string_view head) {
  size_t i = 0;
  while ((i = head.find('<', i)) != std::string_view::npos) {
    if (i + 1 < head.size() && head[i + 1] != '?' && head[i + 1] != '!') break;
    ++i;
  }
  if (i == std::string_view::npos) return {};
  size_t start = i + 1;
  size_t end = head.find_first_of(" \t\r\n/>", start);
  if (end == std::string_view::npos) return {};
  return head.substr(start, end - start);
}

bool EndsWhole(std::string_view head, std::string_view tail) {
  while (!tail.empty() && std::strchr(" \t\r\n", tail.back()) != nullptr) {
    tail.remove_suffix(1);
  }
  std::string_view root = RootName(head);
  if (root.empty()) return false;
  std::string closing = "</" + std::string(root) + ">";
  if (tail.size() >= closing.size() &&
      tail.substr(tail.size() - closing.size()) == closing) {
    return true;
  }
  return tail.size() >= 2 && tail.substr(tail.size() - 2) == "/>";
}

// What is seen of an entry's bytes as they stream out: their count and
// CRC, the first 512 and the last 256.
struct Seen {
  uLong crc = crc32(0L, Z_NULL, 0);
  uint64_t total = 0;
  std::string head;
  std::string tail;

  void Take(const unsigned char* p, size_t n) {
    crc = crc32(crc, p, static_cast<uInt>(n));
    total += n;
    const char* chars = reinterpret_cast<const char*>(p);
    if (head.size() < 512) head.append(chars, std::min<size_t>(n, 512 - head.size()));
    tail.append(chars, n);
    if (tail.size() > 256) tail.erase(0, tail.size() - 256);
  }
};

// One entry as the central directory describes it.
struct Entry {
  std::string name;
  uint16_t method = 0;
  uint32_t crc = 0;
  uint32_t compressed_size = 0;
  uint32_t size = 0;
  uint32_t local_offset = 0;
};

// The `left` bytes of a stored entry at `pos`; a problem, or empty.
std::string ReadStored(const Fd& fd, uint64_t pos, uint32_t left, Seen& seen) {
  std::vector<unsigned char> in(1 << 16);
  while (left > 0) {
    const size_t chunk = std::min<size_t>(left, in.size());
    if (!fd.ReadAt(pos, in.data(), chunk)) return "данные обрываются";
    seen.Take(in.data(), chunk);
    pos += chunk;
    left -= static_cast<uint32_t>(chunk);
  }
  return {};
}

// The `left` bytes of deflated data at `pos`, inflated through `zs` up to
// the end of the stream; a problem, or empty.
std::string Inflate(const Fd& fd, uint64_t pos, uint32_t left, z_stream& zs,
                    Seen& seen) {
  std::vector<unsigned char> in(1 << 16);
  std::vector<unsigned char> out(1 << 17);
  for (;;) {
    const size_t chunk = std::min<size_t>(left, in.size());
    if (chunk > 0 && !fd.ReadAt(pos, in.data(), chunk)) return "данные обрываются";
    pos += chunk;
    left -= static_cast<uint32_t>(chunk);
    zs.next_in = in.data();
    zs.avail_in = static_cast<uInt>(chunk);
    do {
      zs.next_out = out.data();
      zs.avail_out = static_cast<uInt>(out.size());
      const int rc = inflate(&zs, Z_NO_FLUSH);
      seen.Take(out.data(), out.size() - zs.avail_out);
      if (rc == Z_STREAM_END) return {};
      if (rc != Z_OK && rc != Z_BUF_ERROR) return "сжатые данные испорчены";
      if (rc == Z_BUF_ERROR && chunk == 0) return "сжатые данные обрываются";
    } while (zs.avail_out == 0);
  }
}

std::string ReadDeflated(const Fd& fd, uint64_t pos, uint32_t left, Seen& seen) {
  z_stream zs{};
  if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) return "ошибка zlib";
  std::string problem = Inflate(fd, pos, left, zs, seen);
  inflateEnd(&zs);
  return problem;
}

// Reads one entry whole; empty when it is whole, else what is wrong.
std::string CheckEntry(const Fd& fd, const Entry& entry) {
  unsigned char local[30];
  if (!fd.ReadAt(entry.local_offset, local, sizeof local) ||
      U32(local) != 0x04034b50) {
    return "нет локального заголовка";
  }
  const uint64_t data_at =
      uint64_t{entry.local_offset} + 30 + U16(local + 26) + U16(local + 28);
  if (entry.method != 0 && entry.method != Z_DEFLATED) {
    return "неизвестный способ сжатия";
  }
  Seen seen;
  std::string problem =
      entry.method == Z_DEFLATED
          ? ReadDeflated(fd, data_at, entry.compressed_size, seen)
          : ReadStored(fd, data_at, entry.compressed_size, seen);
  if (!problem.empty()) return problem;
  if (seen.total != entry.size || seen.crc != entry.crc) {
    return "размер или контрольная сумма не сходятся";
  }
  const bool xml = entry.name.ends_with(".xml") || entry.name.ends_with(".rels");
  if (xml && !EndsWhole(seen.head, seen.tail)) return "XML обрывается";
  return {};
}

// The central directory, found through the end record behind at most a
// 64 KB comment: its bytes into `directory` and its entry count into
// `entries`. A problem, or empty.
std::string ReadDirectory(const Fd& fd, std::vector<unsigned char>& directory,
                          uint16_t& entries) {
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::strerror(errno);
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  const uint64_t back = std::min<uint64_t>(size, 22 + 0xFFFF);
  std::vector<unsigned char> end(back);
  if (back < 22 || !fd.ReadAt(size - back, end.data(), back)) {
    return "нет оглавления архива";
  }
  size_t eocd = std::string::npos;
  for (size_t i = back - 22 + 1; i-- > 0;) {
    if (U32(&end[i]) == 0x06054b50) {
      eocd = i;
      break;
    }
  }
  if (eocd == std::string::npos) return "нет оглавления архива";
  entries = U16(&end[eocd + 10]);
  const uint32_t directory_size = U32(&end[eocd + 12]);
  const uint32_t directory_offset = U32(&end[eocd + 16]);
  directory.resize(directory_size);
  if (uint64_t{directory_offset} + directory_size > size ||
      !fd.ReadAt(directory_offset, directory.data(), directory_size)) {
    return "оглавление архива обрывается";
  }
  return {};
}

// The entry whose record starts at directory[at], and where the next one
// starts; false when the record does not fit or is no entry.
bool EntryAt(const std::vector<unsigned char>& directory, size_t at,
             Entry& entry, size_t& next) {
  if (at + 46 > directory.size() || U32(&directory[at]) != 0x02014b50) {
    return false;
  }
  const uint16_t name_length = U16(&directory[at + 28]);
  next = at + 46 + name_length + U16(&directory[at + 30]) +
         U16(&directory[at + 32]);
  if (next > directory.size()) return false;
  entry.name.assign(reinterpret_cast<const char*>(&directory[at + 46]),
                    name_length);
  entry.method = U16(&directory[at + 10]);
  entry.crc = U32(&directory[at + 16]);
  entry.compressed_size = U32(&directory[at + 20]);
  entry.size = U32(&directory[at + 24]);
  entry.local_offset = U32(&directory[at + 42]);
  return true;
}

}  // namespace

std::string CheckWrittenXlsx(const std::string& path) {
  Fd fd(path);
  if (fd.get() < 0) return std::string("файл не открывается: ") + std::strerror(errno);
  std::vector<unsigned char> directory;
  uint16_t entries = 0;
  std::string problem = ReadDirectory(fd, directory, entries);
  if (!problem.empty()) return problem;
  size_t at = 0;
  for (uint16_t n = 0; n < entries; ++n) {
    Entry entry;
    size_t next = 0;
    if (!EntryAt(directory, at, entry, next)) return "оглавление архива испорчено";
    problem = CheckEntry(fd, entry);
    if (!problem.empty()) return "часть \"" + entry.name + "\": " + problem;
    at = next;
  }
  return {};
}

}  // namespace sheetapp
