// Files crafted to break the readers by their structure rather than their
// contents: compound-file directories nested a hundred thousand deep or
// looping, chains of sectors that loop, XML nested a million deep in every
// part the .xlsx reader parses, and counts of sheets, zip entries and
// cells far past anything real. Each is made here (the largest, 13 MB, is
// never stored) and must end in the reader's AutomationError naming the
// file and saying why, with the process's peak memory growing by less than
// 200 MB; never in a crash.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <utility>
#include <string>
#include <vector>

#include "io/zip_archive.h"
#include "ole/automation_error.h"
#include "sheetapp/testing/xls_reader_test_util.h"
#include "sheetapp/testing/xlsx_reader_fixtures.h"
#include "testing/compound_file_builder.h"
#include "workbook_files.h"

namespace {

using namespace testing_support;

long PeakRssKb() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

// The error reading `path` raises; fails the test when there is none, when
// it does not name the file, or when reading took 200 MB or more.
std::string ErrorOf(const std::string& path) {
  const long before = PeakRssKb();
  std::string error;
  try {
    if (path.ends_with(".xls")) {
      sheetapp::ReadXls(path);
    } else {
      sheetapp::ReadXlsx(path);
    }
    ADD_FAILURE() << "no error for " << path;
  } catch (const ole::AutomationError& e) {
    error = e.what();
  }
  EXPECT_LT(PeakRssKb() - before, 200 * 1024) << error;
  EXPECT_NE(error.find("\"" + path + "\""), std::string::npos) << error;
  return error;
}

// --- compound files ---

// A workbook stream that reads as a book of one sheet, so that only the
// container decides.
Bytes GoodStream() {
  return WorkbookStream({}, {{u"Лист", Number(0, 0, 0, 1)}});
}

// The Workbook stream, as the root's child; gives its id.
uint32_t AddBook(CompoundFileBuilder& b, const Bytes& stream = GoodStream()) {
  const uint32_t book = b.Add({u"Workbook", kCfbStream, stream});
  b.entries[0].child = book;
  return book;
}

// `count` storages below the Workbook stream, each inside the one before;
// gives the first and the last.
std::pair<uint32_t, uint32_t> NestedStorages(CompoundFileBuilder& b,
                                             uint32_t count) {
  const uint32_t book = AddBook(b);
  uint32_t first = 0;
  uint32_t last = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t id = b.Add({u"S", kCfbStorage});
    (i == 0 ? b.entries[book].right : b.entries[last].child) = id;
    if (i == 0) first = id;
    last = id;
  }
  return {first, last};
}

Bytes DeepDirectory(uint32_t storages) {
  CompoundFileBuilder b;
  NestedStorages(b, storages);
  return b.Build();
}

Bytes StoragesHoldingTheFirst() {
  CompoundFileBuilder b;
  const auto [first, last] = NestedStorages(b, 1000);
  b.entries[last].child = first;
  return b.Build();
}

Bytes SiblingsLeadingBack() {
  CompoundFileBuilder b;
  std::vector<uint32_t> ids{b.Add({u"Workbook", kCfbStream, GoodStream()})};
  for (int i = 1; i < 4000; ++i) ids.push_back(b.Add({u"s", kCfbStream}));
  b.LinkChildren(0, ids);
  b.entries[ids.back()].right = ids.front();
  return b.Build();
}

Bytes StorageHoldingItself() {
  CompoundFileBuilder b;
  const auto [first, last] = NestedStorages(b, 1);
  b.entries[last].child = first;
  return b.Build();
}

// 3,600 directory entries in 900 sectors, the last sector linked back to
// the first.
Bytes DirectoryChainLoop() {
  CompoundFileBuilder b;
  std::vector<uint32_t> ids{b.Add({u"Workbook", kCfbStream, GoodStream()})};
  for (int i = 1; i < 3599; ++i) ids.push_back(b.Add({u"s", kCfbStream}));
  b.LinkChildren(0, ids);
  CfbLayout l;
  Bytes file = b.Build(&l);
  SetFatLink(file, l, l.first_directory + l.directory_sectors - 1,
             l.first_directory);
  return file;
}

// A workbook stream of 1 MB whose second sector links back to its first.
Bytes StreamChainLoop() {
  Bytes stream = GoodStream();
  stream.resize(1 << 20, 0);
  CompoundFileBuilder b;
  const uint32_t book = AddBook(b, stream);
  CfbLayout l;
  Bytes file = b.Build(&l);
  SetFatLink(file, l, l.stream_start[book], l.stream_start[book]);
  return file;
}

// A workbook stream of 7 MB needs more than the header's 109 allocation
// table sectors; the header then claims 300, and the one DIFAT sector
// links to itself.
Bytes DifatLoop() {
  Bytes stream = GoodStream();
  stream.resize(110 * 128 * 512, 0);
  CompoundFileBuilder b;
  AddBook(b, stream);
  CfbLayout l;
  Bytes file = b.Build(&l);
  EXPECT_EQ(l.difat_sectors, 1u);
  SetU32(file, 0x2C, 300);
  SetU32(file, l.OffsetOf(l.fat_sectors) + 508, l.fat_sectors);
  return file;
}

