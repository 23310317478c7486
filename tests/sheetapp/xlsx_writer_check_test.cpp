// The read-back check that catches packages the writer cut short without
// noticing. Damaged packages are made by Python's zipfile, which writes
// correct sizes and CRCs for whatever content it is given.
#include <gtest/gtest.h>

#include "engine_test_util.h"
#include "xlsx/writer_check.h"

namespace {

using engine_test::ScratchDir;

const char* const kZipScript = R"PY(
import sys, zipfile
path, method = sys.argv[1], sys.argv[2]
comp = zipfile.ZIP_STORED if method == "stored" else zipfile.ZIP_DEFLATED
with zipfile.ZipFile(path, "w", comp) as z:
    for spec in sys.argv[3:]:
        name, body = spec.split("=", 1)
        z.writestr(name, body)
)PY";

const std::string kSheet =
    "<?xml version=\"1.0\"?>\n<worksheet xmlns=\"x\"><sheetData><row r=\"1\">"
    "<c r=\"A1\"><v>1</v></c></row></sheetData></worksheet>\n";

TEST(XlsxWriterCheck, FindsPartsCutShort) {
  struct Case {
    const char* method;
    std::vector<std::string> parts;  // "name=content"
    const char* damagedPart;         // nullptr: whole
  };
  const std::string cut = kSheet.substr(0, kSheet.find("</row>"));
  const std::string cutAtTag = kSheet.substr(0, kSheet.find("</sheetData>"));
  const Case cases[] = {
      {"deflated", {"[Content_Types].xml=<Types/>", "xl/worksheets/sheet1.xml=" + kSheet}, nullptr},
      {"stored", {"xl/worksheets/sheet1.xml=" + kSheet}, nullptr},
      {"deflated", {"docProps/app.xml=<?xml version=\"1.0\"?><Properties a=\"1\"/>"}, nullptr},
      {"deflated", {"_rels/.rels=<Relationships></Relationships>", "xl/worksheets/sheet1.xml=" + cut},
       "xl/worksheets/sheet1.xml"},
      // Cut right after a tag: ends with '>' but not with the root's own.
      {"deflated", {"xl/worksheets/sheet1.xml=" + cutAtTag}, "xl/worksheets/sheet1.xml"},
      {"stored", {"xl/styles.xml=<styleSheet><numFmts>", "xl/worksheets/sheet1.xml=" + kSheet},
       "xl/styles.xml"},
      {"deflated", {"xl/workbook.xml="}, "xl/workbook.xml"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    std::vector<std::string> args = {dir.File("p.xlsx"), c.method};
    args.insert(args.end(), c.parts.begin(), c.parts.end());
    bool ok = false;
    engine_test::RunPython(dir, kZipScript, args, ok);
    ASSERT_TRUE(ok);
    std::string problem = sheetapp::CheckWrittenXlsx(dir.File("p.xlsx"));
    if (c.damagedPart == nullptr) {
      EXPECT_EQ(problem, "") << c.parts.back();
    } else {
      EXPECT_NE(problem.find(c.damagedPart), std::string::npos)
          << c.parts.back() << ": " << problem;
    }
  }
}

TEST(XlsxWriterCheck, FindsDamagedArchives) {
  ScratchDir dir;
  bool ok = false;
  engine_test::RunPython(dir, kZipScript,
                         {dir.File("good.xlsx"), "deflated", "xl/worksheets/sheet1.xml=" + kSheet},
                         ok);
  ASSERT_TRUE(ok);
  const std::string good = engine_test::ReadAll(dir.File("good.xlsx"));
  ASSERT_EQ(sheetapp::CheckWrittenXlsx(dir.File("good.xlsx")), "");
  // The compressed data starts after the 30-byte local header and the name.
  const size_t data = 30 + std::string("xl/worksheets/sheet1.xml").size();
  struct Case {
    const char* what;
    std::string bytes;
  };
  std::string flipped = good;
  flipped[data + 5] = static_cast<char>(flipped[data + 5] ^ 0x55);
  const Case cases[] = {
      {"cut before the directory", good.substr(0, good.size() / 2)},
      {"cut inside the directory", good.substr(0, good.size() - 30)},
      {"a flipped byte in the data", flipped},
      {"empty", ""},
      {"not a zip", std::string(200, 'x')},
  };
  for (const Case& c : cases) {
    engine_test::WriteAll(dir.File("bad.xlsx"), c.bytes);
    EXPECT_NE(sheetapp::CheckWrittenXlsx(dir.File("bad.xlsx")), "") << c.what;
  }
  EXPECT_NE(sheetapp::CheckWrittenXlsx(dir.File("missing.xlsx")), "");
}

}  // namespace
