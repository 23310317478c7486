#include "book_reading.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <string_view>

#include "base/cp1251.h"
#include "box_texts.h"
#include "dbfile/db_format.h"
#include "dbfile/record_codec.h"
#include "record_ops.h"
#include "workbook/excel_book.h"

namespace convert {
namespace {

using workbook::SheetKind;

struct SheetPass {
  SheetKind kind;
  bool (*encode)(uint32_t Row, uint32_t& Status);
  const char* bad_value_text;
  // The column whose empty cell makes the row empty by the row test: the
  // one named when such a row still holds data.
  uint32_t key_column;
};

const SheetPass kSheets[] = {
    {SheetKind::Goods, EncodeGoodRecord,
     "Ошибка преобразования данных товаров: строка ", 2},
    {SheetKind::Groups, EncodeGroupRecord,
     "Ошибка преобразования данных групп: строка ", 1},
    {SheetKind::Discounts, EncodeDiscountRecord,
     "Ошибка преобразования данных скидок: строка ", 1},
};

constexpr uint32_t kFirstDataRow = 2;

std::string BadValueMessage(const SheetPass& sheet, uint32_t row,
                            uint32_t column) {
  return sheet.bad_value_text + std::to_string(row) + " ,столбец " +
         std::to_string(column);
}

// The name the register gets beside the one the sheet holds: a line when
// they differ.
void NoteNameChange(SheetKind kind, uint32_t row, uint32_t column,
                    const char* stored, size_t room, uint32_t limit,
                    std::vector<std::string>& changes) {
  const std::string& sheet_text = workbook::LastRowReport().name;
  const std::string_view kept(stored, strnlen(stored, room));
  // Every goods row comes by here: the usual name, kept whole, costs no
  // copy.
  if (base::cp1251::SameText(kept, sheet_text)) return;
  const std::string encoded = base::cp1251::FromUtf8(sheet_text);
  std::vector<std::string> why;
  if (base::cp1251::ToUtf8(encoded) != sheet_text) {
    why.push_back("знаки, которых нет в кодировке Windows-1251, заменены на «?»");
  }
  if (strnlen(encoded.c_str(), encoded.size()) > limit) {
    why.push_back("обрезано до длины " + std::to_string(limit));
  }
  std::string line =
      workbook::CellPlace(kind, row, column) + ": в таблице " +
      workbook::DescribeValue(ole::Variant::Str(sheet_text)) +
      ", в базу записано " +
      workbook::DescribeValue(ole::Variant::Str(base::cp1251::ToUtf8(kept)));
  if (!why.empty()) {
    line += " (";
    for (size_t i = 0; i < why.size(); ++i) {
      line += (i == 0 ? "" : "; ") + why[i];
    }
    line += ")";
  }
  changes.push_back(std::move(line));
}

// One pass over the workbook. While it runs, a failed reading shows its
// own box only when it is the first problem; later ones go into the list.
class BookReader {
 public:
  BookReader(BookReading& out, const std::function<bool()>& write)
      : out_(out), write_(write) {
    workbook::SetReadErrorBoxes(true);
  }
  ~BookReader() { workbook::SetReadErrorBoxes(true); }
  BookReader(const BookReader&) = delete;
  BookReader& operator=(const BookReader&) = delete;

  // False when writing failed; out_.broken when the reading must stop.
  bool ReadSheet(const SheetPass& sheet);

 private:
  enum class Next { Row, Stop, WriteFailed };

  Next ReadRow(const SheetPass& sheet, uint32_t row);
  // A sheet whose headers or end could not be read at `row`: the reading
  // stops, with the sheet's own box or a damaged file's.
  void SheetUnreadable(const SheetPass& sheet, uint32_t row, const char* what);
  // After a row operation that returned false: true when the failure was
  // a cell's reading (listed), false when nothing more can be read.
  bool ListUnreadable();
  void NoteRowWithoutKey(const SheetPass& sheet, uint32_t row);
  // Groups and discount groups are placed by number: one number on two
  // rows would give the register two records for one group. True when
  // the row's number is new.
  bool NoteNumber(const SheetPass& sheet, uint32_t row, uint8_t number);
  void Add(const std::string& lead, const std::string& text) {
    Problem& problem = out_.problems.emplace_back();
    problem.lead = lead;
    problem.text = text;
    workbook::SetReadErrorBoxes(false);
  }

