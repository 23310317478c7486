// One worksheet's cells, parsed from its substream as its rows are asked
// for: the source keeps its place in the workbook stream between questions
// and stops as soon as what was asked is stored, so a sheet is never held
// whole unless the caller keeps it.
//
// Excel and our own writer put cell records in row order; Open has checked
// that the sheet does (SheetPlan::in_order), so a row is whole once a cell
// record of a later row begins.
#include <cmath>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "base/bytes.h"
#include "io/file_error.h"
#include "model/cell_address.h"
#include "ole/automation_error.h"
#include "xls/biff_records.h"
#include "xls/reader_parts.h"
#include "xls/rk_number.h"

namespace sheetapp::biff {

namespace {

using base::ReadF64Le;
using base::ReadU16Le;
using base::ReadU32Le;

// A FORMULA's cached value is a double unless its last two bytes are
// 0xFFFF; then its first byte tells the kind.
constexpr uint16_t kFormulaNotNumber = 0xFFFF;
constexpr uint8_t kFormulaString = 0;
constexpr uint8_t kFormulaBool = 1;
constexpr uint8_t kFormulaError = 2;
constexpr uint8_t kFormulaEmptyString = 3;
// Serial numbers Excel shows as dates: up to 9999-12-31.
constexpr double kLastDateSerial = 2958466;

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

// The place and cell format a cell record starts with; 0-based.
struct CellHead {
  int row = 0;
  int col = 0;
  uint16_t xf = 0;
};

// Stores what a worksheet's cell records give. The records come from
// `reader`, through which a LABEL or STRING reads its CONTINUE records.
class CellReader {
 public:
  CellReader(OpenStream& open, const std::string& sheet_name,
             RecordReader& reader)
      : open_(open), sheet_name_(sheet_name), reader_(reader) {}

  // Until the next Bind, cells go to `sheet`, format codes to `book`;
  // stored_row() starts again from 0.
  void Bind(SheetData& sheet, Book& book) {
    sheet_ = &sheet;
    book_ = &book;
    stored_row_ = 0;
  }
  // A formula waiting for its text (in a STRING record) is kept as one
  // without a value unless `next_id` may still bring it, or precede it;
  // 0 at the sheet's end. True when that stored a cell.
  bool SettlePendingFormula(uint16_t next_id);
  // Stores what the record gives; the pending formula is settled first.
  void ReadRecord(const Record& rec);

  // The 1-based row of the last cell stored since Bind; 0 when none.
  int stored_row() const { return stored_row_; }
  // Cells counted against the budget so far.
  uint64_t counted() const { return counted_; }

 private:
  void ReadCell(const Record& rec);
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

  CellFormat FormatOfCell(const CellHead& at);
  void Put(const CellHead& at, const ole::Variant& v);
  void PutNumber(const CellHead& at, double v);
  void PutFormatOnly(const CellHead& at);
  void SetCellFormat(const CellHead& at, const CellFormat& format);
  // Counts a cell just stored at `at`.
  void Stored(const CellHead& at);
  // A FORMULA announced a text result that no STRING record gave.
  void KeepUncomputedFormula();

  void CheckLength(const Record& rec, size_t need) const;
  [[noreturn]] void Damaged(const std::string& what) const {
    SheetDamaged(open_.path, sheet_name_, what);
  }
  [[noreturn]] void CellDamaged(const CellHead& at,
                                const std::string& what) const {
    Damaged("ячейка " + CellAddress(at.row + 1, at.col + 1) + ": " + what);
  }

