// The two conversions. Every outcome ends in one box of this unit, shown
// after the file and the workbook have been given up (apart from an
// unreadable cell, whose box comes while both are still held, right after
// the row operation's own box).
#include "convert/converter.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "record_ops.h"
#include "base/paths.h"
#include "dbfile/db_format.h"
#include "dbfile/db_reader.h"
#include "dbfile/record_codec.h"
#include "messages/message_dlg.h"
#include "base/cp1251.h"
#include "io/safe_replace.h"
#include "workbook/excel_book.h"

namespace convert {
namespace {

const char kOpenDbError[] = "Ошибка открытия файла БД";
const char kReadDbError[] = "Ошибка чтения файла БД";
const char kInvalidDb[] = "Неверный файл БД";
const char kWriteDbError[] = "Ошибка записи в файл БД";
const char kCreateBookError[] = "Ошибка создания книги Excel";
const char kOpenBookError[] = "Ошибка открытия книги Excel";
const char kSaveBookError[] = "Ошибка записи файла Excel";
const char kConversionError[] = "Ошибка преобразования данных";
const char kSuccess[] = "Конвертация прошла успешно";
const char kCheckPassed[] =
    "Ошибок не найдено: книга будет конвертирована";

// A refusal lists this many problems, a success this many changes; the
// rest are counted.
constexpr size_t kListed = 20;

void ErrorBox(const std::string& Text) {
  messages::MessageDlg(Text, messages::MsgKind::Error);
}

std::string FileLine(const std::string& Path, const std::string& Reason) {
  return "Файл «" + Path + "»: " + Reason;
}

// The engine's own texts mostly name the file already.
std::string BookFileLine(const std::string& Path, const std::string& Reason) {
  if (!Path.empty() && Reason.find(Path) != std::string::npos) return Reason;
  return FileLine(Path, Reason);
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

std::string SameFileLine(const std::string& Source, const std::string& Target) {
  return FileLine(Target, "это тот же файл, что и исходный «" + Source +
                              "»; он не будет перезаписан. Укажите другое "
                              "имя для нового файла");
}

bool Exists(const std::string& Path) {
  struct stat st {};
  return stat(Path.c_str(), &st) == 0;
}

// LibreOffice (".~lock.NAME#") and Excel ("~$NAME", which drops the first
// two characters of a long name) leave a file beside a workbook they have
// open; its name, when one is there.
std::string LockFileOf(const std::string& Book) {
  const std::string name = base::FileNameOf(Book);
  if (name.empty()) return {};
  std::vector<std::string> candidates = {
      base::SiblingOf(Book, ".~lock." + name + "#"),
      base::SiblingOf(Book, "~$" + name)};
  if (name.size() > 2) {
    candidates.push_back(base::SiblingOf(Book, "~$" + name.substr(2)));
  }
  for (const std::string& c : candidates) {
    if (Exists(c)) return c;
  }
  return {};
}

std::string LockWarning(const std::string& Book, bool Reading) {
  const std::string lock = LockFileOf(Book);
  if (lock.empty()) return {};
  return "Внимание: книга «" + Book +
         "» открыта в другой программе (рядом лежит файл «" + lock + "»). " +
         (Reading ? "Изменения, ещё не сохранённые в той программе, в базу "
                    "не вошли."
                  : "Если та программа сохранит книгу, она запишет её поверх "
                    "новой.");
}

// Lines after the first of a box: at most kListed of `Items`, then how
// many more.
std::string ListedLines(const std::vector<std::string>& Items,
                        const char* MoreWord) {
  std::string text;
  for (size_t i = 0; i < Items.size() && i < kListed; ++i) {
    text += "\n" + Items[i];
  }
  if (Items.size() > kListed) {
    // "ещё ошибок: 5" reads right for any count, as "ещё 5 ошибок" does not.
    text += "\n… и ещё " + std::string(MoreWord) + ": " +
            std::to_string(Items.size() - kListed);
  }
  return text;
}

std::string WithWarning(std::string Text, const std::string& Warning) {
  if (!Warning.empty()) Text += "\n" + Warning;
  return Text;
}

// ---------------------------------------------------------------------
// Database to workbook.

// What ended the record loop, as the box the user gets; empty when the
// file ended at a record boundary.
std::string ReadAllRecords(dbfile::DbReader& Reader,
                           const std::string& Source) {
  // Where each record starts, for the message: counted, not asked of the
  // stream, which would cost a system call a record.
  uint64_t offset = dbfile::kHeaderSize;
  const auto where = [&offset] {
    return "запись со смещения " + std::to_string(offset);
  };
  for (;;) {
    switch (Reader.ReadRecord()) {
      case dbfile::RecordStatus::End:
        return {};
      case dbfile::RecordStatus::LengthError:
        return std::string(kInvalidDb) + "\n" +
               FileLine(Source, "не удалось прочитать длину (" + where() + ")");
      case dbfile::RecordStatus::TooShort:
        return std::string(kInvalidDb) + "\n" +
               FileLine(Source, where() + " короче, чем положено её типу");
      case dbfile::RecordStatus::CutShort:
        return std::string(kReadDbError) + "\n" +
               FileLine(Source, where() + " обрывается: файл кончился или "
                                          "длина записи меньше 2");
      case dbfile::RecordStatus::Record:
        if (!DecodeRecord()) {
          const uint8_t type = dbfile::RecordBuffer[1];
          if (type > dbfile::kDiscountType) {
            return std::string(kConversionError) + "\n" +
                   FileLine(Source, where() + " имеет неизвестный тип " +
                                        std::to_string(type) +
                                        " (известны типы 0, 1 и 2)");
          }
          // The row operation's box has said what went wrong.
          return kConversionError;
        }
        offset += dbfile::RecordBuffer[0];
        break;
    }
  }
}

// ---------------------------------------------------------------------
// Workbook to database.

using workbook::SheetKind;

struct SheetPass {
  SheetKind Kind;
  bool (*Encode)(uint32_t Row, uint32_t& Status);
  const char* BadValueText;
  // The column whose empty cell makes the row empty by the row test: the
  // one named when such a row still holds data.
  uint32_t KeyColumn;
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
using workbook::kRowEmpty;
using workbook::kRowValid;

std::string BadValueMessage(const SheetPass& Sheet, uint32_t Row,
                            uint32_t Column) {
  return Sheet.BadValueText + std::to_string(Row) + " ,столбец " +
         std::to_string(Column);
}

// One thing that keeps the workbook from converting: the first line its
// refusal would have had on its own, and its line in the list.
struct Problem {
  std::string Lead;
  std::string Text;
};

// What reading the whole workbook found.
struct BookReading {
  std::vector<Problem> Problems;
  std::vector<std::string> Changes;
  // A row could not be read at all (the application failed): the reading
  // stopped there.
  bool Broken = false;
};

// While the workbook is read, a failed reading shows its own box only when
// it is the first problem; later ones go into the one list.
class ReadErrorBoxes {
 public:
  ReadErrorBoxes() { workbook::SetReadErrorBoxes(true); }
  ~ReadErrorBoxes() { workbook::SetReadErrorBoxes(true); }
  void Off() { workbook::SetReadErrorBoxes(false); }
};

// The name the register gets beside the one the sheet holds: a line when
// they differ.
void NoteNameChange(SheetKind Kind, uint32_t Row, uint32_t Column,
                    const char* Stored, size_t Room, uint32_t Limit,
                    std::vector<std::string>& Changes) {
  const std::string& sheetText = workbook::LastRowReport().Name;
  const std::string_view stored(Stored, strnlen(Stored, Room));
  // Every goods row comes by here: the usual name, kept whole, costs no
  // copy.
  if (cp1251::SameText(stored, sheetText)) return;
  const std::string storedUtf8 = cp1251::ToUtf8(stored);
  const std::string encoded = cp1251::FromUtf8(sheetText);
  std::vector<std::string> why;
  if (cp1251::ToUtf8(encoded) != sheetText) {
    why.push_back("знаки, которых нет в кодировке Windows-1251, заменены на «?»");
  }
  if (strnlen(encoded.c_str(), encoded.size()) > Limit) {
    why.push_back("обрезано до длины " + std::to_string(Limit));
  }
  std::string line = workbook::CellPlace(Kind, Row, Column) + ": в таблице " +
                     workbook::DescribeValue(ole::Variant::Str(sheetText)) +
                     ", в базу записано " +
                     workbook::DescribeValue(ole::Variant::Str(storedUtf8));
  if (!why.empty()) {
    line += " (";
    for (size_t i = 0; i < why.size(); ++i) {
      line += (i == 0 ? "" : "; ") + why[i];
    }
    line += ")";
  }
  Changes.push_back(std::move(line));
}

// Reads every sheet of the open workbook to its last used row; each
// record that converts goes to Write while no problem has been found.
// Write returns false when the record could not be written, which ends the
// reading (the caller tells it).
template <class WriteRecord>
bool ReadBook(BookReading& Out, WriteRecord&& Write) {
  ReadErrorBoxes boxes;
  auto Add = [&](std::string Lead, std::string Text) {
    Out.Problems.push_back({std::move(Lead), std::move(Text)});
    boxes.Off();
  };
  for (const SheetPass& sheet : kSheets) {
    const char* sheetName = workbook::SheetNameOf(sheet.Kind);
    std::vector<workbook::CellProblem> headers;
    uint32_t last = 1;
    try {
      headers = workbook::CheckHeaders(sheet.Kind);
      last = workbook::LastUsedRow(sheet.Kind);
    } catch (const std::exception& e) {
      // A sheet that cannot say where it ends must not pass for an empty
      // one.
      ErrorBox(std::string("Ошибка чтения данных листа «") + sheetName +
               "», строка 1: " + e.what());
      Out.Broken = true;
      return true;
    }
    if (!headers.empty()) {
      // Its rows would be read under the wrong columns.
      for (const workbook::CellProblem& h : headers) {
        Add(BadValueMessage(sheet, 1, h.Column), h.Text);
      }
      continue;
    }

    // Groups and discount groups are placed by number: one number on two
    // rows would give the register two records for one group.
    std::map<uint8_t, uint32_t> numberRows;
    for (uint32_t row = kFirstDataRow; row <= last; ++row) {
      uint32_t status = kRowValid;
      const bool read = sheet.Encode(row, status);
      const workbook::RowReport& report = workbook::LastRowReport();
      if (!read) {
        bool unreadable = false;
        for (const workbook::CellProblem& p : report.Problems) {
          unreadable = unreadable || p.Unreadable;
        }
        if (!unreadable) {
          // The row operation's box has told what failed; nothing past it
          // can be read either.
          Out.Broken = true;
          return true;
        }
        for (const workbook::CellProblem& p : report.Problems) {
          Add(kConversionError, p.Text);
        }
        continue;
      }
      if (status == kRowEmpty) {
        if (report.HasData) {
          const std::string what =
              sheet.Kind == SheetKind::Goods
                  ? "нет ни кода товара (" + workbook::CellName(row, 2) +
                        "), ни штрих-кода (" + workbook::CellName(row, 4) +
                        "); укажите код или штрих-код"
                  : "нет номера группы (" + workbook::CellName(row, 1) +
                        "); укажите номер";
          Add(BadValueMessage(sheet, row, sheet.KeyColumn),
              std::string(sheetName) + ", строка " + std::to_string(row) +
                  ": в строке есть данные, но " + what +
                  " или удалите строку целиком");
        }
        continue;
      }
      if (status != kRowValid) {
        const std::string lead =
            BadValueMessage(sheet, row, workbook::BadColumnOf(status));
        for (const workbook::CellProblem& p : report.Problems) Add(lead, p.Text);
        continue;
      }

      if (sheet.Kind == SheetKind::Goods) {
        NoteNameChange(sheet.Kind, row, 13, dbfile::GoodRecord.Name,
                       sizeof dbfile::GoodRecord.Name,
                       dbfile::kGoodNameWritten, Out.Changes);
      } else {
        const uint8_t number = sheet.Kind == SheetKind::Groups
                                   ? dbfile::GroupRecord.Group
                                   : dbfile::DiscountRecord.Group;
        const auto [seen, fresh] = numberRows.emplace(number, row);
        if (!fresh) {
          Add(BadValueMessage(sheet, row, 1),
              workbook::CellPlace(sheet.Kind, row, 1) + ": номер " +
                  std::to_string(number + 1) + " уже указан в строке " +
                  std::to_string(seen->second) + " (" +
                  workbook::CellName(seen->second, 1) +
                  "); у каждой группы свой номер");
          continue;
        }
        if (sheet.Kind == SheetKind::Groups) {
          NoteNameChange(sheet.Kind, row, 2, dbfile::GroupRecord.Name,
                         sizeof dbfile::GroupRecord.Name,
                         dbfile::kGroupNameWritten, Out.Changes);
        }
      }
      if (Out.Problems.empty() && !Write()) return false;
    }
  }
  return true;
}

// Runs one step of writing the database file; false, with the reason in
// words in `Failure`, when it failed.
template <class Step>
bool Written(std::string& Failure, Step&& Do) {
  try {
    Do();
    return true;
  } catch (const io::ReplaceError& e) {
    Failure = e.Reason();
    return false;
  }
}

// The refusal of a workbook with problems: the first problem's own first
// line, then every problem.
std::string RefusalText(const BookReading& Reading) {
  std::vector<std::string> lines;
  for (const Problem& p : Reading.Problems) lines.push_back(p.Text);
  return Reading.Problems.front().Lead + ListedLines(lines, "ошибок");
}

}  // namespace

uint32_t GetExcelVersion() { return workbook::GetExcelVersion(); }

bool SameFile(const std::string& A, const std::string& B) {
  struct stat a {}, b {};
  return !A.empty() && !B.empty() && stat(A.c_str(), &a) == 0 &&
         stat(B.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

bool ConvertBinToXls(const std::string& Source, const std::string& Target) {
  if (SameFile(Source, Target)) {
    ErrorBox(std::string(kSaveBookError) + "\n" + SameFileLine(Source, Target));
    return false;
  }
  FilePtr source(Source.empty() ? nullptr : std::fopen(Source.c_str(), "rb"));
  if (!source) {
    ErrorBox(std::string(kOpenDbError) + "\n" +
             FileLine(Source, Source.empty() ? "не указано имя файла"
                                             : std::strerror(errno)));
    return false;
  }
  if (!workbook::CreateExcelBook()) {
    source.reset();
    ErrorBox(std::string(kCreateBookError) + "\n" + workbook::LastErrorText());
    return false;
  }
  GoodsCount = 0;

  std::string failure;
  dbfile::DbReader reader(source.get());
  switch (reader.ReadHeader()) {
    case dbfile::HeaderStatus::Short:
      failure = std::string(kReadDbError) + "\n" +
                FileLine(Source, "файл короче заголовка (8 байт)");
      break;
    case dbfile::HeaderStatus::Wrong:
      failure = std::string(kInvalidDb) + "\n" +
                FileLine(Source, "файл не начинается с заголовка «Z347DATA»");
      break;
    case dbfile::HeaderStatus::Ok:
      failure = ReadAllRecords(reader, Source);
      break;
  }
  source.reset();
  if (!failure.empty()) {
    workbook::CloseExcelBook();
    ErrorBox(failure);
    return false;
  }

  if (!workbook::SaveExcelBook(Target)) {
    workbook::CloseExcelBook();
    ErrorBox(std::string(kSaveBookError) + "\n" +
             BookFileLine(Target, workbook::LastErrorText()));
    return false;
  }
  workbook::CloseExcelBook();
  messages::MessageDlg(WithWarning(kSuccess, LockWarning(Target, false)),
                 messages::MsgKind::Information);
  return true;
}

bool ConvertXlsToBin(const std::string& Source, const std::string& Target) {
  if (SameFile(Source, Target)) {
    ErrorBox(std::string(kOpenDbError) + "\n" + SameFileLine(Source, Target));
    return false;
  }
  // The new database goes to a file beside the target and replaces it only
  // once every sheet has converted, so a bad cell never costs the user the
  // database they had.
  io::ReplacingFile target;
  std::string writeFailure;
  if (!Written(writeFailure, [&] { target.Open(Target); })) {
    ErrorBox(std::string(kOpenDbError) + "\n" + FileLine(Target, writeFailure));
    return false;
  }
  if (!workbook::OpenExcelBook(Source)) {
    target.Abandon();
    ErrorBox(std::string(kOpenBookError) + "\n" +
             BookFileLine(Source, workbook::LastErrorText()));
    return false;
  }
  const std::string warning = LockWarning(Source, true);
  auto Fail = [&](const std::string& Text) {
    target.Abandon();
    workbook::CloseExcelBook();
    ErrorBox(WithWarning(Text, warning));
    return false;
  };
  const auto WriteFailure = [&] {
    return std::string(kWriteDbError) + "\n" + FileLine(Target, writeFailure);
  };
  const auto Write = [&](const void* Data, size_t Size) {
    return Written(writeFailure, [&] { target.Write(Data, Size); });
  };

  if (!Write(dbfile::kHeader, dbfile::kHeaderSize)) return Fail(WriteFailure());
  BookReading reading;
  const bool written = ReadBook(reading, [&] {
    return Write(dbfile::OutputRecord(), dbfile::OutputRecordSize());
  });
  if (!written) return Fail(WriteFailure());
  if (reading.Broken || (!reading.Problems.empty() &&
                         reading.Problems.front().Lead == kConversionError)) {
    // As after a single unreadable row: this box comes right after the row
    // operation's, before anything is given up.
    ErrorBox(WithWarning(reading.Problems.empty() ? kConversionError
                                                  : RefusalText(reading),
                         warning));
    target.Abandon();
    workbook::CloseExcelBook();
    return false;
  }
  if (!reading.Problems.empty()) return Fail(RefusalText(reading));

  if (!Written(writeFailure, [&] { target.Commit(); })) {
    return Fail(WriteFailure());
  }
  workbook::CloseExcelBook();
  messages::MessageDlg(WithWarning(kSuccess + ListedLines(reading.Changes, "изменений"),
                             warning),
                 messages::MsgKind::Information);
  return true;
}

bool CheckXlsBook(const std::string& Source) {
  if (!workbook::OpenExcelBook(Source)) {
    ErrorBox(std::string(kOpenBookError) + "\n" +
             BookFileLine(Source, workbook::LastErrorText()));
    return false;
  }
  const std::string warning = LockWarning(Source, true);
  BookReading reading;
  ReadBook(reading, [] { return true; });
  workbook::CloseExcelBook();
  if (reading.Broken) {
    ErrorBox(WithWarning(kConversionError, warning));
    return false;
  }
  if (!reading.Problems.empty()) {
    std::string text = RefusalText(reading);
    if (!reading.Changes.empty()) {
      text += "\nКроме того, при конвертации будут изменены:" +
              ListedLines(reading.Changes, "изменений");
    }
    ErrorBox(WithWarning(text, warning));
    return false;
  }
  messages::MessageDlg(
      WithWarning(kCheckPassed + ListedLines(reading.Changes, "изменений"),
                  warning),
      messages::MsgKind::Information);
  return true;
}

}  // namespace convert
