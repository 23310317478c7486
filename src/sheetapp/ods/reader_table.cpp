// One table into one sheet (ods/reader_table.h).
#include "ods/reader_table.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/float_chars.h"
#include "formats/iso_dates.h"
#include "formats/number_formats.h"
#include "model/cell_address.h"

namespace sheetapp::ods {

namespace {

// A repeat count is kept to this, past the grid in either direction, so
// sums of them never overflow while still telling "beyond the grid".
constexpr int64_t kMaxRepeat = int64_t{1} << 32;
// A time value past a day, or below zero, shows as hours elapsed.
constexpr const char* kElapsedTimeFormat = "[h]:mm:ss";

// Elements inside a paragraph whose text is not the paragraph's own:
// notes' bodies, annotations, ruby text and drawing shapes.
constexpr std::string_view kHiddenInParagraph[] = {
    "annotation", "note-body", "ruby-text", "frame", "custom-shape", "rect",
    "line", "polyline", "polygon", "regular-polygon", "path", "circle",
    "ellipse", "g", "page-thumbnail", "measure", "caption", "connector",
    "control", "scene"};

bool HiddenInParagraph(std::string_view name) {
  for (std::string_view hidden : kHiddenInParagraph) {
    if (name == hidden) return true;
  }
  return false;
}

// A repeat count: 1 when absent, kept to kMaxRepeat.
int64_t RepeatOf(const char* text) {
  if (text == nullptr) return 1;
  uint64_t n = 0;
  const char* end = text + std::strlen(text);
  auto [stop, ec] = std::from_chars(text, end, n);
  if (ec == std::errc::result_out_of_range) return kMaxRepeat;
  if (ec != std::errc() || stop != end || n == 0) {
    throw XmlContentError(std::string("неверное число повторов \"") + text +
                          "\"");
  }
  return n > static_cast<uint64_t>(kMaxRepeat) ? kMaxRepeat
                                                : static_cast<int64_t>(n);
}

int ClampedToInt(int64_t v) {
  return v > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max()
                                             : static_cast<int>(v);
}

bool ParseNumber(const char* text, double& out) {
  if (*text == '+') ++text;
  const char* end = text + std::strlen(text);
  auto [stop, ec] = base::FromChars(text, end, out);
  return ec == std::errc() && stop == end && std::isfinite(out);
}

bool ParseBoolean(const char* text, bool& out) {
  if (std::strcmp(text, "true") == 0 || std::strcmp(text, "1") == 0) {
    out = true;
    return true;
  }
  out = false;
  return std::strcmp(text, "false") == 0 || std::strcmp(text, "0") == 0;
}

}  // namespace

// The attributes of a table cell that the reader looks at; null where
// absent. calcext:value-type shares its local name with office's and
// tells only an error apart.
struct TableReader::CellAttributes {
  const char* style = nullptr;
  const char* type = nullptr;
  const char* value = nullptr;
  const char* date_value = nullptr;
  const char* time_value = nullptr;
  const char* boolean_value = nullptr;
  const char* string_value = nullptr;
  const char* formula = nullptr;
  const char* repeat = nullptr;
  bool error = false;

