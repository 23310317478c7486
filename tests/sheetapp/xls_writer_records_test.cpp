// The record level of the .xls writer: the compact number form, column
// widths, UTF-16 texts, and a workbook with a large shared string table
// whose records are walked one by one and whose texts xlrd reads back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "xls/biff_records.h"
#include "xls/record_writer.h"
#include "xls/rk_number.h"
#include "store/book.h"
#include "workbook_files.h"
#include "sheetapp/testing/xls_writer_test_util.h"

namespace {

using namespace sheetapp::biff;
using ole::Variant;
using testing_support::ScratchDir;

uint64_t Bits(double v) {
  uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

enum class Rk { Whole, WholeHundredths, Float, FloatHundredths, None };

TEST(XlsWriterRecords, CompactNumbersGiveBackTheSameDouble) {
  struct Case {
    double value;
    Rk form;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {0, Rk::Whole},
      {1, Rk::Whole},
      {-1, Rk::Whole},
      {536870911, Rk::Whole},
      {-536870912, Rk::Whole},
      {536870912, Rk::Float},  // 2^29: past the whole form, a short double
      {1.5, Rk::Float},
      {-0.0, Rk::Float},
      {12.34, Rk::WholeHundredths},
      {-0.05, Rk::WholeHundredths},
      {5368709.07, Rk::WholeHundredths},
      {5368709.12, Rk::FloatHundredths},  // 2^29 hundredths
      {0.015, Rk::FloatHundredths},
      {1.001, Rk::None},
      {0.1 + 0.2, Rk::None},
      {1e300, Rk::None},
      {2147483647.0, Rk::None},
      {std::numeric_limits<double>::quiet_NaN(), Rk::None},
      {inf, Rk::None},
      {-inf, Rk::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    uint32_t rk = 0xDEADBEEF;
    bool encoded = EncodeRk(c.value, rk);
    ASSERT_EQ(encoded, c.form != Rk::None);
    if (!encoded) continue;
    EXPECT_EQ(Bits(DecodeRk(rk)), Bits(c.value));
    bool whole = (rk & 2) != 0, hundredths = (rk & 1) != 0;
    switch (c.form) {
      case Rk::Whole: EXPECT_TRUE(whole && !hundredths); break;
      case Rk::WholeHundredths: EXPECT_TRUE(whole && hundredths); break;
      case Rk::Float: EXPECT_TRUE(!whole && !hundredths); break;
      case Rk::FloatHundredths: EXPECT_TRUE(!whole && hundredths); break;
      case Rk::None: break;
    }
  }
}

TEST(XlsWriterRecords, ColumnWidthsBothWays) {
  struct Case {
    double chars;
    uint16_t stored;
  };
  // Excel's own figures: ColumnWidth 8.43 is stored as 2340, 13 as 3510.
  const Case cases[] = {{0, 0},        {0.5, 310},    {1, 438},
                        {8.43, 2340},  {12, 3254},    {13, 3510},
                        {40, 10422},   {255, 65462}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chars);
    EXPECT_EQ(ColumnWidthToBiff(c.chars), c.stored);
    EXPECT_DOUBLE_EQ(ColumnWidthFromBiff(c.stored), c.chars);
  }
  EXPECT_EQ(ColumnWidthToBiff(-3), 0);
  EXPECT_EQ(ColumnWidthToBiff(1e9), 65535);
}

TEST(XlsWriterRecords, Utf8ToUtf16) {
  struct Case {
    std::string utf8;
    std::u16string utf16;
  };
  const Case cases[] = {
      {"", u""},
      {"Abc", u"Abc"},
      {"П`ятниця", u"П`ятниця"},
      {"é€", u"é€"},
      {"😀", u"\xD83D\xDE00"},
      {"a\x80z", u"a\xFFFDz"},            // stray continuation byte
      {"\xC3", u"\xFFFD"},                // cut short at the end
      {"\xC0\xAF", u"\xFFFD\xFFFD"},      // overlong
      {"\xED\xA0\x80", u"\xFFFD\xFFFD\xFFFD"},  // a surrogate
      {"\xF4\x90\x80\x80", u"\xFFFD\xFFFD\xFFFD\xFFFD"},  // past U+10FFFF
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16);
  }
}

// ---- walking the Workbook stream --------------------------------------

struct Record {
  uint16_t id;
  uint64_t offset;  // of its header
  std::vector<uint8_t> body;
  uint16_t U16(size_t at) const { return static_cast<uint16_t>(body[at] | body[at + 1] << 8); }
  uint32_t U32(size_t at) const {
    return static_cast<uint32_t>(U16(at)) | static_cast<uint32_t>(U16(at + 2)) << 16;
  }
};

// The compound file's "Workbook" stream, taken out of the file by xlrd's
// own compound-file reader; empty when it cannot.
std::vector<uint8_t> WorkbookStream(const ScratchDir& dir,
                                    const std::string& path) {
  const std::string script = dir.File("stream.py");
  const std::string out = dir.File("stream.bin");
  {
    std::ofstream s(script, std::ios::binary | std::ios::trunc);
    s << "import sys, xlrd.compdoc as cd\n"
         "doc = cd.CompDoc(open(sys.argv[1], 'rb').read(), logfile=sys.stderr)\n"
         "open(sys.argv[2], 'wb').write(doc.get_named_stream('Workbook'))\n";
  }
  std::string cmd = std::string("'") + Z347_PYTHON3 + "' '" + script + "' '" +
                    path + "' '" + out + "'";
  if (std::system(cmd.c_str()) != 0) return {};
  std::ifstream in(out, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
}

// The records of a Workbook stream, up to the EOF that ends its last
// substream (what follows is padding); `end` gets where they end.
std::vector<Record> RecordsOf(const std::vector<uint8_t>& bytes,
                              size_t* end = nullptr) {
  std::vector<Record> records;
  size_t at = 0;
  int depth = 0;
  while (at + 4 <= bytes.size()) {
    Record r;
    r.id = static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
    size_t n = static_cast<size_t>(bytes[at + 2] | bytes[at + 3] << 8);
    if (depth == 0 && r.id != kBof) break;
    r.offset = at;
    if (at + 4 + n > bytes.size()) break;
    r.body.assign(bytes.begin() + static_cast<long>(at) + 4,
                  bytes.begin() + static_cast<long>(at + 4 + n));
    depth += r.id == kBof ? 1 : r.id == kEof ? -1 : 0;
    records.push_back(std::move(r));
    at += 4 + n;
  }
  EXPECT_EQ(depth, 0) << "the stream ends inside a substream";
  if (end != nullptr) *end = at;
  return records;
}

std::vector<Record> ReadRecords(const ScratchDir& dir, const std::string& path) {
  const std::vector<uint8_t> bytes = WorkbookStream(dir, path);
  size_t end = 0;
  std::vector<Record> records = RecordsOf(bytes, &end);
  EXPECT_EQ(end, bytes.size()) << "bytes after the last substream";
  return records;
}

// Texts that cross record boundaries in every way: 8-bit and 16-bit
// forms, pairs of UTF-16 units, empty texts, texts longer than a record.
std::vector<std::string> ManyTexts(size_t count) {
  std::mt19937 rng(347);
  const std::vector<std::string> pieces = {"a", "Z", " ", "é", "ÿ", "Ї", "ж",
                                           "`", "€", "😀", "0"};
  std::vector<std::string> texts;
  // First in the table: 4,105 two-byte characters, then a pair, so the
  // first record has room for exactly one half of the pair.
  std::string first;
  for (int i = 0; i < 4105; ++i) first += "Ж";
  texts.push_back(first + "😀" + "кінець");
  std::uniform_int_distribution<size_t> piece(0, pieces.size() - 1);
  std::uniform_int_distribution<int> len(0, 60);
  for (size_t i = 1; texts.size() < count; ++i) {
    int n = i % 997 == 0 ? 9000 : i % 101 == 0 ? 700 : len(rng);
    std::string t = std::to_string(i) + ":";
    bool latin = i % 3 == 0;  // every third text stays in the 8-bit form
    for (int k = 0; k < n; ++k) {
      const std::string& p = pieces[piece(rng)];
      t += latin && (p == "Ї" || p == "ж" || p == "€" || p == "😀") ? "q" : p;
    }
    texts.push_back(t);
  }
  return texts;
}

TEST(XlsWriterRecords, LargeSharedStringTableSpansContinueRecords) {
  ScratchDir dir;
  sheetapp::Book book;
  const std::vector<std::string> texts = ManyTexts(20000);
  book.sheets().emplace_back("Тексти");
  book.sheets().emplace_back("Ще");
  sheetapp::SheetData& first = book.sheets()[0];
  sheetapp::SheetData& second = book.sheets()[1];
  for (size_t i = 0; i < texts.size(); ++i) {
    first.SetValue(static_cast<int>(i) + 1, 1, Variant::Str(texts[i]));
  }
  // Every tenth text again on another sheet: shared, not stored twice.
  for (size_t i = 0; i < texts.size(); i += 10) {
    second.SetValue(static_cast<int>(i / 10) + 1, 2, Variant::Str(texts[i]));
  }
  const std::string path = dir.File("texts.xls");
  sheetapp::WriteXls(book, path);

  std::vector<Record> records = ReadRecords(dir, path);
  ASSERT_FALSE(records.empty());
  // The globals, then each sheet where its BOUNDSHEET8 says.
  EXPECT_EQ(records.front().id, kBof);
  EXPECT_EQ(records.front().U16(2), kSubstreamGlobals);
  std::vector<uint32_t> sheetOffsets;
  size_t sstAt = 0, continues = 0, labels = 0, eofs = 0;
  for (size_t i = 0; i < records.size(); ++i) {
    const Record& r = records[i];
    EXPECT_LE(r.body.size(), kMaxRecordBody) << "record " << r.id;
    if (r.id == kBoundSheet8) sheetOffsets.push_back(r.U32(0));
    if (r.id == kSst) sstAt = i;
    if (r.id == kContinue) {
      ++continues;
      EXPECT_TRUE(records[i - 1].id == kSst || records[i - 1].id == kContinue);
    }
    if (r.id == kLabelSst) ++labels;
    if (r.id == kEof) ++eofs;
  }
  EXPECT_EQ(eofs, 3u);
  EXPECT_EQ(records.back().id, kEof);
  ASSERT_EQ(sheetOffsets.size(), 2u);
  for (size_t s = 0; s < sheetOffsets.size(); ++s) {
    auto bof = std::find_if(records.begin(), records.end(), [&](const Record& r) {
      return r.offset == sheetOffsets[s];
    });
    ASSERT_NE(bof, records.end()) << "sheet " << s << " offset";
    EXPECT_EQ(bof->id, kBof);
    EXPECT_EQ(bof->U16(2), kSubstreamWorksheet);
    EXPECT_EQ(std::prev(bof)->id, kEof);  // the substream before ends here
  }
  ASSERT_GT(sstAt, 0u);
  EXPECT_EQ(records[sstAt].U32(0), labels);
  EXPECT_EQ(records[sstAt].U32(4), texts.size());
  EXPECT_GT(continues, 20u);
  // EXTSST follows the table and points at the first string.
  size_t ext = sstAt + 1 + continues;
  ASSERT_LT(ext, records.size());
  ASSERT_EQ(records[ext].id, kExtSst);
  EXPECT_EQ(records[ext].U32(2), records[sstAt].offset + 12);
  EXPECT_EQ(records[ext].U16(6), 12);

  testing_support::XlrdBook got = testing_support::ReadWithXlrd(path);
  ASSERT_TRUE(got.ok) << got.failure;
  EXPECT_EQ(got.warnings, std::vector<std::string>{});
  size_t wrong = 0;
  for (size_t i = 0; i < texts.size(); ++i) {
    const testing_support::XlrdCell* c = got.Cell(0, static_cast<int>(i), 0);
    if (c == nullptr || c->text != texts[i]) {
      if (++wrong <= 5) ADD_FAILURE() << "text " << i << " differs";
    }
  }
  for (size_t i = 0; i < texts.size(); i += 10) {
    const testing_support::XlrdCell* c = got.Cell(1, static_cast<int>(i / 10), 1);
    if (c == nullptr || c->text != texts[i]) {
      if (++wrong <= 10) ADD_FAILURE() << "shared text " << i << " differs";
    }
  }
  EXPECT_EQ(wrong, 0u);
}

// Each worksheet substream opens with its settings in the order the
// format sets for them: the row height, WSBOOL (which says the substream is
// a worksheet, not a dialog sheet), then the columns, then DIMENSIONS.
TEST(XlsWriterRecords, EachSheetOpensWithItsSettingsInOrder) {
  struct SheetCase {
    const char* name;
    bool columns;  // widths and formats of its own
    std::vector<uint16_t> head;  // its records up to DIMENSIONS
  };
  const SheetCase cases[] = {
      {"Товари", true,
       {kBof, kDefaultRowHeight, kWsBool, kDefColWidth, kColInfo, kColInfo,
        kDimensions}},
      {"Порожній", false,
       {kBof, kDefaultRowHeight, kWsBool, kDefColWidth, kDimensions}},
  };
  sheetapp::Book book;
  for (const SheetCase& c : cases) {
    sheetapp::SheetData& sheet = book.sheets().emplace_back(c.name);
    if (!c.columns) continue;
    sheet.column_widths()[1] = 13;
    sheet.column_formats()[3] = "0.00";
    sheet.SetValue(2, 3, Variant::R8(1.5));
  }
  ScratchDir dir;
  const std::string path = dir.File("order.xls");
  sheetapp::WriteXls(book, path);
  const std::vector<Record> records = RecordsOf(WorkbookStream(dir, path));
  ASSERT_FALSE(records.empty());

  size_t at = 0;
  for (; at < records.size() && records[at].id != kEof; ++at) {
    EXPECT_NE(records[at].id, kWsBool) << "WSBOOL among the globals";
  }
  for (const SheetCase& c : cases) {
    SCOPED_TRACE(c.name);
    ++at;
    std::vector<uint16_t> head;
    size_t ws_bools = 0;
    for (size_t i = at; i < records.size() && records[i].id != kEof; ++i) {
      if (head.empty() || head.back() != kDimensions) head.push_back(records[i].id);
      if (records[i].id != kWsBool) continue;
      ++ws_bools;
      EXPECT_EQ(records[i].body, (std::vector<uint8_t>{0xC1, 0x04}));
    }
    EXPECT_EQ(head, c.head);
    EXPECT_EQ(ws_bools, 1u);
    while (at < records.size() && records[at].id != kEof) ++at;
  }
  EXPECT_EQ(at + 1, records.size());
}

// A Workbook stream shorter than the compound file's mini stream cutoff
// (4,096 bytes) is padded with zero bytes up to it, so that it lives in
// regular sectors; the padding follows the last EOF and no reader takes it
// for records. A longer stream ends at its last EOF.
TEST(XlsWriterRecords, SmallWorkbookStreamIsPaddedOutOfTheMiniStream) {
  struct Case {
    const char* what;
    int rows;  // of one number each
    bool padded;
  };
  const Case cases[] = {{"one cell", 1, true}, {"no cell", 0, true},
                        {"400 cells", 400, false}};
  ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sheetapp::Book book;
    sheetapp::SheetData& sheet = book.sheets().emplace_back("Числа");
    for (int r = 1; r <= c.rows; ++r) sheet.SetValue(r, 1, Variant::R8(r + 0.25));
    const std::string path = dir.File("small.xls");
    sheetapp::WriteXls(book, path);

    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    ASSERT_GT(file.size(), 0x3Cu);
    EXPECT_EQ(base::ReadU32Le(file, 0x38), 4096u)
        << "the compound file's mini stream cutoff";
    const std::vector<uint8_t> bytes = WorkbookStream(dir, path);
    size_t end = 0;
    const std::vector<Record> records = RecordsOf(bytes, &end);
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.back().id, kEof);
    if (c.padded) {
      EXPECT_EQ(bytes.size(), 4096u);
      EXPECT_LT(end, 4096u);
      EXPECT_TRUE(std::all_of(bytes.begin() + static_cast<long>(end), bytes.end(),
                              [](uint8_t b) { return b == 0; }));
    } else {
      EXPECT_GT(end, 4096u);
      EXPECT_EQ(end, bytes.size());
    }
    const sheetapp::Book back = sheetapp::ReadXls(path);
    ASSERT_EQ(back.sheets().size(), 1u);
    EXPECT_EQ(back.sheets()[0].MaxRow(), c.rows);
    for (int r = 1; r <= c.rows; ++r) {
      EXPECT_EQ(back.sheets()[0].GetValue(r, 1).NumberValue(), r + 0.25);
    }
    const testing_support::XlrdBook got = testing_support::ReadWithXlrd(path);
    ASSERT_TRUE(got.ok) << got.failure;
    EXPECT_EQ(got.warnings, std::vector<std::string>{});
    ASSERT_EQ(got.sheets.size(), 1u);
    EXPECT_EQ(got.sheets[0].nrows, c.rows);
  }
}

}  // namespace
