// Opening Excel 97-2003 workbooks: the "Workbook" stream of an OLE2
// compound file, read record by record (BIFF8).
//
// The globals substream gives the number formats, the cell formats (XF),
// the shared strings, the date system, the active tab and where each
// sheet's substream starts; each worksheet substream then gives its cells
// and column settings. Charts, macro and dialog sheets are left out, and
// the active tab is counted among the worksheets kept.
//
// Anything the format does not allow ends in AutomationError naming the
// file; memory stays bounded by the engine's limits whatever the file
// claims, since nothing is allocated from a count before the data is there.
#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-stdio.h>
#include <gsf/gsf-input.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "io/file_error.h"
#include "ole/automation_error.h"
#include "base/bytes.h"
#include "formats/cell_format_table.h"
#include "xls/biff_records.h"
#include "xls/record_reader.h"
#include "xls/rk_number.h"
#include "model/cell_address.h"
#include "store/read_budget.h"
#include "workbook_files.h"

namespace sheetapp {

namespace {

using biff::ContinuedReader;
using base::ReadU16Le;
using base::ReadU32Le;
using base::ReadF64Le;
using biff::Record;
using biff::StreamError;

struct GObjectUnref {
  void operator()(void* p) const {
    if (p != nullptr) g_object_unref(p);
  }
};
using InputPtr = std::unique_ptr<GsfInput, GObjectUnref>;
using InfilePtr = std::unique_ptr<GsfInfile, GObjectUnref>;

constexpr uint8_t kSheetTypeWorksheet = 0x00;  // BOUNDSHEET8 dt
// A FORMULA's cached value is a double unless its last two bytes are
// 0xFFFF; then its first byte tells the kind.
constexpr uint16_t kFormulaNotNumber = 0xFFFF;
constexpr uint8_t kFormulaString = 0;
constexpr uint8_t kFormulaBool = 1;
constexpr uint8_t kFormulaError = 2;
constexpr uint8_t kFormulaEmptyString = 3;
// Serial numbers Excel shows as dates: up to 9999-12-31.
constexpr double kLastDateSerial = 2958466;
// More sheets than a tab index can name make no workbook.
constexpr size_t kMaxSheets = 65535;
constexpr size_t kCompoundHeaderBytes = 512;
// BOF ids of BIFF2, BIFF3 and BIFF4 (BIFF5 and later use 0x0809).
constexpr uint16_t kOlderBofIds[] = {0x0009, 0x0209, 0x0409};

const uint8_t kCompoundSignature[8] = {0xD0, 0xCF, 0x11, 0xE0,
                                       0xA1, 0xB1, 0x1A, 0xE1};

bool IsKnownError(uint8_t code) {
  switch (static_cast<ole::CellError>(code)) {
    case ole::CellError::Null:
    case ole::CellError::Div0:
    case ole::CellError::Value:
    case ole::CellError::Ref:
    case ole::CellError::Name:
    case ole::CellError::Num:
    case ole::CellError::NA:
    case ole::CellError::GettingData:
      return true;
  }
  return false;
}

bool SameName(const char* a, const char* b) {
  if (a == nullptr) return false;
  for (; *a != 0 && *b != 0; ++a, ++b) {
    char x = *a >= 'a' && *a <= 'z' ? static_cast<char>(*a - 32) : *a;
    char y = *b >= 'a' && *b <= 'z' ? static_cast<char>(*b - 32) : *b;
    if (x != y) return false;
  }
  return *a == *b;
}

[[noreturn]] void Refuse(const std::string& path, const std::string& why) {
  throw ole::AutomationError(io::UnopenedFileText(path, why));
}

[[noreturn]] void Damaged(const std::string& path, const std::string& what) {
  throw ole::AutomationError(io::DamagedFileText(path, what));
}

std::string GErrorText(GError* err) {
  std::string text = err != nullptr && err->message != nullptr
                         ? err->message
                         : "причина неизвестна";
  g_clear_error(&err);
  return text;
}

struct SheetEntry {
  std::string name;
  uint32_t offset = 0;
  uint8_t type = 0;
  size_t tab = 0;  // position among all sheets of the workbook
};

class XlsReader {
 public:
  XlsReader(const std::string& path, GsfInput* stream)
      : path_(path), reader_(stream), budget_(path) {}

