// The two conversions. Every outcome ends in one box of this unit, shown
// after the file and the workbook have been given up (apart from an
// unreadable cell, whose box comes while both are still held, right after
// the row operation's own box).
#include "convert/converter.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "base/paths.h"
#include "book_reading.h"
#include "box_texts.h"
#include "dbfile/db_format.h"
#include "dbfile/db_reader.h"
#include "dbfile/record_codec.h"
#include "io/safe_replace.h"
#include "messages/message_dlg.h"
#include "record_ops.h"
#include "workbook/excel_book.h"

namespace convert {
namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// ---------------------------------------------------------------------
// Database to workbook.

// What ended the record loop, as the box the user gets; empty when the
// file ended at a record boundary.
std::string ReadAllRecords(dbfile::DbReader& reader,
                           const std::string& source) {
  // Where each record starts, for the message: counted, not asked of the
  // stream, which would cost a system call a record.
  uint64_t offset = dbfile::kHeaderSize;
  const auto where = [&offset] {
    return "запись со смещения " + std::to_string(offset);
  };
  for (;;) {
    switch (reader.ReadRecord()) {
      case dbfile::RecordStatus::End:
        return {};
      case dbfile::RecordStatus::LengthError:
        return std::string(kInvalidDb) + "\n" +
               FileLine(source, "не удалось прочитать длину (" + where() + ")");
      case dbfile::RecordStatus::TooShort:
        return std::string(kInvalidDb) + "\n" +
               FileLine(source, where() + " короче, чем положено её типу");
      case dbfile::RecordStatus::CutShort:
        return std::string(kReadDbError) + "\n" +
               FileLine(source, where() + " обрывается: файл кончился или "
                                          "длина записи меньше 2");
      case dbfile::RecordStatus::Record:
        if (!DecodeRecord()) {
          const uint8_t type = dbfile::RecordBuffer[1];
          if (type > dbfile::kDiscountType) {
            return std::string(kConversionError) + "\n" +
                   FileLine(source, where() + " имеет неизвестный тип " +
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

// The new database file while it is written: it goes to a file beside the
// target and replaces it only on Commit, so a bad cell never costs the
// user the database they had. Each step's failure is kept in words for
// the box.
class DatabaseWriter {
 public:
  explicit DatabaseWriter(std::string path) : path_(std::move(path)) {}

  bool Open() { return Step([&] { file_.Open(path_); }); }
  bool Write(const void* data, size_t size) {
    return Step([&] { file_.Write(data, size); });
  }
  bool Commit() { return Step([&] { file_.Commit(); }); }
  void Abandon() { file_.Abandon(); }
  // The line after the box's first: the file and why the step failed.
  std::string FailureLine() const { return FileLine(path_, failure_); }

 private:
  template <class Do>
  bool Step(Do&& step) {
    try {
      step();
      return true;
    } catch (const io::ReplaceError& e) {
      failure_ = e.Reason();
      return false;
    }
  }

  io::ReplacingFile file_;
  std::string path_;
  std::string failure_;
};

// The box of a workbook that did not convert, shown while the workbook is
// still open when the first problem was a cell that could not be read: as
// after a single unreadable row, it comes right after the row operation's
// own box, before anything is given up.
void RefuseBook(const BookReading& reading, DatabaseWriter& target,
                const std::string& warning) {
  const bool unreadable_first =
      reading.broken || reading.problems.front().lead == kConversionError;
  const std::string text = WithWarning(
      reading.problems.empty() ? kConversionError : RefusalText(reading),
      warning);
  if (unreadable_first) ErrorBox(text);
  target.Abandon();
  workbook::CloseExcelBook();
  if (!unreadable_first) ErrorBox(text);
}

}  // namespace

uint32_t GetExcelVersion() { return workbook::GetExcelVersion(); }

bool WorkbookTargetNamed(const std::string& Target) {
  const std::string ext = base::ExtensionOf(Target);
  if (ext == ".xlsx" || ext == ".xls" || ext == ".ods") return true;
  ErrorBox(std::string(kSaveBookError) + "\n" +
           FileLine(Target,
                    (ext.empty()
                         ? std::string("у имени нет расширения, и формат "
                                       "книги не ясен")
                         : "расширение «" + ext +
                               "» не называет формат, в котором пишется "
                               "книга") +
                        ". Укажите имя, оканчивающееся на .xlsx (книга "
                        "Excel), .xls (книга Excel 97-2003) или .ods "
                        "(таблица OpenDocument)."));
  return false;
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  return !a.empty() && !b.empty() && stat(a.c_str(), &sa) == 0 &&
         stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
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
  DatabaseWriter target(Target);
  if (!target.Open()) {
    ErrorBox(std::string(kOpenDbError) + "\n" + target.FailureLine());
    return false;
  }
  if (!workbook::OpenExcelBook(Source)) {
    target.Abandon();
    ErrorBox(std::string(kOpenBookError) + "\n" +
             BookFileLine(Source, workbook::LastErrorText()));
    return false;
  }
  const std::string warning = LockWarning(Source, true);
  // A workbook whose file turned out damaged while it was read is refused
  // as one that did not open: its box has been shown, this is the second.
  const auto damaged = [&] {
    target.Abandon();
    workbook::CloseExcelBook();
    ErrorBox(std::string(kOpenBookError) + "\n" +
             BookFileLine(Source, workbook::LastErrorText()));
    return false;
  };
  const auto write_failed = [&] {
    if (!workbook::ExcelBookIsWhole()) return damaged();
    target.Abandon();
    workbook::CloseExcelBook();
    ErrorBox(WithWarning(
        std::string(kWriteDbError) + "\n" + target.FailureLine(), warning));
    return false;
  };

  if (!target.Write(dbfile::kHeader, dbfile::kHeaderSize)) return write_failed();
  BookReading reading;
  const bool written = ReadBook(reading, [&] {
    return target.Write(dbfile::OutputRecord(), dbfile::OutputRecordSize());
  });
  if (reading.damaged) return damaged();
  if (!written) return write_failed();
  if (reading.broken || !reading.problems.empty()) {
    RefuseBook(reading, target, warning);
    return false;
  }
  if (!target.Commit()) return write_failed();
  workbook::CloseExcelBook();
  messages::MessageDlg(
      WithWarning(kSuccess + ListedLines(reading.changes, "изменений"),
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
  if (reading.damaged) {
    ErrorBox(std::string(kOpenBookError) + "\n" +
             BookFileLine(Source, workbook::LastErrorText()));
    return false;
  }
  if (reading.broken) {
    ErrorBox(WithWarning(kConversionError, warning));
    return false;
  }
  if (!reading.problems.empty()) {
    std::string text = RefusalText(reading);
    if (!reading.changes.empty()) {
      text += "\nКроме того, при конвертации будут изменены:" +
              ListedLines(reading.changes, "изменений");
    }
    ErrorBox(WithWarning(text, warning));
    return false;
  }
  messages::MessageDlg(
      WithWarning(kCheckPassed + ListedLines(reading.changes, "изменений"),
                  warning),
      messages::MsgKind::Information);
  return true;
}

}  // namespace convert
