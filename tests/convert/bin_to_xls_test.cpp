// Database file to workbook: every ending, its box, and where rows land.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "convert/testing/convert_fixture.h"
#include "convert/converter.h"
#include "convert/testing/db_builder.h"

namespace {

using namespace testing_support;
using convert::ConvertBinToXls;
using testing_support::Record;

// The whole text of the information box a successful conversion shows; BoxTexts() gives it with an
// "I:" prefix in front.
const char kSuccess[] = "Конвертация прошла успешно";

// Sheet name -> its rows, each a list of cell texts.
using Sheets = std::map<std::string, std::vector<std::vector<std::string>>>;

// Parses the workbook dump. A line that starts with '#' opens the sheet named by the rest of the
// line, and each later line becomes one row, split on '|'. Lines before the first sheet line are
// dropped. For example, "#Групи" and then "1|First" give Групи → {{"1", "First"}}. getline gives
// no cell after a trailing '|', and an empty line gives an empty row.
Sheets ParseDump(const std::string& Dump) {
  Sheets sheets;
  std::vector<std::vector<std::string>>* current = nullptr;
  std::istringstream in(Dump);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line[0] == '#') {
      // operator[] creates the sheet on first sight, and a repeated name appends to the same rows.
      // The pointer stays valid while other sheets are added because std::map never moves its
      // nodes.
      current = &sheets[line.substr(1)];
      continue;
    }
    if (current == nullptr) continue;
    std::vector<std::string> cells;
    std::string cell;
    std::istringstream cin(line);
    while (std::getline(cin, cell, '|')) cells.push_back(cell);
    current->push_back(cells);
  }
  return sheets;
}

// The first cell of every data row, "" for an empty row.
std::vector<std::string> ColumnOf(const Sheets& S, const std::string& Sheet,
                                  size_t Column) {
  // Reads the cell at index Column, not always the first, of every row below the header row. A row
  // too short to have that cell counts as "".
  std::vector<std::string> out;
  // at() throws when the sheet is absent, so a missing sheet fails the test instead of reading as
  // empty.
  const auto& rows = S.at(Sheet);
  for (size_t r = 1; r < rows.size(); ++r) {
    out.push_back(rows[r].size() > Column ? rows[r][Column] : "");
  }
  return out;
}

// The shared conversion fixture supplies the scratch folder (Path, Dir), the file helpers and the
// log of message boxes and workbook events.
class BinToXls : public ConversionTest {};

TEST_F(BinToXls, HeaderOnlyGivesTheThreeHeaderRows) {
  // Only the eight header bytes, with no records, so every sheet must still get its header row.
  WriteBytes(Path("db.bin"), "Z347DATA");
  ASSERT_TRUE(ConvertBinToXls(Path("db.bin"), Path("db.xlsx")));
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{std::string("I:") + kSuccess});
  const Sheets s = ParseDump(DumpWorkbook(Path("db.xlsx")));
  ASSERT_EQ(s.size(), 3u);
  const std::pair<const char*, const char*> expected[] = {
      {"Товари", "Товарна група"},
      {"Групи", "Товарна група"},
      {"Знижки", "Номер групи"},
  };
  for (const auto& [sheet, firstHeader] : expected) {
    SCOPED_TRACE(sheet);
    ASSERT_EQ(s.count(sheet), 1u);
    ASSERT_EQ(s.at(sheet).size(), 1u) << "rows below the header";
    EXPECT_EQ(s.at(sheet)[0][0], firstHeader);
  }
}

// One way the database file can be bad, and what the converter must show for it.
struct FailCase {
  const char* Label;
  bool SourceExists;
  std::string Source;
  const char* Box;
  bool WorkbookCreated;  // the driver got as far as the workbook
};

// Whole, well-formed records that the malformed inputs below are built around.
const std::string kBread = Record(testing_support::Bread());
const std::string kDrinks = Record(testing_support::Drinks());

// A record with its first byte set to Length, its second to Type and every other byte zero.
// ShortRecord(35, 3) is 35 bytes of an unknown kind, and ShortRecord(28, 0) is a goods record one
// byte shorter than a goods record with a name.
std::string ShortRecord(uint8_t Length, uint8_t Type) {
  std::string r(Length, '\0');
  r[0] = static_cast<char>(Length);
  r[1] = static_cast<char>(Type);
  return r;
}