  Book Read();

 private:
  void ReadGlobals();
  void ReadSharedStrings();
  // False for a dialog sheet, which the workbook's worksheets leave out.
  bool ReadSheet(const SheetEntry& entry, SheetData& sheet);
  void ReadCell(const Record& rec, SheetData& sheet);
  void ReadColumnInfo(const Record& rec, SheetData& sheet);

  CellFormat FormatOfXf(uint16_t xf);
  void PutNumber(SheetData& sheet, int row, int col, uint16_t xf, double v);
  void Put(SheetData& sheet, int row, int col, uint16_t xf,
           const ole::Variant& v);
  void PutFormatOnly(SheetData& sheet, int row, int col, uint16_t xf);
  // A FORMULA announced a text result that no STRING record gave.
  void KeepUncomputedFormula(SheetData& sheet);

  void CheckLength(const Record& rec, size_t need) const;
  [[noreturn]] void SheetDamaged(const std::string& what) const {
    Damaged(path_, "лист \"" + sheet_name_ + "\": " + what);
  }
  [[noreturn]] void CellDamaged(int row, int col,
                                const std::string& what) const {
    SheetDamaged("ячейка " + CellAddress(row + 1, col + 1) + ": " + what);
  }

  const std::string& path_;
  biff::RecordReader reader_;
  Book book_;

  bool date1904_ = false;
  size_t active_tab_ = 0;
  bool have_window_ = false;
  CellFormatTable formats_;
  std::vector<std::string> shared_strings_;
  std::vector<SheetEntry> entries_;

  // What the book holds so far, against the engine's bounds.
  ReadBudget budget_;

