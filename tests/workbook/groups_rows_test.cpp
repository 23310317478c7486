// Groups rows through the built-in engine.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "workbook/testing/row_fixture.h"

namespace {

using ole::Variant;

// The result of one group load: the return value, the status, the group byte and the name as cut
// by the load.
struct Loaded {
  bool ok = false;
  uint32_t status = 0;
  uint8_t group = 0;
  std::string name;
};

// As in the goods tests, the buffer is one byte longer than nameSize and filled with 0x7F, and
// strnlen never reads past it.
Loaded Load(uint32_t row, uint32_t nameSize = 40) {
  Loaded l;
  std::vector<char> buffer(nameSize + 1, '\x7F');
  l.ok = workbook::LoadGroupFromExcelBook(row, l.status, l.group, buffer.data(),
                                     nameSize);
  l.name = std::string(buffer.data(), strnlen(buffer.data(), buffer.size()));
  return l;
}

class GroupsRowsTest : public testing_support::RowFixture {};

// Groups 0 to 99 go to rows 2 to 101. The sheet shows them as 1 to 100 and column 3 stays empty,
// so a group row spans two cells.
TEST_F(GroupsRowsTest, EveryGroupReadsBackWithItsName) {
  for (int g = 0; g < 100; ++g) {
    const std::string name = Cp("Група №") + std::to_string(g) + Cp(" «ґ»");
    ASSERT_TRUE(workbook::SaveGroupToExcelBook(static_cast<uint32_t>(g + 2),
                                          static_cast<uint8_t>(g),
                                          name.c_str()));
  }
  // Shown 1-based.
  EXPECT_EQ(Get(2, 2, 1).NumberValue(), 1.0);
  EXPECT_EQ(Get(2, 101, 1).NumberValue(), 100.0);
  EXPECT_EQ(Get(2, 2, 2).AsStr(), "Група №0 «ґ»");
  EXPECT_TRUE(Get(2, 2, 3).IsEmpty());
  for (int g = 0; g < 100; ++g) {
    const Loaded l = Load(static_cast<uint32_t>(g + 2));
    ASSERT_TRUE(l.ok);
    EXPECT_EQ(l.status, 0u);
    EXPECT_EQ(l.group, g);
    EXPECT_EQ(l.name, Cp("Група №") + std::to_string(g) + Cp(" «ґ»"));
  }
  EXPECT_TRUE(messages.boxes.empty());
}

// Group numbers 1 to 100 are accepted and read 0-based; anything else gives 257. 356 would become
// 100 if cut to a byte, so it catches a range check made after narrowing. An empty name is
// accepted, a number in the name column is read as its text, and an empty number gives status 1
// whatever the name holds.
TEST_F(GroupsRowsTest, NumberColumnAndEmptyRows) {
  const struct {
    Variant number;
    Variant name;
    uint32_t status;
    uint8_t group;
    const char* read;  // UTF-8
  } cases[] = {
      {Variant::R8(1), Text("Хліб"), 0, 0, "Хліб"},
      {Variant::R8(100), Text("Молоко"), 0, 99, "Молоко"},
      {Variant::R8(0), Text("x"), 257, 0, ""},
      {Variant::R8(101), Text("x"), 257, 0, ""},
      {Variant::R8(356), Text("x"), 257, 0, ""},
      {Variant::R8(-1), Text("x"), 257, 0, ""},
      {Text("7"), Variant(), 0, 6, ""},
      {Variant::R8(7), Variant(), 0, 6, ""},
      {Variant::R8(3), Variant::R8(2.25), 0, 2, "2.25"},
      {Variant(), Text("Без номера"), 1, 0, ""},
      {Variant(), Variant(), 1, 0, ""},
  };
  // The point scope makes 2.25 read back as "2.25".
  const testing_support::NumberFormatScope decimal(".");
  uint32_t row = 2;
  for (const auto& c : cases) {
    SCOPED_TRACE(row);
    Put(2, row, 1, c.number);
    Put(2, row, 2, c.name);
    const Loaded l = Load(row++);
    ASSERT_TRUE(l.ok);
    EXPECT_EQ(l.status, c.status);
    if (c.status == 0) {
      EXPECT_EQ(l.group, c.group);
      EXPECT_EQ(l.name, Cp(c.read));
    }
  }
  EXPECT_TRUE(messages.boxes.empty());
}

TEST_F(GroupsRowsTest, NamesAreCutToNameSize) {
  const std::string name = Cp("Кондитерські вироби");  // 19 characters
  ASSERT_TRUE(workbook::SaveGroupToExcelBook(2, 4, name.c_str()));
  // Sizes below, at and above the name's 19 bytes; substr past the end gives the whole name, so 20
  // and 40 read it unchanged.
  for (uint32_t size : {0u, 1u, 18u, 19u, 20u, 40u}) {
    const Loaded l = Load(2, size);
    ASSERT_TRUE(l.ok);
    EXPECT_EQ(l.name, name.substr(0, size)) << size;
  }
}

TEST_F(GroupsRowsTest, UnreadableNumberFailsWithTheRowNumber) {
  // Row 101 is past the hundred saved groups, and the message still carries the row number as
  // given.
  for (uint32_t row : {2u, 58u, 101u}) {
    Put(2, row, 1, Text("перша"));
    messages.boxes.clear();
    EXPECT_FALSE(Load(row).ok);
    ASSERT_EQ(messages.boxes.size(), 1u);
    const std::string prefix =
        "Ошибка чтения данных групп, строка " + std::to_string(row) + ": ";
    EXPECT_EQ(messages.boxes[0].text.rfind(prefix, 0), 0u)
        << messages.boxes[0].text;
    EXPECT_GT(messages.boxes[0].text.size(), prefix.size());
  }
}

}  // namespace
