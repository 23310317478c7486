// Workbook to database file: what is written, every ending with its boxes,
// and that a failed conversion leaves an existing database as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "convert/testing/convert_fixture.h"
#include "convert/converter.h"
#include "convert/testing/db_builder.h"
#include "ole/automation.h"
#include "sheetapp/embedded_excel.h"

namespace {

using namespace testing_support;
using convert::ConvertBinToXls;
using convert::ConvertXlsToBin;
using testing_support::Record;

// The leading "I:" is how BoxTexts marks an information box, as "E:" marks an error box;
// Boxes()[i].Text, compared further down, has no such prefix.
const char kSuccess[] = "I:Конвертация прошла успешно";
// A valid database of 17 bytes, the 8-byte header plus the 9-byte Drinks group record (4 + a
// 5-byte name), written to the target before a conversion so that an unchanged file proves a
// refusal left it alone.
const std::string kOldDatabase = "Z347DATA" + Record(testing_support::Drinks());

// Workbooks come either from the reverse conversion (BookOf) or from an openpyxl script
// (BookByPython); every test then runs ConvertXlsToBin and checks the bytes written, the boxes in
// Log and the order of events.
class XlsToBin : public ConversionTest {
 protected:
  // A workbook made by our own database-to-workbook conversion.
  fs::path BookOf(const testing_support::Database& Db, const std::string& Name) {
    // The .bin is laid out by db_builder, not by the codec, so the workbook is whatever
    // ConvertBinToXls makes of known bytes; EXPECT rather than ASSERT because gtest's ASSERT
    // macros need a void function.
    WriteBytes(Path(Name + ".bin"), Db.Bytes());
    const fs::path book = Path(Name + ".xlsx");
    EXPECT_TRUE(ConvertBinToXls(Path(Name + ".bin"), book));
    // Clears the boxes and events of the reverse conversion, so a later check such as "only
    // kSuccess was shown" sees the conversion under test alone.
    Log.clear();
    return book;
  }

  // A workbook written by openpyxl: `Rows` is Python code that fills the
  // sheets `goods`, `groups` and `discounts` (headers are already there).
  fs::path BookByPython(const std::string& Rows, const std::string& Name) {
    const fs::path book = Path(Name + ".xlsx");
    // Row 1 of each sheet holds the headers; good(row, values) writes a goods row at a chosen row
    // number, so scripts can leave empty rows, while append adds after the last used row. The
    // script appends Rows, then saves to argv[1].
    RunPython(std::string(R"(
import sys, datetime, openpyxl
wb = openpyxl.Workbook()
goods = wb.active
goods.title = 'Товари'
groups = wb.create_sheet('Групи')
discounts = wb.create_sheet('Знижки')
goods.append(['Товарна група', 'Код товару', 'Номер партії', 'Штирх-код',
              'Податкова група', 'Ваговий/штучний товар',
              'Контроль наявності', 'Заборона виплат',
              'Товар/послуга/виплата', 'Наявність, шт/кг', 'Ціна, грн',
              'Дисконтна група', 'Назва товару'])
groups.append(['Товарна група', 'Назва'])
discounts.append(['Номер групи', 'Знижка, %', 'Мінімальний номер карти',
                  'Максимальний номер карти', 'Умови дії групи:діапазон дат',
                  'Умови дії групи:часовий проміжок',
                  'Умови дії групи:дні тижня', 'Початкова дата та час',
                  'Кінцева дата та час', 'Початок часового проміжку, хв',
                  'Кінець часового проміжку, хв', 'Понеділок', 'Вівторок',
                  'Середа', 'Четвер', 'П`ятниця', 'Субота', 'Неділя'])
def good(row, values):
    for c, v in enumerate(values, start=1):
        goods.cell(row=row, column=c, value=v)
)") + Rows + "\nwb.save(sys.argv[1])\n",
              {book.string()});
    return book;
  }
};

// An empty Database gives a workbook with headers only, and converting it back yields the bare
// 8-byte header.
TEST_F(XlsToBin, EmptySheetsGiveJustTheHeader) {
  const fs::path book = BookOf({}, "empty");
  ASSERT_TRUE(ConvertXlsToBin(book, Path("out.bin")));
  EXPECT_EQ(FileBytes(Path("out.bin")), "Z347DATA");
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{kSuccess});
}