  // The sheet being read, for messages and a FORMULA's STRING.
  std::string sheet_name_;
  bool string_pending_ = false;
  int pending_row_ = 0;
  int pending_col_ = 0;
  uint16_t pending_xf_ = 0;
};

void XlsReader::CheckLength(const Record& rec, size_t need) const {
  if (rec.body.size() < need) {
    std::string what = biff::DescribeRecord(rec.id, rec.offset) + " короче " +
                       std::to_string(need) + " байт";
    if (sheet_name_.empty()) Damaged(path_, what);
    SheetDamaged(what);
  }
}

Book XlsReader::Read() {
  ReadGlobals();
  size_t kept = 0;
  int active = 0;
  for (const SheetEntry& entry : entries_) {
    if (entry.type != kSheetTypeWorksheet) continue;
    SheetData sheet(entry.name);
    bool worksheet = false;
    try {
      worksheet = ReadSheet(entry, sheet);
    } catch (const StreamError& e) {
      SheetDamaged(e.what());
    }
    if (!worksheet) continue;
    budget_.FinishSheet(sheet);
    if (entry.tab == active_tab_) active = static_cast<int>(kept);
    book_.sheets().push_back(std::move(sheet));
    ++kept;
  }
  if (kept == 0) Refuse(path_, "в книге нет ни одного рабочего листа");
  book_.active_sheet = active;
  return std::move(book_);
}

// --- globals ---

void XlsReader::ReadGlobals() {
  if (!reader_.Next()) Damaged(path_, "поток книги пуст");
  const Record& bof = reader_.record();
  if (std::find(std::begin(kOlderBofIds), std::end(kOlderBofIds), bof.id) !=
      std::end(kOlderBofIds)) {
    Refuse(path_, "старый формат Excel (2.x-4.0) не поддерживается");
  }
  if (bof.id != biff::kBof) {
    Damaged(path_, "поток книги не начинается с записи BOF");
  }
  CheckLength(bof, 4);
  uint16_t version = ReadU16Le(bof.body, 0);
  if (version < biff::kBiff8Version) {
    Refuse(path_,
           "старый формат Excel 5.0/95 не поддерживается; сохраните "
           "книгу в Excel в формате Excel 97-2003 или .xlsx");
  }
  if (version != biff::kBiff8Version) {
    Damaged(path_,
            "неизвестная версия формата BIFF " + std::to_string(version));
  }
  if (ReadU16Le(bof.body, 2) != biff::kSubstreamGlobals) {
    Damaged(path_, "поток книги не начинается с описания книги");
  }

  for (;;) {
    if (!reader_.Next()) {
      Damaged(path_, "описание книги обрывается (нет записи EOF)");
    }
    const Record& rec = reader_.record();
    switch (rec.id) {
      case biff::kEof:
        return;
      case biff::kFilePass:
        Refuse(path_,
               "книга зашифрована (защищена паролем на открытие); "
               "снимите пароль в Excel и сохраните книгу заново");
      case biff::kDate1904:
        CheckLength(rec, 2);
        date1904_ = ReadU16Le(rec.body, 0) == 1;
        break;
      case biff::kWindow1:
        // The first window is the one Excel shows.
        if (!have_window_) {
          CheckLength(rec, 12);
          active_tab_ = ReadU16Le(rec.body, 10);
          have_window_ = true;
        }
        break;
      case biff::kFormat: {
        CheckLength(rec, 2);
        uint16_t id = ReadU16Le(rec.body, 0);
        ContinuedReader in(reader_, 2);
        std::string code = in.UnicodeString();
        budget_.AddBookBytes(code.size() + sizeof(std::string));
        formats_.DefineFormat(id, std::move(code), path_);
        break;
      }
      case biff::kXf:
        CheckLength(rec, 4);
        // Cells name XFs by a 16-bit index; more are never used.
        if (formats_.style_count() <= 0xFFFF) {
          formats_.AddStyle(ReadU16Le(rec.body, 2));
        }
        break;
      case biff::kSst:
        ReadSharedStrings();
        break;
      case biff::kBoundSheet8: {
        CheckLength(rec, 6);
        if (entries_.size() >= kMaxSheets) {
          Refuse(path_,
                 "в книге больше " + std::to_string(kMaxSheets) + " листов");
        }
        SheetEntry e;
        e.offset = ReadU32Le(rec.body, 0);
        e.type = rec.body[5];
        e.tab = entries_.size();
        ContinuedReader in(reader_, 6);
        e.name = in.UnicodeString(/*short_count=*/true);
        budget_.AddBookBytes(e.name.size() + sizeof(SheetEntry));
        entries_.push_back(std::move(e));
        break;
      }
      default:
        // CODEPAGE among others: BIFF8 texts are Unicode, so the code
        // page would matter only for the byte strings of older files.
        break;
    }
  }
}

void XlsReader::ReadSharedStrings() {
  CheckLength(reader_.record(), 8);
  uint32_t unique = ReadU32Le(reader_.record().body, 4);
  uint64_t wanted =
      std::min<uint64_t>(unique, budget_.limits().shared_strings);
  ContinuedReader in(reader_, 8);
  // The count is only a claim: the table grows as strings are read, so a
  // file cannot make us reserve more than its own bytes hold.
  shared_strings_.reserve(
      static_cast<size_t>(std::min<uint64_t>(wanted, 4096)));
  while (shared_strings_.size() < wanted && !in.AtEnd()) {
    std::string s = in.UnicodeString();
    budget_.AddBookBytes(s.size() + sizeof(std::string));
    shared_strings_.push_back(std::move(s));
  }
}

// --- formats ---

CellFormat XlsReader::FormatOfXf(uint16_t xf) {
  if (xf >= formats_.style_count()) {
    throw StreamError(
        "формат ячейки " + std::to_string(xf) + " не описан (в книге " +
        std::to_string(formats_.style_count()) + " форматов ячеек)");
  }
  std::optional<CellFormat> format = formats_.Find(xf, book_);
  if (!format) {
    throw StreamError("формат числа " + std::to_string(formats_.FormatIdOf(xf)) +
                      " не описан в книге");
  }
  return *format;
}

// --- worksheets ---

bool XlsReader::ReadSheet(const SheetEntry& entry, SheetData& sheet) {
  sheet_name_ = entry.name;
  string_pending_ = false;
  if (entry.offset >= reader_.size()) {
    SheetDamaged("начало листа (смещение " + std::to_string(entry.offset) +
                 ") за концом потока книги");
  }
  reader_.Seek(entry.offset);
  if (!reader_.Next() || reader_.record().id != biff::kBof) {
    SheetDamaged("по смещению " + std::to_string(entry.offset) +
                 " нет начала листа (записи BOF)");
  }
  CheckLength(reader_.record(), 4);
  if (ReadU16Le(reader_.record().body, 0) != biff::kBiff8Version ||
      ReadU16Le(reader_.record().body, 2) != biff::kSubstreamWorksheet) {
    SheetDamaged("по смещению " + std::to_string(entry.offset) +
                 " начинается не рабочий лист");
  }

  bool dialog = false;
  int depth = 0;  // substreams (charts) embedded in the sheet
  for (;;) {
    if (!reader_.Next()) SheetDamaged("лист обрывается (нет записи EOF)");
    const Record& rec = reader_.record();
    if (rec.id == biff::kBof) {
      ++depth;
      continue;
    }
    if (rec.id == biff::kEof) {
      if (depth == 0) break;
      --depth;
      continue;
    }
    if (depth > 0) continue;

    if (string_pending_ && rec.id != biff::kString &&
        rec.id != biff::kShrFmla && rec.id != biff::kArray &&
        rec.id != biff::kTable) {
      KeepUncomputedFormula(sheet);
    }
    switch (rec.id) {
      case biff::kWsBool:
        if (!rec.body.empty() && (rec.body[0] & biff::kWsBoolDialog)) {
          dialog = true;
        }
        break;
      case biff::kColInfo:
        ReadColumnInfo(rec, sheet);
        break;
      case biff::kString:
        if (string_pending_) {
          string_pending_ = false;
          ContinuedReader in(reader_);
          Put(sheet, pending_row_, pending_col_, pending_xf_,
              ole::Variant::Str(in.UnicodeString()));
        }
        break;
      default:
        ReadCell(rec, sheet);
        break;
    }
  }
  if (string_pending_) KeepUncomputedFormula(sheet);
  sheet_name_.clear();
  return !dialog;
}

void XlsReader::ReadColumnInfo(const Record& rec, SheetData& sheet) {
  CheckLength(rec, 10);
  int first = ReadU16Le(rec.body, 0);
  // Some writers close the last range at column 256.
  int last = std::min<int>(ReadU16Le(rec.body, 2), biff::kMaxCols - 1);
  uint16_t width = ReadU16Le(rec.body, 4);
  uint16_t xf = ReadU16Le(rec.body, 6);
  bool hidden = (ReadU16Le(rec.body, 8) & biff::kColInfoHidden) != 0;
  if (first > last) return;
  CellFormat format;
  try {
    format = FormatOfXf(xf);
  } catch (const StreamError& e) {
    SheetDamaged(std::string("столбцы ") + std::to_string(first + 1) + "-" +
                 std::to_string(last + 1) + ": " + e.what());
  }
  double chars = hidden ? 0 : biff::ColumnWidthFromBiff(width);
  const std::string& code = book_.FormatCode(format.format);
  for (int c = first; c <= last; ++c) {
    sheet.column_widths()[c + 1] = chars;
    if (format.format != 0) sheet.column_formats()[c + 1] = code;
  }
}

void XlsReader::Put(SheetData& sheet, int row, int col, uint16_t xf,
                    const ole::Variant& v) {
  CellFormat format;
  try {
    format = FormatOfXf(xf);
  } catch (const StreamError& e) {
    CellDamaged(row, col, e.what());
  }
  sheet.SetValue(row + 1, col + 1, v);
  if (format.format != 0) {
    sheet.SetFormat(row + 1, col + 1, format.format);
  }
  budget_.CountCell(sheet);
}

void XlsReader::PutNumber(SheetData& sheet, int row, int col, uint16_t xf,
                          double v) {
  if (!std::isfinite(v)) {
    CellDamaged(row, col, "число не определено (NaN или бесконечность)");
  }
  CellFormat format;
  try {
    format = FormatOfXf(xf);
  } catch (const StreamError& e) {
    CellDamaged(row, col, e.what());
  }
  double serial = SerialIn1900System(v, date1904_);
  if (format.is_date && serial >= 0 && serial < kLastDateSerial) {
    sheet.SetNumber(row + 1, col + 1, serial, true);
  } else {
    sheet.SetNumber(row + 1, col + 1, v, false);
  }
  if (format.format != 0) {
    sheet.SetFormat(row + 1, col + 1, format.format);
  }
  budget_.CountCell(sheet);
}

void XlsReader::KeepUncomputedFormula(SheetData& sheet) {
  string_pending_ = false;
  PutFormatOnly(sheet, pending_row_, pending_col_, pending_xf_);
  sheet.SetUncomputedFormula(pending_row_ + 1, pending_col_ + 1);
  budget_.CountCell(sheet);
}

void XlsReader::PutFormatOnly(SheetData& sheet, int row, int col, uint16_t xf) {
  CellFormat format;
  try {
    format = FormatOfXf(xf);
  } catch (const StreamError& e) {
    CellDamaged(row, col, e.what());
  }
  if (format.format == 0) return;
  sheet.SetFormat(row + 1, col + 1, format.format);
  budget_.CountCell(sheet);
}

void XlsReader::ReadCell(const Record& rec, SheetData& sheet) {
  const auto& b = rec.body;
  auto cell_at = [&](int row, int col) {
    if (col >= biff::kMaxCols) {
      SheetDamaged("ячейка в столбце " + std::to_string(col + 1) + " строки " +
                   std::to_string(row + 1) +
                   " за пределами листа Excel 97-2003 (" +
                   std::to_string(biff::kMaxCols) + " столбцов)");
    }
  };
  switch (rec.id) {
    case biff::kNumber: {
      CheckLength(rec, 14);
      int row = ReadU16Le(b, 0), col = ReadU16Le(b, 2);
      cell_at(row, col);
      PutNumber(sheet, row, col, ReadU16Le(b, 4), ReadF64Le(b, 6));
      break;
    }
    case biff::kRk: {
      CheckLength(rec, 10);
      int row = ReadU16Le(b, 0), col = ReadU16Le(b, 2);
      cell_at(row, col);
      PutNumber(sheet, row, col, ReadU16Le(b, 4),
                biff::DecodeRk(ReadU32Le(b, 6)));
      break;
    }
    case biff::kMulRk:
    case biff::kMulBlank: {
      bool rk = rec.id == biff::kMulRk;
      size_t item = rk ? 6 : 2;
      CheckLength(rec, 6 + item);
      int row = ReadU16Le(b, 0), first = ReadU16Le(b, 2);
      size_t n = (b.size() - 6) / item;
      int last = ReadU16Le(b, b.size() - 2);
      if ((b.size() - 6) % item != 0 ||
          last != first + static_cast<int>(n) - 1) {
        SheetDamaged("строка " + std::to_string(row + 1) +
                     ": запись нескольких ячеек по смещению " +
                     std::to_string(rec.offset) + " не согласована");
      }
      cell_at(row, last);
      for (size_t i = 0; i < n; ++i) {
        int col = first + static_cast<int>(i);
        uint16_t xf = ReadU16Le(b, 4 + i * item);
        if (rk) {
          PutNumber(sheet, row, col, xf,
                    biff::DecodeRk(ReadU32Le(b, 4 + i * item + 2)));
        } else {
          PutFormatOnly(sheet, row, col, xf);
        }
      }
      break;
    }
    case biff::kBlank: {
      CheckLength(rec, 6);
      int row = ReadU16Le(b, 0), col = ReadU16Le(b, 2);
      cell_at(row, col);
      PutFormatOnly(sheet, row, col, ReadU16Le(b, 4));
      break;
    }
    case biff::kLabelSst: {
      CheckLength(rec, 10);
      int row = ReadU16Le(b, 0), col = ReadU16Le(b, 2);
      cell_at(row, col);
      uint32_t index = ReadU32Le(b, 6);
      if (index >= shared_strings_.size()) {
        CellDamaged(row, col,
                    "ссылка на строку " + std::to_string(index) +
                        " общей таблицы, в которой " +
                        std::to_string(shared_strings_.size()) + " строк");
      }
      Put(sheet, row, col, ReadU16Le(b, 4),
          ole::Variant::Str(shared_strings_[index]));
      break;
    }
    case biff::kLabel:
    case biff::kRString: {
      CheckLength(rec, 6);
      int row = ReadU16Le(b, 0), col = ReadU16Le(b, 2);
      uint16_t xf = ReadU16Le(b, 4);
      cell_at(row, col);
      std::string text;
      try {
        // RSTRING's formatting runs follow the text; nothing needs them.
        ContinuedReader in(reader_, 6);
        text = in.UnicodeString();
      } catch (const StreamError& e) {
        CellDamaged(row, col, e.what());
      }
      Put(sheet, row, col, xf, ole::Variant::Str(std::move(text)));
      break;
    }
    case biff::kBoolErr: {
      CheckLength(rec, 8);
      int row = ReadU16Le(b, 0), col = ReadU16Le(b, 2);
      cell_at(row, col);
      uint8_t value = b[6];
      if (b[7] != 0) {
        if (!IsKnownError(value)) {
          CellDamaged(row, col,
                      "неизвестный код ошибки " + std::to_string(value));
        }
        Put(sheet, row, col, ReadU16Le(b, 4),
            ole::Variant::Error(static_cast<ole::CellError>(value)));
      } else {
        Put(sheet, row, col, ReadU16Le(b, 4), ole::Variant::Bool(value != 0));
      }
      break;
    }
    case biff::kFormula: {
      CheckLength(rec, 20);
      int row = ReadU16Le(b, 0), col = ReadU16Le(b, 2);
      uint16_t xf = ReadU16Le(b, 4);
      cell_at(row, col);
      if (ReadU16Le(b, 12) != kFormulaNotNumber) {
        PutNumber(sheet, row, col, xf, ReadF64Le(b, 6));
        break;
      }
      switch (b[6]) {
        case kFormulaString:
          string_pending_ = true;
          pending_row_ = row;
          pending_col_ = col;
          pending_xf_ = xf;
          break;
        case kFormulaBool:
          Put(sheet, row, col, xf, ole::Variant::Bool(b[8] != 0));
          break;
        case kFormulaError:
          if (!IsKnownError(b[8])) {
            CellDamaged(row, col,
                        "неизвестный код ошибки " + std::to_string(b[8]));
          }
          Put(sheet, row, col, xf,
              ole::Variant::Error(static_cast<ole::CellError>(b[8])));
          break;
        case kFormulaEmptyString:
          Put(sheet, row, col, xf, ole::Variant::Str(""));
          break;
        default:
          CellDamaged(
              row, col,
              "неизвестный вид результата формулы " + std::to_string(b[6]));
      }
      break;
    }
    default:
      break;
  }
}

// --- the compound file ---

// libgsf sizes a scratch table on the stack from the header's count of
// allocation table sectors; a count far beyond what the file could need
// is refused before libgsf sees it.
void CheckCompoundHeader(const std::string& path, GsfInput* file) {
  gsf_off_t size = gsf_input_size(file);
  uint8_t header[kCompoundHeaderBytes];
  if (size < static_cast<gsf_off_t>(sizeof header) ||
      gsf_input_seek(file, 0, G_SEEK_SET) ||
      gsf_input_read(file, sizeof header, header) == nullptr ||
      std::memcmp(header, kCompoundSignature, sizeof kCompoundSignature) != 0) {
    Refuse(path, "это не книга Excel 97-2003 (.xls) и не книга .xlsx");
  }
  uint32_t fat_sectors = ReadU32Le(std::span<const uint8_t>(header), 0x2C);
  uint64_t sectors = static_cast<uint64_t>(size) / 512 + 1;
  // Each allocation table sector maps 128 sectors (of 512 bytes; larger
  // sectors map more, so the bound holds for them too).
  if (uint64_t{fat_sectors} > sectors / 32 + 64) {
    Damaged(path, "заголовок составного файла указывает " +
                      std::to_string(fat_sectors) +
                      " секторов таблицы размещения для файла из " +
                      std::to_string(size) + " байт");
  }
  gsf_input_seek(file, 0, G_SEEK_SET);
}

// libgsf also reports on standard error what it finds wrong in a compound
// file; the reader turns libgsf's results into its own message, so while a
// file is read those lines are kept out of the user's console (the command
// line prints exactly one line per message).
class QuietLibgsf {
 public:
  QuietLibgsf() {
    for (size_t i = 0; i < std::size(kDomains); ++i) {
      ids_[i] = g_log_set_handler(kDomains[i], kLevels, Drop, nullptr);
    }
  }
  ~QuietLibgsf() {
    for (size_t i = 0; i < std::size(kDomains); ++i) {
      g_log_remove_handler(kDomains[i], ids_[i]);
    }
  }
  QuietLibgsf(const QuietLibgsf&) = delete;
  QuietLibgsf& operator=(const QuietLibgsf&) = delete;

