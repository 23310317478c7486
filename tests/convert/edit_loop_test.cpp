// Workbooks that a person edited between the two conversions, by a writer
// that is not ours: openpyxl always, LibreOffice where it is installed.
// Every edit either gives exactly the records the operator meant, compared
// field by field, or is refused with a message that names the place while
// the old database keeps its bytes. Success with other records is the one
// outcome that must never happen.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "convert/testing/convert_fixture.h"
#include "convert/converter.h"
#include "convert/testing/db_builder.h"
#include "ole/testing/date_format_scope.h"
#include "testing/text_split.h"

namespace {

using namespace testing_support;
using convert::ConvertBinToXls;
using convert::ConvertXlsToBin;

// The text of the success box with the prefix that BoxTexts() puts in front. ConvertsAsIntended
// prefixes the box's first line the same way to compare them.
const char kSuccess[] = "I:Конвертация прошла успешно";
// A valid database that differs from the shop's bytes. Whatever a conversion leaves in the target
// is therefore either this or newly written records.
const std::string kOldDatabase = "Z347DATA" + testing_support::Record(testing_support::Drinks());

// ------------------------------------------------------------------ names

// The Cyrillic letters of Windows-1251 outside its 0xC0-0xFF block.
struct Letter {
  // The Unicode code point of the letter.
  char32_t Code;
  // Its one-byte Windows-1251 form.
  unsigned char Byte;
};
const Letter kOtherLetters[] = {
    {0x401, 0xA8}, {0x451, 0xB8}, {0x404, 0xAA}, {0x454, 0xBA}, {0x406, 0xB2},
    {0x456, 0xB3}, {0x407, 0xAF}, {0x457, 0xBF}, {0x490, 0xA5}, {0x491, 0xB4},
};

// The test's names are written readably in UTF-8 and kept as the register
// stores them; the converter's own encoder is what is under test.
std::string Cp1251(const std::string& Utf8) {
  // Turns UTF-8 into one byte a character. ASCII passes through as it is, and any other character
  // must be a two-byte sequence for a Cyrillic letter. Anything else throws, so a name the table
  // cannot store fails the test at once instead of being written wrong.
  std::string out;
  for (size_t i = 0; i < Utf8.size(); ++i) {
    const auto lead = static_cast<unsigned char>(Utf8[i]);
    if (lead < 0x80) {
      out += static_cast<char>(lead);
      continue;
    }
    // Lead bytes of three- or four-byte sequences fail here, as does a lead byte at the very end
    // of the string.
    if ((lead & 0xE0) != 0xC0 || i + 1 >= Utf8.size()) {
      throw std::invalid_argument("not a Cyrillic letter in «" + Utf8 + "»");
    }
    // Joins the five payload bits of the lead byte with the six of the next byte and consumes it.
    // For example, "Х" is 0xD0 0xA5, which gives 0x425.
    const char32_t code = static_cast<char32_t>(
        (lead & 0x1Fu) << 6 | (static_cast<unsigned char>(Utf8[++i]) & 0x3Fu));
    if (code >= 0x410 && code <= 0x44F) {
      // А..я run in the same order in both encodings, so 0x425 becomes 0xC0 + 0x15 = 0xD5.
      out += static_cast<char>(0xC0 + (code - 0x410));
      continue;
    }
    bool found = false;
    for (const Letter& l : kOtherLetters) {
      if (l.Code == code) {
        out += static_cast<char>(l.Byte);
        found = true;
      }
    }
    if (!found)
      throw std::invalid_argument("no Windows-1251 letter in «" + Utf8 + "»");
  }
  return out;
}

void PutUtf8(std::string& Out, char32_t Code) {
  // Two-byte UTF-8, enough for every code below 0x800, which covers all the Cyrillic codes used
  // here. For example, 0x410 becomes 0xD0 0x90.
  Out += static_cast<char>(0xC0 | (Code >> 6));
  Out += static_cast<char>(0x80 | (Code & 0x3F));
}

// A stored name as a failure message shows it.
std::string Readable(const std::string& Stored) {
  // The reverse of Cp1251 for messages. Printable ASCII stays as it is, 0xC0..0xFF map back to
  // А..я, the table covers the other letters, and any other byte shows as \xHH. For example, 0x05
  // shows as \x05, so a stray control byte in a name stays visible.
  static const char kHex[] = "0123456789ABCDEF";
  std::string out = "«";
  for (char c : Stored) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b < 0x7F) {
      out += c;
    } else if (b >= 0xC0) {
      PutUtf8(out, 0x410 + (b - 0xC0u));
    } else {
      bool found = false;
      for (const Letter& l : kOtherLetters) {
        if (l.Byte == b) {
          PutUtf8(out, l.Code);
          found = true;
        }
      }
      if (!found) {
        out += "\\x";
        out += kHex[b >> 4];
        out += kHex[b & 0xF];
      }
    }
  }
  return out + "»";
}

// ---------------------------------------------------------------- the shop