// Bin, then workbook, then bin again must reproduce db.Bytes() exactly, over an existing target
// holding kOldDatabase.
TEST_F(XlsToBin, WorkedExamplesComeBackByteForByte) {
  testing_support::Database db;
  db.Goods = {testing_support::Bread()};
  db.Groups = {testing_support::Drinks()};
  db.Discounts = {testing_support::WeekdayDiscount()};
  const fs::path book = BookOf(db, "examples");
  const std::string bookBytes = FileBytes(book);
  WriteBytes(Path("out.bin"), kOldDatabase);
  ASSERT_TRUE(ConvertXlsToBin(book, Path("out.bin")));
  EXPECT_EQ(FileBytes(Path("out.bin")), db.Bytes());
  EXPECT_EQ(FileBytes(book), bookBytes) << "the workbook is only read";
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{kSuccess});
  // The workbook is given up before the success box.
  EXPECT_LT(IndexOf(Event::AppQuit), IndexOf(Event::InfoBox));
}

// Sheet rows are fixed by number: row = number + 2, shown one higher. Group 100 sits in A102 as
// 101, group 150 in A152 as 151, discount 20 in A22 as 21.
TEST_F(XlsToBin, GroupNumbersPastTheRegistersAreRefusedNotDropped) {
  // A database with group numbers the register cannot have shows them in
  // rows 102 and 22 and below; they are read and refused, never left out.
  testing_support::Database db;
  // 0 and 99 are the first and last numbers a sheet accepts; 100 and 150 lie past them.
  for (int n : {0, 99, 100, 150}) {
    std::string name = std::to_string(n);
    name.insert(name.begin(), 'G');  // not "G" + ...: GCC 12 warns falsely on it
    db.Groups.push_back({static_cast<uint8_t>(n), name});
  }
  // 0 and 19 are the allowed edges for discounts, 20 lies past them; Percent n*100 keeps the rows
  // apart.
  for (int n : {0, 19, 20}) {
    testing_support::Discount d = testing_support::WeekdayDiscount();
    d.Number = static_cast<uint8_t>(n);
    d.Percent = static_cast<uint16_t>(n * 100);
    db.Discounts.push_back(d);
  }
  WriteBytes(Path("out.bin"), kOldDatabase);
  EXPECT_FALSE(ConvertXlsToBin(BookOf(db, "bounds"), Path("out.bin")));
  // All refused cells are gathered into a single box: its first line names the first bad row and
  // column, then one line per cell, groups before discounts.
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(BoxTexts()[0],
            "E:Ошибка преобразования данных групп: строка 102 ,столбец 1\n"
            "Групи, A102 («Товарна група»): найдено 101, допустимо: целое "
            "число от 1 до 100\n"
            "Групи, A152 («Товарна група»): найдено 151, допустимо: целое "
            "число от 1 до 100\n"
            "Знижки, A22 («Номер групи»): найдено 21, допустимо: целое число "
            "от 1 до 20");
  EXPECT_EQ(FileBytes(Path("out.bin")), kOldDatabase);
}

// Groups 0, 1, 4, 50 and 99 leave empty rows between them in the sheet; the output equals
// db.Bytes(), so the empty rows add no records and the order by number is kept.
TEST_F(XlsToBin, GapsInGroupAndDiscountNumbersAreSkipped) {
  testing_support::Database db;
  db.Goods = {testing_support::Bread()};
  for (int n : {0, 1, 4, 50, 99}) db.Groups.push_back({static_cast<uint8_t>(n), "G"});
  for (int n : {1, 5, 19}) {
    testing_support::Discount d = testing_support::WeekdayDiscount();
    d.Number = static_cast<uint8_t>(n);
    db.Discounts.push_back(d);
  }
  ASSERT_TRUE(ConvertXlsToBin(BookOf(db, "gaps"), Path("out.bin")));
  EXPECT_EQ(FileBytes(Path("out.bin")), db.Bytes());
}

