// The built-in number format table, date detection from a code and the
// 1904 rule: what both readers and the .xls writer go by.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

#include "formats/number_formats.h"

namespace {

using sheetapp::BuiltinFormatCode;
using sheetapp::BuiltinFormats;

// The check requires the ids to strictly ascend and stay below 50, and the table to agree with the
// lookup for every entry.
TEST(NumberFormats, TheTableListsExcelsFixedBuiltinsOnceEach) {
  std::set<uint16_t> ids;
  uint16_t last = 0;
  for (const sheetapp::BuiltinFormat& f : BuiltinFormats()) {
    SCOPED_TRACE(f.id);
    EXPECT_TRUE(ids.insert(f.id).second);
    EXPECT_TRUE(ids.size() == 1 || f.id > last) << "ids ascend";
    last = f.id;
    EXPECT_LT(f.id, 50);
    EXPECT_FALSE(f.code.empty());
    EXPECT_EQ(BuiltinFormatCode(f.id), f.code);
  }
  // 0 to 4, 9 to 22, 37 to 40 and 45 to 49.
  EXPECT_EQ(ids.size(), 28u);
  // Locale-bound ids and the file's own ids have no fixed code.
  for (uint32_t id : {5u, 8u, 23u, 36u, 41u, 44u, 50u, 163u, 164u, 0xFFFFu}) {
    EXPECT_EQ(BuiltinFormatCode(id), "") << id;
  }
}

TEST(NumberFormats, CodesOfTheBuiltinsReadersDisagreedOn) {
  EXPECT_EQ(BuiltinFormatCode(47), "mm:ss.0");
  EXPECT_EQ(BuiltinFormatCode(13), "# ?\?/?\?");
  EXPECT_EQ(BuiltinFormatCode(14), "mm-dd-yy");
  EXPECT_EQ(BuiltinFormatCode(49), "@");
}

TEST(NumberFormats, BuiltinDateIdsAreThoseWhoseCodesShowDates) {
  for (const sheetapp::BuiltinFormat& f : BuiltinFormats()) {
    // The id-based date test must agree with the code-based one for every entry of the table.
    EXPECT_EQ(sheetapp::IsBuiltinDateFormat(f.id),
              sheetapp::IsDateFormat(f.code))
        << f.id << " " << f.code;
  }
  EXPECT_FALSE(sheetapp::IsBuiltinDateFormat(sheetapp::kFirstCustomFormatId));
}

TEST(NumberFormats, WritersNameByIdOnlyCodesShownAlikeEverywhere) {
  struct Case {
    const char* code;
    std::optional<uint16_t> id;
  };
  // Some ids are built in but return nullopt because they look different from one locale to
  // another. 14, for example, has the code "mm-dd-yy" and still gets no id, so writers spell such
  // codes out.
  const Case cases[] = {
      {"General", 0},     {"0", 1},          {"0.00", 2},
      {"#,##0.00", 4},    {"0%", 9},         {"# ?\?/?\?", 13},
      {"h:mm", 20},       {"h:mm:ss", 21},   {"mm:ss", 45},
      {"[h]:mm:ss", 46},  {"mm:ss.0", 47},   {"@", 49},
      // Shown in the user's own date order or symbols: spelled out.
      {"mm-dd-yy", std::nullopt},            {"h:mm AM/PM", std::nullopt},
      {"m/d/yy h:mm", std::nullopt},         {"#,##0 ;(#,##0)", std::nullopt},
      // Not built in at all.
      {"mmss.0", std::nullopt},              {"dd.mm.yyyy", std::nullopt},
      {"0.000", std::nullopt},               {"", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sheetapp::SameEverywhereBuiltinId(c.code), c.id) << c.code;
  }
  // The table's same_everywhere flag must agree with the lookup, entry by entry.
  for (const sheetapp::BuiltinFormat& f : BuiltinFormats()) {
    if (f.same_everywhere) {
      EXPECT_EQ(sheetapp::SameEverywhereBuiltinId(f.code), f.id) << f.code;
    }
  }
}

TEST(NumberFormats, DateCodesAreToldByTheirFirstSection) {
  struct Case {
    const char* code;
    bool date;
  };
  // Only the first section decides. "0;[h]" is not a date, while "[h]" and "[mm]" show elapsed
  // time and are dates. Letters that are escaped, quoted, or follow _ or * do not count, and the
  // unclosed "[Red" is not a date. A locale prefix such as "[$-419]" does not hide the date
  // letters after it.
  const Case cases[] = {
      {"dd.mm.yyyy", true},       {"DD.MM.YYYY", true},
      {"hh:mm:ss", true},         {"[h]:mm", true},
      {"[mm]", true},             {"[$-419]d mmmm yyyy", true},
      {"yyyy\"г.\"", true},       {"0.00", false},
      {"General", false},         {"@", false},
      {"[Red]0", false},          {"\"day\" 0", false},
      {"\\d0", false},            {"_d0", false},
      {"*d0", false},             {"0;[h]", false},
      {"0.00;dd.mm", false},      {"[Red", false},
      {"", false},                {"# ?\?/?\?", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sheetapp::IsDateFormat(c.code), c.date) << c.code;
  }
}

TEST(NumberFormats, PercentCodesAreToldByTheirFirstSection) {
  struct Case {
    const char* code;
    bool percent;
  };
  // A percent sign counts only in the first section, outside quotes and brackets, and not when
  // escaped or after _ or *. That is why "0;0%" and "[%]0" are both false.
  const Case cases[] = {
      {"0%", true},           {"0.00%", true},
      {"#,##0.0%", true},     {"[Red]0%", true},
      {"0%;[Red]-0%", true},  {"\"+\"0%", true},
      {"0", false},           {"0.00", false},
      {"General", false},     {"@", false},
      {"0\"%\"", false},     {"0\\%", false},
      {"0_%", false},         {"0*%", false},
      {"[%]0", false},        {"0;0%", false},
      {"dd.mm.yyyy", false},  {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sheetapp::IsPercentFormat(c.code), c.percent) << c.code;
  }
  // Excel's built-in percentages.
  EXPECT_TRUE(sheetapp::IsPercentFormat(sheetapp::BuiltinFormatCode(9)));
  EXPECT_TRUE(sheetapp::IsPercentFormat(sheetapp::BuiltinFormatCode(10)));
}

TEST(NumberFormats, The1904SystemMovesDaysButNotTimesOfDay) {
  struct Case {
    double serial;
    bool date1904;
    double expected;
  };
  // In the 1904 system whole days shift by 1462: 43889 becomes 45351 and 1 becomes 1463. Values
  // from 0 up to but not including 1 are times of day and stay as they are. Negative values shift
  // too, so -1 becomes 1461 and -0.5 becomes 1461.5.
  const Case cases[] = {
      {43889, false, 43889},   {0.5, false, 0.5},      {-3, false, -3},
      {43889, true, 45351},    {1, true, 1463},        {1.25, true, 1463.25},
      {0, true, 0},            {0.5, true, 0.5},       {0.999, true, 0.999},
      {-1, true, 1461},        {-0.5, true, 1461.5},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sheetapp::SerialIn1900System(c.serial, c.date1904), c.expected)
        << c.serial << (c.date1904 ? " in 1904" : " in 1900");
  }
}

TEST(NumberFormats, EngineDatesGetATimeOrADateAndTimeDisplay) {
  // A value from 0 up to but not including 1 gets the time-only display. 1, larger values and
  // negative values get the date-and-time display.
  EXPECT_STREQ(sheetapp::DefaultDateFormat(0), sheetapp::kTimeFormat);
  EXPECT_STREQ(sheetapp::DefaultDateFormat(0.75), sheetapp::kTimeFormat);
  EXPECT_STREQ(sheetapp::DefaultDateFormat(1), sheetapp::kDateTimeFormat);
  EXPECT_STREQ(sheetapp::DefaultDateFormat(-0.25), sheetapp::kDateTimeFormat);
  EXPECT_STREQ(sheetapp::DefaultDateFormat(45000.5), sheetapp::kDateTimeFormat);
}

}  // namespace