// Every goods value kind, extremes included; a full groups sheet (rows 2 to
// 101) and a full discounts sheet (rows 2 to 21), so that one inserted row
// pushes the last group past where a fixed range would stop.
testing_support::Database Shop() {
  // Names go through Cp1251 as they are stored. A name with a character outside the table makes
  // Shop() throw.
  testing_support::Database db;
  const auto good = [&db](uint8_t Group, uint64_t Code, uint32_t Batch,
                          uint64_t Barcode, uint8_t Flags, uint32_t Stock,
                          uint32_t Price, uint8_t Discount, const char* Name) {
    db.Goods.push_back(testing_support::Good{Group, Code, Batch, Barcode, Flags, Stock,
                                    Price, Discount, Cp1251(Name)});
  };
  // Flags: tax group 0-4 (А-Д), 0x08 weighed, 0x10 stock control, 0x20 no
  // payout, 0x40 service, 0x80 payout.
  good(0, 12345, 1, 4820000000001, 0x10, 1500, 2550, 0, "Хліб");
  good(0, 12346, 1, 4820000000002, 0x10, 24000, 1890, 0, "Батон нарізний");
  good(0, 12347, 2, 4820000000003, 0x10, 12000, 3420, 1, "Булочка з маком");
  good(1, 20001, 0, 4820000000011, 0x10, 36000, 4290, 1, "Молоко 2,5% 0,9 л");
  good(1, 20003, 3, 4820000000013, 0x18, 7250, 28990, 1, "Сир твердий");
  good(2, 30001, 0, 4820000000021, 0x18, 50000, 3290, 2, "Цукор");
  good(4, 50003, 7, 4820000000033, 0x32, 48000, 3990, 0, "Пиво світле 0,5 л");
  good(5, 60001, 0, 4820000000041, 0x18, 12500, 27900, 3, "Ковбаса варена");
  good(9, 100001, 0, 0, 0x18, 150000, 1490, 0, "Картопля");
  good(10, 110002, 0, 4820000000062, 0x19, 9000, 12990, 4, "Цукерки асорті");
  good(11, 120002, 0, 0, 0x43, 0, 5000, 0, "Доставка");
  // The largest values: a 13-digit code and barcode, a batch that still fits in 20 bits (999999 <
  // 1048576), and a stock and price near the top of 32 bits.
  good(99, 9999999999999, 999999, 9999999999999, 0x84, 4294967000, 4294967200,
       20, "Виплата Ґанні та Євгену");

  const char* const named[] = {"Хлібобулочні", "Молочні", "Бакалія",
                               "Алкоголь",     "Напої",   "М'ясо та риба"};
  // Groups 0 to 99 fill rows 2 to 101. Only the first six have real names, and the rest get "Група
  // n+1", which matches the number that the sheet shows.
  for (int n = 0; n < 100; ++n) {
    const std::string name =
        n < 6 ? named[n] : "Група " + std::to_string(n + 1);
    db.Groups.push_back(testing_support::Group{static_cast<uint8_t>(n), Cp1251(name)});
  }
  // Twenty discounts, each field varied with n so a moved or swapped column changes values.
  // Percent is in hundredths, so n = 3 gives 325, that is 3.25 %. Weekdays stays within seven bits
  // and Conditions within 0..7.
  for (uint32_t n = 0; n < 20; ++n) {
    testing_support::Discount d;
    d.Number = static_cast<uint8_t>(n);
    d.Percent = static_cast<uint16_t>(100 * n + 25);
    d.MinCard = 1000 * n;
    d.MaxCard = 1000 * n + 999;
    d.Conditions = static_cast<uint8_t>(n % 8);
    d.StartSeconds = 441763200 + n * 7 * 86400 + n * 61;
    d.EndSeconds = 473299199 + n * 3600;
    d.FromMinutes = static_cast<uint16_t>(n * 61);
    d.ToMinutes = static_cast<uint16_t>(1439 - n * 7);
    d.Weekdays = static_cast<uint8_t>(n * 5 % 128);
    db.Discounts.push_back(d);
  }
  return db;
}

// --------------------------------------------------- reading a database

uint64_t LittleEndian(const std::string& Bytes, size_t At, int Width) {
  // Reads Width bytes from At, the last one first, so the byte at At is the least significant. For
  // example, 0x34 0x12 gives 0x1234. The caller checks the bounds.
  uint64_t v = 0;
  for (int i = Width - 1; i >= 0; --i) {
    v = v << 8 | static_cast<unsigned char>(Bytes[At + static_cast<size_t>(i)]);
  }
  return v;
}

// The records read from a file, or the reason the bytes are not a database.
struct Decoded {
  testing_support::Database Db;
  std::string Error;  // why the bytes are no database; empty when they are
};

// Read by the layout that db_builder.h writes, not by the converter's codec.
Decoded Decode(const std::string& Bytes) {
  // Checks each record's length against the end of the file before reading its fields. The first
  // problem ends decoding, with whatever records were read so far.
  Decoded d;
  if (Bytes.compare(0, testing_support::kHeader.size(), testing_support::kHeader) != 0) {
    d.Error = "the file does not start with Z347DATA";
    return d;
  }
  for (size_t at = testing_support::kHeader.size(); at < Bytes.size();) {
    const size_t size = static_cast<unsigned char>(Bytes[at]);
    const std::string where = "record at offset " + std::to_string(at);
    // A record needs at least its length byte, its type byte and one more byte. A length of 0 or 1
    // would never move the loop forward, and a length that runs past the end would read beyond the
    // bytes.
    if (size < 3 || at + size > Bytes.size()) {
      d.Error = where + " has length " + std::to_string(size) +
                " and the file ends at " + std::to_string(Bytes.size());
      return d;
    }
    const std::string r = Bytes.substr(at, size);
    const auto byte = [&r](size_t i) {
      return static_cast<uint8_t>(static_cast<unsigned char>(r[i]));
    };
    const auto name = [&](size_t from) -> std::optional<std::string> {
      // A name runs from the given offset up to the record's last byte, which must be the only NUL
      // in it. An empty name is a single NUL at the end.
      if (size <= from || r.back() != '\0') return std::nullopt;
      std::string text = r.substr(from, size - from - 1);
      if (text.find('\0') != std::string::npos) return std::nullopt;
      return text;
    };
    switch (byte(1)) {
      case 0: {
        const auto text = name(28);
        // Byte 2 must be 8 for a goods record, and the name starts after the fixed 28 bytes.
        if (byte(2) != 8 || !text) {
          d.Error = where + ": not a goods record";
          return d;
        }
        testing_support::Good g;
        g.Group = byte(3);
        const uint64_t codeBatch = LittleEndian(r, 4, 8);
        // Code and batch share one 64-bit field: the code in the high 44 bits and the batch in the
        // low 20. For example, code 12345 with batch 1 is stored as 12345 << 20 | 1.
        g.Code = codeBatch >> 20;
        g.Batch = static_cast<uint32_t>(codeBatch & 0xFFFFF);
        g.Barcode = LittleEndian(r, 12, 6);
        g.Flags = byte(18);
        g.Stock = static_cast<uint32_t>(LittleEndian(r, 19, 4));
        g.Price = static_cast<uint32_t>(LittleEndian(r, 23, 4));
        g.DiscountGroup = byte(27);
        g.Name = *text;
        d.Db.Goods.push_back(g);
        break;
      }
      case 1: {
        const auto text = name(3);
        if (!text) {
          d.Error = where + ": not a group record";
          return d;
        }
        d.Db.Groups.push_back(testing_support::Group{byte(2), *text});
        break;
      }
      case 2: {
        // Discount records have no name and a fixed size, so any other length is refused.
        if (size != 35) {
          d.Error =
              where + ": a discount record of length " + std::to_string(size);
          return d;
        }
        testing_support::Discount x;
        x.Number = byte(2);
        x.Percent = static_cast<uint16_t>(LittleEndian(r, 3, 2));
        x.MinCard = LittleEndian(r, 5, 8);
        x.MaxCard = LittleEndian(r, 13, 8);
        x.Conditions = byte(21);
        x.StartSeconds = static_cast<uint32_t>(LittleEndian(r, 22, 4));
        x.EndSeconds = static_cast<uint32_t>(LittleEndian(r, 26, 4));
        x.FromMinutes = static_cast<uint16_t>(LittleEndian(r, 30, 2));
        x.ToMinutes = static_cast<uint16_t>(LittleEndian(r, 32, 2));
        x.Weekdays = byte(34);
        d.Db.Discounts.push_back(x);
        break;
      }
      // Any kind other than 0, 1 or 2 stops the decoding with the kind it found.
      default:
        d.Error = where + " has type " + std::to_string(byte(1));
        return d;
    }
    at += size;
  }
  return d;
}

