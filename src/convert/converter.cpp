// The two conversions. Every outcome ends in one box of this unit, shown
// after the file and the workbook have been given up (apart from an encoder
// failure, whose box comes while both are still held, right after the row
// operation's own box).
#include "convert/converter.h"

#include <cstdio>
#include <memory>

#include "convert/record_ops.h"
#include "convert/replacing_file.h"
#include "dbfile/db_format.h"
#include "dbfile/db_reader.h"
#include "dbfile/record_codec.h"
#include "ui/message_dlg.h"
#include "workbook/xls.h"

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

void ErrorBox(const std::string& Text) {
  ui::MessageDlg(Text, ui::MsgKind::Error);
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// What ended the record loop, as the box the user gets; nullptr when the
// file ended at a record boundary.
const char* ReadAllRecords(dbfile::DbReader& Reader) {
  for (;;) {
    switch (Reader.ReadRecord()) {
      case dbfile::RecordStatus::End:
        return nullptr;
      case dbfile::RecordStatus::LengthError:
      case dbfile::RecordStatus::TooShort:
        return kInvalidDb;
      case dbfile::RecordStatus::CutShort:
        return kReadDbError;
      case dbfile::RecordStatus::Record:
        if (!DecodeRecord()) return kConversionError;
        break;
    }
  }
}

struct SheetPass {
  bool (*Encode)(uint32_t Row, uint32_t& Status);
  uint32_t LastRow;     // 0: no bound
  bool SkipEmptyRows;   // else the first empty row ends the table
  const char* BadValueText;
};

// Goods end at their first empty row. Groups and discounts are placed by
// their numbers, so a gap in the numbers leaves empty rows that must not
// hide the groups below them.
const SheetPass kSheets[] = {
    {EncodeGoodRecord, 0, false,
     "Ошибка преобразования данных товаров: строка "},
    {EncodeGroupRecord, 101, true,
     "Ошибка преобразования данных групп: строка "},
    {EncodeDiscountRecord, 21, true,
     "Ошибка преобразования данных скидок: строка "},
};

constexpr uint32_t kFirstDataRow = 2;
constexpr uint32_t kRowValid = 0;
constexpr uint32_t kRowEmpty = 1;
constexpr uint32_t kBadColumnBase = 256;

std::string BadValueMessage(const SheetPass& Sheet, uint32_t Row,
                            uint32_t Status) {
  const int64_t Column = int64_t{Status} - kBadColumnBase;
  return Sheet.BadValueText + std::to_string(Row) + " ,столбец " +
         std::to_string(Column);
}

}  // namespace

bool ConvertBinToXls(const std::string& Source, const std::string& Target) {
  FilePtr source(Source.empty() ? nullptr : std::fopen(Source.c_str(), "rb"));
  if (!source) {
    ErrorBox(kOpenDbError);
    return false;
  }
  if (!xls::CreateExcelBook()) {
    source.reset();
    ErrorBox(kCreateBookError);
    return false;
  }
  GoodsCount = 0;

  const char* failure = nullptr;
  dbfile::DbReader reader(source.get());
  switch (reader.ReadHeader()) {
    case dbfile::HeaderStatus::Short:
      failure = kReadDbError;
      break;
    case dbfile::HeaderStatus::Wrong:
      failure = kInvalidDb;
      break;
    case dbfile::HeaderStatus::Ok:
      failure = ReadAllRecords(reader);
      break;
  }
  source.reset();
  if (failure != nullptr) {
    xls::CloseExcelBook();
    ErrorBox(failure);
    return false;
  }

  if (!xls::SaveExcelBook(Target)) {
    xls::CloseExcelBook();
    ErrorBox(kSaveBookError);
    return false;
  }
  xls::CloseExcelBook();
  ui::MessageDlg(kSuccess, ui::MsgKind::Information);
  return true;
}

bool ConvertXlsToBin(const std::string& Source, const std::string& Target) {
  // The new database goes to a file beside the target and replaces it only
  // once every sheet has converted, so a bad cell never costs the user the
  // database they had.
  ReplacingFile target;
  if (!target.Open(Target)) {
    ErrorBox(kOpenDbError);
    return false;
  }
  if (!xls::OpenExcelBook(Source)) {
    target.Discard();
    ErrorBox(kOpenBookError);
    return false;
  }
  auto Fail = [&](const std::string& Text) {
    target.Discard();
    xls::CloseExcelBook();
    ErrorBox(Text);
    return false;
  };

  if (!target.Write(dbfile::kHeader, dbfile::kHeaderSize)) {
    return Fail(kWriteDbError);
  }
  for (const SheetPass& sheet : kSheets) {
    for (uint32_t row = kFirstDataRow;
         sheet.LastRow == 0 || row <= sheet.LastRow; ++row) {
      uint32_t status = kRowValid;
      if (!sheet.Encode(row, status)) {
        // The row operation's box has just been shown; this one follows it
        // before anything is given up.
        ErrorBox(kConversionError);
        target.Discard();
        xls::CloseExcelBook();
        return false;
      }
      if (status == kRowValid) {
        if (!target.Write(dbfile::OutputRecord(),
                          dbfile::OutputRecordSize())) {
          return Fail(kWriteDbError);
        }
        continue;
      }
      if (status == kRowEmpty) {
        if (sheet.SkipEmptyRows) continue;
        break;
      }
      return Fail(BadValueMessage(sheet, row, status));
    }
  }

  if (!target.Commit()) return Fail(kWriteDbError);
  xls::CloseExcelBook();
  ui::MessageDlg(kSuccess, ui::MsgKind::Information);
  return true;
}

}  // namespace convert