  BookReading& out_;
  const std::function<bool()>& write_;
  std::map<uint8_t, uint32_t> number_rows_;
};

bool BookReader::ReadSheet(const SheetPass& sheet) {
  std::vector<workbook::CellProblem> headers;
  try {
    headers = workbook::CheckHeaders(sheet.kind);
  } catch (const std::exception& e) {
    SheetUnreadable(sheet, 1, e.what());
    return true;
  }
  if (!headers.empty()) {
    // Its rows would be read under the wrong columns.
    for (const workbook::CellProblem& h : headers) {
      Add(BadValueMessage(sheet, 1, h.column), h.text);
    }
    return true;
  }
  number_rows_.clear();
  // The sheet is read down to its last used row, asking before each row
  // whether any follows: a sheet read as its rows are asked for is read no
  // further ahead than that.
  for (uint32_t row = kFirstDataRow;; ++row) {
    try {
      if (!workbook::HasUsedRowsAfter(sheet.kind, row - 1)) return true;
    } catch (const std::exception& e) {
      SheetUnreadable(sheet, row - 1, e.what());
      return true;
    }
    switch (ReadRow(sheet, row)) {
      case Next::Row: break;
      case Next::Stop: return true;
      case Next::WriteFailed: return false;
    }
  }
}

void BookReader::SheetUnreadable(const SheetPass& sheet, uint32_t row,
                                 const char* what) {
  out_.broken = true;
  // A file found damaged gets the box of one that did not open instead.
  if (!workbook::ExcelBookIsWhole()) {
    out_.damaged = true;
    return;
  }
  // A sheet that cannot say where it ends must not pass for an empty one.
  ErrorBox(std::string("Ошибка чтения данных листа «") +
           workbook::SheetNameOf(sheet.kind) + "», строка " +
           std::to_string(row) + ": " + what);
}

BookReader::Next BookReader::ReadRow(const SheetPass& sheet, uint32_t row) {
  uint32_t status = workbook::kRowValid;
  if (!sheet.encode(row, status)) {
    if (workbook::ExcelBookFoundDamaged()) {
      out_.damaged = true;
      return Next::Stop;
    }
    if (ListUnreadable()) return Next::Row;
    out_.broken = true;
    return Next::Stop;
  }
  const workbook::RowReport& report = workbook::LastRowReport();
  if (status == workbook::kRowEmpty) {
    if (report.has_data) NoteRowWithoutKey(sheet, row);
    return Next::Row;
  }
  if (status != workbook::kRowValid) {
    const std::string lead =
        BadValueMessage(sheet, row, workbook::BadColumnOf(status));
    for (const workbook::CellProblem& p : report.problems) Add(lead, p.text);
    return Next::Row;
  }
  for (const workbook::CellProblem& change : report.changes) {
    out_.changes.push_back(change.text);
  }
  if (sheet.kind == SheetKind::Goods) {
    NoteNameChange(sheet.kind, row, 13, dbfile::GoodRecord.Name,
                   sizeof dbfile::GoodRecord.Name, dbfile::kGoodNameWritten,
                   out_.changes);
  } else if (sheet.kind == SheetKind::Groups) {
    if (!NoteNumber(sheet, row, dbfile::GroupRecord.Group)) return Next::Row;
    NoteNameChange(sheet.kind, row, 2, dbfile::GroupRecord.Name,
                   sizeof dbfile::GroupRecord.Name, dbfile::kGroupNameWritten,
                   out_.changes);
  } else if (!NoteNumber(sheet, row, dbfile::DiscountRecord.Group)) {
    return Next::Row;
  }
  if (out_.problems.empty() && !write_()) return Next::WriteFailed;
  return Next::Row;
}

bool BookReader::ListUnreadable() {
  const workbook::RowReport& report = workbook::LastRowReport();
  bool unreadable = false;
  for (const workbook::CellProblem& p : report.problems) {
    unreadable = unreadable || p.unreadable;
  }
  // Otherwise the row operation's box has told what failed; nothing past
  // it can be read either.
  if (!unreadable) return false;
  for (const workbook::CellProblem& p : report.problems) {
    Add(kConversionError, p.text);
  }
  return true;
}

void BookReader::NoteRowWithoutKey(const SheetPass& sheet, uint32_t row) {
  const std::string what =
      sheet.kind == SheetKind::Goods
          ? "нет ни кода товара (" + workbook::CellName(row, 2) +
                "), ни штрих-кода (" + workbook::CellName(row, 4) +
                "); укажите код или штрих-код"
          : "нет номера группы (" + workbook::CellName(row, 1) +
                "); укажите номер";
  Add(BadValueMessage(sheet, row, sheet.key_column),
      std::string(workbook::SheetNameOf(sheet.kind)) + ", строка " +
          std::to_string(row) + ": в строке есть данные, но " + what +
          " или удалите строку целиком");
}

bool BookReader::NoteNumber(const SheetPass& sheet, uint32_t row,
                            uint8_t number) {
  const auto [seen, fresh] = number_rows_.emplace(number, row);
  if (fresh) return true;
  Add(BadValueMessage(sheet, row, 1),
      workbook::CellPlace(sheet.kind, row, 1) + ": номер " +
          std::to_string(number + 1) + " уже указан в строке " +
          std::to_string(seen->second) + " (" +
          workbook::CellName(seen->second, 1) +
          "); у каждой группы свой номер");
  return false;
}

}  // namespace

bool ReadBook(BookReading& reading, const std::function<bool()>& write) {
  BookReader reader(reading, write);
  bool written = true;
  for (const SheetPass& sheet : kSheets) {
    if (!reader.ReadSheet(sheet)) {
      written = false;
      break;
    }
    if (reading.broken) break;
  }
  // Nothing read counts before the rest of the file has read as well: a
  // damage at its very end refuses the book as it did at Open.
  if (!workbook::ExcelBookIsWhole()) reading.damaged = true;
  return written;
}

std::string RefusalText(const BookReading& reading) {
  std::vector<std::string> lines;
  for (const Problem& p : reading.problems) lines.push_back(p.text);
  return reading.problems.front().lead + ListedLines(lines, "ошибок");
}

}  // namespace convert