// Each field that differs, as "Товари record 3 (code 12347): Price: want
// 1250, got 1890"; a record missing or extra shows as a count and then as
// the fields of the records that moved up or down.
class Differences {
 public:
  // Compares sheet by sheet in the same order as the workbook. The lambdas list every field of
  // each record kind, so a field that changed cannot go unnoticed.
  Differences(const testing_support::Database& Want, const testing_support::Database& Got) {
    Compare("Товари", Want.Goods, Got.Goods,
            [this](const auto& w, const auto& g) {
              Field("Group", w.Group, g.Group);
              Field("Code", w.Code, g.Code);
              Field("Batch", w.Batch, g.Batch);
              Field("Barcode", w.Barcode, g.Barcode);
              Field("Flags", w.Flags, g.Flags);
              Field("Stock", w.Stock, g.Stock);
              Field("Price", w.Price, g.Price);
              Field("DiscountGroup", w.DiscountGroup, g.DiscountGroup);
              Field("Name", w.Name, g.Name);
            });
    Compare("Групи", Want.Groups, Got.Groups,
            [this](const auto& w, const auto& g) {
              Field("Number", w.Number, g.Number);
              Field("Name", w.Name, g.Name);
            });
    Compare("Знижки", Want.Discounts, Got.Discounts,
            [this](const auto& w, const auto& g) {
              Field("Number", w.Number, g.Number);
              Field("Percent", w.Percent, g.Percent);
              Field("MinCard", w.MinCard, g.MinCard);
              Field("MaxCard", w.MaxCard, g.MaxCard);
              Field("Conditions", w.Conditions, g.Conditions);
              Field("StartSeconds", w.StartSeconds, g.StartSeconds);
              Field("EndSeconds", w.EndSeconds, g.EndSeconds);
              Field("FromMinutes", w.FromMinutes, g.FromMinutes);
              Field("ToMinutes", w.ToMinutes, g.ToMinutes);
              Field("Weekdays", w.Weekdays, g.Weekdays);
            });
  }

  // True when every sheet had the same record count and every field matched.
  bool None() const { return Lines_.empty(); }

  // Shows the first 30 lines and counts the rest. One inserted record can shift every later record
  // and give hundreds of lines.
  std::string Text() const {
    constexpr size_t kShown = 30;
    std::string text;
    for (size_t i = 0; i < Lines_.size() && i < kShown; ++i) {
      text += Lines_[i] + "\n";
    }
    if (Lines_.size() > kShown) {
      text += "... " + std::to_string(Lines_.size() - kShown) + " more\n";
    }
    return text;
  }

 private:
  // The labels for records in messages. Groups and discounts use their number plus one, as the
  // sheet shows them, and goods use the code and the name.
  static std::string Key(const testing_support::Good& g) {
    return "code " + std::to_string(g.Code) + " " + Readable(g.Name);
  }
  static std::string Key(const testing_support::Group& g) {
    return "group " + std::to_string(g.Number + 1);
  }
  static std::string Key(const testing_support::Discount& d) {
    return "discount group " + std::to_string(d.Number + 1);
  }

  // A count mismatch is reported first. Then the keys wanted more often than found are listed as
  // missing, and the others as not wanted, with the multisets keeping duplicates apart. After
  // that, records are compared position by position up to the shorter list, so the fields of
  // records that shifted also appear.
  template <class Record, class Fields>
  void Compare(const char* Sheet, const std::vector<Record>& Want,
               const std::vector<Record>& Got, Fields&& EachField) {
    if (Want.size() != Got.size()) {
      Lines_.push_back(std::string(Sheet) + ": want " +
                       std::to_string(Want.size()) + " records, got " +
                       std::to_string(Got.size()));
      // Which ones, before the fields of the records that moved.
      std::multiset<std::string> wanted, got;
      for (const Record& r : Want) wanted.insert(Key(r));
      for (const Record& r : Got) got.insert(Key(r));
      // Iterating a multiset visits a repeated key once for each copy, so the same line can be
      // pushed more than once.
      for (const std::string& k : wanted) {
        if (got.count(k) < wanted.count(k)) {
          Lines_.push_back(std::string(Sheet) + ": missing " + k);
        }
      }
      for (const std::string& k : got) {
        if (wanted.count(k) < got.count(k)) {
          Lines_.push_back(std::string(Sheet) + ": not wanted " + k);
        }
      }
    }
    for (size_t i = 0; i < Want.size() && i < Got.size(); ++i) {
      // Record_ names the current record for each Field call that follows. It is numbered from 1
      // and keyed by the wanted record.
      Record_ = std::string(Sheet) + " record " + std::to_string(i + 1) + " (" +
                Key(Want[i]) + ")";
      EachField(Want[i], Got[i]);
    }
  }

  static std::string Show(const std::string& v) { return Readable(v); }
  static std::string Show(uint64_t v) { return std::to_string(v); }

  template <class T>
  void Field(const char* Name, const T& Want, const T& Got) {
    // Equal fields add nothing. Strings are shown through Readable, and any number is widened to
    // uint64_t so one Show prints every width.
    if (Want == Got) return;
    if constexpr (std::is_same_v<T, std::string>) {
      Lines_.push_back(Record_ + ": " + Name + ": want " + Show(Want) +
                       ", got " + Show(Got));
    } else {
      Lines_.push_back(Record_ + ": " + Name + ": want " +
                       Show(static_cast<uint64_t>(Want)) + ", got " +
                       Show(static_cast<uint64_t>(Got)));
    }
  }

  // The label of the record being compared, set by Compare before each call to EachField.
  std::string Record_;
  std::vector<std::string> Lines_;
};

// ---------------------------------------------------------------- the edits

void Unchanged(testing_support::Database&) {}

