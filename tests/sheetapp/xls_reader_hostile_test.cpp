// Damaged, encrypted, older and hostile .xls files end in one clear
// AutomationError that names the file, never in a crash or unbounded
// memory (the suite runs under AddressSanitizer).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "ole/automation_error.h"
#include "workbook_files.h"
#include "sheetapp/testing/xls_reader_test_util.h"

namespace {

using namespace testing_support;

// The error ReadXls raises for `path`; fails the test when there is none.
std::string ErrorOf(const std::string& path) {
  // Only AutomationError is caught, so any other exception escapes and fails the test on its own.
  // With no exception, a failure is recorded and an empty message returned, which also fails every
  // non-empty find in the caller.
  try {
    sheetapp::ReadXls(path);
  } catch (const ole::AutomationError& e) {
    // The message must contain the whole path exactly as it was passed.
    EXPECT_NE(std::string(e.what()).find(path), std::string::npos)
        << "the message does not name the file: " << e.what();
    return e.what();
  }
  ADD_FAILURE() << "no error for " << path;
  return {};
}

std::string Fixture(const std::string& name) {
  return std::string(Z347_TEST_DATA_DIR) + "/xls/" + name;
}

// --- workbook streams that break the format ---

struct StreamCase {
  const char* name;
  Bytes stream;
  // An empty fragment marks a case that must read successfully.
  const char* message;  // a part of the expected text
};

// Lets gtest print a parameter by its name instead of dumping its bytes.
void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

// Wraps the cells in a book with one sheet, whose name the "sheet without EOF" case expects in its
// message.
Bytes OneSheet(const Bytes& globals, const Bytes& cells) {
  return WorkbookStream(globals, {{u"Лист", cells}});
}

std::vector<StreamCase> StreamCases() {
  // A one-sheet book with a single NUMBER cell at A1. It is the base of the truncated-sheet case
  // and also the final, successful case.
  Bytes good = OneSheet({}, Number(0, 0, 0, 1));
  Bytes no_eof = Bof(0x0005);
  // Three bytes after the BOF cannot hold a BIFF record header, which takes four: two for the type
  // and two for the length.
  Bytes cut_header = Cat({Bof(0x0005), Bytes{0xE0, 0x00, 0x14}});
  // The length field reads 0x1388 little-endian, 5000 bytes, but only 100 bytes follow.
  Bytes past_end =
      Cat({Bof(0x0005), Bytes{0xE0, 0x00, 0x88, 0x13}, Bytes(100, 0)});
  // A BOUNDSHEET8 whose substream offset is given by hand.
  auto bound = [](uint32_t offset) {
    // BOUNDSHEET8 body: the substream offset, two single-byte fields, then the sheet name.
    return Record(kBoundSheet, Body().U32(offset).U8(0).U8(0).Str(u"Л", true));
  };
  // An offset of 1 << 30, a gigabyte into a stream only a few dozen bytes long.
  Bytes far_sheet = Cat({Bof(0x0005), Xf(0), bound(1u << 30), Eof()});
  // Offset 20: the XF record right after the globals' BOF.
  Bytes wrong_sheet = Cat({Bof(0x0005), Xf(0), bound(20), Eof()});
  Bytes sheet_without_eof = good;
  // The sheet substream comes last, and its EOF is a four-byte record with no body, so dropping
  // four bytes removes exactly that record.
  sheet_without_eof.resize(good.size() - 4);  // its last EOF
  // The SST declares ten million strings, both total and unique, but holds one, and the cell
  // points at string 5000000. The expected message is that bad reference, so the read has to get
  // past the inflated count.
  Bytes huge_sst_claim =
      OneSheet(Record(kSst, Cat({Body().U32(10000000).U32(10000000).bytes(),
                                 Body().Str(u"one").bytes()})),
               LabelSst(0, 0, 0, 5000000));

  Bytes many_formats;
  // Adds 4097 FORMAT records with ids 164 through 4260, each "0.00"; the book is expected to be
  // refused over their number.
  for (uint16_t id = 164; id < 164 + 4097; ++id) {
    many_formats = Cat({many_formats, Format(id, u"0.00")});
  }

  // Messages give cells in A1 style from zero-based record fields: LabelSst(2, 1, 0, 7) is row 2
  // and column 1, so B3, and Number(3, 0, 99, 1) is A4. The MULRK record holds two entries but
  // claims columns 0 to 5, which would need six.
  return {
      {"encrypted", Cat({Bof(0x0005), Record(kFilePass, Bytes(54, 1)), Eof()}),
       "зашифрована"},
      {"BIFF5 in a Workbook stream", Cat({Bof(0x0005, 0x0500), Eof()}),
       "5.0/95"},
      {"unknown BIFF version", Cat({Bof(0x0005, 0x0700), Eof()}),
       "неизвестная версия"},
      {"BIFF2", Cat({Record(0x0009, Body().U16(2).U16(0x10)), Eof()}),
       "старый формат"},
      {"no BOF first", Cat({Xf(0), Bof(0x0005), Eof()}), "BOF"},
      {"empty stream", Bytes{}, "пуст"},
      {"globals without EOF", no_eof, "EOF"},
      {"record header cut", cut_header, "заголовка записи"},
      {"record past the stream", past_end, "выходит за конец потока"},
      {"sheet offset past the stream", far_sheet, "за концом потока"},
      {"sheet offset at no BOF", wrong_sheet, "нет начала листа"},
      {"sheet without EOF", sheet_without_eof, "лист \"Лист\""},
      {"shared string cut short",
       OneSheet(Record(kSst, Body().U32(1).U32(1).U16(1000).U8(0).Chars(u"abc",
                                                                        false)),
                {}),
       "обрываются"},
      {"shared string index past the table",
       OneSheet(Record(kSst, Cat({Body().U32(1).U32(1).bytes(),
                                  Body().Str(u"a").bytes()})),
                LabelSst(2, 1, 0, 7)),
       "B3: ссылка на строку 7"},
      {"a count of ten million strings for one", huge_sst_claim,
       "ссылка на строку 5000000"},
      {"inline text cut short",
       OneSheet({},
                Record(kLabel, Body().U16(0).U16(1).U16(0).U16(50).U8(1).Chars(
                                   u"ab", true))),
       "B1"},
      {"cell format past the table", OneSheet({}, Number(3, 0, 99, 1)),
       "A4: формат ячейки 99 не описан"},
      {"number format not defined", OneSheet(Xf(200), Number(0, 0, 16, 1)),
       "формат числа 200"},
      {"column past the grid", OneSheet({}, Number(0, 256, 0, 1)),
       "за пределами листа"},
      {"multiple cells that disagree",
       OneSheet(
           {}, Record(kMulRk,
                      Body().U16(0).U16(0).U16(0).U32(2).U16(0).U32(2).U16(5))),
       "не согласована"},
      {"unknown error code", OneSheet({}, BoolErr(0, 0, 0, 0x33, true)),
       "неизвестный код ошибки"},
      {"not a number",
       OneSheet({}, Number(0, 0, 0, std::numeric_limits<double>::quiet_NaN())),
       "NaN"},
      {"cell record too short",
       OneSheet({}, Record(kNumber, Body().U16(0).U16(0).U16(0))), "короче"},
      {"unknown formula result",
       OneSheet({}, Formula(0, 0, 0, FormulaOther(7))),
       "неизвестный вид результата формулы"},
      {"thousands of number formats", OneSheet(many_formats, {}),
       "форматов чисел"},
      {"only a chart sheet",
       WorkbookStream({}, {{u"Діаграма", Bytes{}, 2, 0x0020}}),
       "нет ни одного рабочего листа"},
      {"a valid book, for contrast", good, ""},
  };
}

class XlsHostileStream : public ::testing::TestWithParam<StreamCase> {};

TEST_P(XlsHostileStream, EndsInAClearError) {
  const StreamCase& c = GetParam();
  ScratchDir dir;
  std::string path = dir.File("hostile.xls");
  // The stream goes into a compound file under the name "Workbook", so every case passes through
  // the container reader before BIFF parsing starts.
  ASSERT_TRUE(WriteCompound(path, {{"Workbook", c.stream}}));
  // The contrast case must give exactly the one sheet that OneSheet built.
  if (std::string(c.message).empty()) {
    EXPECT_EQ(sheetapp::ReadXls(path).sheets().size(), 1u);
    return;
  }
  std::string error = ErrorOf(path);
  EXPECT_NE(error.find(c.message), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(Cases, XlsHostileStream,
                         ::testing::ValuesIn(StreamCases()),
                         CaseName());

// --- files that are no (readable) compound file ---

TEST(XlsHostileFile, ContainersThatHoldNoBook) {
  ScratchDir dir;
  struct Case {
    const char* name;
    // Writes the case's file at the given path. An ASSERT inside the lambda returns only from the
    // lambda, so the loop goes on to ErrorOf.
    std::function<void(const std::string&)> make;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"BIFF5 Book stream",
       [](const std::string& p) {
         // A BIFF5 BOF under the stream name "Book" instead of "Workbook".
         ASSERT_TRUE(
             WriteCompound(p, {{"Book", Cat({Bof(0x0005, 0x0500), Eof()})}}));
       },
       "5.0/95"},
      {"no workbook stream",
       [](const std::string& p) {
         ASSERT_TRUE(WriteCompound(p, {{"WordDocument", Bytes(600, 7)}}));
       },
       "нет книги Excel"},
      {"plain text",
       [](const std::string& p) {
         WriteFile(p, Bytes{'a', ';', 'b', '\n', '1', ';', '2', '\n'});
       },
       "не книга Excel 97-2003"},
      {"empty file", [](const std::string& p) { WriteFile(p, {}); },
       "не книга Excel 97-2003"},
      {"only the compound file's signature",
       [](const std::string& p) {
         Bytes b{0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
         // Pads the signature to a full 512-byte header whose other fields are all zero.
         b.resize(512, 0);
         WriteFile(p, b);
       },
       "повреждён"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir.File(std::string(c.name) + ".xls");
    c.make(path);
    std::string error = ErrorOf(path);
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
  // This file is never created, so opening it fails.
  std::string missing = dir.File("нема.xls");
  EXPECT_NE(ErrorOf(missing).find("Не удалось открыть файл"),
            std::string::npos);
}

TEST(XlsHostileFile, TruncatedAnywhere) {
  const Bytes whole = ReadFile(Fixture("strings.xls"));
  // The later cut points only make sense in a file this large: they must fall inside its workbook
  // stream.
  ASSERT_GT(whole.size(), 100000u);
  ScratchDir dir;
  // Inside the header, the allocation table and the workbook stream
  // (sectors 2 to 399, the shared strings first, the cells last; the
  // sectors after it hold only what the reader never reads).
  for (size_t keep :
       {size_t{0}, size_t{7}, size_t{300}, size_t{512}, size_t{1024},
        size_t{4096}, size_t{70000}, size_t{140000}, size_t{200000}}) {
    // Cuts at 0 and 7 end inside the eight-byte signature, 300 inside the 512-byte header, and 512
    // right after it. Sector n starts at 512 * (n + 1), so 200000 falls in sector 389. Only that
    // an AutomationError naming the file arrives is checked.
    SCOPED_TRACE("kept " + std::to_string(keep) + " bytes");
    std::string path = dir.File("cut.xls");
    WriteFile(path, Bytes(whole.begin(), whole.begin() + keep));
    ErrorOf(path);
  }
}

// The sector chains of the compound file: every link from one sector to
// the next (a chain of more than one sector) rewritten.
TEST(XlsHostileFile, BrokenSectorChains) {
  const Bytes whole = ReadFile(Fixture("kinds.xls"));
  ASSERT_GE(whole.size(), 1024u);
  auto u32 = [&](const Bytes& b, size_t at) {
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
  };
  const uint32_t fat_sector = u32(whole, 0x4C);  // first FAT sector
  // Sector n starts at 512 * (n + 1), past the 512-byte header; a FAT in sector 0 sits at offset
  // 512.
  const size_t fat_at = 512 * (size_t{fat_sector} + 1);
  ASSERT_LE(fat_at + 512, whole.size());

  struct Case {
    const char* name;
    std::function<uint32_t(uint32_t index)> link;  // new link of sector index
  };
  // 0xFFFFFFFF marks a free sector in the compound file format, so chains stop short. A self-link
  // loops, 0x00FFFFF0 points far past a file this size, and 0 sends chains back to sector 0.
  const std::vector<Case> cases = {
      {"links freed", [](uint32_t) { return 0xFFFFFFFFu; }},
      {"links to themselves", [](uint32_t i) { return i; }},
      {"links past the file", [](uint32_t) { return 0x00FFFFF0u; }},
      {"links back to the start", [](uint32_t) { return 0u; }},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bytes = whole;
    int changed = 0;
    // The first FAT sector holds 128 four-byte links, for sectors 0 to 127. Only links of the form
    // i to i + 1, the inner links of multi-sector chains, are rewritten.
    for (uint32_t i = 0; i < 128; ++i) {
      size_t at = fat_at + 4 * size_t{i};
      if (u32(bytes, at) == i + 1) {
        uint32_t v = c.link(i);
        std::memcpy(bytes.data() + at, &v, 4);
        ++changed;
      }
    }
    ASSERT_GT(changed, 0);
    std::string path = dir.File("chain.xls");
    WriteFile(path, bytes);
    ErrorOf(path);
  }
}

// libgsf's own complaints about a broken file stay off standard error
// while the reader reports the damage itself, and only then.
TEST(XlsHostileFile, LibgsfKeepsQuietWhileAFileIsRead) {
  Bytes bytes = ReadFile(Fixture("kinds.xls"));
  ASSERT_GE(bytes.size(), 1024u);
  uint32_t fat;
  std::memcpy(&fat, bytes.data() + 0x4C, 4);
  const size_t fat_at = 512 * (size_t{fat} + 1);
  ASSERT_LE(fat_at + 512, bytes.size());
  // Entries 0 and 1 keep their values, and the other 126 become 0xFFFFFFFF, marking those sectors
  // free.
  std::memset(bytes.data() + fat_at + 8, 0xFF, 512 - 8);  // chains freed
  ScratchDir dir;
  std::string path = dir.File("noisy.xls");
  WriteFile(path, bytes);

  ::testing::internal::CaptureStderr();
  std::string error = ErrorOf(path);
  std::string printed = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(error.find("повреждён"), std::string::npos) << error;
  // Any message from libgsf about the damage would land in the captured text, which must stay
  // empty.
  EXPECT_EQ(printed, "");

  ::testing::internal::CaptureStderr();
  // A GLib warning issued after the read must still reach standard error, so the quieting ends
  // with the read.
  g_warning("after reading");
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("after reading"),
            std::string::npos);
}

// A chain that ends in the middle of a large workbook stream: the stream
// opens, and reading stops where its sectors do.
TEST(XlsHostileFile, StreamChainEndingEarly) {
  Bytes bytes = ReadFile(Fixture("strings.xls"));
  ASSERT_GE(bytes.size(), 0x50u);
  uint32_t fat1;  // the second FAT sector: links of sectors 128 to 255
  // The header lists FAT sector numbers from 0x4C, four bytes each. The second entry names the FAT
  // sector for sectors 128 to 255, and the link of sector 200 sits 4 * 72 = 288 bytes into it.
  std::memcpy(&fat1, bytes.data() + 0x4C + 4, 4);
  const size_t at = 512 * (size_t{fat1} + 1) + 4 * (200 - 128);
  ASSERT_LE(at + 4, bytes.size());
  uint32_t link;
  std::memcpy(&link, bytes.data() + at, 4);
  ASSERT_EQ(link, 201u);  // sector 200 lies inside the workbook stream
  const uint32_t end_of_chain = 0xFFFFFFFE;
  // Writing 0xFFFFFFFE, the end-of-chain mark, ends the stream's chain at sector 200 while its
  // size in the directory stays larger.
  std::memcpy(bytes.data() + at, &end_of_chain, 4);
  ScratchDir dir;
  std::string path = dir.File("short.xls");
  WriteFile(path, bytes);
  EXPECT_NE(ErrorOf(path).find("не удалось прочитать поток книги"),
            std::string::npos);
}

TEST(XlsHostileFile, AllocationTableCountBeyondTheFile) {
  Bytes bytes = ReadFile(Fixture("kinds.xls"));
  ASSERT_GE(bytes.size(), 512u);
  const uint32_t huge = 0x00FFFFFF;
  // Replaces the four bytes at 0x2C with 0x00FFFFFF; the read must end in the damage message.
  std::memcpy(bytes.data() + 0x2C, &huge, 4);
  ScratchDir dir;
  std::string path = dir.File("fat.xls");
  WriteFile(path, bytes);
  EXPECT_NE(ErrorOf(path).find("повреждён"), std::string::npos);
}

}  // namespace