// Sectors of 1 MB: libgsf would size a bitmap on its stack by them.
Bytes HugeSectors() {
  CompoundFileBuilder b(20);
  AddBook(b);
  return b.Build();
}

// `record` `times` times over.
Bytes Repeated(const Bytes& record, size_t times) {
  Bytes out;
  out.reserve(record.size() * times);
  for (size_t i = 0; i < times; ++i) {
    out.insert(out.end(), record.begin(), record.end());
  }
  return out;
}

// BOUNDSHEET records past the count a tab index can name, in a sound
// compound file written by libgsf.
void SheetListPastTheTabs(const std::string& path) {
  const Bytes bound =
      Record(kBoundSheet, Body().U32(0).U8(0).U8(0).Str(u"Л", true));
  EXPECT_TRUE(WriteCompound(
      path, {{"Workbook", WorkbookStream(Repeated(bound, 70000), {})}}));
}

// One worksheet of 1 MB of records, listed 1,000 times: read each time,
// it would take a gigabyte of reading.
void OneSheetListedOften(const std::string& path) {
  const Bytes head = Bof(0x0005);
  auto bound = [](uint32_t at) {
    return Record(kBoundSheet, Body().U32(at).U8(0).U8(0).Str(u"Л", true));
  };
  const uint32_t sheet_at = static_cast<uint32_t>(
      head.size() + 1000 * bound(0).size() + Eof().size());
  const Bytes filler = Record(0x0999, Bytes(1000, 0));  // no record kind
  const Bytes stream =
      Cat({head, Repeated(bound(sheet_at), 1000), Eof(), Bof(0x0010),
           Repeated(filler, 1000), Eof()});
  EXPECT_TRUE(WriteCompound(path, {{"Workbook", stream}}));
}

// --- Open XML packages ---

// `s` `times` times over, in doubling steps: the tests run unoptimised
// under AddressSanitizer, where a million small appends take a second.
std::string Repeat(const std::string& s, size_t times) {
  std::string out;
  out.reserve(s.size() * times);
  std::string piece = s;
  for (; times > 0; times >>= 1, piece += piece) {
    if (times & 1) out += piece;
  }
  return out;
}

// A million elements, each inside the one before.
const std::string& MillionNested() {
  static const std::string xml =
      Repeat("<a>", 1'000'000) + Repeat("</a>", 1'000'000);
  return xml;
}

Package OneSheetPackage(const std::string& sheet_data = "") {
  Package p;
  p.sheets = {{"Товари", SheetXml(sheet_data)}};
  return p;
}

std::string Zip(const Package& p) { return BuildZip(p.Entries()); }

// The package with `xml` put inside the root element of `part`.
std::string WithInside(const std::string& part, const std::string& xml) {
  std::vector<ZipEntry> entries = OneSheetPackage().Entries();
  for (ZipEntry& e : entries) {
    if (e.name != part) continue;
    const size_t close = e.data.rfind("</");
    e.data.insert(close, xml);
  }
  return BuildZip(entries);
}

// The count is refused before names or ids are looked at.
std::string SheetsInWorkbookXml(size_t count) {
  Package p = OneSheetPackage();
  p.book_views = "<sheets>" +
                 Repeat("<sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/>",
                        count) +
                 "</sheets>";
  return Zip(p);
}

// A sound package and `count` empty entries more, the i-th named
// `name(i)`.
std::string WithEntries(size_t count,
                        const std::function<std::string(size_t)>& name) {
  std::vector<ZipEntry> entries = OneSheetPackage().Entries();
  for (size_t i = 0; i < count; ++i) entries.push_back({name(i), "", false});
  return BuildZip(entries);
}

// Each in a folder of its own, which libgsf compares with every folder
// before it.
std::string FolderName(size_t i) { return "d" + std::to_string(i) + "/x"; }

std::string RowOfCells(size_t cells) {
  return Zip(OneSheetPackage("<row r=\"1\">" +
                             Repeat("<c><v>1</v></c>", cells) + "</row>"));
}

struct Case {
  const char* name;
  const char* extension;
  std::function<void(const std::string& path)> write;
  const char* reason;  // a part of the message
};