// Goods rows 2, 4 and 9 with empty rows between: reading goes on to the last used row instead of
// stopping at the first empty one.
TEST_F(XlsToBin, EmptyGoodsRowsAreSkippedToTheLastRow) {
  const fs::path book = BookByPython(R"(
row = [1, 111, 2, 333, 'Б', 'Ваговий', 1, 0, 'Послуга', 1.5, 2.5, 3, 'Хліб']
good(2, row)
good(4, row[:1] + [112] + row[2:])
good(9, [1, None, 2, 333, 'Б', 'Ваговий', 1, 0, 'Послуга', 1.5, 2.5, 3, 'Хліб'])
groups.append([3, 'Напої'])
)",
                                     "goods-gap");
  // Sheet group 1 is stored as 0; stock 1.5 becomes 1500 and price 2.5 becomes 250; 0x59 is 1 | 3
  // << 3 | 1 << 6 in RandomGood's packing of the flags byte. The name is written as the same
  // Windows-1251 bytes Bread() uses.
  testing_support::Good g{0, 111, 2, 333, 0x59, 1500, 250, 3, "\xD5\xEB\xB3\xE1"};
  testing_support::Database expected;
  expected.Goods = {g, g, g};
  expected.Goods[1].Code = 112;
  expected.Goods[2].Code = 0;  // a barcode alone is enough
  // Sheet group 3 is stored as group 2.
  expected.Groups = {{2, "\xCD\xE0\xEF\xEE\xBF"}};
  ASSERT_TRUE(ConvertXlsToBin(book, Path("out.bin")));
  EXPECT_EQ(FileBytes(Path("out.bin")), expected.Bytes());
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{kSuccess});
}

// Row 3 has values but neither code (B) nor barcode (D). It is refused and not skipped, and since
// the target did not exist, nothing is created.
TEST_F(XlsToBin, GoodsRowWithDataButNoCodeIsRefused) {
  const fs::path book = BookByPython(R"(
row = [1, 111, 2, 333, 'Б', 'Ваговий', 1, 0, 'Послуга', 1.5, 2.5, 3, 'Хліб']
good(2, row)
good(3, [5, None, 1, None, 'А', 'Штучний', 0, 0, 'Товар', 0, 0, 0, 'x'])
good(4, row)
)",
                                     "no-code");
  EXPECT_FALSE(ConvertXlsToBin(book, Path("out.bin")));
  EXPECT_EQ(BoxTexts(),
            std::vector<std::string>{
                "E:Ошибка преобразования данных товаров: строка 3 ,столбец 2\n"
                "Товари, строка 3: в строке есть данные, но нет ни кода "
                "товара (B3), ни штрих-кода (D3); укажите код или штрих-код "
                "или удалите "
                "строку целиком"});
  EXPECT_FALSE(fs::exists(Path("out.bin")));
}

// ----------------------------------------------------------------- failures

struct BadValueCase {
  const char* Label;
  // Builds the database that BookOf turns into a workbook holding one value the sheet refuses.
  testing_support::Database (*Make)();
  // The first line of the expected error box, without its "E:" prefix.
  const char* Message;
};

// Goods index i lands in row i + 2, so index 5 is row 7; codes 100..107 keep every row a real
// good.
testing_support::Database GoodsWithBadPriceInRow7() {
  testing_support::Database db;
  for (int i = 0; i < 8; ++i) {
    testing_support::Good g = testing_support::Bread();
    g.Code = static_cast<uint64_t>(100 + i);
    db.Goods.push_back(g);
  }
  db.Goods[5].Price = 0xFFFFFFFF;  // 42949672.95, above what a sheet takes
  db.Groups = {testing_support::Drinks()};
  return db;
}

// Discount numbers 0 and 2 land in rows 2 and 4. Percent is kept in hundredths, so 10000 is
// 100.00%, one step past the 9999 that RandomDiscount treats as the top.
testing_support::Database DiscountWithPercent100InRow4() {
  testing_support::Database db;
  db.Goods = {testing_support::Bread()};
  testing_support::Discount d = testing_support::WeekdayDiscount();
  db.Discounts.push_back(d);
  d.Number = 2;
  d.Percent = 10000;
  db.Discounts.push_back(d);
  return db;
}

const BadValueCase kBadValues[] = {
    {"GoodsRow7Column11", GoodsWithBadPriceInRow7,
     "Ошибка преобразования данных товаров: строка 7 ,столбец 11"},
    {"DiscountsRow4Column2", DiscountWithPercent100InRow4,
     "Ошибка преобразования данных скидок: строка 4 ,столбец 2"},
};

// Makes gtest print a case by its label instead of dumping the struct's bytes.
void PrintTo(const BadValueCase& c, std::ostream* os) { *os << c.Label; }

