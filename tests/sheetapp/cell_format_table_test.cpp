// Looking a cell's style up: the file's own codes before the built-in
// ones, dates told by id or by code, what the file does not define, and
// the bound on how many formats a file may define.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "formats/cell_format_table.h"
#include "ole/automation_error.h"
#include "store/book.h"

namespace {

using sheetapp::Book;
using sheetapp::CellFormat;
using sheetapp::CellFormatTable;

TEST(CellFormatTable, StylesShowTheFilesCodesElseTheBuiltinOnes) {
  CellFormatTable table;
  table.DefineFormat(164, "dd.mm.yyyy", "book.xls");
  table.DefineFormat(165, "0.000", "book.xls");
  table.DefineFormat(14, "0.00", "book.xls");  // a built-in id redefined
  table.DefineFormat(165, "0.0", "book.xls");  // the first definition counts
  struct Case {
    uint32_t format_id;
    std::optional<std::string> code;  // none: the style is not found
    bool is_date;
  };
  const Case cases[] = {
      {0, "General", false},
      {2, "0.00", false},
      {47, "mm:ss.0", true},
      {21, "h:mm:ss", true},
      {49, "@", false},
      {30, "General", false},  // a locale's own: General
      {164, "dd.mm.yyyy", true},
      {165, "0.000", false},
      {14, "0.00", true},  // a built-in date id stays a date
      {166, std::nullopt, false},  // the file's own id, never defined
  };
  for (const Case& c : cases) table.AddStyle(c.format_id);
  ASSERT_EQ(table.style_count(), std::size(cases));

  Book book;
  for (int pass = 0; pass < 2; ++pass) {  // the second from what was kept
    for (size_t i = 0; i < std::size(cases); ++i) {
      const Case& c = cases[i];
      SCOPED_TRACE("style " + std::to_string(i) + " pass " +
                   std::to_string(pass));
      EXPECT_EQ(table.FormatIdOf(i), c.format_id);
      std::optional<CellFormat> got = table.Find(i, book);
      ASSERT_EQ(got.has_value(), c.code.has_value());
      if (!got) continue;
      EXPECT_EQ(book.FormatCode(got->format), *c.code);
      EXPECT_EQ(got->is_date, c.is_date);
    }
  }
  // One book entry per distinct code.
  EXPECT_EQ(book.formats().size(), 7u);
  EXPECT_FALSE(table.Find(std::size(cases), book).has_value());
}

TEST(CellFormatTable, MoreFormatsThanAFileMayDefineAreRefused) {
  CellFormatTable table;
  for (uint32_t i = 0; i < sheetapp::kMaxCustomFormats; ++i) {
    table.DefineFormat(164 + i, "0.0", "big.xlsx");
  }
  // An id defined already is no new format.
  EXPECT_NO_THROW(table.DefineFormat(164, "0", "big.xlsx"));
  try {
    table.DefineFormat(164 + sheetapp::kMaxCustomFormats, "0", "big.xlsx");
    FAIL() << "no refusal";
  } catch (const ole::AutomationError& e) {
    const std::string text = e.what();
    EXPECT_NE(text.find("big.xlsx"), std::string::npos) << text;
    EXPECT_NE(text.find(std::to_string(sheetapp::kMaxCustomFormats) +
                        " форматов чисел"),
              std::string::npos)
        << text;
  }
}

}  // namespace
