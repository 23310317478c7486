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
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/gsf.h"
#include "formats/cell_format_table.h"
#include "io/compound_file.h"
#include "io/file_error.h"
#include "io/file_kind.h"
#include "model/cell_address.h"
#include "ole/automation_error.h"
#include "store/read_budget.h"
#include "workbook_files.h"
#include "xls/biff_records.h"
#include "xls/reader.h"
#include "xls/record_reader.h"
#include "xls/rk_number.h"

namespace sheetapp {

namespace {

using base::ReadF64Le;
using base::ReadU16Le;
using base::ReadU32Le;
using biff::ContinuedReader;
using biff::Record;
using biff::StreamError;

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
// Cells name XFs by a 16-bit index; more are never used.
constexpr size_t kMaxCellXfs = 0x10000;
constexpr size_t kCompoundHeaderBytes = 512;
// BOF ids of BIFF2, BIFF3 and BIFF4 (BIFF5 and later use 0x0809).
constexpr uint16_t kOlderBofIds[] = {0x0009, 0x0209, 0x0409};

constexpr const char* kBiff5Refusal =
    "старый формат Excel 5.0/95 не поддерживается; сохраните книгу в Excel в "
    "формате Excel 97-2003 или .xlsx";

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

struct SheetEntry {
  std::string name;
  uint32_t offset = 0;
  uint8_t type = 0;
  size_t tab = 0;  // position among all sheets of the workbook
};

// The place and cell format a cell record starts with; 0-based.
struct CellHead {
  int row = 0;
  int col = 0;
  uint16_t xf = 0;
};

class XlsReader {
 public:
  XlsReader(const std::string& path, GsfInput* stream)
      : path_(path), reader_(stream), budget_(path) {}

  Book Read();

 private:
  // --- globals ---
  void ReadGlobals();
  void CheckGlobalsBof();
  // False at the globals' EOF.
  bool ReadGlobalRecord(const Record& rec);
  void ReadWindow1(const Record& rec);
  void ReadFormat(const Record& rec);
  void ReadXf(const Record& rec);
  void ReadSharedStrings();
  void ReadBoundSheet(const Record& rec);

  // --- worksheets ---
  // False for a dialog sheet, which the workbook's worksheets leave out.
  bool ReadSheet(const SheetEntry& entry);
  void CheckSheetBof(const SheetEntry& entry);
  // Counts the sheet just read, up to its EOF; damage once the sheets
  // together take more than the stream holds.
  void CountSheetBytes(const SheetEntry& entry);
  void ReadSheetRecord(const Record& rec);
  void ReadColumnInfo(const Record& rec);
  void ReadCell(const Record& rec);

  // --- cells ---
  // The head of a cell record of at least `need` bytes, inside the grid.
  CellHead ReadHead(const Record& rec, size_t need) const;
  void CheckColumn(int row, int col) const;
  void ReadMulRk(const Record& rec);
  void ReadMulBlank(const Record& rec);
  // The number of cells a MULRK or MULBLANK of `item`-byte cells holds.
  size_t CountMulCells(const Record& rec, size_t item) const;
  void ReadLabelSst(const Record& rec);
  void ReadLabel(const Record& rec);
  void ReadBoolErr(const Record& rec);
  void ReadFormula(const Record& rec);
  void ReadFormulaString();
  // The error value of `code`; damage when the format knows no such code.
  ole::Variant ErrorValue(const CellHead& at, uint8_t code) const;

  // --- storing ---
  // What a cell's XF shows; an XF the file does not describe is damage.
  CellFormat FormatOfXf(uint16_t xf);
  CellFormat FormatOfCell(const CellHead& at);
  void Put(const CellHead& at, const ole::Variant& v);
  void PutNumber(const CellHead& at, double v);
  void PutFormatOnly(const CellHead& at);
  void SetCellFormat(const CellHead& at, const CellFormat& format);
  // A FORMULA announced a text result that no STRING record gave.
  void KeepUncomputedFormula();