// One edit a person might make to the workbook, and the result the converter must give for it.
struct EditCase {
  const char* Label;
  // Python run by openpyxl on the workbook that bin2xls wrote, with `wb`
  // and the sheets `goods`, `groups` and `discounts`.
  const char* Openpyxl;
  // The same edit through LibreOffice's own API, with `doc`, `sheets`,
  // `goods`, `groups` and `discounts`; null when not tried there.
  const char* LibreOffice;
  // A cell of the edited workbook ("Sheet!A1", or "sheets" for the sheet
  // names in order) and what it must hold, so that an edit that did not
  // happen cannot pass for one the converter coped with.
  const char* Witness;
  // The witness cell's text after saving, as kWitnessPy prints it: "" for an empty cell, str() of
  // the value otherwise.
  const char* Witnessed;
  // The records the operator meant, made from the unedited ones; null when
  // the workbook must be refused.
  void (*Intended)(testing_support::Database&);
  // The refusal's first line, then the start of each further line.
  const char* Refusal;
  // For a refusal: the start of each line after the first, in order.
  std::vector<std::string> Places;
  // After a success: the start of each line after the success line (what
  // the register got other than the sheet holds, what was not read).
  std::vector<std::string> Notes = {};
};

// Lets gtest print a case by its label in failure messages.
void PrintTo(const EditCase& c, std::ostream* os) { *os << c.Label; }

// clang-format off
const EditCase kCases[] = {
    {"SavedUnchanged", "pass", "pass", "Товари!M2", "Хліб", Unchanged, "", {}},
    {"BlankRowsAmongGoods",
     R"py(
goods.insert_rows(2)
goods.insert_rows(8, amount=3)
)py",
     R"py(
goods.Rows.insertByIndex(1, 1)
goods.Rows.insertByIndex(7, 3)
)py",
     "Товари!B17", "9999999999999", Unchanged, "", {}},
    {"GoodsRowsCleared",
     R"py(
for row in (6, 13):
    for cell in goods[row]:
        cell.value = None
)py",
     R"py(
goods.getCellRangeByName('A6:M6').clearContents(31)
goods.getCellRangeByName('A13:M13').clearContents(31)
)py",
     "Товари!M6", "",
     [](testing_support::Database& db) {
       // Rows 6 and 13 hold goods 4 and 11, since row 2 is goods 0. The higher index is erased
       // first so that index 4 still points at the same record.
       db.Goods.erase(db.Goods.begin() + 11);
       db.Goods.erase(db.Goods.begin() + 4);
     },
     "", {}},
    {"GroupRowsCleared",
     R"py(
for row in (50, 101):
    for cell in groups[row]:
        cell.value = None
)py",
     nullptr, "Групи!B50", "",
     [](testing_support::Database& db) {
       // Rows 50 and 101 hold groups 48 and 99, erased from the back for the same reason.
       db.Groups.erase(db.Groups.begin() + 99);
       db.Groups.erase(db.Groups.begin() + 48);
     },
     "", {}},
    {"RowInsertedIntoFullGroups", "groups.insert_rows(10)",
     "groups.Rows.insertByIndex(9, 1)", "Групи!A102", "100", Unchanged, "", {}},
    {"RowsInsertedIntoFullDiscounts",
     R"py(
discounts.insert_rows(2)
discounts.insert_rows(6)
)py",
     R"py(
discounts.Rows.insertByIndex(1, 1)
discounts.Rows.insertByIndex(5, 1)
)py",
     "Знижки!A23", "20", Unchanged, "", {}},
    {"DiscountRowCleared",
     R"py(
for cell in discounts[3]:
    cell.value = None
)py",
     nullptr, "Знижки!A3", "",
     [](testing_support::Database& db) { db.Discounts.erase(db.Discounts.begin() + 1); },
     "", {}},
    {"ColumnInsertedBeforeName",
     R"py(
goods.insert_cols(13)
goods['M1'] = 'Артикул'
goods['M2'] = 'A-17'
)py",
     R"py(
goods.Columns.insertByIndex(12, 1)
goods.getCellByPosition(12, 0).String = 'Артикул'
goods.getCellByPosition(12, 1).String = 'A-17'
)py",
     "Товари!N1", "Назва товару", nullptr,
     "Ошибка преобразования данных товаров: строка 1 ,столбец 13",
     {"Товари, столбец M: ожидался заголовок «Назва товару», найден «Артикул»"}},
    {"ColumnDeleted", "goods.delete_cols(12)", nullptr, "Товари!L1",
     "Назва товару", nullptr,
     "Ошибка преобразования данных товаров: строка 1 ,столбец 12",
     {"Товари, столбец L: ожидался заголовок «Дисконтна група», найден "
      "«Назва товару»",
      "Товари, столбец M: ожидался заголовок «Назва товару», найден пустая "
      "ячейка"}},
    {"ColumnsSwapped",
     R"py(
for row in goods.iter_rows():
    row[6].value, row[7].value = row[7].value, row[6].value
)py",
     nullptr, "Товари!G1", "Заборона виплат", nullptr,
     "Ошибка преобразования данных товаров: строка 1 ,столбец 7",
     {"Товари, столбец G: ожидался заголовок «Контроль наявності», найден "
      "«Заборона виплат»",
      "Товари, столбец H: ожидался заголовок «Заборона виплат», найден "
      "«Контроль наявності»"}},
    {"ColumnMovedRight",
     R"py(
for row in discounts.iter_rows():
    b, c, d = (cell.value for cell in row[1:4])
    row[1].value, row[2].value, row[3].value = c, d, b
)py",
     nullptr, "Знижки!D1", "Знижка, %", nullptr,
     "Ошибка преобразования данных скидок: строка 1 ,столбец 2",
     {"Знижки, столбец B: ожидался заголовок «Знижка, %», найден «Мінімальний "
      "номер карти»",
      "Знижки, столбец C: ожидался заголовок «Мінімальний номер карти», "
      "найден «Максимальний номер карти»",
      "Знижки, столбец D: ожидался заголовок «Максимальний номер карти», "
      "найден «Знижка, %»"}},
    {"HelperColumnsOnTheRight",
     R"py(
goods['N1'] = 'Примітка'
goods['N3'] = 'перевірити ціну'
goods['N20'] = 'перевірити'
groups['C1'] = 'Коментар'
groups['C101'] = 'остання'
discounts['S1'] = 'Примітка'
discounts['S21'] = 1
)py",
     nullptr, "Товари!N20", "перевірити", Unchanged, "", {}},
    {"SheetInsertedInFront",
     R"py(
notes = wb.create_sheet('Нотатки', 0)
notes['A1'] = 'Замовити'
notes['B2'] = 42
)py",
     R"py(