class XlsToBinBadValue : public XlsToBin,
                         public ::testing::WithParamInterface<BadValueCase> {};

// Each case is converted twice, once over an existing database and once to a name that does not
// yet exist; both must fail the same way and leave the directory as it was.
TEST_P(XlsToBinBadValue, OneBoxAndNoDatabaseLost) {
  const BadValueCase& c = GetParam();
  const fs::path book = BookOf(c.Make(), "bad");
  const std::string bookBytes = FileBytes(book);
  WriteBytes(Path("old.bin"), kOldDatabase);
  const auto listing = Listing(Dir);
  // The count of open files before the conversion, compared with what was open when the box
  // appeared.
  const int openFiles = OpenFileCount();

  EXPECT_FALSE(ConvertXlsToBin(book, Path("old.bin")));
  EXPECT_FALSE(ConvertXlsToBin(book, Path("new.bin")));

  const std::string box = std::string("E:") + c.Message;
  // One box per conversion, each with the case's message as its head.
  EXPECT_EQ(BoxHeads(), (std::vector<std::string>{box, box}));
  EXPECT_EQ(FileBytes(Path("old.bin")), kOldDatabase);
  EXPECT_EQ(Listing(Dir), listing) << "no new file, no temporary left";
  EXPECT_EQ(FileBytes(book), bookBytes);
  // The engine quits before the error box appears.
  EXPECT_LT(IndexOf(Event::AppQuit), IndexOf(Event::ErrorBox));
  // No file was still open when the box appeared: the workbook and target were already let go.
  EXPECT_EQ(Boxes()[0].OpenFiles, openFiles);
}

INSTANTIATE_TEST_SUITE_P(Cases, XlsToBinBadValue,
                         ::testing::ValuesIn(kBadValues),
                         [](const auto& p) { return std::string(p.param.Label); });

// Row 2 holds the allowed 1 and row 3 holds 0, which lies below the 1..100 range. The box must
// point at row 3.
TEST_F(XlsToBin, BadGroupNumberNamesItsRow) {
  const fs::path book = BookByPython(R"(
groups.append([1, 'a'])
groups.append([0, 'b'])
)",
                                     "bad-group");
  EXPECT_FALSE(ConvertXlsToBin(book, Path("out.bin")));
  EXPECT_EQ(BoxTexts(),
            std::vector<std::string>{
                "E:Ошибка преобразования данных групп: строка 3 ,столбец 1\n"
                "Групи, A3 («Товарна група»): найдено 0, допустимо: целое "
                "число от 1 до 100"});
  EXPECT_FALSE(fs::exists(Path("out.bin")));
}

TEST_F(XlsToBin, ALongListStopsAtTwentyAndCountsTheRest) {
  // 23 rows with the group number 0, each refused: 20 are listed, the
  // other 3 counted.
  const fs::path book = BookByPython(R"(
for r in range(2, 25):
    groups.append([0, 'g'])
)",
                                     "many");
  // Rows 2..24 are 23 refusals: rows 2 to 21 are listed and rows 22 to 24 are counted in the last
  // line.
  EXPECT_FALSE(ConvertXlsToBin(book, Path("out.bin")));
  ASSERT_EQ(Boxes().size(), 1u);
  const std::string text = Boxes()[0].Text;
  std::vector<std::string> lines;
  // `at <= size` keeps the last piece after the final newline; find returns npos there, which min
  // clamps to size, and at = size + 1 ends the loop. A trailing newline would add an empty 23rd
  // line and fail the count.
  for (size_t at = 0; at <= text.size();) {
    const size_t eol = std::min(text.find('\n', at), text.size());
    lines.push_back(text.substr(at, eol - at));
    at = eol + 1;
  }
  // One heading line, 20 listed cells and the count line make 22.
  ASSERT_EQ(lines.size(), 22u) << text;
  EXPECT_EQ(lines[0], "Ошибка преобразования данных групп: строка 2 ,столбец 1");
  EXPECT_EQ(lines[1].rfind("Групи, A2 ", 0), 0u) << lines[1];
  EXPECT_EQ(lines[20].rfind("Групи, A21 ", 0), 0u) << lines[20];
  EXPECT_EQ(lines[21], "… и ещё ошибок: 3");
}

