// ReadXlsx on files made to hurt: zip bombs, entity tricks, absurd counts,
// broken and foreign files. Each must end in a clear AutomationError that
// names the file, with memory kept bounded, and never crash.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>

#include "ole/automation_error.h"
#include "workbook_files.h"
#include "sheetapp/testing/xlsx_reader_fixtures.h"
#include "xlsx/reader_parts.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testing_support::Package;
using testing_support::ZipEntry;

long PeakRssKb() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

// The message of the error reading `path` raises, failing the test when it
// raises none. The growth of the process's peak memory must stay under
// 200 MB.
std::string ErrorOf(const std::string& path,
                    const sheetapp::ReadLimits& limits = {}) {
  long before = PeakRssKb();
  std::string msg = "(no error)";
  try {
    sheetapp::xlsx::ReadXlsxWithin(path, limits);
  } catch (const ole::AutomationError& e) {
    msg = e.what();
  }
  EXPECT_LT(PeakRssKb() - before, 200 * 1024) << msg;
  EXPECT_THAT(msg, HasSubstr("\"" + path + "\""));
  return msg;
}

Package OneSheet(const std::string& sheet_xml) {
  Package pkg;
  pkg.sheets = {{"Товари", sheet_xml}};
  return pkg;
}

std::string WithPart(std::vector<ZipEntry> entries, const ZipEntry& part) {
  for (ZipEntry& e : entries) {
    if (e.name == part.name) e = part;
  }
  return testing_support::BuildZip(entries);
}

TEST(XlsxReaderHostile, ZipBombsStopAtTheInflateLimits) {
  // Gigabytes of zeros in a few MB. The first archive tells the truth
  // about a part past the per-part limit, the second claims a few bytes
  // for the same stream, the third spreads parts each within the per-part
  // limit over more than the total limit.
  constexpr uint64_t kMiB = 1 << 20;
  constexpr sheetapp::ReadLimits kEngine;
  const uint64_t part_mib = kEngine.part_bytes / kMiB;
  const uint64_t total_mib = kEngine.total_bytes / kMiB;
  static_assert(kEngine.part_bytes + (64 << 20) < (4ull << 30),
                "the test's archives have no zip64 sizes");
  uint32_t crc_over = 0;
  const std::string over = testing_support::DeflatedZeros(part_mib + 64, crc_over);
  uint32_t crc_full = 0;
  const std::string full = testing_support::DeflatedZeros(part_mib, crc_full);
  ZipEntry honest{"xl/worksheets/sheet1.xml", over, true, true,
                  (part_mib + 64) * kMiB, crc_over};
  ZipEntry lying = honest;
  lying.claimed_size = 100;

  Package many = OneSheet(testing_support::SheetXml(""));
  while (many.sheets.size() * part_mib <= total_mib) {
    many.sheets.push_back(many.sheets[0]);
  }
  std::vector<ZipEntry> spread = many.Entries();
  for (ZipEntry& e : spread) {
    if (e.name.starts_with("xl/worksheets/")) {
      e = {e.name, full, true, true, part_mib * kMiB, crc_full};
    }
  }

  const std::vector<ZipEntry> one = OneSheet(testing_support::SheetXml("")).Entries();
  struct Case {
    std::string name;
    std::string zip;
    std::vector<std::string> expect;
  };
  const std::vector<Case> cases = {
      {"honest",
       WithPart(one, honest),
       {"не открыт", "sheet1.xml", std::to_string(part_mib) + " МБ"}},
      {"lying", WithPart(one, lying), {"повреждён"}},
      {"spread",
       testing_support::BuildZip(spread),
       {"не открыт", std::to_string(total_mib) + " МБ"}},
  };
  testing_support::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string msg = ErrorOf(dir.Write(c.name + ".xlsx", c.zip));
    for (const std::string& s : c.expect) EXPECT_THAT(msg, HasSubstr(s));
  }
}