sheets.insertNewByName('Нотатки', 0)
notes = sheets.getByName('Нотатки')
notes.getCellByPosition(0, 0).String = 'Замовити'
notes.getCellByPosition(1, 1).Value = 42
)py",
     "sheets", "Нотатки,Товари,Групи,Знижки", Unchanged, "", {}},
    {"SheetsRenamed",
     R"py(
goods.title = 'Sheet1'
groups.title = 'Sheet2'
discounts.title = 'Sheet3'
)py",
     nullptr, "sheets", "Sheet1,Sheet2,Sheet3", Unchanged, "", {}},
    {"SheetsReordered", "wb.move_sheet('Товари', offset=2)", nullptr, "sheets",
     "Групи,Знижки,Товари", Unchanged, "", {}},
    {"GroupNumberGivenTwice", "groups['A61'] = 59", nullptr, "Групи!A61", "59",
     nullptr, "Ошибка преобразования данных групп: строка 61 ,столбец 1",
     {"Групи, A61 («Товарна група»): номер 59 уже указан в строке 60 (A60)"}},
    {"DiscountNumberGivenTwice", "discounts['A21'] = 3", nullptr, "Знижки!A21",
     "3", nullptr, "Ошибка преобразования данных скидок: строка 21 ,столбец 1",
     {"Знижки, A21 («Номер групи»): номер 3 уже указан в строке 4 (A4)"}},
    {"GoodsRowWithoutCodeOrBarcode",
     R"py(
goods['B5'] = None
goods['D5'] = None
)py",
     nullptr, "Товари!M5", "Молоко 2,5% 0,9 л", nullptr,
     "Ошибка преобразования данных товаров: строка 5 ,столбец 2",
     {"Товари, строка 5: в строке есть данные, но нет ни кода товара (B5), "
      "ни штрих-кода (D5)"}},
    {"GroupRowWithoutNumber", "groups['A30'] = None", nullptr, "Групи!B30",
     "Група 29", nullptr,
     "Ошибка преобразования данных групп: строка 30 ,столбец 1",
     {"Групи, строка 30: в строке есть данные, но нет номера группы (A30)"}},
    // Typed as "7,5%" and "10%": the fraction under a percent format, read
    // as the percentage the sheet shows.
    {"PercentTyped",
     R"py(
discounts['B6'] = 0.075
discounts['B6'].number_format = '0.0%'
discounts['B7'] = 0.1
discounts['B7'].number_format = '0%'
)py",
     R"py(
from com.sun.star.lang import Locale
percent = doc.NumberFormats.getStandardFormat(128, Locale())
for row, value in ((5, 0.075), (6, 0.1)):
    cell = discounts.getCellByPosition(1, row)
    cell.Value = value
    cell.NumberFormat = percent
)py",
     "Знижки!B6", "0.075",
     [](testing_support::Database& db) {
       // B6 is discount 4 and B7 is discount 5. 7.5 % and 10 % in hundredths are 750 and 1000.
       db.Discounts[4].Percent = 750;
       db.Discounts[5].Percent = 1000;
     },
     "", {}},
    // A 5 % markup by formula, pasted back as values: each price as the
    // sheet shows it, rounded once; the ones with more places are listed.
    // (Row 4's 35.910000000000004 is left out: writers store it with
    // fifteen digits or seventeen, as 35.91 or not.)
    {"MarkupPastedAsValues",
     R"py(
for row in (2, 3, 5, 6, 7, 8, 9, 10, 11, 12):
    cell = goods.cell(row=row, column=11)
    cell.value = cell.value * 1.05
)py",
     R"py(
for row in (1, 2, 4, 5, 6, 7, 8, 9, 10, 11):
    goods.getCellByPosition(13, row).Formula = '=K%d*1.05' % (row + 1)
markup = goods.getCellRangeByName('N2:N12')
for row in (1, 2, 4, 5, 6, 7, 8, 9, 10, 11):
    goods.getCellByPosition(10, row).Value = goods.getCellByPosition(13, row).Value
markup.clearContents(31)
)py",
     "Товари!K3", "19.845",
     [](testing_support::Database& db) {
       // Goods 0 to 10 in order. Prices are in hundredths, so K2 holds 25.5 × 1.05 = 26.775, which
       // is stored as 2678, and K3 holds 18.9 × 1.05 = 19.845, stored as 1985. Goods 2, in row 4,
       // keeps 3420 because it was not edited.
       const uint32_t shown[] = {2678, 1985, 3420, 4505, 30440, 3455,
                                 4190, 29295, 1565, 13640, 5250};
       for (size_t i = 0; i < std::size(shown); ++i) db.Goods[i].Price = shown[i];
     },
     "", {},
     {"Товари, K2 («Ціна, грн»): в таблице 26", "Товари, K3 («Ціна, грн»): в таблице 19",
      "Товари, K5 («Ціна, грн»): в таблице 45",
      "Товари, K6 («Ціна, грн»): в таблице 304", "Товари, K7 («Ціна, грн»): в таблице 34",
      "Товари, K8 («Ціна, грн»): в таблице 41", "Товари, K10 («Ціна, грн»): в таблице 15",
      "Товари, K11 («Ціна, грн»): в таблице 136"}},
    {"FractionsInWholeNumberColumns",
     R"py(
goods['A6'] = 2.5
goods['B7'] = 30001.5
groups['A8'] = 7.5
)py",
     R"py(
goods.getCellByPosition(0, 5).Value = 2.5
goods.getCellByPosition(1, 6).Value = 30001.5
groups.getCellByPosition(0, 7).Value = 7.5
)py",
     "Групи!A8", "7.5", nullptr,
     "Ошибка преобразования данных товаров: строка 6 ,столбец 1",
     {"Товари, A6 («Товарна група»): найдено 2", "Товари, B7 («Код товару»): найдено 30001",
      "Групи, A8 («Товарна група»): найдено 7"}},
    // Dates and times typed as text, in the user's order and as ISO 8601.
    {"DatesTypedAsText",
     R"py(
discounts['H3'] = '25.12.2026 10:30'
discounts['I4'] = '2026-12-31 23:59'
discounts['J5'] = '08:30'
)py",
     R"py(