  void CheckLength(const Record& rec, size_t need) const;
  [[noreturn]] void SheetDamaged(const std::string& what) const {
    Damaged(path_, "лист \"" + sheet_name_ + "\": " + what);
  }
  [[noreturn]] void CellDamaged(const CellHead& at,
                                const std::string& what) const {
    SheetDamaged("ячейка " + CellAddress(at.row + 1, at.col + 1) + ": " +
                 what);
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
  SheetData* sheet_ = nullptr;
  std::string sheet_name_;
  bool dialog_ = false;
  std::optional<CellHead> pending_string_;
  // Bytes of the worksheets read so far. Each sheet's records are its own,
  // so they add up to less than the stream; a book that lists one large
  // sheet 65,535 times would otherwise have it read as many times.
  uint64_t sheet_bytes_ = 0;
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
    sheet_ = &sheet;
    bool worksheet = false;
    try {
      worksheet = ReadSheet(entry);
    } catch (const StreamError& e) {
      SheetDamaged(e.what());
    }
    sheet_ = nullptr;
    sheet_name_.clear();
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
  CheckGlobalsBof();
  for (;;) {
    if (!reader_.Next()) {
      Damaged(path_, "описание книги обрывается (нет записи EOF)");
    }
    if (!ReadGlobalRecord(reader_.record())) return;
  }
}

void XlsReader::CheckGlobalsBof() {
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
  const uint16_t version = ReadU16Le(bof.body, 0);
  if (version < biff::kBiff8Version) Refuse(path_, kBiff5Refusal);
  if (version != biff::kBiff8Version) {
    Damaged(path_,
            "неизвестная версия формата BIFF " + std::to_string(version));
  }
  if (ReadU16Le(bof.body, 2) != biff::kSubstreamGlobals) {
    Damaged(path_, "поток книги не начинается с описания книги");
  }
}

bool XlsReader::ReadGlobalRecord(const Record& rec) {
  switch (rec.id) {
    case biff::kEof:
      return false;
    case biff::kFilePass:
      Refuse(path_,
             "книга зашифрована (защищена паролем на открытие); "
             "снимите пароль в Excel и сохраните книгу заново");
    case biff::kDate1904:
      CheckLength(rec, 2);
      date1904_ = ReadU16Le(rec.body, 0) == 1;
      break;
    case biff::kWindow1:
      ReadWindow1(rec);
      break;
    case biff::kFormat:
      ReadFormat(rec);
      break;
    case biff::kXf:
      ReadXf(rec);
      break;
    case biff::kSst:
      ReadSharedStrings();
      break;
    case biff::kBoundSheet8:
      ReadBoundSheet(rec);
      break;
    default:
      // CODEPAGE among others: BIFF8 texts are Unicode, so the code page
      // would matter only for the byte strings of older files.
      break;
  }
  return true;
}

void XlsReader::ReadWindow1(const Record& rec) {
  // The first window is the one Excel shows.
  if (have_window_) return;
  CheckLength(rec, 12);
  active_tab_ = ReadU16Le(rec.body, 10);
  have_window_ = true;
}

void XlsReader::ReadFormat(const Record& rec) {
  CheckLength(rec, 2);
  const uint16_t id = ReadU16Le(rec.body, 0);
  ContinuedReader in(reader_, 2);
  std::string code = in.UnicodeString();
  budget_.AddBookBytes(code.size() + sizeof(std::string));
  formats_.DefineFormat(id, std::move(code), path_);
}

void XlsReader::ReadXf(const Record& rec) {
  CheckLength(rec, 4);
  if (formats_.style_count() < kMaxCellXfs) {
    formats_.AddStyle(ReadU16Le(rec.body, 2));
  }
}

void XlsReader::ReadSharedStrings() {
  CheckLength(reader_.record(), 8);
  const uint32_t unique = ReadU32Le(reader_.record().body, 4);
  const uint64_t wanted =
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

void XlsReader::ReadBoundSheet(const Record& rec) {
  CheckLength(rec, 6);
  if (entries_.size() >= kMaxSheets) {
    Refuse(path_, "в книге больше " + std::to_string(kMaxSheets) + " листов");
  }
  SheetEntry e;
  e.offset = ReadU32Le(rec.body, 0);
  e.type = rec.body[5];
  e.tab = entries_.size();
  ContinuedReader in(reader_, 6);
  e.name = in.UnicodeString(/*short_count=*/true);
  budget_.AddBookBytes(e.name.size() + sizeof(SheetEntry));
  entries_.push_back(std::move(e));
}

// --- worksheets ---

bool XlsReader::ReadSheet(const SheetEntry& entry) {
  sheet_name_ = entry.name;
  dialog_ = false;
  pending_string_.reset();
  CheckSheetBof(entry);
  int depth = 0;  // substreams (charts) embedded in the sheet
  for (;;) {
    if (!reader_.Next()) SheetDamaged("лист обрывается (нет записи EOF)");
    const Record& rec = reader_.record();
    if (rec.id == biff::kBof) {
      ++depth;
    } else if (rec.id == biff::kEof) {
      if (depth == 0) break;
      --depth;
    } else if (depth == 0) {
      ReadSheetRecord(rec);
    }
  }
  CountSheetBytes(entry);
  if (pending_string_) KeepUncomputedFormula();
  return !dialog_;
}

void XlsReader::CountSheetBytes(const SheetEntry& entry) {
  sheet_bytes_ += reader_.record().offset - entry.offset;
  if (sheet_bytes_ > reader_.size()) {
    SheetDamaged("записи листа прочитаны уже для другого листа (начала "
                 "листов в описании книги указаны неверно)");
  }
}

void XlsReader::CheckSheetBof(const SheetEntry& entry) {
  const std::string at = "по смещению " + std::to_string(entry.offset);
  if (entry.offset >= reader_.size()) {
    SheetDamaged("начало листа (смещение " + std::to_string(entry.offset) +
                 ") за концом потока книги");
  }
  reader_.Seek(entry.offset);
  if (!reader_.Next() || reader_.record().id != biff::kBof) {
    SheetDamaged(at + " нет начала листа (записи BOF)");
  }
  const Record& bof = reader_.record();
  CheckLength(bof, 4);
  if (ReadU16Le(bof.body, 0) != biff::kBiff8Version ||
      ReadU16Le(bof.body, 2) != biff::kSubstreamWorksheet) {
    SheetDamaged(at + " начинается не рабочий лист");
  }
}

void XlsReader::ReadSheetRecord(const Record& rec) {
  // A text result comes in the STRING record right after its FORMULA
  // (and the shared or array formula records that may sit between).
  if (pending_string_ && rec.id != biff::kString &&
      rec.id != biff::kShrFmla && rec.id != biff::kArray &&
      rec.id != biff::kTable) {
    KeepUncomputedFormula();
  }
  switch (rec.id) {
    case biff::kWsBool:
      if (!rec.body.empty() && (rec.body[0] & biff::kWsBoolDialog)) {
        dialog_ = true;
      }
      break;
    case biff::kColInfo:
      ReadColumnInfo(rec);
      break;
    case biff::kString:
      ReadFormulaString();
      break;
    default:
      ReadCell(rec);
      break;
  }
}

void XlsReader::ReadColumnInfo(const Record& rec) {
  CheckLength(rec, 10);
  const int first = ReadU16Le(rec.body, 0);
  // Some writers close the last range at column 256.
  const int last = std::min<int>(ReadU16Le(rec.body, 2), biff::kMaxCols - 1);
  const uint16_t width = ReadU16Le(rec.body, 4);
  const uint16_t xf = ReadU16Le(rec.body, 6);
  const bool hidden = (ReadU16Le(rec.body, 8) & biff::kColInfoHidden) != 0;
  if (first > last) return;
  CellFormat format;
  try {
    format = FormatOfXf(xf);
  } catch (const StreamError& e) {
    SheetDamaged("столбцы " + std::to_string(first + 1) + "-" +
                 std::to_string(last + 1) + ": " + e.what());
  }
  const double chars = hidden ? 0 : biff::ColumnWidthFromBiff(width);
  const std::string& code = book_.FormatCode(format.format);
  for (int c = first; c <= last; ++c) {
    sheet_->column_widths()[c + 1] = chars;
    if (format.format != 0) sheet_->column_formats()[c + 1] = code;
  }
}

void XlsReader::ReadCell(const Record& rec) {
  switch (rec.id) {
    case biff::kNumber: {
      const CellHead at = ReadHead(rec, 14);
      PutNumber(at, ReadF64Le(rec.body, 6));
      break;
    }
    case biff::kRk: {
      const CellHead at = ReadHead(rec, 10);
      PutNumber(at, biff::DecodeRk(ReadU32Le(rec.body, 6)));
      break;
    }
    case biff::kMulRk:
      ReadMulRk(rec);
      break;
    case biff::kMulBlank:
      ReadMulBlank(rec);
      break;
    case biff::kBlank:
      PutFormatOnly(ReadHead(rec, 6));
      break;
    case biff::kLabelSst:
      ReadLabelSst(rec);
      break;
    case biff::kLabel:
    case biff::kRString:
      ReadLabel(rec);
      break;
    case biff::kBoolErr:
      ReadBoolErr(rec);
      break;
    case biff::kFormula:
      ReadFormula(rec);
      break;
    default:
      break;
  }
}

// --- cells ---

CellHead XlsReader::ReadHead(const Record& rec, size_t need) const {
  CheckLength(rec, need);
  CellHead at{ReadU16Le(rec.body, 0), ReadU16Le(rec.body, 2),
              ReadU16Le(rec.body, 4)};
  CheckColumn(at.row, at.col);
  return at;
}

void XlsReader::CheckColumn(int row, int col) const {
  if (col < biff::kMaxCols) return;
  SheetDamaged("ячейка в столбце " + std::to_string(col + 1) + " строки " +
               std::to_string(row + 1) + " за пределами листа Excel 97-2003 (" +
               std::to_string(biff::kMaxCols) + " столбцов)");
}

size_t XlsReader::CountMulCells(const Record& rec, size_t item) const {
  // Row, first column, the cells, last column.
  CheckLength(rec, 6 + item);
  const auto& b = rec.body;
  const int row = ReadU16Le(b, 0);
  const int first = ReadU16Le(b, 2);
  const int last = ReadU16Le(b, b.size() - 2);
  const size_t n = (b.size() - 6) / item;
  if ((b.size() - 6) % item != 0 || last != first + static_cast<int>(n) - 1) {
    SheetDamaged("строка " + std::to_string(row + 1) +
                 ": запись нескольких ячеек по смещению " +
                 std::to_string(rec.offset) + " не согласована");
  }
  CheckColumn(row, last);
  return n;
}

void XlsReader::ReadMulRk(const Record& rec) {
  constexpr size_t kItem = 6;  // XF, RK value
  const size_t n = CountMulCells(rec, kItem);
  CellHead at{ReadU16Le(rec.body, 0), ReadU16Le(rec.body, 2), 0};
  for (size_t i = 0; i < n; ++i, ++at.col) {
    at.xf = ReadU16Le(rec.body, 4 + i * kItem);
    PutNumber(at, biff::DecodeRk(ReadU32Le(rec.body, 4 + i * kItem + 2)));
  }
}

void XlsReader::ReadMulBlank(const Record& rec) {
  constexpr size_t kItem = 2;  // XF
  const size_t n = CountMulCells(rec, kItem);
  CellHead at{ReadU16Le(rec.body, 0), ReadU16Le(rec.body, 2), 0};
  for (size_t i = 0; i < n; ++i, ++at.col) {
    at.xf = ReadU16Le(rec.body, 4 + i * kItem);
    PutFormatOnly(at);
  }
}

void XlsReader::ReadLabelSst(const Record& rec) {
  const CellHead at = ReadHead(rec, 10);
  const uint32_t index = ReadU32Le(rec.body, 6);
  if (index >= shared_strings_.size()) {
    CellDamaged(at, "ссылка на строку " + std::to_string(index) +
                        " общей таблицы, в которой " +
                        std::to_string(shared_strings_.size()) + " строк");
  }
  Put(at, ole::Variant::Str(shared_strings_[index]));
}

void XlsReader::ReadLabel(const Record& rec) {
  const CellHead at = ReadHead(rec, 6);
  std::string text;
  try {
    // RSTRING's formatting runs follow the text; nothing needs them.
    ContinuedReader in(reader_, 6);
    text = in.UnicodeString();
  } catch (const StreamError& e) {
    CellDamaged(at, e.what());
  }
  Put(at, ole::Variant::Str(std::move(text)));
}

void XlsReader::ReadBoolErr(const Record& rec) {
  const CellHead at = ReadHead(rec, 8);
  const uint8_t value = rec.body[6];
  const bool is_error = rec.body[7] != 0;
  Put(at, is_error ? ErrorValue(at, value) : ole::Variant::Bool(value != 0));
}

void XlsReader::ReadFormula(const Record& rec) {
  const CellHead at = ReadHead(rec, 20);
  const auto& b = rec.body;
  if (ReadU16Le(b, 12) != kFormulaNotNumber) {
    PutNumber(at, ReadF64Le(b, 6));
    return;
  }
  switch (b[6]) {
    case kFormulaString:
      pending_string_ = at;
      break;
    case kFormulaBool:
      Put(at, ole::Variant::Bool(b[8] != 0));
      break;
    case kFormulaError:
      Put(at, ErrorValue(at, b[8]));
      break;
    case kFormulaEmptyString:
      Put(at, ole::Variant::Str(""));
      break;
    default:
      CellDamaged(at, "неизвестный вид результата формулы " +
                          std::to_string(b[6]));
  }
}

void XlsReader::ReadFormulaString() {
  // A STRING without a FORMULA before it has no cell to go to.
  if (!pending_string_) return;
  const CellHead at = *pending_string_;
  pending_string_.reset();
  ContinuedReader in(reader_);
  Put(at, ole::Variant::Str(in.UnicodeString()));
}

ole::Variant XlsReader::ErrorValue(const CellHead& at, uint8_t code) const {
  if (!IsKnownError(code)) {
    CellDamaged(at, "неизвестный код ошибки " + std::to_string(code));
  }
  return ole::Variant::Error(static_cast<ole::CellError>(code));
}

// --- storing ---

CellFormat XlsReader::FormatOfXf(uint16_t xf) {
  if (xf >= formats_.style_count()) {
    throw StreamError(
        "формат ячейки " + std::to_string(xf) + " не описан (в книге " +
        std::to_string(formats_.style_count()) + " форматов ячеек)");
  }
  std::optional<CellFormat> format = formats_.Find(xf, book_);
  if (!format) {
    throw StreamError("формат числа " +
                      std::to_string(formats_.FormatIdOf(xf)) +
                      " не описан в книге");
  }
  return *format;
}

CellFormat XlsReader::FormatOfCell(const CellHead& at) {
  try {
    return FormatOfXf(at.xf);
  } catch (const StreamError& e) {
    CellDamaged(at, e.what());
  }
}

void XlsReader::SetCellFormat(const CellHead& at, const CellFormat& format) {
  if (format.format != 0) {
    sheet_->SetFormat(at.row + 1, at.col + 1, format.format);
  }
}

void XlsReader::Put(const CellHead& at, const ole::Variant& v) {
  const CellFormat format = FormatOfCell(at);
  sheet_->SetValue(at.row + 1, at.col + 1, v);
  SetCellFormat(at, format);
  budget_.CountCell(*sheet_);
}

void XlsReader::PutNumber(const CellHead& at, double v) {
  if (!std::isfinite(v)) {
    CellDamaged(at, "число не определено (NaN или бесконечность)");
  }
  const CellFormat format = FormatOfCell(at);
  const double serial = SerialIn1900System(v, date1904_);
  const bool date = format.is_date && serial >= 0 && serial < kLastDateSerial;
  sheet_->SetNumber(at.row + 1, at.col + 1, date ? serial : v, date);
  SetCellFormat(at, format);
  budget_.CountCell(*sheet_);
}

void XlsReader::PutFormatOnly(const CellHead& at) {
  const CellFormat format = FormatOfCell(at);
  if (format.format == 0) return;
  SetCellFormat(at, format);
  budget_.CountCell(*sheet_);
}

void XlsReader::KeepUncomputedFormula() {
  const CellHead at = *pending_string_;
  pending_string_.reset();
  SetCellFormat(at, FormatOfCell(at));
  sheet_->SetUncomputedFormula(at.row + 1, at.col + 1);
  budget_.CountCell(*sheet_);
}

// --- the compound file ---

// libgsf trusts the compound file's structure: it walks the directory
// recursively and sizes its tables from the header's counts. io checks
// that structure first, so that a file made to exhaust the stack or memory
// ends as a damaged file.
void CheckCompoundStructure(const std::string& path, GsfInput* file) {
  const gsf_off_t size = gsf_input_size(file);
  uint8_t signature[8];
  static_assert(sizeof signature == io::kCompoundFileSignature.size());
  if (size < static_cast<gsf_off_t>(kCompoundHeaderBytes) ||
      gsf_input_seek(file, 0, G_SEEK_SET) ||
      gsf_input_read(file, sizeof signature, signature) == nullptr ||
      std::memcmp(signature, io::kCompoundFileSignature.data(),
                  sizeof signature) != 0) {
    Refuse(path, "это не книга Excel 97-2003 (.xls) и не книга .xlsx");
  }
  auto read_at = [file](uint64_t offset, std::span<uint8_t> into) {
    return !gsf_input_seek(file, static_cast<gsf_off_t>(offset), G_SEEK_SET) &&
           gsf_input_read(file, into.size(), into.data()) != nullptr;
  };
  try {
    io::CheckCompoundFile(path, static_cast<uint64_t>(size), read_at);
  } catch (const io::FileError& e) {
    throw ole::AutomationError(e.what());
  }
  gsf_input_seek(file, 0, G_SEEK_SET);
}

base::GObjectPtr<GsfInfile> OpenCompoundFile(const std::string& path,
                                             GsfInput* file) {
  GError* err = nullptr;
  base::GObjectPtr<GsfInfile> ole(gsf_infile_msole_new(file, &err));
  if (ole == nullptr) {
    Damaged(path,
            "составной файл OLE2 не читается (" + base::TakeGErrorText(err) +
                ")");
  }
  return ole;
}

// The "Workbook" stream, found whatever the case of its name.
base::GObjectPtr<GsfInput> OpenWorkbookStream(const std::string& path,
                                              GsfInfile* ole) {
  int workbook = -1;
  bool old_book = false;
  const int children = gsf_infile_num_children(ole);
  for (int i = 0; i < children; ++i) {
    const char* name = gsf_infile_name_by_index(ole, i);
    if (SameName(name, biff::kWorkbookStream)) workbook = i;
    if (SameName(name, biff::kBookStream)) old_book = true;
  }
  if (workbook < 0) {
    if (old_book) Refuse(path, kBiff5Refusal);
    Refuse(path, "в составном файле нет книги Excel (потока Workbook)");
  }
  base::GObjectPtr<GsfInput> stream(gsf_infile_child_by_index(ole, workbook));
  if (stream == nullptr) {
    Damaged(path,
            "поток книги не читается (повреждена цепочка секторов "
            "составного файла)");
  }
  return stream;
}

}  // namespace

Book ReadXls(const std::string& path) {
  // libgsf also tells on standard error what it finds wrong in a compound
  // file; the messages below say it for the user.
  base::GsfLogCatcher quiet;
  GError* err = nullptr;
  base::GObjectPtr<GsfInput> file(gsf_input_stdio_new(path.c_str(), &err));
  if (file == nullptr) {
    throw ole::AutomationError("Не удалось открыть файл \"" + path +
                               "\": " + base::TakeGErrorText(err));
  }
  CheckCompoundStructure(path, file.get());
  base::GObjectPtr<GsfInfile> ole = OpenCompoundFile(path, file.get());
  base::GObjectPtr<GsfInput> stream = OpenWorkbookStream(path, ole.get());
  return biff::ReadWorkbookStream(path, stream.get());
}

Book biff::ReadWorkbookStream(const std::string& path, GsfInput* stream) {
  try {
    XlsReader reader(path, stream);
    return reader.Read();
  } catch (const StreamError& e) {
    Damaged(path, e.what());
  }
}

}  // namespace sheetapp
