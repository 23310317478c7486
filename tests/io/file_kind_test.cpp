// Workbook files told apart by their first bytes, not their names.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "io/file_error.h"
#include "io/file_kind.h"
#include "testing/scratch_dir.h"

namespace {

using io::FileKind;

// The first local header of a zip archive whose first entry is stored
// under `name` with `contents`, as an OpenDocument package begins.
std::string ZipStart(const std::string& name, const std::string& contents) {
  // A zip local header is 30 bytes: these four signature bytes, 22 zeroed bytes, then a two-byte
  // little-endian name length and a two-byte extra length, so the name and contents start at byte
  // 30.
  std::string header("PK\x03\x04", 4);
  header += std::string(22, '\0');  // version, flags, method, time, sizes
  // Only the low byte of the name length is written, so names must be shorter than 256 bytes.
  header += static_cast<char>(name.size());
  header += std::string(3, '\0');  // rest of the name length, extra length
  return header + name + contents;
}

TEST(FileKind, ComesFromTheFirstBytes) {
  testing_support::ScratchDir dir;
  struct Case {
    std::string name;
    std::string bytes;
    FileKind kind;
  };
  // Extensions contradict the expected kinds, so only the bytes decide. A partial signature, such
  // as four of eight bytes or "PK" alone, gives Unknown. The mimetype text counts only near the
  // start, so moved 100 bytes along it gives Xlsx.
  const Case cases[] = {
      {"zip.xls", std::string("PK\x03\x04", 4) + "rest", FileKind::Xlsx},
      {"ole.xlsx", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + "rest",
       FileKind::Xls},
      {"short-ole.xls", std::string("\xD0\xCF\x11\xE0", 4), FileKind::Unknown},
      {"text.xlsx", "Товарна група;Код\n", FileKind::Unknown},
      {"empty.xlsx", "", FileKind::Unknown},
      {"pk.xlsx", "PK", FileKind::Unknown},
      {"calc.xlsx",
       ZipStart("mimetype", "application/vnd.oasis.opendocument.spreadsheet"),
       FileKind::OpenDocument},
      {"text-doc.xls", ZipStart("mimetype", "application/vnd.oasis.opendocument.text"),
       FileKind::OpenDocument},
      {"other-mime.xlsx", ZipStart("mimetype", "application/zip"), FileKind::Xlsx},
      {"other-entry.xlsx",
       ZipStart("[Content_Types].xml", "application/vnd.oasis.opendocument."),
       FileKind::Xlsx},
      {"mime-past-the-head.xlsx",
       ZipStart("mimetype", std::string(100, ' ') + "application/vnd.oasis.opendocument."),
       FileKind::Xlsx},
  };
  for (const Case& c : cases) {
    // Write returns the path of the file it wrote, which SniffFileKind then reads.
    EXPECT_EQ(io::SniffFileKind(dir.Write(c.name, c.bytes)), c.kind) << c.name;
  }
}

TEST(FileKind, AFileThatCannotBeReadIsNamedWithTheReason) {
  testing_support::ScratchDir dir;
  struct Case {
    std::string path;
    std::string text;
  };
  // A missing file fails at open with ENOENT, and a folder opens but fails to read with EISDIR;
  // each message quotes the path.
  const Case cases[] = {
      {dir.File("none.xlsx"), "Не удалось открыть файл \"" + dir.File("none.xlsx") +
                                  "\": " + std::strerror(ENOENT)},
      {dir.path().string(), "Не удалось прочитать файл \"" + dir.path().string() +
                                "\": " + std::strerror(EISDIR)},
  };
  for (const Case& c : cases) {
    try {
      io::SniffFileKind(c.path);
      ADD_FAILURE() << "no FileError for " << c.path;
    } catch (const io::FileError& e) {
      EXPECT_EQ(e.what(), c.text);
    }
  }
}

}  // namespace