// Text in a number cell cannot be read at all. Unlike a refused value, this gives a read-error box
// and then a conversion-error box, both shown before the engine is quit.
TEST_F(XlsToBin, UnreadableRowShowsTwoBoxesBeforeLettingGo) {
  const fs::path book = BookByPython(R"(
good(2, [1, 1, 0, 1, 'А', 'Штучний', 0, 0, 'Товар', 0, 0, 0, 'ok'])
good(3, ['no number', 1, 0, 1, 'А', 'Штучний', 0, 0, 'Товар', 0, 0, 0, 'x'])
)",
                                     "unreadable");
  WriteBytes(Path("old.bin"), kOldDatabase);
  const auto listing = Listing(Dir);
  const int openFiles = OpenFileCount();

  EXPECT_FALSE(ConvertXlsToBin(book, Path("old.bin")));

  const auto boxes = Boxes();
  ASSERT_EQ(boxes.size(), 2u);
  const std::string prefix = "Ошибка чтения данных товаров, строка 3: ";
  EXPECT_EQ(boxes[0].Text.rfind(prefix, 0), 0u) << boxes[0].Text;
  // The prefix must be followed by a reason.
  EXPECT_GT(boxes[0].Text.size(), prefix.size());
  // Its second line names the cell, its header and the value.
  EXPECT_NE(boxes[0].Text.find("\nТовари, A3 («Товарна група»): найдено "
                               "«no number», допустимо: целое число от 1 до "
                               "100 ("),
            std::string::npos)
      << boxes[0].Text;
  EXPECT_EQ(boxes[1].What, Event::ErrorBox);
  EXPECT_EQ(boxes[1].Text.substr(0, boxes[1].Text.find('\n')),
            "Ошибка преобразования данных");
  EXPECT_NE(boxes[1].Text.find("\nТовари, A3 («Товарна група»)"),
            std::string::npos)
      << boxes[1].Text;
  // Both boxes come while the database file and the workbook are held.
  EXPECT_GT(boxes[1].OpenFiles, openFiles);
  // Finds the last error box in the log, since the engine must quit only after both boxes.
  int lastBox = -1;
  for (size_t i = 0; i < Log.size(); ++i) {
    if (Log[i].What == Event::ErrorBox) lastBox = static_cast<int>(i);
  }
  EXPECT_GT(IndexOf(Event::AppQuit), lastBox);
  EXPECT_EQ(FileBytes(Path("old.bin")), kOldDatabase);
  EXPECT_EQ(Listing(Dir), listing);
}

// A missing workbook gives two boxes: one with the reason after the colon, then one whose heading
// line is followed by text holding the path. The old database and directory stay the same.
TEST_F(XlsToBin, WorkbookThatCannotBeOpenedKeepsTheOldDatabase) {
  WriteBytes(Path("old.bin"), kOldDatabase);
  const auto listing = Listing(Dir);
  EXPECT_FALSE(ConvertXlsToBin(Path("missing.xlsx"), Path("old.bin")));
  const auto boxes = Boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].Text.rfind("Ошибка открытия книги Excel: ", 0), 0u)
      << boxes[0].Text;
  EXPECT_EQ(boxes[1].Text.rfind("Ошибка открытия книги Excel\n", 0), 0u)
      << boxes[1].Text;
  EXPECT_NE(boxes[1].Text.find(Path("missing.xlsx").string()),
            std::string::npos)
      << boxes[1].Text;
  EXPECT_EQ(FileBytes(Path("old.bin")), kOldDatabase);
  EXPECT_EQ(Listing(Dir), listing);
}

// A sheet damaged past its first few thousand rows: the engine reads
// sheets as their rows are asked for, so the damage comes to light late,
// yet the refusal is that of a workbook that does not open, and nothing is
// written.
struct LateDamageCase {
  // Test name suffix.
  const char* name;
  const char* rows;     // Python filling the sheets
  bool xls;             // the book saved again as .xls by the engine
  // .xlsx: the part broken at its end. .xls: the first bytes of the cell
  // record whose format is spoilt (id, length, row, column), in hex.
  const char* damaged;
  const char* reason;   // a part of the refusal
};

// The reason expected for every .xlsx case, since DamageXlsx spoils a closing tag.
constexpr const char* kTagMismatch =
    "закрывающий тег не соответствует открывающему";