std::vector<Case> Cases() {
  auto xls = [](Bytes (*make)()) {
    return [make](const std::string& path) { WriteFile(path, make()); };
  };
  auto xlsx = [](std::function<std::string()> make) {
    return [make](const std::string& path) {
      std::ofstream(path, std::ios::binary) << make();
    };
  };
  return {
      {"100,000 storages, each inside the one before", ".xls",
       xls([] { return DeepDirectory(100000); }),
       "повреждён: каталог составного файла больше 4096 записей"},
      {"2,000 storages, each inside the one before", ".xls",
       xls([] { return DeepDirectory(2000); }),
       "повреждён: дерево каталога составного файла глубже 1024 уровней"},
      {"1,000 nested storages, the last holding the first", ".xls",
       xls(StoragesHoldingTheFirst), "ведут две ссылки"},
      {"4,000 siblings, the last leading back to the first", ".xls",
       xls(SiblingsLeadingBack), "на запись каталога 1 ведут две ссылки"},
      {"a storage holding itself", ".xls", xls(StorageHoldingItself),
       "на запись каталога 2 ведут две ссылки"},
      {"the directory's sectors chained in a loop", ".xls",
       xls(DirectoryChainLoop), "цепочка секторов каталога зациклена"},
      {"the workbook stream's sectors chained in a loop", ".xls",
       xls(StreamChainLoop), "повреждена цепочка секторов"},
      {"the DIFAT's sector linked to itself", ".xls", xls(DifatLoop),
       "цепочка секторов DIFAT зациклена"},
      {"sectors of 1 MB", ".xls", xls(HugeSectors), "размер сектора"},
      {"70,000 sheets listed in the workbook stream", ".xls",
       SheetListPastTheTabs,
       "в книге больше 65535 листов"},
      {"one sheet of 1 MB listed 1,000 times", ".xls",
       OneSheetListedOften,
       "записи листа прочитаны уже для другого листа"},
      {"a million elements nested in a sheet", ".xlsx",
       xlsx([] { return Zip(OneSheetPackage(MillionNested())); }),
       "лист \"Товари\", строка 2: элементы вложены глубже 256 уровней"},
      {"a million elements nested in the shared strings", ".xlsx",
       xlsx([] {
         Package p = OneSheetPackage();
         p.shared_strings = SharedStringsXml(MillionNested());
         return Zip(p);
       }),
       "часть xl/sharedStrings.xml, строка 1: элементы вложены глубже 256"},
      {"a million elements nested in the styles", ".xlsx",
       xlsx([] {
         Package p = OneSheetPackage();
         p.styles = StylesXml(MillionNested(), "<xf numFmtId=\"0\"/>");
         return Zip(p);
       }),
       "часть xl/styles.xml, строка 1: элементы вложены глубже 256"},
      {"a million elements nested in the workbook part", ".xlsx",
       xlsx([] { return WithInside("xl/workbook.xml", MillionNested()); }),
       "элементы вложены глубже 256"},
      {"a million elements nested in the book's relationships", ".xlsx",
       xlsx([] {
         return WithInside("xl/_rels/workbook.xml.rels", MillionNested());
       }),
       "элементы вложены глубже 256"},
      {"100,000 sheets in the workbook part", ".xlsx",
       xlsx([] { return SheetsInWorkbookXml(100000); }), "больше 4096 листов"},
      {"a zip of 20,000 entries in as many folders", ".xlsx",
       xlsx([] { return WithEntries(20000, FolderName); }),
       "не открыт: в архиве больше 16384 частей"},
      {"entry names 30,000 folders deep", ".xlsx",
       xlsx([] {
         return WithEntries(20, [](size_t i) {
           return FolderName(i) + Repeat("/a", 30000);
         });
       }),
       "имя части архива № 6 вложено глубже 16 папок"},
      {"a row of 20,000 cells", ".xlsx", xlsx([] { return RowOfCells(20000); }),
       "ячейка XFE1 за пределами листа"},
      {"a row past the last one", ".xlsx",
       xlsx([] {
         return Zip(
             OneSheetPackage("<row r=\"1048577\"><c><v>1</v></c></row>"));
       }),
       "строка 1048577 за пределами листа"},
  };
}

TEST(CraftedFiles, EndInTheReadersMessage) {
  ScratchDir dir;
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File(std::string("crafted") + c.extension);
    c.write(path);
    const std::string error = ErrorOf(path);
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    std::filesystem::remove(path);
  }
}

// The zip bounds are exact: an archive right at each is read, one past it
// is refused. The entries share one folder, which libgsf files quickly.
TEST(CraftedFiles, ZipBoundsAreExact) {
  ScratchDir dir;
  const size_t room = io::kMaxZipEntries - OneSheetPackage().Entries().size();
  auto in_one_folder = [](size_t i) { return "f/" + std::to_string(i); };
  auto folders = [](size_t n) {
    return [n](size_t) { return Repeat("f/", n) + "x"; };
  };
  const size_t deepest = io::kMaxZipNameFolders;
  for (const auto& [name, zip] :
       {std::pair{"a.xlsx", WithEntries(room, in_one_folder)},
        std::pair{"b.xlsx", WithEntries(1, folders(deepest))}}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(sheetapp::ReadXlsx(dir.Write(name, zip)).sheets().size(), 1u);
  }
  EXPECT_NE(ErrorOf(dir.Write("c.xlsx", WithEntries(room + 1, in_one_folder)))
                .find("больше 16384 частей"),
            std::string::npos);
  EXPECT_NE(ErrorOf(dir.Write("d.xlsx", WithEntries(1, folders(deepest + 1))))
                .find("вложено глубже 16 папок"),
            std::string::npos);
}

}  // namespace
