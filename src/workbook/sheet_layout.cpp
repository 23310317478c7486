#include "workbook/sheet_layout.h"

#include <iterator>

namespace xls::layout {
namespace {

// Stock and price read "0.000" and "0.00": a comma in a format code is the
// thousands separator, so "0,000" would show a stock of 1.5 as "0,002".
// The point shows the decimals with the reader's own separator.
const Column kGoodsColumns[] = {
    {"Товарна група", 13, "0"},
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
    {"Назва товару", 40, "@"},
};

const Column kGroupsColumns[] = {
    {"Товарна група", 13, "0"},
    {"Назва", 40, "@"},
};

// The dates and the daily times (columns 8 to 11) keep the default format:
// the engine gives a cell that takes a date-and-time its date display.
// The Friday header is written with a grave accent, as the register's own
// workbooks have it.
const Column kDiscountsColumns[] = {
    {"Номер групи", 12, "0"},
    {"Знижка, %", 12, "0"},
    {"Мінімальний номер карти", 12, "0"},
    {"Максимальний номер карти", 12, "0"},
    {"Умови дії групи:діапазон дат", 12, "0"},
    {"Умови дії групи:часовий проміжок", 12, "0"},
    {"Умови дії групи:дні тижня", 12, "0"},
    {"Початкова дата та час", 18, nullptr},
    {"Кінцева дата та час", 18, nullptr},
    {"Початок часового проміжку, хв", 12, nullptr},
    {"Кінець часового проміжку, хв", 12, nullptr},
    {"Понеділок", 12, "0"},
    {"Вівторок", 12, "0"},
    {"Середа", 12, "0"},
    {"Четвер", 12, "0"},
    {"П`ятниця", 12, "0"},
    {"Субота", 12, "0"},
    {"Неділя", 12, "0"},
};

}  // namespace

const Sheet kGoods = {"Товари", kGoodsColumns,
                      static_cast<int>(std::size(kGoodsColumns))};
const Sheet kGroups = {"Групи", kGroupsColumns,
                       static_cast<int>(std::size(kGroupsColumns))};
const Sheet kDiscounts = {"Знижки", kDiscountsColumns,
                          static_cast<int>(std::size(kDiscountsColumns))};

}  // namespace xls::layout
