#include "io/file_kind.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "io/file_error.h"

namespace io {
namespace {

// Enough for a zip's first entry header and an OpenDocument mimetype.
constexpr size_t kHeadBytes = 128;

// Up to kHeadBytes from the start of `path`; fewer only for a shorter file.
std::string ReadHead(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    throw FileError("Не удалось открыть файл \"" + path +
                    "\": " + std::strerror(errno));
  }
  char head[kHeadBytes];
  size_t got = 0;
  while (got < kHeadBytes) {
    const ssize_t n = ::read(fd, head + got, kHeadBytes - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      ::close(fd);
      throw FileError("Не удалось прочитать файл \"" + path +
                      "\": " + std::strerror(err));
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  return std::string(head, got);
}

}  // namespace

FileKind SniffFileKind(const std::string& path) {
  const std::string head = ReadHead(path);
  const std::string_view bytes(head);
  if (bytes.starts_with(kZipSignature)) {
    // An OpenDocument package starts with an uncompressed "mimetype" entry
    // naming its kind (the name at offset 30 of the first local header), so
    // a spreadsheet saved in LibreOffice's own format is told apart from an
    // Open XML one by its first bytes.
    static constexpr std::string_view kMimeName("mimetype");
    static constexpr std::string_view kOdf("application/vnd.oasis.opendocument.");
    if (bytes.size() > 30 && bytes.substr(30, kMimeName.size()) == kMimeName &&
        bytes.find(kOdf, 30 + kMimeName.size()) != std::string_view::npos) {
      return FileKind::OpenDocument;
    }
    return FileKind::Xlsx;
  }
  if (bytes.starts_with(kCompoundFileSignature)) return FileKind::Xls;
  return FileKind::Unknown;
}

}  // namespace io
