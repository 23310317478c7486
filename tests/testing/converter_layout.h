// The converter's workbook as a person sees it in a spreadsheet program:
// three sheets in order, the first one shown, a header row, and each
// column's width (characters) and number format. Written out here, not
// taken from the workbook layer, so that checks against it are checks of
// that layer; and the check of a workbook file, as a reader that is not
// ours (testing/independent_reader.h) sees it, against it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/independent_reader.h"

namespace testing_support {

struct LayoutColumn {
  const char* header;
  int width;           // characters, as Excel's ColumnWidth
  const char* format;  // "" when the column keeps the default
};

struct LayoutSheet {
  const char* name;
  std::vector<LayoutColumn> columns;
};

inline const std::vector<LayoutSheet>& ConverterLayout() {
  static const std::vector<LayoutSheet> layout = {
      {"Товари",
       {{"Товарна група", 13, "0"},
        {"Код товару", 12, "0"},
        {"Номер партії", 12, "0"},
        {"Штирх-код", 15, "0"},
        {"Податкова група", 15, "@"},
        {"Ваговий/штучний товар", 22, "@"},
        {"Контроль наявності", 18, "0"},
        {"Заборона виплат", 18, "0"},
        {"Товар/послуга/виплата", 22, "@"},
        {"Наявність, шт/кг", 15, "0.000"},
        {"Ціна, грн", 12, "0.00"},
        {"Дисконтна група", 15, "0"},
        {"Назва товару", 40, "@"}}},
      {"Групи", {{"Товарна група", 13, "0"}, {"Назва", 40, "@"}}},
      {"Знижки",
       {{"Номер групи", 12, "0"},
        {"Знижка, %", 12, "0.00"},
        {"Мінімальний номер карти", 12, "0"},
        {"Максимальний номер карти", 12, "0"},
        {"Умови дії групи:діапазон дат", 12, "0"},
        {"Умови дії групи:часовий проміжок", 12, "0"},
        {"Умови дії групи:дні тижня", 12, "0"},
        {"Початкова дата та час", 18, ""},
        {"Кінцева дата та час", 18, ""},
        {"Початок часового проміжку, хв", 12, ""},
        {"Кінець часового проміжку, хв", 12, ""},
        {"Понеділок", 12, "0"},
        {"Вівторок", 12, "0"},
        {"Середа", 12, "0"},
        {"Четвер", 12, "0"},
        {"П`ятниця", 12, "0"},
        {"Субота", 12, "0"},
        {"Неділя", 12, "0"}}},
  };
  return layout;
}

// The sheets of `book` in the layout's order, the first one shown, each
// with its header row and its columns' widths (to the pixel) and formats,
// and no column beyond the table set. Cells below the headers are the
// caller's to check.
inline void ExpectConverterLayout(const SeenBook& book) {
  const std::vector<LayoutSheet>& layout = ConverterLayout();
  ASSERT_EQ(book.sheets.size(), layout.size());
  for (size_t s = 0; s < layout.size(); ++s) {
    const LayoutSheet& want = layout[s];
    const SeenSheet& got = book.sheets[s];
    SCOPED_TRACE(want.name);
    EXPECT_EQ(got.name, want.name);
    EXPECT_EQ(got.active, s == 0);
    for (size_t i = 0; i < want.columns.size(); ++i) {
      const LayoutColumn& column = want.columns[i];
      const int col = static_cast<int>(i + 1);
      SCOPED_TRACE("column " + std::to_string(col));
      EXPECT_TRUE(SeenAs(got.Cell(1, col), WantText(column.header)));
      auto it = got.columns.find(col);
      ASSERT_NE(it, got.columns.end());
      EXPECT_EQ(it->second.Pixels(), ExcelPixels(column.width))
          << "stored as " << it->second.width << " characters";
      EXPECT_EQ(it->second.format, *column.format ? column.format : "General");
    }
    EXPECT_EQ(got.Cell(1, static_cast<int>(want.columns.size()) + 1), nullptr);
    for (const auto& [col, column] : got.columns) {
      EXPECT_LE(col, static_cast<int>(want.columns.size()))
          << "a width or format past the table";
    }
  }
}

}  // namespace testing_support