TEST(XlsxReaderHostile, InflateLimitsHoldForEachPartAndForAll) {
  // Limits just below the parts' real sizes.
  Package pkg = OneSheet(testing_support::SheetXml(
      "<row><c><v>1</v></c></row>" + std::string(3000, ' ')));
  testing_support::TempDir dir;
  std::string path = dir.Write("a.xlsx", testing_support::BuildZip(pkg.Entries()));
  sheetapp::ReadLimits part;
  part.part_bytes = 2000;
  EXPECT_THAT(ErrorOf(path, part),
              HasSubstr("sheet1.xml\" после распаковки больше 2000 байт"));
  sheetapp::ReadLimits total;
  total.total_bytes = 1500;
  EXPECT_THAT(ErrorOf(path, total), HasSubstr("больше 1500 байт"));
  // Within both, the same file reads.
  sheetapp::ReadLimits enough;
  enough.part_bytes = 4000;
  enough.total_bytes = 8000;
  EXPECT_EQ(sheetapp::xlsx::ReadXlsxWithin(path, enough)
                .sheets()[0]
                .GetValue(1, 1),
            ole::Variant::R8(1));
}

TEST(XlsxReaderHostile, DoctypesAndEntitiesAreRefusedInEveryPart) {
  const std::string laughs =
      "<!DOCTYPE lolz [<!ENTITY lol \"lol\">"
      "<!ENTITY lol1 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">"
      "<!ENTITY lol2 \"&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;\">"
      "<!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;\">"
      "<!ENTITY lol4 \"&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;\">"
      "<!ENTITY lol5 \"&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;\">"
      "<!ENTITY lol6 \"&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;\">"
      "<!ENTITY lol7 \"&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;\">"
      "<!ENTITY lol8 \"&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;\">"
      "<!ENTITY lol9 \"&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;\">"
      "]>";
  const std::string passwd =
      "<!DOCTYPE x [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>";
  const std::string param =
      "<!DOCTYPE x [<!ENTITY % p SYSTEM \"file:///etc/passwd\"> %p;]>";
  const std::string external_dtd =
      "<!DOCTYPE worksheet SYSTEM \"file:///etc/passwd\">";
  struct Case {
    std::string part;
    std::string doctype;
    std::string use;  // where the entity is referenced
  };
  const std::vector<Case> cases = {
      {"xl/worksheets/sheet1.xml", laughs, "&lol9;"},
      {"xl/worksheets/sheet1.xml", passwd, "&e;"},
      {"xl/worksheets/sheet1.xml", param, ""},
      {"xl/worksheets/sheet1.xml", external_dtd, ""},
      {"xl/sharedStrings.xml", laughs, "&lol9;"},
      {"xl/sharedStrings.xml", passwd, "&e;"},
      {"xl/workbook.xml", external_dtd, ""},
      {"xl/styles.xml", passwd, ""},
      {"_rels/.rels", passwd, ""},
      {"xl/_rels/workbook.xml.rels", laughs, ""},
  };
  testing_support::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.part + " " + c.doctype.substr(0, 40));
    Package pkg = OneSheet("");
    pkg.shared_strings = " ";
    pkg.styles = " ";
    std::vector<ZipEntry> entries = pkg.Entries();
    for (ZipEntry& e : entries) {
      std::string body = e.data;
      const std::string use = e.name == c.part ? c.use : "";
      if (e.name == "xl/worksheets/sheet1.xml") {
        body = testing_support::SheetXml("<row><c t=\"inlineStr\"><is><t>" + use +
                                   "</t></is></c></row>");
      } else if (e.name == "xl/sharedStrings.xml") {
        body = testing_support::SharedStringsXml("<si><t>" + use + "</t></si>");
      } else if (e.name == "xl/styles.xml") {
        body = testing_support::StylesXml("", "<xf numFmtId=\"0\"/>");
      }
      if (e.name == c.part) {
        size_t decl_end = body.find("?>");
        size_t at = decl_end == std::string::npos ? 0 : decl_end + 2;
        body.insert(at, c.doctype);
      }
      e.data = body;
    }
    std::string msg = ErrorOf(dir.Write("e.xlsx", testing_support::BuildZip(entries)));
    EXPECT_THAT(msg, HasSubstr("DOCTYPE"));
    EXPECT_THAT(msg, Not(HasSubstr("root:")));
  }
}

