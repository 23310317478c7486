/*
 * Checks a freshly written package by reading it back. The zip directory is read first, then each
 * entry's data is located and inflated as a stream into Seen. Seen keeps the running CRC, the byte
 * count, the first 512 bytes and the last 256. The count and CRC must equal the directory's. A
 * .xml or .rels part must also end with the closing tag of the root named near its start, or with
 * "/>". The first broken part is reported with its name; an empty result means every part passed.
 */
#include "xlsx/writer_check.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "xlsx/written_zip.h"

namespace sheetapp {
namespace {

// The root element's name from the start of an XML text.
std::string_view RootName(std::string_view head) {
  size_t i = 0;
  while ((i = head.find('<', i)) != std::string_view::npos) {
    // This skips declarations ("<?") and comments or doctypes ("<!"). A '<' that is the last
    // character of head is skipped as well, which ends the search.
    if (i + 1 < head.size() && head[i + 1] != '?' && head[i + 1] != '!') break;
    ++i;
  }
  if (i == std::string_view::npos) return {};
  size_t start = i + 1;
  // The name ends at whitespace, '/' or '>', and keeps any prefix: "<x:worksheet xmlns" gives
  // "x:worksheet".
  size_t end = head.find_first_of(" \t\r\n/>", start);
  if (end == std::string_view::npos) return {};
  return head.substr(start, end - start);
}

bool EndsWhole(std::string_view head, std::string_view tail) {
  while (!tail.empty() && std::strchr(" \t\r\n", tail.back()) != nullptr) {
    tail.remove_suffix(1);
  }
  std::string_view root = RootName(head);
  // With no root found, the part counts as cut short.
  if (root.empty()) return false;
  std::string closing = "</" + std::string(root) + ">";
  if (tail.size() >= closing.size() &&
      tail.substr(tail.size() - closing.size()) == closing) {
    return true;
  }
  // This covers a self-closing root such as "<Types/>". Any tail ending in "/>" passes here.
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
    // The whole chunk is appended, then trimmed back to the last 256 bytes.
    if (tail.size() > 256) tail.erase(0, tail.size() - 256);
  }
};

// Reads one entry whole; empty when it is whole, else what is wrong.
std::string CheckEntry(const xlsx::DiskFile& file, const xlsx::ZipEntry& entry) {
  uint64_t data_at = 0;
  std::string problem = xlsx::EntryDataAt(file, entry, data_at);
  if (!problem.empty()) return problem;
  Seen seen;
  problem = xlsx::InflateEntry(file, entry, data_at,
                               [&](const unsigned char* data, size_t n) {
                                 seen.Take(data, n);
                                 // Returning true keeps inflation going to the end of the entry.
                                 return true;
                               });
  if (!problem.empty()) return problem;
  // A part cut short yields fewer bytes than the directory records.
  if (seen.total != entry.size || seen.crc != entry.crc) {
    return "размер или контрольная сумма не сходятся";
  }
  const bool xml = entry.name.ends_with(".xml") || entry.name.ends_with(".rels");
  if (xml && !EndsWhole(seen.head, seen.tail)) return "XML обрывается";
  return {};
}

}  // namespace

std::string CheckWrittenXlsx(const std::string& path) {
  const xlsx::DiskFile file(path);
  if (!file.is_open()) {
    return std::string("файл не открывается: ") + std::strerror(errno);
  }
  xlsx::ZipDirectory directory;
  std::string problem = xlsx::ReadZipDirectory(file, directory);
  if (!problem.empty()) return problem;
  for (const xlsx::ZipEntry& entry : directory.entries) {
    problem = CheckEntry(file, entry);
    // Checking stops at the first broken part.
    if (!problem.empty()) return "часть \"" + entry.name + "\": " + problem;
  }
  return {};
}

}  // namespace sheetapp