  OpenStream& open_;
  const std::string& sheet_name_;
  RecordReader& reader_;
  SheetData* sheet_ = nullptr;
  Book* book_ = nullptr;
  std::optional<CellHead> pending_string_;
  int stored_row_ = 0;
  uint64_t counted_ = 0;
};

bool CellReader::SettlePendingFormula(uint16_t next_id) {
  // A text result comes in the STRING record right after its FORMULA
  // (and the shared or array formula records that may sit between).
  if (!pending_string_ || next_id == kString || next_id == kShrFmla ||
      next_id == kArray || next_id == kTable) {
    return false;
  }
  KeepUncomputedFormula();
  return true;
}

void CellReader::ReadRecord(const Record& rec) {
  if (rec.id == kString) {
    ReadFormulaString();
  } else {
    ReadCell(rec);
  }
}

void CellReader::CheckLength(const Record& rec, size_t need) const {
  if (rec.body.size() < need) {
    Damaged(DescribeRecord(rec.id, rec.offset) + " короче " +
            std::to_string(need) + " байт");
  }
}

void CellReader::ReadCell(const Record& rec) {
  switch (rec.id) {
    case kNumber: {
      const CellHead at = ReadHead(rec, 14);
      PutNumber(at, ReadF64Le(rec.body, 6));
      break;
    }
    case kRk: {
      const CellHead at = ReadHead(rec, 10);
      PutNumber(at, DecodeRk(ReadU32Le(rec.body, 6)));
      break;
    }
    case kMulRk:
      ReadMulRk(rec);
      break;
    case kMulBlank:
      ReadMulBlank(rec);
      break;
    case kBlank:
      PutFormatOnly(ReadHead(rec, 6));
      break;
    case kLabelSst:
      ReadLabelSst(rec);
      break;
    case kLabel:
    case kRString:
      ReadLabel(rec);
      break;
    case kBoolErr:
      ReadBoolErr(rec);
      break;
    case kFormula:
      ReadFormula(rec);
      break;
    default:
      break;
  }
}

CellHead CellReader::ReadHead(const Record& rec, size_t need) const {
  CheckLength(rec, need);
  CellHead at{ReadU16Le(rec.body, 0), ReadU16Le(rec.body, 2),
              ReadU16Le(rec.body, 4)};
  CheckColumn(at.row, at.col);
  return at;
}

void CellReader::CheckColumn(int row, int col) const {
  if (col < biff::kMaxCols) return;
  Damaged("ячейка в столбце " + std::to_string(col + 1) + " строки " +
          std::to_string(row + 1) + " за пределами листа Excel 97-2003 (" +
          std::to_string(biff::kMaxCols) + " столбцов)");
}

size_t CellReader::CountMulCells(const Record& rec, size_t item) const {
  // Row, first column, the cells, last column.
  CheckLength(rec, 6 + item);
  const auto& b = rec.body;
  const int row = ReadU16Le(b, 0);
  const int first = ReadU16Le(b, 2);
  const int last = ReadU16Le(b, b.size() - 2);
  const size_t n = (b.size() - 6) / item;
  if ((b.size() - 6) % item != 0 || last != first + static_cast<int>(n) - 1) {
    Damaged("строка " + std::to_string(row + 1) +
            ": запись нескольких ячеек по смещению " +
            std::to_string(rec.offset) + " не согласована");
  }
  CheckColumn(row, last);
  return n;
}

void CellReader::ReadMulRk(const Record& rec) {
  constexpr size_t kItem = 6;  // XF, RK value
  const size_t n = CountMulCells(rec, kItem);
  CellHead at{ReadU16Le(rec.body, 0), ReadU16Le(rec.body, 2), 0};
  for (size_t i = 0; i < n; ++i, ++at.col) {
    at.xf = ReadU16Le(rec.body, 4 + i * kItem);
    PutNumber(at, DecodeRk(ReadU32Le(rec.body, 4 + i * kItem + 2)));
  }
}

void CellReader::ReadMulBlank(const Record& rec) {
  constexpr size_t kItem = 2;  // XF
  const size_t n = CountMulCells(rec, kItem);
  CellHead at{ReadU16Le(rec.body, 0), ReadU16Le(rec.body, 2), 0};
  for (size_t i = 0; i < n; ++i, ++at.col) {
    at.xf = ReadU16Le(rec.body, 4 + i * kItem);
    PutFormatOnly(at);
  }
}

void CellReader::ReadLabelSst(const Record& rec) {
  const CellHead at = ReadHead(rec, 10);
  const uint32_t index = ReadU32Le(rec.body, 6);
  const auto& strings = open_.shared_strings;
  if (index >= strings.size()) {
    CellDamaged(at, "ссылка на строку " + std::to_string(index) +
                        " общей таблицы, в которой " +
                        std::to_string(strings.size()) + " строк");
  }
  Put(at, ole::Variant::Str(strings[index]));
}

void CellReader::ReadLabel(const Record& rec) {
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

void CellReader::ReadBoolErr(const Record& rec) {
  const CellHead at = ReadHead(rec, 8);
  const uint8_t value = rec.body[6];
  const bool is_error = rec.body[7] != 0;
  Put(at, is_error ? ErrorValue(at, value) : ole::Variant::Bool(value != 0));
}

void CellReader::ReadFormula(const Record& rec) {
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

void CellReader::ReadFormulaString() {
  // A STRING without a FORMULA before it has no cell to go to.
  if (!pending_string_) return;
  const CellHead at = *pending_string_;
  pending_string_.reset();
  ContinuedReader in(reader_);
  Put(at, ole::Variant::Str(in.UnicodeString()));
}

ole::Variant CellReader::ErrorValue(const CellHead& at, uint8_t code) const {
  if (!IsKnownError(code)) {
    CellDamaged(at, "неизвестный код ошибки " + std::to_string(code));
  }
  return ole::Variant::Error(static_cast<ole::CellError>(code));
}

CellFormat CellReader::FormatOfCell(const CellHead& at) {
  try {
    return FormatOfXf(open_, *book_, at.xf);
  } catch (const StreamError& e) {
    CellDamaged(at, e.what());
  }
}

void CellReader::SetCellFormat(const CellHead& at, const CellFormat& format) {
  if (format.format != 0) {
    sheet_->SetFormat(at.row + 1, at.col + 1, format.format);
  }
}

void CellReader::Stored(const CellHead& at) {
  stored_row_ = at.row + 1;
  ++counted_;
  open_.budget.CountCell(*sheet_);
}

void CellReader::Put(const CellHead& at, const ole::Variant& v) {
  const CellFormat format = FormatOfCell(at);
  sheet_->SetValue(at.row + 1, at.col + 1, v);
  SetCellFormat(at, format);
  Stored(at);
}

void CellReader::PutNumber(const CellHead& at, double v) {
  if (!std::isfinite(v)) {
    CellDamaged(at, "число не определено (NaN или бесконечность)");
  }
  const CellFormat format = FormatOfCell(at);
  const double serial = SerialIn1900System(v, open_.date1904);
  const bool date = format.is_date && serial >= 0 && serial < kLastDateSerial;
  sheet_->SetNumber(at.row + 1, at.col + 1, date ? serial : v, date);
  SetCellFormat(at, format);
  Stored(at);
}

void CellReader::PutFormatOnly(const CellHead& at) {
  const CellFormat format = FormatOfCell(at);
  if (format.format == 0) return;
  SetCellFormat(at, format);
  Stored(at);
}

void CellReader::KeepUncomputedFormula() {
  const CellHead at = *pending_string_;
  pending_string_.reset();
  SetCellFormat(at, FormatOfCell(at));
  sheet_->SetUncomputedFormula(at.row + 1, at.col + 1);
  Stored(at);
}

// A worksheet's substream read on as its rows are asked for. Between
// readings it keeps its own window on the stream, placed where it
// stopped; the window goes once the sheet has ended.
class SheetSource : public RowSource {
 public:
  SheetSource(std::shared_ptr<OpenStream> open, SheetPlan plan)
      : open_(std::move(open)), plan_(std::move(plan)) {}

  void ReadOn(SheetData& sheet, Book& book, const ReadGoal& goal) override {
    if (ended_ && !failure_) return;
    // libgsf tells on standard error what it finds wrong in a compound
    // file; the messages raised say it for the user.
    base::GsfLogCatcher quiet;
    ReadKeepingFailure(
        failure_,
        [&] {
          try {
            ReadUntil(sheet, book, goal);
            counted_ = cells_ ? cells_->counted() : counted_;
          } catch (const StreamError& e) {
            throw ole::AutomationError(io::DamagedFileText(
                open_->path, "лист \"" + plan_.name + "\": " + e.what()));
          }
        },
        [this] { Drop(); });
  }

  void Restart() override {
    open_->budget.ForgetSheet(counted_, finished_bytes_);
    counted_ = 0;
    finished_bytes_ = 0;
    Drop();
    ended_ = false;
    highest_row_ = 0;
    complete_through_ = 0;
    depth_ = 0;
    // The caller has emptied the sheet, column settings too.
    columns_due_ = true;
  }

  int complete_through() const override {
    // The engine's grid, past the format's 65,536 rows.
    return ended_ ? sheetapp::kMaxRows : complete_through_;
  }
  bool ended() const override { return ended_; }
  bool in_order() const override { return plan_.in_order; }

 private:
  void ReadUntil(SheetData& sheet, Book& book, const ReadGoal& goal);
  // A record of a row past the goal's rows begins: rows before it are
  // whole. True when the reading stops before it.
  bool RowBegins(const Record& rec, const ReadGoal& goal);
  void Start(SheetData& sheet);
  void Finish(SheetData& sheet);
  void Drop() {
    cells_.reset();
    reader_.reset();
  }

  std::shared_ptr<OpenStream> open_;
  SheetPlan plan_;
  std::unique_ptr<RecordReader> reader_;
  std::unique_ptr<CellReader> cells_;  // reads through reader_
  bool columns_due_ = false;  // Open stored them in the sheet first
  int depth_ = 0;             // substreams (charts) embedded in the sheet
  int highest_row_ = 0;       // 1-based, of the last cell record begun
  int complete_through_ = 0;
  bool ended_ = false;
  std::exception_ptr failure_;  // raised again by every later call
  uint64_t counted_ = 0;        // cells counted against the budget
  uint64_t finished_bytes_ = 0;
};

void SheetSource::ReadUntil(SheetData& sheet, Book& book,
                            const ReadGoal& goal) {
  if (!reader_) Start(sheet);
  cells_->Bind(sheet, book);
  for (;;) {
    if (!reader_->Next()) throw StreamError("лист обрывается (нет записи EOF)");
    const Record& rec = reader_->record();
    if (rec.id == kBof) {
      ++depth_;
    } else if (rec.id == kEof && depth_ > 0) {
      --depth_;
    } else if (rec.id == kEof) {
      cells_->SettlePendingFormula(0);
      Finish(sheet);
      return;
    } else if (depth_ == 0) {
      // A formula settled here may itself be the row the goal waits for.
      if (cells_->SettlePendingFormula(rec.id) &&
          cells_->stored_row() > goal.used_after) {
        reader_->PutBack();
        return;
      }
      if (RowBegins(rec, goal)) return;
      cells_->ReadRecord(rec);
      if (cells_->stored_row() > goal.used_after) return;
    }
  }
}

bool SheetSource::RowBegins(const Record& rec, const ReadGoal& goal) {
  const std::optional<int> row = CellRecordRow(rec);
  if (!row || *row + 1 <= highest_row_) return false;
  highest_row_ = *row + 1;
  complete_through_ = *row;
  if (highest_row_ <= goal.rows_through) return false;
  reader_->PutBack();
  return true;
}

void SheetSource::Start(SheetData& sheet) {
  reader_ = std::make_unique<RecordReader>(open_->stream.get());
  if (open_->key) reader_->Decrypt(open_->key->NewDecryptor());
  reader_->Seek(plan_.begin);
  reader_->Next();  // the BOF, which Open has checked
  cells_ = std::make_unique<CellReader>(*open_, plan_.name, *reader_);
  if (columns_due_) {
    sheet.column_widths() = plan_.column_widths;
    sheet.column_formats() = plan_.column_formats;
    columns_due_ = false;
  }
}

void SheetSource::Finish(SheetData& sheet) {
  ended_ = true;
  counted_ = cells_->counted();
  open_->budget.FinishSheet(sheet);
  finished_bytes_ = sheet.ApproxBytes();
  Drop();
}

}  // namespace

std::optional<int> CellRecordRow(const Record& rec) {
  switch (rec.id) {
    case kNumber:
    case kRk:
    case kMulRk:
    case kMulBlank:
    case kBlank:
    case kLabelSst:
    case kLabel:
    case kRString:
    case kBoolErr:
    case kFormula:
      if (rec.body.size() < 2) return std::nullopt;
      return ReadU16Le(rec.body, 0);
    default:
      return std::nullopt;
  }
}

CellFormat FormatOfXf(OpenStream& open, Book& book, uint16_t xf) {
  if (xf >= open.formats.style_count()) {
    throw StreamError(
        "формат ячейки " + std::to_string(xf) + " не описан (в книге " +
        std::to_string(open.formats.style_count()) + " форматов ячеек)");
  }
  std::optional<CellFormat> format = open.formats.Find(xf, book);
  if (!format) {
    throw StreamError("формат числа " +
                      std::to_string(open.formats.FormatIdOf(xf)) +
                      " не описан в книге");
  }
  return *format;
}

void SheetDamaged(const std::string& path, const std::string& sheet,
                  const std::string& what) {
  throw ole::AutomationError(
      io::DamagedFileText(path, "лист \"" + sheet + "\": " + what));
}

std::unique_ptr<RowSource> StreamSheet(std::shared_ptr<OpenStream> open,
                                       SheetPlan plan) {
  return std::make_unique<SheetSource>(std::move(open), std::move(plan));
}

}  // namespace sheetapp::biff