// sheet1.xml is the goods sheet, and sheet4.xml is the sheet a case adds after the three, which
// the conversion never reads.
const LateDamageCase kLateDamage[] = {
    {"InTheGoodsSheet", "", false, "xl/worksheets/sheet1.xml", kTagMismatch},
    {"AfterAnUnreadableRow",
     "good(3, ['no number', 1, 0, 1, 'А', 'Штучний', 0, 0, 'Товар', 0, 0, 0, 'x'])\n",
     false, "xl/worksheets/sheet1.xml", kTagMismatch},
    {"InASheetNeverRead", "wb.create_sheet('Інше')['A1'] = 1\n", false,
     "xl/worksheets/sheet4.xml", kTagMismatch},
    // The name in row 3001, a shared string.
    {"InTheGoodsSheetOfAnXls", "", true, "fd000a00b80b0c00",
     "ячейка M3001: формат ячейки 65535 не описан"},
    // The number in A1, an RK record.
    {"InASheetNeverReadOfAnXls", "wb.create_sheet('Інше')['A1'] = 1\n", true,
     "7e020a0000000000", "лист \"Інше\": ячейка A1: формат ячейки 65535"},
};

class XlsToBinLateDamage : public XlsToBin,
                           public ::testing::WithParamInterface<LateDamageCase> {
 protected:
  // The part's last closing tag is spoilt.
  void DamageXlsx(const fs::path& book) {
    // Every entry is read into memory first, because opening the same path with 'w' truncates it.
    // The entries are then written back, with '</sheetData>' in the chosen part spoilt so the
    // closing tag no longer matches.
    RunPython(R"(
import sys, zipfile
src, part = sys.argv[1], sys.argv[2]
with zipfile.ZipFile(src) as z:
    items = [(i, z.read(i.filename)) for i in z.infolist()]
with zipfile.ZipFile(src, 'w', zipfile.ZIP_DEFLATED) as z:
    for info, data in items:
        if info.filename == part:
            data = data.replace(b'</sheetData>', b'</sheetDat>')
        z.writestr(info, data)
)",
              {book.string(), GetParam().damaged});
  }

  // The book saved as .xls by the engine, the one cell record that starts
  // with the case's bytes given a cell format no book has.
  fs::path DamagedXls(const fs::path& xlsx) {
    const fs::path xls = Path("late.xls");
    std::shared_ptr<ole::Application> app = sheetapp::CreateEmbeddedExcel();
    // The engine rewrites the openpyxl book in its own .xls form, so the record bytes searched for
    // below are the engine's.
    app->Workbooks()->Open(xlsx.string())->SaveAs(xls.string());
    app->Quit();
    // The record must occur exactly once so the damage is not ambiguous. Bytes 8 and 9, just after
    // the 8 bytes of id, length, row and column, are set to 65535, the format the reason names.
    RunPython(R"(
import sys
path, head = sys.argv[1], bytes.fromhex(sys.argv[2])
data = bytearray(open(path, 'rb').read())
at = data.find(head)
assert at >= 0 and data.find(head, at + 1) < 0, 'the record is not there once'
data[at + 8:at + 10] = b'\xff\xff'
open(path, 'wb').write(data)
)",
              {xls.string(), GetParam().damaged});
    // Only the damaged .xls is left as the case's book.
    fs::remove(xlsx);
    return xls;
  }
};

TEST_P(XlsToBinLateDamage, IsRefusedAsAWorkbookThatDoesNotOpen) {
  // Goods rows 2..3001, each with code and barcode r and a distinct name, put the damage past the
  // first few thousand rows; row 3001's name is its own shared string.
  fs::path book = BookByPython(
      std::string("for r in range(2, 3002):\n"
                  "    good(r, [1, r, 0, r, 'А', 'Штучний', 0, 0, 'Товар', 0, 0, 0,"
                  " 'назва товару номер %d' % r])\n") +
          GetParam().rows,
      "late");
  if (GetParam().xls) {
    book = DamagedXls(book);
  } else {
    DamageXlsx(book);
  }
  WriteBytes(Path("old.bin"), kOldDatabase);
  const auto listing = Listing(Dir);

  EXPECT_FALSE(ConvertXlsToBin(book, Path("old.bin")));

  const auto boxes = Boxes();
  // Damage found late must still fail as an unopenable workbook, with the file-damaged wording and
  // the case's reason in the first box.
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].Text.rfind("Ошибка открытия книги Excel: Файл ", 0), 0u)
      << boxes[0].Text;
  EXPECT_NE(boxes[0].Text.find("повреждён"), std::string::npos) << boxes[0].Text;
  EXPECT_NE(boxes[0].Text.find(GetParam().reason), std::string::npos)
      << boxes[0].Text;
  EXPECT_EQ(boxes[1].Text.rfind("Ошибка открытия книги Excel\n", 0), 0u)
      << boxes[1].Text;
  EXPECT_EQ(FileBytes(Path("old.bin")), kOldDatabase);
  EXPECT_EQ(Listing(Dir), listing);
}