TEST(XlsxReaderHostile, MarkupWithoutContentCannotGrowTheParser) {
  // 8 MB inside one comment, one attribute, one processing instruction:
  // expat would hold each whole in its buffer.
  const std::string big(8 << 20, 'x');
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"comment", "<!--" + big + "-->"},
      {"attribute", "<row r=\"1\" x=\"" + big + "\"/>"},
      {"instruction", "<?pi " + big + "?>"},
  };
  testing_support::TempDir dir;
  for (const auto& [name, markup] : cases) {
    SCOPED_TRACE(name);
    Package pkg = OneSheet(testing_support::SheetXml(markup));
    std::string msg = ErrorOf(
        dir.Write("m.xlsx", testing_support::BuildZip(pkg.Entries())));
    EXPECT_THAT(msg, HasSubstr("лист \"Товари\""));
    EXPECT_THAT(msg, HasSubstr("4 МБ"));
  }
}

TEST(XlsxReaderHostile, SharedStringCountsAreBounded) {
  testing_support::TempDir dir;
  // A table that claims four billion strings and holds two reads fine.
  Package claims = OneSheet(testing_support::SheetXml(
      "<row><c t=\"s\"><v>1</v></c></row>"));
  claims.shared_strings =
      std::string("<sst xmlns=\"") + testing_support::kMainNs +
      "\" count=\"4000000000\" uniqueCount=\"4000000000\">"
      "<si><t>a</t></si><si><t>b</t></si></sst>";
  long before = PeakRssKb();
  sheetapp::Book book = sheetapp::ReadXlsx(
      dir.Write("claims.xlsx", testing_support::BuildZip(claims.Entries())));
  EXPECT_LT(PeakRssKb() - before, 100 * 1024);
  EXPECT_EQ(book.sheets()[0].GetValue(1, 1), ole::Variant::Str("b"));

  // A table that holds one string more than the limit (a small one, so
  // the test stays quick; the engine's own is ReadLimits' default).
  sheetapp::ReadLimits limits;
  limits.shared_strings = 1000;
  for (int n : {1000, 1001}) {
    std::string items;
    for (int i = 0; i < n; ++i) items += "<si/>";
    Package holds = OneSheet(testing_support::SheetXml(""));
    holds.shared_strings = testing_support::SharedStringsXml(items);
    std::string path =
        dir.Write("holds.xlsx", testing_support::BuildZip(holds.Entries()));
    if (n == 1000) {
      EXPECT_NO_THROW(sheetapp::xlsx::ReadXlsxWithin(path, limits));
    } else {
      std::string msg = ErrorOf(path, limits);
      EXPECT_THAT(msg, HasSubstr("больше 1000 строк"));
      EXPECT_THAT(msg, HasSubstr("не открыт"));
    }
  }
}