  explicit CellAttributes(const char** attrs) {
    for (const char** p = attrs; p[0] != nullptr; p += 2) {
      const std::string_view local = io::XmlLocalName(p[0]);
      if (local == "value-type") {
        const std::string_view qualified(p[0]);
        if (qualified.starts_with("calcext:") ||
            qualified.starts_with("loext:")) {
          error = std::strcmp(p[1], "error") == 0;
        } else {
          type = p[1];
        }
      } else if (local == "value") {
        value = p[1];
      } else if (local == "date-value") {
        date_value = p[1];
      } else if (local == "time-value") {
        time_value = p[1];
      } else if (local == "boolean-value") {
        boolean_value = p[1];
      } else if (local == "string-value") {
        string_value = p[1];
      } else if (local == "formula") {
        formula = p[1];
      } else if (local == "style-name") {
        style = p[1];
      } else if (local == "number-columns-repeated") {
        repeat = p[1];
      }
    }
  }
};

TableReader::Kind TableReader::KindOf(const char* type) {
  if (type == nullptr || std::strcmp(type, "void") == 0) return Kind::None;
  static constexpr std::pair<std::string_view, Kind> kKinds[] = {
      {"float", Kind::Number},   {"percentage", Kind::Number},
      {"currency", Kind::Number}, {"date", Kind::Date},
      {"time", Kind::Time},      {"boolean", Kind::Boolean},
      {"string", Kind::String}};
  for (const auto& [name, kind] : kKinds) {
    if (name == type) return kind;
  }
  throw XmlContentError(std::string("неизвестный тип значения \"") + type +
                        "\"");
}

void TableReader::Bind(SheetData& sheet, Book& book,
                       io::PausableXmlParser* parser, const ReadGoal& goal) {
  sheet_ = &sheet;
  book_ = &book;
  parser_ = parser;
  goal_ = goal;
  // What the last reading handed over: the caller may have answered for
  // these rows since, and may have released them.
  answered_through_ = complete_through_;
}

// --- the events ---

void TableReader::Start(std::string_view name, const char** attrs) {
  depth_.Enter();
  const int d = depth_.depth();
  if (skip_depth_ != 0 || d == 1) return;
  if (para_depth_ != 0) {
    InParagraph(name, attrs);
  } else if (cell_depth_ != 0) {
    if (d == cell_depth_ + 1 && (name == "p" || name == "h")) {
      para_depth_ = d;
      text_.BeginParagraph();
    } else {
      skip_depth_ = d;
    }
  } else if (row_depth_ != 0) {
    if (name == "table-cell" || name == "covered-table-cell") {
      BeginCell(attrs);
      cell_depth_ = d;
    } else {
      skip_depth_ = d;
    }
  } else {
    InTable(name, attrs);
  }
}

bool TableReader::End() {
  const int d = depth_.depth();
  depth_.Leave();
  if (skip_depth_ != 0) {
    if (d == skip_depth_) skip_depth_ = 0;
    return false;
  }
  if (d == para_depth_) {
    para_depth_ = 0;
  } else if (d == cell_depth_) {
    EndCell();
    cell_depth_ = 0;
  } else if (d == row_depth_) {
    row_depth_ = 0;
    EndRow();
  } else if (d == 1) {
    EndTable();
    return true;
  }
  return false;
}

void TableReader::Characters(const char* text, size_t length) {
  if (skip_depth_ == 0 && para_depth_ != 0) {
    text_.Literal(std::string_view(text, length));
  }
}

// Row groups and header rows hold rows, column groups and header columns
// hold columns: only the rows and columns themselves are looked at.
void TableReader::InTable(std::string_view name, const char** attrs) {
  const int d = depth_.depth();
  if (name == "table-row") {
    BeginRow(attrs);
    row_depth_ = d;
  } else if (name == "table-column") {
    if (any_row_ && !goal_.any_order) ColumnAfterRows();
    AddColumns(attrs);
  } else if (name == "table" || name == "shapes") {
    skip_depth_ = d;  // a table inside a table, or drawings: no cells
  }
}

void TableReader::InParagraph(std::string_view name, const char** attrs) {
  if (name == "s") {
    const char* c = XmlAttr(attrs, "c");
    uint64_t count = 1;
    if (c != nullptr) {
      auto [end, ec] = std::from_chars(c, c + std::strlen(c), count);
      if (ec == std::errc::result_out_of_range) count = UINT64_MAX;
      else if (ec != std::errc() || count == 0) count = 1;
    }
    text_.Spaces(count);
  } else if (name == "tab") {
    text_.Tab();
  } else if (name == "line-break") {
    text_.LineBreak();
  } else if (HiddenInParagraph(name)) {
    skip_depth_ = depth_.depth();
  }
}

// --- pausing ---

// Only from inside an event: the parse stops once it is handled.
void TableReader::Stop() {
  if (parser_ != nullptr) parser_->Pause();
}

bool TableReader::GoalMet() const {
  if (goal_.any_order) return false;
  return complete_through_ >= goal_.rows_through ||
         last_stored_row_ > goal_.used_after;
}

// --- columns ---

// Columns come before the rows in a table; the whole reading sets them
// once the table has ended, so a column described after rows would
// change what rows answered already say. Nothing answered yet: the sheet
// is read whole instead; else it is refused rather than answered two ways.
void TableReader::ColumnAfterRows() {
  if (answered_through_ > 0) {
    throw XmlContentError(
        "столбцы листа описаны после его строк (описание листа не по "
        "порядку)");
  }
  in_order_ = false;
  Stop();
}

void TableReader::AddColumns(const char** attrs) {
  const int64_t repeat = RepeatOf(XmlAttr(attrs, "number-columns-repeated"));
  const int64_t first = next_col_;
  next_col_ += repeat;
  if (first > kMaxCols) return;
  ColumnRun run{first, first + repeat - 1, std::nullopt, {}};
  if (const char* style = XmlAttr(attrs, "style-name")) {
    run.width = ctx_.styles.ColumnWidth(style);
  }
  const char* style = XmlAttr(attrs, "default-cell-style-name");
  if (style == nullptr) style = "";
  // The runs are kept until the table ends, with room for their growth.
  const uint64_t bytes =
      KeptValueLength(style, "имя стиля столбца") + 2 * sizeof(ColumnRun);
  ctx_.budget.AddBookBytes(
      bytes, {"настроек столбцов", "лист \"" + sheet_->name() + "\""});
  column_bytes_ += bytes;
  run.default_style = style;
  columns_.push_back(std::move(run));
}

const std::string* TableReader::ColumnStyleOf(int64_t col) const {
  // Runs come in order, one after another.
  auto it = std::upper_bound(
      columns_.begin(), columns_.end(), col,
      [](int64_t c, const ColumnRun& run) { return c < run.first; });
  if (it == columns_.begin()) return nullptr;
  --it;
  return col <= it->last ? &it->default_style : nullptr;
}

// Widths and formats of the columns, each column once. The run that
// reaches the grid's last column is LibreOffice's "all the rest": it
// counts only as far as the sheet has cells, which grows as rows are read.
void TableReader::ApplyColumns() {
  for (; runs_applied_ < columns_.size(); ++runs_applied_) {
    const ColumnRun& run = columns_[runs_applied_];
    if (run.last < kMaxCols) {
      ApplyRun(run, run.first, run.last);
      continue;
    }
    // No run follows the one reaching the grid's end.
    const int64_t last = std::min<int64_t>(sheet_->MaxCol(), kMaxCols);
    ApplyRun(run, std::max(run.first, tail_applied_ + 1), last);
    tail_applied_ = std::max(tail_applied_, last);
    break;
  }
}

void TableReader::ApplyRun(const ColumnRun& run, int64_t from, int64_t to) {
  if (from > to) return;
  std::string code;
  if (!run.default_style.empty()) {
    const CellFormat f = ctx_.styles.Resolve(run.default_style, *book_);
    if (f.format != 0) code = book_->FormatCode(f.format);
  }
  if (!run.width && code.empty()) return;
  // Each column keeps its own width and code.
  const uint64_t bytes =
      static_cast<uint64_t>(to - from + 1) * (kColumnSettingBytes + code.size());
  ctx_.budget.AddBookBytes(
      bytes, {"настроек столбцов", "лист \"" + sheet_->name() + "\""});
  column_bytes_ += bytes;
  SheetData& sheet = *sheet_;
  for (int64_t c = from; c <= to; ++c) {
    const int col = static_cast<int>(c);
    if (run.width) sheet.column_widths()[col] = *run.width;
    if (!code.empty()) sheet.column_formats()[col] = code;
  }
}

void TableReader::EndTable() {
  ApplyColumns();
  ctx_.budget.FinishSheet(*sheet_);
  ended_ = true;
  complete_through_ = kMaxRows;
}

// --- rows ---

void TableReader::BeginRow(const char** attrs) {
  any_row_ = true;
  row_repeat_ = RepeatOf(XmlAttr(attrs, "number-rows-repeated"));
  const char* style = XmlAttr(attrs, "default-cell-style-name");
  row_style_.assign(style != nullptr ? style : "");
  col_ = 1;
  pending_.clear();
  row_text_.clear();
}

void TableReader::EndRow() {
  if (!pending_.empty()) {
    BeginRepeats();
    if (!StoreRepeats()) {
      Stop();
      return;
    }
  }
  FinishRow();
  if (GoalMet()) Stop();
}

void TableReader::FinishRow() {
  row_ = std::min(row_ + row_repeat_, kMaxRepeat);
  complete_through_ =
      static_cast<int>(std::min<int64_t>(row_ - 1, kMaxRows));
}

bool TableReader::StoreWaitingRepeats() {
  if (repeat_next_ > repeat_last_) return true;
  if (!StoreRepeats()) return false;
  FinishRow();
  return !GoalMet();
}

// Every fault in a cell's content is told with the cell's address.
void TableReader::CellFault(int64_t row, int64_t col,
                            const std::string& what) const {
  throw XmlContentError("ячейка " +
                        CellAddress(ClampedToInt(row), ClampedToInt(col)) +
                        ": " + what);
}

void TableReader::BeyondGrid(int64_t row, int64_t col) const {
  CellFault(row, col, "за пределами листа (последняя ячейка листа XFD1048576)");
}

// What the row's repeats would store is weighed before any of it is:
// a hostile repeat is refused, not expanded.
void TableReader::CheckRepeats(uint64_t cells_per_row) const {
  const uint64_t rows = static_cast<uint64_t>(row_repeat_);
  const uint64_t cells = cells_per_row * rows;
  const ReadLimits& limits = ctx_.budget.limits();
  if (cells > limits.stored_cells) {
    ThrowTooBig(ctx_.file,
                "строка " + std::to_string(row_) + " листа \"" +
                    sheet_->name() + "\" с повторами даёт " +
                    std::to_string(cells) + " ячеек, а в книге их может "
                    "быть не больше " +
                    std::to_string(limits.stored_cells));
  }
  constexpr uint64_t kCellBytes = 16;
  ctx_.budget.CheckWaiting(*sheet_,
                           cells * kCellBytes + row_text_.size() * rows);
}

void TableReader::BeginRepeats() {
  uint64_t cells_per_row = 0;
  for (const Pending& p : pending_) cells_per_row += p.count;
  CheckRepeats(cells_per_row);
  const int64_t last_row = row_ + row_repeat_ - 1;
  if (last_row > kMaxRows) BeyondGrid(last_row, pending_.front().col);
  repeat_next_ = row_;
  repeat_last_ = last_row;
}

// Stores the row's repeats as far as the goal asks, so that a row repeated
// down the sheet is held no more than any other; true once all are stored.
bool TableReader::StoreRepeats() {
  const int64_t stop = RepeatsStop();
  for (; repeat_next_ <= stop; ++repeat_next_) {
    StoreRowAt(static_cast<int>(repeat_next_));
  }
  complete_through_ = static_cast<int>(repeat_next_ - 1);
  return repeat_next_ > repeat_last_;
}

int64_t TableReader::RepeatsStop() const {
  if (goal_.any_order) return repeat_last_;
  const int64_t wanted = std::min<int64_t>(goal_.rows_through,
                                           int64_t{goal_.used_after} + 1);
  return std::clamp(wanted, repeat_next_, repeat_last_);
}

void TableReader::StoreRowAt(int row) {
  for (size_t i = pending_.size(); i-- > 0;) {
    const Pending& p = pending_[i];
    for (int c = p.col + p.count - 1; c >= p.col; --c) {
      StorePendingCell(
          *sheet_, row, c, p,
          std::string_view(row_text_).substr(p.text_begin, p.text_size));
      ctx_.budget.CountCell(*sheet_);
      ++cells_counted_;
    }
  }
  last_stored_row_ = row;
}

// --- cells ---

void TableReader::BeginCell(const char** attrs) {
  const CellAttributes a(attrs);
  cell_.col = col_;
  cell_.repeat = RepeatOf(a.repeat);
  col_ = std::min(col_ + cell_.repeat, kMaxRepeat);
  cell_.kind = KindOf(a.type);
  cell_.formula = a.formula != nullptr;
  cell_.error = a.error;
  cell_.has_string_value = a.string_value != nullptr;
  if (a.string_value != nullptr) cell_.string_value.assign(a.string_value);
  cell_.style.assign(a.style != nullptr ? a.style : "");
  ReadValueAttribute(a);
  text_.Clear();
}

// The value of a typed cell, from the attribute its type names.
void TableReader::ReadValueAttribute(const CellAttributes& a) {
  Cell& c = cell_;
  const char* text = nullptr;
  switch (c.kind) {
    case Kind::Number: text = a.value; break;
    case Kind::Date: text = a.date_value; break;
    case Kind::Time: text = a.time_value; break;
    case Kind::Boolean: text = a.boolean_value; break;
    case Kind::None:
    case Kind::String: c.has_value = true; return;
  }
  c.has_value = text != nullptr;
  if (text == nullptr) return;
  bool ok = false;
  const char* what = "";
  switch (c.kind) {
    case Kind::Number:
      ok = ParseNumber(text, c.number);
      what = "не число";
      break;
    case Kind::Date:
      ok = Assign(IsoDateSerial(text));
      what = "не дата";
      break;
    case Kind::Time:
      ok = Assign(IsoDurationDays(text));
      what = "не время";
      break;
    case Kind::Boolean:
      ok = ParseBoolean(text, c.boolean);
      what = "не логическое значение";
      break;
    default: break;
  }
  if (!ok) CellFault(row_, c.col, what + (" \"" + std::string(text) + "\""));
}

bool TableReader::Assign(std::optional<double> v) {
  if (!v) return false;
  cell_.number = *v;
  return true;
}

void TableReader::EndCell() {
  Pending p{};
  if (!CellValue(p)) return;  // an empty, perhaps formatted, cell
  const Cell& c = cell_;
  if (c.col + c.repeat - 1 > kMaxCols) BeyondGrid(row_, c.col + c.repeat - 1);
  if (text_.too_long()) CellFault(row_, c.col, "текст " + TooLongTextWords());
  p.col = static_cast<int>(c.col);
  p.count = static_cast<int>(c.repeat);
  pending_.push_back(p);
}

// The cell's value and display into `p`; false for a cell with none.
bool TableReader::CellValue(Pending& p) {
  Cell& c = cell_;
  if (c.kind == Kind::None) {
    if (c.formula) return Uncomputed(p);
    if (text_.text().empty()) return false;
    c.kind = Kind::String;  // text without a type, as LibreOffice reads it
  }
  if (!c.has_value) {
    if (c.formula) return Uncomputed(p);
    CellFault(row_, c.col, "тип значения указан, а самого значения нет");
  }
  const CellFormat style = ctx_.styles.Resolve(StyleName(), *book_);
  p.format = style.format;
  switch (c.kind) {
    case Kind::Number: NumberValue(style, p); break;
    case Kind::Date: DateValue(style, false, p); break;
    case Kind::Time: DateValue(style, true, p); break;
    case Kind::Boolean:
      p.type = ole::VarType::Bool;
      p.small = c.boolean ? 1 : 0;
      break;
    default: TextValue(p); break;
  }
  return true;
}

bool TableReader::Uncomputed(Pending& p) {
  p.uncomputed = true;
  p.format = ctx_.styles.Resolve(StyleName(), *book_).format;
  return true;
}

const std::string& TableReader::StyleName() const {
  if (!cell_.style.empty()) return cell_.style;
  if (!row_style_.empty()) return row_style_;
  const std::string* column = ColumnStyleOf(cell_.col);
  return column != nullptr ? *column : cell_.style;
}

// A number under a date display is a date, counted from the file's null
// date; a time of day alone names no day and stays as it is.
void TableReader::NumberValue(const CellFormat& style, Pending& p) const {
  const double v = cell_.number;
  if (style.is_date) {
    p.type = ole::VarType::Date;
    p.number = IsTimeOfDay(v) ? v : v + ctx_.null_date;
  } else {
    p.type = ole::VarType::R8;
    p.number = v;
  }
}

// Dates and times are dates to the engine, shown as the cell's style shows
// them; without a display of their own they get the one the engine gives
// a date or a time set on a cell.
void TableReader::DateValue(const CellFormat& style, bool time, Pending& p) {
  p.type = ole::VarType::Date;
  p.number = cell_.number;
  if (style.format != 0) return;
  const char* code = !time                   ? DefaultDateFormat(p.number)
                     : IsTimeOfDay(p.number) ? kTimeFormat
                                             : kElapsedTimeFormat;
  p.format = book_->FormatIndex(code);
}

// The text waits in row_text_ until its row is stored; an error value
// (LibreOffice's calcext:value-type="error") is told by its text.
void TableReader::TextValue(Pending& p) {
  const std::string& text =
      cell_.has_string_value ? cell_.string_value : text_.text();
  if (cell_.error) {
    ole::CellError e;
    if (!ole::ParseCellError(text_.text(), e)) e = ole::CellError::Value;
    p.type = ole::VarType::Error;
    p.small = static_cast<uint8_t>(e);
    return;
  }
  if (text.size() > kMaxCellTextBytes) {
    CellFault(row_, cell_.col, "текст " + TooLongTextWords());
  }
  p.type = ole::VarType::Str;
  p.text_begin = row_text_.size();
  p.text_size = text.size();
  row_text_ += text;
  ctx_.budget.CheckWaiting(*sheet_, row_text_.size());
}

}  // namespace sheetapp::ods