INSTANTIATE_TEST_SUITE_P(Cases, XlsToBinLateDamage, ::testing::ValuesIn(kLateDamage),
                         [](const auto& test_param) {
                           return std::string(test_param.param.name);
                         });

// A directory, a file in a folder that does not exist, and an empty name all cannot be written.
// Each is refused before the engine starts.
TEST_F(XlsToBin, TargetThatCannotBeWrittenIsRefusedBeforeTheWorkbook) {
  const fs::path book = BookOf({}, "book");
  fs::create_directory(Path("folder"));
  const std::string targets[] = {Path("folder").string(),
                                 Path("no-such-folder/out.bin").string(), ""};
  for (const std::string& target : targets) {
    SCOPED_TRACE(target);
    // Each target's boxes are checked on their own.
    Log.clear();
    EXPECT_FALSE(ConvertXlsToBin(book, target));
    EXPECT_EQ(BoxHeads(),
              std::vector<std::string>{"E:Ошибка открытия файла БД"});
    // The second line names the file and the system's reason.
    EXPECT_EQ(BoxTexts()[0].rfind("E:Ошибка открытия файла БД\nФайл «" +
                                      target + "»: ",
                                  0),
              0u)
        << BoxTexts()[0];
    // -1 from IndexOf here means the event never appears in Log: the engine was never started.
    EXPECT_EQ(IndexOf(Event::AppStarted), -1);
  }
  // The refusals created nothing: the folder stays empty and the missing folder is not made.
  EXPECT_TRUE(fs::is_directory(Path("folder")));
  EXPECT_TRUE(fs::is_empty(Path("folder")));
  EXPECT_FALSE(fs::exists(Path("no-such-folder")));
}

// Replacing an existing database keeps its mode bits, while a new file gets the usual ones.
TEST_F(XlsToBin, ReplacedDatabaseKeepsItsPermissions) {
  testing_support::Database db;
  db.Goods = {testing_support::Bread()};
  const fs::path book = BookOf(db, "book");
  WriteBytes(Path("old.bin"), kOldDatabase);
  ASSERT_EQ(chmod(Path("old.bin").c_str(), 0640), 0);
  ASSERT_TRUE(ConvertXlsToBin(book, Path("old.bin")));
  EXPECT_EQ(FileBytes(Path("old.bin")), db.Bytes());
  struct stat st {};
  ASSERT_EQ(stat(Path("old.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  // A new file gets what any new file gets under the umask.
  const mode_t mask = umask(022);
  umask(mask);
  ASSERT_TRUE(ConvertXlsToBin(book, Path("new.bin")));
  ASSERT_EQ(stat(Path("new.bin").c_str(), &st), 0);
  // With umask 022 the expected mode is 0666 & ~022 = 0644.
  EXPECT_EQ(st.st_mode & 07777, 0666u & ~mask);
}

// The conversion writes through the symlink. The link stays a link, the real file gets the new
// bytes, and no other file is left beside it.
TEST_F(XlsToBin, LinkedDatabaseIsReplacedThroughTheLink) {
  testing_support::Database db;
  db.Groups = {testing_support::Drinks()};
  const fs::path book = BookOf(db, "book");
  fs::create_directory(Path("real"));
  WriteBytes(Path("real/shop.bin"), "Z347DATA");
  fs::create_symlink(Path("real/shop.bin"), Path("link.bin"));
  ASSERT_TRUE(ConvertXlsToBin(book, Path("link.bin")));
  EXPECT_TRUE(fs::is_symlink(Path("link.bin")));
  EXPECT_EQ(FileBytes(Path("real/shop.bin")), db.Bytes());
  EXPECT_EQ(Listing(Path("real")), std::set<std::string>{"shop.bin"});
}

}  // namespace
