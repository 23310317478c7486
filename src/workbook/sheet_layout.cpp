#include "sheet_layout.h"

#include <iterator>

namespace workbook::layout {
namespace {

// Stock and price read "0.000" and "0.00": a comma in a format code is the
// thousands separator, so "0,000" would show a stock of 1.5 as "0,002".
// The point shows the decimals with the reader's own separator.
const Column kGoodsColumns[] = {
    {"Товарна група", 13, "0",
     "целое число от 1 до 100"},
    {"Код товару", 12, "0",
     "целое число от 0 до 9999999999999"},
    {"Номер партії", 12, "0",
     "целое число от 0 до 999999"},
    {"Штирх-код", 15, "0",
     "целое число от 0 до 9999999999999"},
    {"Податкова група", 15, "@",
     "А, Б, В, Г или Д"},
    {"Ваговий/штучний товар", 22, "@",
     "Ваговий или Штучний"},
    {"Контроль наявності", 18, "0",
     "0 или 1"},
    {"Заборона виплат", 18, "0",
     "0 или 1"},
    {"Товар/послуга/виплата", 22, "@",
     "Товар, Послуга или Виплата"},
    {"Наявність, шт/кг", 15, "0.000",
     "число от 0 до 4294967 (округляется до тысячных)"},
    {"Ціна, грн", 12, "0.00",
     "число от 0 до 42949672 (округляется до сотых)"},
    {"Дисконтна група", 15, "0",
     "целое число от 0 до 20"},
    {"Назва товару", 40, "@",
     nullptr},
};

const Column kGroupsColumns[] = {
    {"Товарна група", 13, "0",
     "целое число от 1 до 100"},
    {"Назва", 40, "@",
     nullptr},
};

// The percent shows its hundredths ("0" would show 7.5 % as "8"); nothing
// reads formats back.
// The dates and the daily times (columns 8 to 11) keep the default format:
// the engine gives a cell that takes a date-and-time its date display.
// The Friday header is written with a grave accent, as the register's own
// workbooks have it.
const Column kDiscountsColumns[] = {
    {"Номер групи", 12, "0",
     "целое число от 1 до 20"},
    {"Знижка, %", 12, "0.00",
     "число от 0 до 99,99 (округляется до сотых)"},
    {"Мінімальний номер карти", 12, "0",
     "целое число от 0 до 9999999999999"},
    {"Максимальний номер карти", 12, "0",
     "целое число от 0 до 9999999999999"},
    {"Умови дії групи:діапазон дат", 12, "0",
     "0 или 1"},
    {"Умови дії групи:часовий проміжок", 12, "0",
     "0 или 1"},
    {"Умови дії групи:дні тижня", 12, "0",
     "0 или 1"},
    {"Початкова дата та час", 18, nullptr,
     "дата и время от 01.01.2001 00:00 до 01.01.2100 00:00"},
    {"Кінцева дата та час", 18, nullptr,
     "дата и время от 01.01.2001 00:00 до 01.01.2100 00:00"},
    {"Початок часового проміжку, хв", 12, nullptr,
     "время суток от 00:00 до 24:00"},
    {"Кінець часового проміжку, хв", 12, nullptr,
     "время суток от 00:00 до 24:00"},
    {"Понеділок", 12, "0",
     "0 или 1"},
    {"Вівторок", 12, "0",
     "0 или 1"},
    {"Середа", 12, "0",
     "0 или 1"},
    {"Четвер", 12, "0",
     "0 или 1"},
    {"П`ятниця", 12, "0",
     "0 или 1"},
    {"Субота", 12, "0",
     "0 или 1"},
    {"Неділя", 12, "0",
     "0 или 1"},
};

}  // namespace

const Sheet kGoods = {"Товари", kGoodsColumns,
                      static_cast<int>(std::size(kGoodsColumns))};
const Sheet kGroups = {"Групи", kGroupsColumns,
                       static_cast<int>(std::size(kGroupsColumns))};
const Sheet kDiscounts = {"Знижки", kDiscountsColumns,
                          static_cast<int>(std::size(kDiscountsColumns))};

}  // namespace workbook::layout
