// The read-back check that catches packages the writer cut short without
// noticing. Damaged packages are made by Python's zipfile, which writes
// correct sizes and CRCs for whatever content it is given.
#include <gtest/gtest.h>

#include "sheetapp/testing/engine_test_util.h"
#include "xlsx/writer_check.h"

namespace {

using testing_support::ScratchDir;

// argv[1] is the output path, and argv[2] is "stored" or anything else for deflate. The rest are
// "name=body" pairs split at the first "=", so a body may contain "=". Sizes and CRCs are always
// right, so only a cut-short part can be at fault.
const char* const kZipScript = R"PY(
import sys, zipfile
path, method = sys.argv[1], sys.argv[2]
comp = zipfile.ZIP_STORED if method == "stored" else zipfile.ZIP_DEFLATED
with zipfile.ZipFile(path, "w", comp) as z:
    for spec in sys.argv[3:]:
        name, body = spec.split("=", 1)
        z.writestr(name, body)
)PY";

// A minimal worksheet with one cell, ending with the root's closing tag and a newline.
const std::string kSheet =
    "<?xml version=\"1.0\"?>\n<worksheet xmlns=\"x\"><sheetData><row r=\"1\">"
    "<c r=\"A1\"><v>1</v></c></row></sheetData></worksheet>\n";

TEST(XlsxWriterCheck, FindsPartsCutShort) {
  struct Case {
    const char* method;
    std::vector<std::string> parts;  // "name=content"
    const char* damaged_part;         // nullptr: whole
  };
  // Ends in the middle of the row, before "</row>".
  const std::string cut = kSheet.substr(0, kSheet.find("</row>"));
  // Ends right after "</row>", so its last character is ">", yet the root is never closed.
  const std::string cut_at_tag = kSheet.substr(0, kSheet.find("</sheetData>"));
  // The first three cases must pass. In the rest, the part named in damaged_part is cut short, is
  // never closed (styles) or is empty (workbook).
  const Case cases[] = {
      {"deflated", {"[Content_Types].xml=<Types/>", "xl/worksheets/sheet1.xml=" + kSheet}, nullptr},
      {"stored", {"xl/worksheets/sheet1.xml=" + kSheet}, nullptr},
      {"deflated", {"docProps/app.xml=<?xml version=\"1.0\"?><Properties a=\"1\"/>"}, nullptr},
      {"deflated", {"_rels/.rels=<Relationships></Relationships>", "xl/worksheets/sheet1.xml=" + cut},
       "xl/worksheets/sheet1.xml"},
      // Cut right after a tag: ends with '>' but not with the root's own.
      {"deflated", {"xl/worksheets/sheet1.xml=" + cut_at_tag}, "xl/worksheets/sheet1.xml"},
      {"stored", {"xl/styles.xml=<styleSheet><numFmts>", "xl/worksheets/sheet1.xml=" + kSheet},
       "xl/styles.xml"},
      {"deflated", {"xl/workbook.xml="}, "xl/workbook.xml"},
  };
  for (const Case& c : cases) {
    // A fresh directory for each case, so no package is left over from the one before.
    ScratchDir dir;
    std::vector<std::string> args = {dir.File("p.xlsx"), c.method};
    args.insert(args.end(), c.parts.begin(), c.parts.end());
    ASSERT_TRUE(testing_support::RunPythonScript(kZipScript, args).ok);
    // CheckWrittenXlsx gives "" when it finds nothing and otherwise a message naming the problem.
    std::string problem = sheetapp::CheckWrittenXlsx(dir.File("p.xlsx"));
    if (c.damaged_part == nullptr) {
      EXPECT_EQ(problem, "") << c.parts.back();
    } else {
      // The message must name the damaged part, not only say that something is wrong.
      EXPECT_NE(problem.find(c.damaged_part), std::string::npos)
          << c.parts.back() << ": " << problem;
    }
  }
}

TEST(XlsxWriterCheck, FindsDamagedArchives) {
  ScratchDir dir;
  ASSERT_TRUE(testing_support::RunPythonScript(
                  kZipScript, {dir.File("good.xlsx"), "deflated",
                               "xl/worksheets/sheet1.xml=" + kSheet})
                  .ok);
  const std::string good = testing_support::ReadAll(dir.File("good.xlsx"));
  // The undamaged package must pass first, so that each case below has exactly one fault.
  ASSERT_EQ(sheetapp::CheckWrittenXlsx(dir.File("good.xlsx")), "");
  // The compressed data starts after the 30-byte local header and the name.
  const size_t data = 30 + std::string("xl/worksheets/sheet1.xml").size();
  // rfind finds the last central directory record, the only one here since the package has a
  // single entry.
  const size_t directory = good.rfind("PK\x01\x02");
  // The end of central directory record, whose fields are reached by fixed offsets below.
  const size_t end_record = good.rfind("PK\x05\x06");
  ASSERT_NE(directory, std::string::npos);
  ASSERT_NE(end_record, std::string::npos);
  struct Case {
    const char* what;
    std::string bytes;
    const char* expect;  // the start of the problem told
  };
  std::string flipped = good;
  // The byte lies 5 bytes into the compressed data, which starts at 30 + 24 = 54. Flipping it
  // breaks inflating or the CRC, and the message must name the part.
  flipped[data + 5] = static_cast<char>(flipped[data + 5] ^ 0x55);
  std::string no_local = good;  // the local header's signature
  // The local header's signature is the file's first 4 bytes.
  no_local[0] = 'X';
  std::string bad_entry = good;  // the directory record's signature
  bad_entry[directory] = 'X';
  std::string odd_method = good;  // deflate (8) becomes 9 in the directory
  // Offset 10 of a central directory record is its compression method, 8 for deflate.
  odd_method[directory + 10] = 9;
  std::string short_directory = good;  // the end record claims 16 MB
  // Offset 12 of the end record starts the four-byte size of the central directory. Setting byte
  // 14 makes that size larger than the file, so the directory seems to run past the end.
  short_directory[end_record + 14] = '\x01';
  // Cutting 30 bytes removes the 22-byte end record and 8 bytes of the directory, so, as when
  // cutting at half, with an empty file or with no zip at all, no directory is found. Each expect
  // is the start of the message.
  const Case cases[] = {
      {"cut before the directory", good.substr(0, good.size() / 2),
       "нет оглавления архива"},
      {"cut inside the directory", good.substr(0, good.size() - 30),
       "нет оглавления архива"},
      {"directory past the end", short_directory,
       "оглавление архива обрывается"},
      {"no entry in the directory", bad_entry, "оглавление архива испорчено"},
      {"no local header", no_local, "нет локального заголовка"},
      {"unknown method", odd_method, "неизвестный способ сжатия"},
      {"a flipped byte in the data", flipped, "часть \"xl/worksheets/sheet1.xml\": "},
      {"empty", "", "нет оглавления архива"},
      {"not a zip", std::string(200, 'x'), "нет оглавления архива"},
  };
  for (const Case& c : cases) {
    // Each case overwrites the same file.
    testing_support::WriteAll(dir.File("bad.xlsx"), c.bytes);
    const std::string problem = sheetapp::CheckWrittenXlsx(dir.File("bad.xlsx"));
    EXPECT_NE(problem.find(c.expect), std::string::npos) << c.what << ": " << problem;
  }
  // A path that does not exist gives its own message, not one of the archive messages.
  EXPECT_NE(sheetapp::CheckWrittenXlsx(dir.File("missing.xlsx")).find("файл не открывается"),
            std::string::npos);
}

}  // namespace