TEST(XlsxReaderHostile, DimensionsAreHintsAndStoredCellsAreBounded) {
  testing_support::TempDir dir;
  // A claimed million columns (and the whole grid as its extent) with one
  // real cell at XFD1 costs one row.
  Package wide = OneSheet(testing_support::SheetXml(
      "<row r=\"1\" spans=\"1:1000000\"><c r=\"XFD1\"><v>5</v></c></row>",
      "<dimension ref=\"A1:XFD1048576\"/><sheetFormatPr "
      "defaultRowHeight=\"15\"/><cols><col min=\"1\" max=\"1000000\" "
      "width=\"9\"/></cols>"));
  long before = PeakRssKb();
  sheetapp::Book book = sheetapp::ReadXlsx(
      dir.Write("wide.xlsx", testing_support::BuildZip(wide.Entries())));
  EXPECT_LT(PeakRssKb() - before, 100 * 1024);
  const sheetapp::SheetData& s = book.sheets()[0];
  EXPECT_EQ(s.GetValue(1, 16384), ole::Variant::R8(5));
  EXPECT_EQ(s.MaxRow(), 1);
  EXPECT_LE(s.ApproxBytes(), 16384u * 64);
  EXPECT_EQ(s.column_widths().size(), 16384u);

  // Limits on stored values and on memory, reached cheaply with small
  // bounds: many cells; cells at XFD on many rows; one long text repeated.
  std::string many, far, texts, one_row = "<row>";
  for (int r = 1; r <= 100; ++r) {
    std::string n = std::to_string(r);
    many += "<row>";
    for (int c = 0; c < 10; ++c) many += "<c><v>1</v></c>";
    many += "</row>";
    far += "<row><c r=\"XFD" + n + "\"><v>1</v></c></row>";
    texts += "<row><c t=\"s\"><v>0</v></c><c t=\"s\"><v>0</v></c></row>";
    one_row += "<c t=\"inlineStr\"><is><t>" + std::string(60000, 'y') +
               "</t></is></c>";
  }
  one_row += "</row>";
  struct Case {
    const char* name;
    std::string rows;
    sheetapp::ReadLimits limits;
    const char* expect;
  };
  sheetapp::ReadLimits cells;
  cells.stored_cells = 500;
  sheetapp::ReadLimits bytes;
  bytes.book_bytes = 2 << 20;
  const std::vector<Case> cases = {
      {"cells", many, cells, "500 ячеек"},
      {"far", far, bytes, "2 МБ"},
      {"texts", texts, bytes, "2 МБ"},
      {"one row", one_row, bytes, "2 МБ"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Package pkg = OneSheet(testing_support::SheetXml(c.rows));
    pkg.shared_strings = testing_support::SharedStringsXml(
        "<si><t>" + std::string(60000, 'x') + "</t></si>");
    std::string path =
        dir.Write(std::string(c.name) + ".xlsx",
                  testing_support::BuildZip(pkg.Entries()));
    EXPECT_THAT(ErrorOf(path, c.limits), HasSubstr(c.expect));
    // The engine's own bounds take the same file.
    EXPECT_NO_THROW(sheetapp::ReadXlsx(path));
  }
}

// The least memory bound within which the book at `path` reads.
uint64_t LeastBound(const std::string& path) {
  uint64_t low = 0;         // refused
  uint64_t high = 1 << 24;  // reads
  while (high - low > 1) {
    sheetapp::ReadLimits limits;
    limits.book_bytes = low + (high - low) / 2;
    try {
      sheetapp::xlsx::ReadXlsxWithin(path, limits);
      high = limits.book_bytes;
    } catch (const ole::AutomationError&) {
      low = limits.book_bytes;
    }
  }
  return high;
}

TEST(XlsxReaderHostile, MemoryBoundCountsWhatTheSheetsHoldOnce) {
  // Rows are where a count can go twice: thousands of one-cell rows on two
  // sheets, so both a finished sheet and the one being read are counted.
  // A bound of exactly what the store holds in the end, beside what the
  // same book without rows holds (its sheets' names), takes the book; one
  // byte less does not.
  std::string rows;
  for (int r = 1; r <= 3000; ++r) {
    rows += "<row><c><v>" + std::to_string(r) + "</v></c></row>";
  }
  Package pkg;
  pkg.sheets = {{"A", testing_support::SheetXml(rows)},
                {"B", testing_support::SheetXml(rows)}};
  testing_support::TempDir dir;
  const std::string path =
      dir.Write("rows.xlsx", testing_support::BuildZip(pkg.Entries()));
  Package no_rows = pkg;
  for (auto& sheet : no_rows.sheets) sheet.second = testing_support::SheetXml("");
  const uint64_t tables = LeastBound(
      dir.Write("no_rows.xlsx", testing_support::BuildZip(no_rows.Entries())));
  const sheetapp::Book whole = sheetapp::ReadXlsx(path);
  uint64_t held = tables;
  for (const sheetapp::SheetData& s : whole.sheets()) held += s.ApproxBytes();
  ASSERT_GT(held, 3000u * 2 * 16);

  sheetapp::ReadLimits exact;
  exact.book_bytes = held;
  sheetapp::Book book;
  ASSERT_NO_THROW(book = sheetapp::xlsx::ReadXlsxWithin(path, exact));
  EXPECT_EQ(book.sheets()[1].GetValue(3000, 1), ole::Variant::R8(3000));
  sheetapp::ReadLimits less;
  less.book_bytes = held - 1;
  EXPECT_THAT(ErrorOf(path, less), HasSubstr("не открыт"));
}

TEST(XlsxReaderHostile, ForeignBrokenAndTruncatedFilesAreRefused) {
  testing_support::TempDir dir;
  Package pkg = OneSheet(testing_support::SheetXml(
      "<row><c><v>1</v></c><c t=\"inlineStr\"><is><t>текст</t></is></c></row>"));
  pkg.styles = testing_support::StylesXml("", "<xf numFmtId=\"0\"/>");
  const std::string good = testing_support::BuildZip(pkg.Entries());
  ASSERT_NO_THROW(sheetapp::ReadXlsx(dir.Write("good.xlsx", good)));

  std::mt19937 rng(347);
  std::string noise(4096, '\0');
  for (char& ch : noise) ch = static_cast<char>(rng());
  std::string zip_noise = "PK\x03\x04" + noise;
  std::string bad_header = good;  // the sheet's local header signature
  bad_header[good.find("xl/worksheets/sheet1.xml") - 30] = 'X';
  std::string flipped = good;  // damage inside the sheet's deflated data
  size_t data = good.find("xl/worksheets/sheet1.xml") + 24;
  for (size_t i = data + 2; i < data + 12; ++i) {
    flipped[i] = static_cast<char>(~flipped[i]);
  }

  struct Case {
    std::string name;
    std::string bytes;
    const char* expect;
  };
  std::vector<Case> cases = {
      {"empty", "", "не является книгой Excel"},
      {"noise", noise, "не является книгой Excel"},
      {"text", "Name;Code\nХліб;1\n", "не является книгой Excel"},
      {"zip noise", zip_noise, "повреждён"},
      {"no workbook",
       testing_support::BuildZip({{"readme.txt", "hello"}}),
       "не является книгой Excel"},
      {"flipped", flipped, "повреждён"},
      {"bad local header", bad_header, "sheet1.xml\" не читается ("},
  };
  for (size_t cut : {good.size() - 1, good.size() - 22, good.size() * 9 / 10,
                     good.size() / 2, size_t{30}}) {
    cases.push_back({"cut " + std::to_string(cut), good.substr(0, cut),
                     "повреждён"});
  }
  // What the libraries say belongs in the message, not on standard error
  // (the command line prints one line per message there).
  fflush(stderr);
  std::string err_path = dir.File("stderr.txt");
  int saved = dup(2);
  FILE* capture = std::fopen(err_path.c_str(), "w");
  dup2(fileno(capture), 2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THAT(ErrorOf(dir.Write("x.xlsx", c.bytes)), HasSubstr(c.expect));
  }
  std::string missing = dir.File("missing.xlsx");
  EXPECT_THAT(ErrorOf(missing), HasSubstr(std::strerror(ENOENT)));
  // Impossible member dates (month 15) do not keep the book from reading.
  std::vector<ZipEntry> odd_dates = pkg.Entries();
  for (ZipEntry& e : odd_dates) e.dos_date = 0xFFFF;
  EXPECT_NO_THROW(sheetapp::ReadXlsx(
      dir.Write("dates.xlsx", testing_support::BuildZip(odd_dates))));
  fflush(stderr);
  dup2(saved, 2);
  close(saved);
  std::fclose(capture);
  std::ifstream in(err_path);
  std::string printed((std::istreambuf_iterator<char>(in)),
                      std::istreambuf_iterator<char>());
  EXPECT_EQ(printed, "");
}

TEST(XlsxReaderHostile, BrokenPackageStructureIsNamed) {
  testing_support::TempDir dir;
  Package pkg = OneSheet(testing_support::SheetXml(""));
  std::vector<ZipEntry> no_part;
  for (const ZipEntry& e : pkg.Entries()) {
    if (e.name != "xl/worksheets/sheet1.xml") no_part.push_back(e);
  }
  std::vector<ZipEntry> no_rel = pkg.Entries();
  for (ZipEntry& e : no_rel) {
    if (e.name == "xl/_rels/workbook.xml.rels") e.data = testing_support::RelsXml({});
  }
  std::vector<ZipEntry> charts_only = pkg.Entries();
  for (ZipEntry& e : charts_only) {
    if (e.name == "xl/_rels/workbook.xml.rels") {
      e.data = testing_support::RelsXml({{"rId1", "chartsheet", "c.xml"}});
    }
  }
  struct Case {
    const char* name;
    std::vector<ZipEntry> entries;
    std::vector<std::string> expect;
  };
  const std::vector<Case> cases = {
      {"missing part", no_part, {"повреждён", "xl/worksheets/sheet1.xml"}},
      {"missing relationship", no_rel, {"повреждён", "\"Товари\""}},
      {"chart sheets only", charts_only, {"нет ни одного листа"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string msg = ErrorOf(dir.Write("s.xlsx", testing_support::BuildZip(c.entries)));
    for (const std::string& s : c.expect) EXPECT_THAT(msg, HasSubstr(s));
  }
}

}  // namespace