discounts.getCellByPosition(7, 2).String = '25.12.2026 10:30'
discounts.getCellByPosition(8, 3).String = '2026-12-31 23:59'
discounts.getCellByPosition(9, 4).String = '08:30'
)py",
     "Знижки!H3", "25.12.2026 10:30",
     [](testing_support::Database& db) {
       // H3 is discount 1's start and I4 is discount 2's end, in seconds as the database keeps
       // them.
       db.Discounts[1].StartSeconds = 819887400;
       db.Discounts[2].EndSeconds = 820454340;
       // J5 is discount 3's start of the time window: "08:30" is 8 × 60 + 30 = 510 minutes.
       db.Discounts[3].FromMinutes = 510;
     },
     "", {}},
    // Minutes typed into a time-of-day column: refused, showing the 540
    // typed rather than a day of 1901.
    {"MinutesInATimeColumn", "discounts['J4'] = 540",
     "discounts.getCellByPosition(9, 3).Value = 540", "Знижки!J4", "1901-06-23 00:00:00",
     nullptr, "Ошибка преобразования данных скидок: строка 4 ,столбец 10",
     {"Знижки, J4 («Початок часового проміжку, хв»): найдено 540, допустимо: "
      "время суток"}},
    {"ValuesEdited",
     R"py(
goods['K3'] = 12.5
goods['M4'] = 'Хліб житній'
groups['B8'] = 'Соки'
discounts['B6'] = 7.5
)py",
     R"py(
goods.getCellByPosition(10, 2).Value = 12.5
goods.getCellByPosition(12, 3).String = 'Хліб житній'
groups.getCellByPosition(1, 7).String = 'Соки'
discounts.getCellByPosition(1, 5).Value = 7.5
)py",
     "Товари!K3", "12.5",
     [](testing_support::Database& db) {
       // K3 is goods 1 and M4 is goods 2. B8 is group 6, and B6 is discount 4 at 750 hundredths of
       // a percent.
       db.Goods[1].Price = 1250;
       db.Goods[2].Name = Cp1251("Хліб житній");
       db.Groups[6].Name = Cp1251("Соки");
       db.Discounts[4].Percent = 750;
     },
     "", {}},
};
// clang-format on

// ------------------------------------------------------ the edited books

// Reads the witness cell of a saved workbook, shared by both editors.
const char kWitnessPy[] = R"py(
import openpyxl

def witness(path, spot):
    wb = openpyxl.load_workbook(path)
    if spot == 'sheets':
        return ','.join(wb.sheetnames)
    sheet, cell = spot.split('!')
    value = wb[sheet][cell].value
    return '' if value is None else str(value)
)py";

// Arguments: the unedited workbook, the output folder, then a label, a
// file of edit code and a witness for each case. Prints "label<TAB>what
// the witness holds", or "label<TAB>!error" when the edit failed.
const char kOpenpyxlPy[] = R"py(
import os, sys, textwrap
base, out_dir = sys.argv[1], sys.argv[2]
cases = sys.argv[3:]
for i in range(0, len(cases), 3):
    label, code_file, spot = cases[i:i + 3]
    try:
        wb = openpyxl.load_workbook(base)
        scope = {'wb': wb, 'goods': wb['Товари'], 'groups': wb['Групи'],
                 'discounts': wb['Знижки']}
        with open(code_file, encoding='utf-8') as f:
            exec(textwrap.dedent(f.read()), scope)
        out = os.path.join(out_dir, label + '.xlsx')
        wb.save(out)
        print(label + '\t' + witness(out, spot))
    except Exception as e:
        print(label + '\t!' + repr(e))
)py";

// Arguments: soffice, the scratch folder (the profile goes there), the
// unedited workbook, then as above. One LibreOffice serves every case; a
// watchdog ends it, and this script, when it hangs. Prints "skip<TAB>why"
// when the UNO bridge is missing.
const char kLibreOfficePy[] = R"py(
import os, signal, subprocess, sys, textwrap, threading, time
try:
    import uno
    from com.sun.star.beans import PropertyValue
    from com.sun.star.connection import NoConnectException
except ImportError as e:
    print('skip\tPython cannot import the UNO bridge (python3-uno): %s' % e)
    sys.exit(0)

soffice, scratch, base = sys.argv[1:4]
cases = sys.argv[4:]
pipe = 'z347-edit-loop-%d' % os.getpid()
profile = uno.systemPathToFileUrl(os.path.join(scratch, 'lo-profile'))
office = subprocess.Popen(
    [soffice, '--headless', '--invisible', '--norestore', '--nologo',
     '--nodefault', '--nolockcheck', '-env:UserInstallation=' + profile,
     '--accept=pipe,name=%s;urp;' % pipe],
    stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
    stderr=subprocess.DEVNULL, start_new_session=True)

def give_up():
    try:
        os.killpg(office.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    print('LibreOffice did not finish within %d seconds' % LIMIT,
          file=sys.stderr, flush=True)
    os._exit(3)

LIMIT = 150
watchdog = threading.Timer(LIMIT, give_up)
watchdog.daemon = True
watchdog.start()

def prop(name, value):
    p = PropertyValue()
    p.Name = name
    p.Value = value
    return p

desktop = None
try:
    local = uno.getComponentContext()
    resolver = local.ServiceManager.createInstanceWithContext(
        'com.sun.star.bridge.UnoUrlResolver', local)
    while True:
        try:
            ctx = resolver.resolve(
                'uno:pipe,name=%s;urp;StarOffice.ComponentContext' % pipe)
            break
        except NoConnectException:
            if office.poll() is not None:
                sys.exit('soffice ended with status %s before it accepted '
                         'a connection' % office.returncode)
            time.sleep(0.1)
    desktop = ctx.ServiceManager.createInstanceWithContext(
        'com.sun.star.frame.Desktop', ctx)
    for i in range(0, len(cases), 3):
        label, code_file, spot = cases[i:i + 3]
        try:
            doc = desktop.loadComponentFromURL(
                uno.systemPathToFileUrl(base), '_blank', 0,
                (prop('Hidden', True),))
            try:
                sheets = doc.Sheets
                scope = {'doc': doc, 'sheets': sheets,
                         'goods': sheets.getByName('Товари'),
                         'groups': sheets.getByName('Групи'),
                         'discounts': sheets.getByName('Знижки')}
                with open(code_file, encoding='utf-8') as f:
                    exec(textwrap.dedent(f.read()), scope)
                out = os.path.join(scratch, label + '.xlsx')
                doc.storeToURL(uno.systemPathToFileUrl(out),
                               (prop('FilterName', 'Calc MS Excel 2007 XML'),
                                prop('Overwrite', True)))
            finally:
                doc.close(True)
            print(label + '\t' + witness(out, spot), flush=True)
        except Exception as e:
            print(label + '\t!' + repr(e), flush=True)
finally:
    if desktop is not None:
        try:
            desktop.terminate()
        except Exception:
            pass  # the bridge goes away with the office
    try:
        office.wait(timeout=30)
    except subprocess.TimeoutExpired:
        os.killpg(office.pid, signal.SIGKILL)
        office.wait()
)py";

