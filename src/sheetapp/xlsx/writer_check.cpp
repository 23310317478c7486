#include "xlsx/writer_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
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

// Inflates one entry; empty when it is whole.
std::string CheckEntry(const Fd& fd, const std::string& name, uint16_t method,
                       uint32_t crc, uint32_t csize, uint32_t usize,
                       uint32_t localOffset) {
  unsigned char local[30];
  if (!fd.ReadAt(localOffset, local, sizeof local) || U32(local) != 0x04034b50) {
    return "нет локального заголовка";
  }
  uint64_t pos = uint64_t{localOffset} + 30 + U16(local + 26) + U16(local + 28);
  if (method != 0 && method != Z_DEFLATED) return "неизвестный способ сжатия";

  z_stream zs{};
  if (method == Z_DEFLATED && inflateInit2(&zs, -MAX_WBITS) != Z_OK) {
    return "ошибка zlib";
  }
  std::vector<unsigned char> in(1 << 16), out(1 << 17);
  std::string head, tail;
  uLong sum = crc32(0L, Z_NULL, 0);
  uint64_t total = 0;
  uint32_t left = csize;
  std::string problem;
  bool done = false;
  auto take = [&](const unsigned char* p, size_t n) {
    sum = crc32(sum, p, static_cast<uInt>(n));
    total += n;
    if (head.size() < 512) head.append(reinterpret_cast<const char*>(p), std::min<size_t>(n, 512 - head.size()));
    tail.append(reinterpret_cast<const char*>(p), n);
    if (tail.size() > 256) tail.erase(0, tail.size() - 256);
  };
  while (!done && problem.empty()) {
    size_t chunk = std::min<size_t>(left, in.size());
    if (chunk > 0 && !fd.ReadAt(pos, in.data(), chunk)) {
      problem = "данные обрываются";
      break;
    }
    pos += chunk;
    left -= static_cast<uint32_t>(chunk);
    if (method == 0) {
      take(in.data(), chunk);
      done = left == 0;
      continue;
    }
    zs.next_in = in.data();
    zs.avail_in = static_cast<uInt>(chunk);
    do {
      zs.next_out = out.data();
      zs.avail_out = static_cast<uInt>(out.size());
      int rc = inflate(&zs, Z_NO_FLUSH);
      take(out.data(), out.size() - zs.avail_out);
      if (rc == Z_STREAM_END) {
        done = true;
        break;
      }
      if (rc != Z_OK && rc != Z_BUF_ERROR) {
        problem = "сжатые данные испорчены";
        break;
      }
      if (rc == Z_BUF_ERROR && chunk == 0) {
        problem = "сжатые данные обрываются";
        break;
      }
    } while (zs.avail_out == 0);
  }
  if (method == Z_DEFLATED) inflateEnd(&zs);
  if (!problem.empty()) return problem;
  if (total != usize || sum != crc) return "размер или контрольная сумма не сходятся";
  bool xml = name.size() >= 4 && (name.ends_with(".xml") || name.ends_with(".rels"));
  if (xml && !EndsWhole(head, tail)) return "XML обрывается";
  return {};
}

}  // namespace

std::string CheckWrittenXlsx(const std::string& path) {
  Fd fd(path);
  if (fd.get() < 0) return std::string("файл не открывается: ") + std::strerror(errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::strerror(errno);
  const uint64_t size = static_cast<uint64_t>(st.st_size);

  // The end-of-directory record, behind at most a 64 KB comment.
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
  const uint16_t entries = U16(&end[eocd + 10]);
  const uint32_t cdSize = U32(&end[eocd + 12]);
  const uint32_t cdOffset = U32(&end[eocd + 16]);
  std::vector<unsigned char> cd(cdSize);
  if (uint64_t{cdOffset} + cdSize > size || !fd.ReadAt(cdOffset, cd.data(), cdSize)) {
    return "оглавление архива обрывается";
  }
  size_t p = 0;
  for (uint16_t n = 0; n < entries; ++n) {
    if (p + 46 > cd.size() || U32(&cd[p]) != 0x02014b50) {
      return "оглавление архива испорчено";
    }
    const uint16_t nameLen = U16(&cd[p + 28]);
    const size_t next = p + 46 + nameLen + U16(&cd[p + 30]) + U16(&cd[p + 32]);
    if (next > cd.size()) return "оглавление архива испорчено";
    std::string name(reinterpret_cast<const char*>(&cd[p + 46]), nameLen);
    std::string problem = CheckEntry(fd, name, U16(&cd[p + 10]), U32(&cd[p + 16]),
                                     U32(&cd[p + 20]), U32(&cd[p + 24]),
                                     U32(&cd[p + 42]));
    if (!problem.empty()) return "часть \"" + name + "\": " + problem;
    p = next;
  }
  return {};
}

}  // namespace sheetapp