// Failures with every message: opening, reading (short header, zero or one length, a record
// running past the end of the file), a wrong header, an unknown record kind and records too short
// for their kind. Each case also has a good record before or after the bad spot, so one good
// record is never enough to pass.
const FailCase kFailures[] = {
    {"MissingSource", false, "", "Ошибка открытия файла БД", false},
    {"EmptyFile", true, "", "Ошибка чтения файла БД", true},
    {"SevenBytes", true, "Z347DAT", "Ошибка чтения файла БД", true},
    {"LowerCaseLetter", true, "Z347DATa", "Неверный файл БД", true},
    {"LowerCaseFirst", true, "z347DATA" + kBread, "Неверный файл БД", true},
    {"LoneLengthByte", true, "Z347DATA" + kBread + "\x05",
     "Ошибка чтения файла БД", true},
    {"LengthZero", true, "Z347DATA" + kDrinks + std::string(1, '\0') + kBread,
     "Ошибка чтения файла БД", true},
    {"LengthOne", true, "Z347DATA\x01" + kBread, "Ошибка чтения файла БД",
     true},
    {"EndInsideRecord", true, "Z347DATA" + kBread.substr(0, 20),
     "Ошибка чтения файла БД", true},
    {"KindThree", true, "Z347DATA" + kBread + "\x02\x03",
     "Ошибка преобразования данных", true},
    {"KindThreeFirst", true, "Z347DATA" + ShortRecord(35, 3) + kBread,
     "Ошибка преобразования данных", true},
    {"GoodsOf28Bytes", true, "Z347DATA" + ShortRecord(28, 0),
     "Неверный файл БД", true},
    {"GroupOf3Bytes", true, "Z347DATA" + kBread + ShortRecord(3, 1),
     "Неверный файл БД", true},
    {"DiscountOf34Bytes", true, "Z347DATA" + ShortRecord(34, 2),
     "Неверный файл БД", true},
};

// Lets gtest show a case by its label instead of dumping the struct's bytes.
void PrintTo(const FailCase& c, std::ostream* os) { *os << c.Label; }

class BinToXlsFailure : public BinToXls,
                        public ::testing::WithParamInterface<FailCase> {};

// Every failure is tried twice, once onto an existing workbook and once onto a new path. Both
// tries must leave the folder listing and the old workbook's bytes as they were.
TEST_P(BinToXlsFailure, OneBoxAndTheTargetUntouched) {
  const FailCase& c = GetParam();
  if (c.SourceExists) WriteBytes(Path("db.bin"), c.Source);
  const std::string before = "an older workbook";
  WriteBytes(Path("old.xlsx"), before);
  const auto listing = Listing(Dir);
  // Counted before either conversion, so a source file still open when the box appears shows up as
  // a higher count.
  const int openFiles = OpenFileCount();

  EXPECT_FALSE(ConvertBinToXls(Path("db.bin"), Path("old.xlsx")));
  EXPECT_FALSE(ConvertBinToXls(Path("db.bin"), Path("new.xlsx")));

  const std::vector<std::string> one{std::string("E:") + c.Box};
  // Exactly two boxes, one per attempt, each an error box with the case's first line.
  EXPECT_EQ(BoxHeads(), (std::vector<std::string>{one[0], one[0]}));
  // Its second line names the database file.
  for (const std::string& text : BoxTexts()) {
    EXPECT_NE(text.find("\nФайл «" + Path("db.bin").string() + "»: "),
              std::string::npos)
        << text;
  }
  EXPECT_EQ(FileBytes(Path("old.xlsx")), before);
  EXPECT_EQ(Listing(Dir), listing);
  for (const Event& box : Boxes()) {
    // Every box must be shown with the same number of open files as before the conversion, that
    // is, after the database file was closed.
    EXPECT_EQ(box.OpenFiles, openFiles) << "the source is closed first";
  }
  // Once a workbook exists, it must be quit before the error box, so that no half-made workbook
  // stays open behind the message.
  if (c.WorkbookCreated) {
    // The workbook is given up before the box.
    ASSERT_GE(IndexOf(Event::AppQuit), 0);
    EXPECT_LT(IndexOf(Event::AppQuit), IndexOf(Event::ErrorBox));
  } else {
    // When the source cannot be opened, the driver never starts the workbook application.
    EXPECT_EQ(IndexOf(Event::AppStarted), -1);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, BinToXlsFailure, ::testing::ValuesIn(kFailures),
                         [](const auto& p) { return std::string(p.param.Label); });

// An empty source name takes the open-failure path, and its detail names no file.
TEST_F(BinToXls, EmptySourceNameCannotBeOpened) {
  EXPECT_FALSE(ConvertBinToXls("", Path("out.xlsx")));
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{
                            "E:Ошибка открытия файла БД\nФайл «»: не указано "
                            "имя файла"});
  EXPECT_FALSE(fs::exists(Path("out.xlsx")));
}

// FailStart makes the start of the workbook fail. The first box carries the detail after the
// prefix, and the driver's box repeats that same detail on its second line.
TEST_F(BinToXls, WorkbookThatCannotBeCreatedShowsTwoBoxes) {
  WriteBytes(Path("db.bin"), "Z347DATA" + kBread);
  const int openFiles = OpenFileCount();
  FailStart = true;
  EXPECT_FALSE(ConvertBinToXls(Path("db.bin"), Path("out.xlsx")));
  const auto boxes = Boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].Text.rfind("Ошибка создания книги Excel: ", 0), 0u)
      << boxes[0].Text;
  EXPECT_GT(boxes[0].Text.size(), strlen("Ошибка создания книги Excel: "));
  EXPECT_EQ(boxes[1].Text,
            "Ошибка создания книги Excel\n" +
                boxes[0].Text.substr(strlen("Ошибка создания книги Excel: ")));
  // The source is closed by the time the driver's own box appears.
  EXPECT_EQ(boxes[1].OpenFiles, openFiles);
  EXPECT_FALSE(fs::exists(Path("out.xlsx")));
}