 private:
  static void Drop(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}
  // The compound file code logs under its own domain, libgsf's generic
  // child lookup under none.
  static constexpr const char* kDomains[] = {"libgsf:msole", nullptr};
  static constexpr GLogLevelFlags kLevels = static_cast<GLogLevelFlags>(
      G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE |
      G_LOG_LEVEL_INFO | G_LOG_LEVEL_DEBUG);
  guint ids_[std::size(kDomains)] = {};
};

}  // namespace

Book ReadXls(const std::string& path) {
  QuietLibgsf quiet;
  GError* err = nullptr;
  InputPtr file(gsf_input_stdio_new(path.c_str(), &err));
  if (file == nullptr) {
    throw ole::AutomationError("Не удалось открыть файл \"" + path +
                               "\": " + GErrorText(err));
  }
  CheckCompoundHeader(path, file.get());
  InfilePtr ole(gsf_infile_msole_new(file.get(), &err));
  if (ole == nullptr) {
    Damaged(path, "составной файл OLE2 не читается (" + GErrorText(err) + ")");
  }

  int workbook = -1;
  bool old_book = false;
  int children = gsf_infile_num_children(ole.get());
  for (int i = 0; i < children; ++i) {
    const char* name = gsf_infile_name_by_index(ole.get(), i);
    if (SameName(name, biff::kWorkbookStream)) workbook = i;
    if (SameName(name, biff::kBookStream)) old_book = true;
  }
  if (workbook < 0) {
    if (old_book) {
      Refuse(path,
             "старый формат Excel 5.0/95 не поддерживается; сохраните "
             "книгу в Excel в формате Excel 97-2003 или .xlsx");
    }
    Refuse(path, "в составном файле нет книги Excel (потока Workbook)");
  }
  InputPtr stream(gsf_infile_child_by_index(ole.get(), workbook));
  if (stream == nullptr) {
    Damaged(path,
            "поток книги не читается (повреждена цепочка секторов "
            "составного файла)");
  }
  try {
    XlsReader reader(path, stream.get());
    return reader.Read();
  } catch (const StreamError& e) {
    Damaged(path, e.what());
  }
}

}  // namespace sheetapp