// The workbooks of one editor, made once for all the cases that run.
struct EditedBooks {
  // Set as soon as Prepare starts, so a suite whose first case failed does not try to make the
  // workbooks again for the next case.
  bool Made = false;
  // The folder that holds the unedited workbook, the edit scripts and the edited workbooks.
  std::unique_ptr<testing_support::ScratchDir> Dir;
  std::string Failure;  // why they could not be made
  std::string Skip;     // why this editor cannot run here
  // The case label mapped to what the editor script printed for its witness. That is "!" followed
  // by the Python error when the edit itself failed, which then fails the witness check.
  std::map<std::string, std::string> Witnessed;

  // The file that both editor scripts save for a case: the label with .xlsx in Dir.
  fs::path Book(const std::string& Label) const {
    return Dir->path() / (Label + ".xlsx");
  }
};

// Tries each non-empty PATH entry in order and returns the first executable file of that name. It
// returns "" when there is none, or when PATH is unset, because an empty string is then searched.
std::string FindOnPath(const std::string& Program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path == nullptr ? "" : path;
  size_t start = 0;
  for (;;) {
    const size_t colon = dirs.find(':', start);
    std::string dir = dirs.substr(start, colon - start);
    if (!dir.empty()) {
      const std::string candidate = dir + "/" + Program;
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    // No colon after this entry means it was the last one.
    if (colon == std::string::npos) return {};
    start = colon + 1;
  }
}

class EditLoopTest : public ConversionTest {
 protected:
  // Dates typed as text are read in the user's order: day first here.
  testing_support::DateFormatScope dates_{testing_support::DayMonthYear()};

  // The cases of the running suite that the filter selected: openpyxl
  // runs once for all of them, and for none that will not run (ctest runs
  // each case in a process of its own).
  static std::vector<const EditCase*> SelectedCases() {
    // Only the cases that should run get workbooks, found by the label after the last '/' of each
    // parameterized test's name.
    std::vector<const EditCase*> cases;
    const ::testing::TestSuite* suite =
        ::testing::UnitTest::GetInstance()->current_test_suite();
    for (int i = 0; suite != nullptr && i < suite->total_test_count(); ++i) {
      const ::testing::TestInfo* info = suite->GetTestInfo(i);
      if (!info->should_run()) continue;
      const std::string name = info->name();
      const std::string label = name.substr(name.rfind('/') + 1);
      for (const EditCase& c : kCases) {
        if (label == c.Label) cases.push_back(&c);
      }
    }
    return cases;
  }

  // Writes the unedited workbook and one file of edit code per case into
  // a fresh folder; gives the editor script's arguments after the ones it
  // takes first.
  std::vector<std::string> Prepare(EditedBooks& Books,
                                   const std::vector<const EditCase*>& Cases,
                                   bool LibreOffice) {
    // Starts from a fresh folder, converts the shop database with the converter itself, then
    // writes each case's edit code to "<label>.py".
    Books.Made = true;
    Books.Dir = std::make_unique<testing_support::ScratchDir>("z347-edit-loop");
    const fs::path bin = Books.Dir->path() / "shop.bin";
    const fs::path book = Books.Dir->path() / "shop.xlsx";
    WriteBytes(bin, Shop().Bytes());
    if (!ConvertBinToXls(bin, book)) {
      Books.Failure = "bin2xls failed: ";
      for (const std::string& t : BoxTexts()) Books.Failure += t + "\n";
    }
    // The bin2xls boxes are dropped here so they do not count among the boxes of the case under
    // test.
    Log.clear();
    std::vector<std::string> args;
    for (const EditCase* c : Cases) {
      const std::string code =
          Books.Dir->Write(std::string(c->Label) + ".py",
                           LibreOffice ? c->LibreOffice : c->Openpyxl);
      // Three arguments for each case, matching the step of three in the scripts' loops.
      args.insert(args.end(), {c->Label, code, c->Witness});
    }
    return args;
  }

  void Witnesses(EditedBooks& Books, const testing_support::PythonRun& Run) {
    // A script that failed gives no witnesses. Its output goes into Failure, which makes every
    // case using these books fail on their first assertion.
    if (!Run.ok) {
      Books.Failure += Run.command + " failed:\n" + Run.out;
      return;
    }
    for (const std::string& line : testing_support::SplitLines(Run.out)) {
      const std::vector<std::string> f = testing_support::SplitTabs(line);
      // Any line that is not exactly "label<TAB>value" is ignored. A "skip" line from the
      // LibreOffice script gives the reason to skip instead of a witness.
      if (f.size() != 2) continue;
      if (f[0] == "skip") {
        Books.Skip = f[1];
      } else {
        Books.Witnessed[f[0]] = f[1];
      }
    }
  }

  void MakeByOpenpyxl(EditedBooks& Books) {
    std::vector<std::string> args = Prepare(Books, SelectedCases(), false);
    if (!Books.Failure.empty()) return;
    // The base workbook and the output folder become argv[1] and argv[2], ahead of the case
    // triples.
    args.insert(args.begin(), {(Books.Dir->path() / "shop.xlsx").string(),
                               Books.Dir->path().string()});
    // kWitnessPy comes first so that witness() is defined, and openpyxl imported, before the
    // editor script calls them.
    Witnesses(Books, testing_support::RunPythonScript(
                         std::string(kWitnessPy) + kOpenpyxlPy, args));
  }

  void MakeByLibreOffice(EditedBooks& Books,
                         const std::vector<const EditCase*>& Cases) {
    const std::string soffice = FindOnPath("soffice");
    if (soffice.empty()) {
      Books.Skip = "LibreOffice is not installed here (no soffice on PATH)";
      return;
    }
    std::vector<std::string> args = Prepare(Books, Cases, true);
    if (!Books.Failure.empty()) return;
    // Matches sys.argv[1:4] of the LibreOffice script: soffice, the scratch folder, the unedited
    // workbook.
    args.insert(args.begin(), {soffice, Books.Dir->path().string(),
                               (Books.Dir->path() / "shop.xlsx").string()});
    Witnesses(Books, testing_support::RunPythonScript(
                         std::string(kWitnessPy) + kLibreOfficePy, args));
  }

  // The edited workbook converted onto a database that holds other bytes:
  // exactly the intended records, or a refusal naming the place with the
  // old database untouched.
  void ConvertsAsIntended(const EditCase& c, const EditedBooks& Books) {
    // Checks that the books exist and that the witness shows the edit took place before anything
    // is converted. An editor that ignored the edit would otherwise pass as a converter success.
    ASSERT_EQ(Books.Failure, "");
    const auto witnessed = Books.Witnessed.find(c.Label);
    ASSERT_NE(witnessed, Books.Witnessed.end()) << "no workbook was made";
    ASSERT_EQ(witnessed->second, c.Witnessed)
        << c.Witness << " of the edited workbook: the edit is not the one "
        << "this case is about";

    const fs::path target = Path("shop.bin");
    // The target already holds other bytes, so a refusal must leave exactly these bytes and a
    // success must replace them.
    WriteBytes(target, kOldDatabase);
    const auto listing = Listing(Dir);
    Log.clear();
    const bool converted = ConvertXlsToBin(Books.Book(c.Label), target);
    const std::string written = FileBytes(target);
    std::string boxes;
    for (const std::string& t : BoxTexts()) boxes += t + "\n";
    // Compared with the listing taken just after the target was written, so any extra file from
    // the conversion shows here.
    EXPECT_EQ(Listing(Dir), listing) << "no temporary file left behind";

    if (c.Intended == nullptr) {
      // An unexpected success is reported together with what it wrote, decoded and compared with
      // the unedited shop, to show what the converter read.
      if (converted) {
        const Decoded got = Decode(written);
        std::string records = got.Error;
        if (records.empty()) {
          const Differences changed(Shop(), got.Db);
          records = changed.None() ? "none changed\n" : changed.Text();
        }
        ADD_FAILURE() << "reported success instead of a refusal:\n"
                      << boxes
                      << "records written, against the unedited ones:\n"
                      << records;
        return;
      }
      EXPECT_EQ(written, kOldDatabase) << "the old database lost its bytes";
      const auto box = Boxes();
      ASSERT_EQ(box.size(), 1u) << boxes;
      EXPECT_EQ(box[0].What, Event::ErrorBox);
      const std::vector<std::string> lines =
          testing_support::SplitLines(box[0].Text);
      ASSERT_FALSE(lines.empty());
      EXPECT_EQ(lines[0], c.Refusal);
      // The refusal's box has exactly one line after the first for each expected place, matched by
      // its start because later text may vary.
      ASSERT_EQ(lines.size(), c.Places.size() + 1)
          << "one line for each place:\n"
          << box[0].Text;
      for (size_t i = 0; i < c.Places.size(); ++i) {
        EXPECT_TRUE(lines[i + 1].starts_with(c.Places[i]))
            << "line " << i + 2 << ": " << lines[i + 1]
            << "\nshould start: " << c.Places[i];
      }
      return;
    }

    ASSERT_TRUE(converted) << boxes;
    const auto box = Boxes();
    ASSERT_EQ(box.size(), 1u) << boxes;
    EXPECT_EQ(box[0].What, Event::InfoBox);
    const std::vector<std::string> lines =
        testing_support::SplitLines(box[0].Text);
    ASSERT_EQ(lines.size(), c.Notes.size() + 1) << "one line for each note:\n"
                                                << box[0].Text;
    // The box text has no "I:" prefix, so it is added to compare with kSuccess.
    EXPECT_EQ("I:" + lines[0], kSuccess);
    for (size_t i = 0; i < c.Notes.size(); ++i) {
      EXPECT_TRUE(lines[i + 1].starts_with(c.Notes[i]))
          << "line " << i + 2 << ": " << lines[i + 1]
          << "\nshould start: " << c.Notes[i];
    }
    // The intended records are the unedited shop changed by the case's function.
    testing_support::Database intended = Shop();
    c.Intended(intended);
    const Decoded got = Decode(written);
    ASSERT_EQ(got.Error, "") << "the written file is no database";
    const Differences differences(intended, got.Db);
    EXPECT_TRUE(differences.None()) << "records other than the intended ones:\n"
                                    << differences.Text();
    // Same records, yet other bytes: their order across the kinds.
    if (differences.None()) {
      // Records are compared per kind, so a file holding the same records interleaved differently
      // passes Differences. Comparing with the bytes built from the intended records catches that.
      EXPECT_TRUE(written == intended.Bytes())
          << "the records match but the file holds them in another order";
    }
  }
};

class EditedByOpenpyxl : public EditLoopTest,
                         public ::testing::WithParamInterface<EditCase> {
 protected:
  // One set of books shared by every case of the suite and made by whichever case runs first.
  static EditedBooks& Books() {
    static EditedBooks books;
    return books;
  }
  // Resetting after the suite releases the scratch folder and keeps the books from leaking into
  // another run of the suite.
  static void TearDownTestSuite() { Books() = EditedBooks{}; }
};

TEST_P(EditedByOpenpyxl, ConvertsAsIntendedOrNamesThePlace) {
  // Made lazily inside a test, because SelectedCases reads the running suite and only works once a
  // test of it is running.
  if (!Books().Made) MakeByOpenpyxl(Books());
  ConvertsAsIntended(GetParam(), Books());
}

INSTANTIATE_TEST_SUITE_P(EditLoop, EditedByOpenpyxl,
                         ::testing::ValuesIn(kCases), [](const auto& p) {
                           return std::string(p.param.Label);
                         });

// One test rather than one a case: LibreOffice takes seconds to start, and
// it starts once for all of its cases.
class EditLoopInLibreOffice : public EditLoopTest {};

// Only the cases with LibreOffice code take part. The whole test is skipped when soffice or the
// UNO bridge is missing, and each case is still reported separately through SCOPED_TRACE.
TEST_F(EditLoopInLibreOffice, SameEditsConvertAsIntendedOrNameThePlace) {
  std::vector<const EditCase*> cases;
  for (const EditCase& c : kCases) {
    if (c.LibreOffice != nullptr) cases.push_back(&c);
  }
  // Local books: the LibreOffice workbooks are made and used within this one test.
  EditedBooks books;
  MakeByLibreOffice(books, cases);
  if (!books.Skip.empty()) GTEST_SKIP() << books.Skip;
  for (const EditCase* c : cases) {
    SCOPED_TRACE(c->Label);
    ConvertsAsIntended(*c, books);
  }
}

}  // namespace