// The target's folder does not exist, so only the save fails, after the workbook was made and
// filled.
TEST_F(BinToXls, WorkbookThatCannotBeSavedShowsTwoBoxes) {
  WriteBytes(Path("db.bin"), "Z347DATA" + kBread);
  EXPECT_FALSE(ConvertBinToXls(Path("db.bin"), Path("missing/out.xlsx")));
  const auto boxes = Boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].What, Event::ErrorBox);
  EXPECT_EQ(boxes[0].Text.rfind("Ошибка записи файла Excel: ", 0), 0u)
      << boxes[0].Text;
  EXPECT_EQ(boxes[1].Text.rfind("Ошибка записи файла Excel\n", 0), 0u)
      << boxes[1].Text;
  EXPECT_NE(boxes[1].Text.find(Path("missing/out.xlsx").string()),
            std::string::npos)
      << boxes[1].Text;
  // The save fails with the workbook open; it is given up before the
  // driver's own box.
  int second = -1;
  // Finds the last error box, which is the driver's own. IndexOf gives the first one, which is
  // shown by the save.
  for (size_t i = 0; i < Log.size(); ++i) {
    if (Log[i].What == Event::ErrorBox) second = static_cast<int>(i);
  }
  // The quit falls between the two boxes: after the save's box and before the driver's box.
  EXPECT_LT(IndexOf(Event::AppQuit), second);
  EXPECT_GT(IndexOf(Event::AppQuit), IndexOf(Event::ErrorBox));
}

// Rows are counted per conversion. A row position left over from the first file would put the
// second file's goods below row two.
TEST_F(BinToXls, EachConversionStartsItsGoodsAtRowTwo) {
  testing_support::Good a = testing_support::Bread(), b = a, c = a, d = a, e = a;
  a.Code = 11;
  b.Code = 12;
  c.Code = 21;
  d.Code = 22;
  e.Code = 23;
  // Goods mixed with groups and discounts: only goods advance the row.
  WriteBytes(Path("one.bin"), "Z347DATA" + kDrinks + Record(a) +
                                  Record(testing_support::WeekdayDiscount()) +
                                  Record(b));
  WriteBytes(Path("two.bin"),
             "Z347DATA" + Record(c) + Record(d) + kDrinks + Record(e));
  ASSERT_TRUE(ConvertBinToXls(Path("one.bin"), Path("one.xlsx")));
  ASSERT_TRUE(ConvertBinToXls(Path("two.bin"), Path("two.xlsx")));
  EXPECT_EQ(BoxTexts().size(), 2u);

  const Sheets one = ParseDump(DumpWorkbook(Path("one.xlsx")));
  const Sheets two = ParseDump(DumpWorkbook(Path("two.xlsx")));
  // Column 1 holds the goods code. "11", "12" means both goods sit in rows 2 and 3 of their sheet,
  // with the group and the discount between them in the file taking no goods row.
  EXPECT_EQ(ColumnOf(one, "Товари", 1), (std::vector<std::string>{"11", "12"}));
  EXPECT_EQ(ColumnOf(two, "Товари", 1),
            (std::vector<std::string>{"21", "22", "23"}));
}

// Groups and discounts take the row given by their number plus two, whatever their order in the
// file. Numbers with no record leave blank rows.
TEST_F(BinToXls, GroupsAndDiscountsLandAtTheirNumbers) {
  const testing_support::Group first{0, "First"}, early{150, "Old"}, late{150, "New"};
  testing_support::Discount d1 = testing_support::WeekdayDiscount(), d26 = d1;
  d26.Number = 25;
  WriteBytes(Path("db.bin"), "Z347DATA" + Record(early) + kDrinks +
                                 Record(d26) + Record(first) + Record(late) +
                                 Record(d1));
  ASSERT_TRUE(ConvertBinToXls(Path("db.bin"), Path("db.xlsx")));
  const Sheets s = ParseDump(DumpWorkbook(Path("db.xlsx")));

  // Index i stands for data row i + 2. Numbers 0 to 150 need 151 rows, and the last filled one
  // decides how long the column is.
  std::vector<std::string> groups(151, ""), names(151, "");
  groups[0] = "1";
  names[0] = "First";
  // kDrinks is group 4, shown as 5.
  groups[4] = "5";
  names[4] = "Напої";
  groups[150] = "151";  // row 152; the later record of a number wins
  names[150] = "New";
  EXPECT_EQ(ColumnOf(s, "Групи", 0), groups);
  EXPECT_EQ(ColumnOf(s, "Групи", 1), names);

  std::vector<std::string> discounts(26, "");
  discounts[0] = "1";
  discounts[25] = "26";  // row 27
  EXPECT_EQ(ColumnOf(s, "Знижки", 0), discounts);
  // No goods records, so the goods sheet has its header and nothing below it.
  EXPECT_TRUE(ColumnOf(s, "Товари", 0).empty());
}

}  // namespace
