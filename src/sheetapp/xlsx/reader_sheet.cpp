// One worksheet part, streamed: cells, their display formats and the
// column widths. This is where a large book spends its time, so the cell
// path allocates nothing of its own: addresses are parsed by hand, the
// text buffer is reused, and a row's cells are stored from the last one
// back so each row is sized once.
//
// A part is read whole in one go (ReadWorksheet), or as the sheet's rows
// are asked for (StreamWorksheet): the same handler then pauses the parser
// at a row's start once the rows asked for are whole, and goes on from
// there on the next question.
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "base/float_chars.h"
#include "formats/column_width.h"
#include "formats/iso_dates.h"
#include "model/cell_address.h"
#include "store/pending_cell.h"
#include "ole/automation_error.h"
#include "xlsx/reader_parts.h"
#include "io/file_error.h"
#include "io/pausable_xml.h"
#include "io/xml_stream.h"

namespace sheetapp::xlsx {

namespace {

// How messages name the sheet being read.
std::string SheetPlace(const SheetData& sheet) {
  return "лист \"" + sheet.name() + "\"";
}

// Longer than any error literal ("#GETTING_DATA").
constexpr size_t kMaxErrorFormula = 16;

enum class Kind : uint8_t {
  Number,        // t="n" or no t
  SharedString,  // t="s"
  InlineString,  // t="inlineStr"
  FormulaText,   // t="str"
  Bool,          // t="b"
  Error,         // t="e"
  IsoDate,       // t="d"
};

// Whether the C string `s` is `word`; stops at the first difference, so
// it never reads past the end of a shorter `s`.
template <size_t N>
bool IsWord(const char* s, const char (&word)[N]) {
  for (size_t i = 0; i < N; ++i) {
    if (s[i] != word[i]) return false;
  }
  return true;
}

Kind KindOf(const char* t) {
  if (t == nullptr) return Kind::Number;
  switch (t[0]) {
    case 's':
      if (t[1] == '\0') return Kind::SharedString;
      if (IsWord(t, "str")) return Kind::FormulaText;
      break;
    case 'i':
      if (IsWord(t, "inlineStr")) return Kind::InlineString;
      break;
    case 'b':
      if (t[1] == '\0') return Kind::Bool;
      break;
    case 'e':
      if (t[1] == '\0') return Kind::Error;
      break;
    case 'd':
      if (t[1] == '\0') return Kind::IsoDate;
      break;
    case 'n':
      if (t[1] == '\0') return Kind::Number;
      break;
  }
  throw XmlContentError(std::string("неизвестный тип ячейки \"") + t + "\"");
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// "7" -> 7; false for a text that is not all digits. Numbers past the grid
// are kept past it (capped) so the caller can name the fault.
bool ParseRowNumber(const char* s, int& row) {
  long r = 0;
  const char* p = s;
  for (; *p >= '0' && *p <= '9'; ++p) {
    if (r <= kMaxRows) r = r * 10 + (*p - '0');
  }
  if (p == s || *p != '\0') return false;
  row = static_cast<int>(r);
  return true;
}

// The column letters at the start of `s` ("B7" -> 2, past the grid as
// ParseRowNumber); 0 when there are none. `s` is left at what follows.
long ParseColumnLetters(const char*& s) {
  long c = 0;
  for (; (*s >= 'A' && *s <= 'Z') || (*s >= 'a' && *s <= 'z'); ++s) {
    int letter = (*s | 0x20) - 'a' + 1;
    if (c <= kMaxCols) c = c * 26 + letter;
  }
  return c;
}

// "B7" -> row 7, column 2, past the grid as ParseRowNumber; false for a
// text that is no address.
bool ParseCellRef(const char* s, int& row, int& col) {
  const long c = ParseColumnLetters(s);
  if (c == 0 || !ParseRowNumber(s, row)) return false;
  col = static_cast<int>(c);
  return true;
}

// Whether the C string `s` is exactly `digits`.
bool SameDigits(const char* s, const char* digits) {
  for (; *digits != '\0'; ++s, ++digits) {
    if (*s != *digits) return false;
  }
  return *s == '\0';
}

bool IsXmlSpace(char c) {
  // One comparison settles every printable character.
  return static_cast<unsigned char>(c) <= ' ' &&
         (c == ' ' || c == '\t' || c == '\n' || c == '\r');
}

std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && IsXmlSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsXmlSpace(s.back())) s.remove_suffix(1);
  return s;
}

// Exact powers of ten: a double holds each of these without rounding.
constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,
                                        1e5,  1e6,  1e7,  1e8,  1e9,
                                        1e10, 1e11, 1e12, 1e13, 1e14,
                                        1e15, 1e16, 1e17, 1e18, 1e19};

// A plain decimal ("12", "-0", "4820000000001", "79.19") read to the very
// double std::from_chars gives, without its cost; false for anything else
// (an exponent, a leading '+' or '.', too many digits), left to
// from_chars. Its digits as a whole number m up to 2^53 and a power of
// ten up to 1e22 are both exact doubles, so m / 10^k is one correctly
// rounded division: the nearest double to the decimal, as from_chars
// rounds it. Nineteen digits at most keep k within the table below.
bool ParsePlainDecimal(std::string_view v, double& out) {
  const char* p = v.data();
  const char* const end = p + v.size();
  const bool negative = p != end && *p == '-';
  if (negative) ++p;
  // Past nineteen digits m wraps round (unsigned, so harmlessly): such a
  // text goes the long way below.
  constexpr std::ptrdiff_t kMaxDigits = 19;
  const char* const first = p;
  uint64_t m = 0;
  for (; p != end && IsDigit(*p); ++p) {
    m = m * 10 + static_cast<uint64_t>(*p - '0');
  }
  if (p == first) return false;
  std::ptrdiff_t digits = p - first;
  std::ptrdiff_t fraction_digits = 0;
  if (p != end && *p == '.') {
    const char* const fraction = ++p;
    for (; p != end && IsDigit(*p); ++p) {
      m = m * 10 + static_cast<uint64_t>(*p - '0');
    }
    fraction_digits = p - fraction;
    if (fraction_digits == 0) return false;
    digits += fraction_digits;
  }
  if (p != end || digits > kMaxDigits || m > (uint64_t{1} << 53)) {
    return false;
  }
  double d = static_cast<double>(m);
  if (fraction_digits != 0) d /= kExactPowersOfTen[fraction_digits];
  out = negative ? -d : d;
  return true;
}

// Digits of a fixed width; false when any is missing.
bool Digits(std::string_view s, size_t at, size_t count, int& out) {
  if (at + count > s.size()) return false;
  out = 0;
  for (size_t i = at; i < at + count; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

// hh:mm[:ss[.fff]] at s[at]; the fraction of a day.
bool ParseTime(std::string_view s, size_t at, double& out) {
  int h = 0, m = 0, sec = 0;
  if (!Digits(s, at, 2, h) || at + 2 >= s.size() || s[at + 2] != ':' ||
      !Digits(s, at + 3, 2, m)) {
    return false;
  }
  size_t p = at + 5;
  double frac = 0;
  if (p < s.size() && s[p] == ':') {
    if (!Digits(s, p + 1, 2, sec)) return false;
    p += 3;
    if (p < s.size() && s[p] == '.') {
      double scale = 0.1;
      for (++p; p < s.size() && s[p] >= '0' && s[p] <= '9'; ++p) {
        frac += (s[p] - '0') * scale;
        scale /= 10;
      }
    }
  }
  // A zone suffix ("Z", "+02:00") is accepted and ignored: the cell shows
  // the wall-clock time that was written.
  if (p < s.size() && s[p] != 'Z' && s[p] != '+' && s[p] != '-') return false;
  if (h > 24 || m > 59 || sec > 60) return false;
  out = (h * 3600.0 + m * 60.0 + sec + frac) / 86400.0;
  return true;
}

// ISO 8601 "2024-03-05", "2024-03-05T10:30:00" or "10:30:00" as days since
// 1899-12-30.
bool ParseIsoDate(std::string_view s, double& days) {
  s = Trimmed(s);
  int y = 0, mo = 0, d = 0;
  if (s.size() >= 10 && s[4] == '-' && s[7] == '-') {
    if (!Digits(s, 0, 4, y) || !Digits(s, 5, 2, mo) || !Digits(s, 8, 2, d) ||
        mo < 1 || mo > 12 || d < 1 || d > 31) {
      return false;
    }
    days = static_cast<double>(CivilDateSerial(y, mo, d));
    if (s.size() == 10) return true;
    double t = 0;
    if (s[10] != 'T' || !ParseTime(s, 11, t)) return false;
    days += t;
    return true;
  }
  size_t at = !s.empty() && s[0] == 'T' ? 1 : 0;
  days = 0;
  return ParseTime(s, at, days);
}

// Excel's column width in the file counts the cell padding too, in
// digits; the engine keeps ColumnWidth (formats/column_width.h), rounded to
// hundredths as Excel shows it.
double ColumnWidthFromFile(double width) {
  const double chars =
      ColumnCharsOfPixels(std::floor(width * kDigitPx + 0.5));
  if (!(chars > 0)) return 0;
  return std::floor(chars * 100 + 0.5) / 100;
}

// A cell's r, s and t attributes; null where absent.
struct CellAttributes {
  const char* ref = nullptr;
  const char* style = nullptr;
  const char* type = nullptr;
};

CellAttributes CellAttributesOf(const char** attrs) {
  CellAttributes found;
  for (const char** a = attrs; a[0] != nullptr; a += 2) {
    // r, s and t come unprefixed from every writer seen; a prefix costs
    // the slow way round.
    char n = a[0][0];
    if (n == '\0') continue;
    if (a[0][1] != '\0') {
      std::string_view local = XmlLocalName(a[0]);
      if (local.size() != 1) continue;
      n = local[0];
    }
    if (n == 'r') found.ref = a[1];
    else if (n == 's') found.style = a[1];
    else if (n == 't') found.type = a[1];
  }
  return found;
}

class WorksheetHandler : public XmlHandler {
 public:
  WorksheetHandler(SheetData& sheet, SheetContext& ctx)
      : sheet_(&sheet), ctx_(&ctx) {}

  // --- a sheet read as its rows are asked for ---

  // Until the next Bind, rows go to `sheet` with `ctx`, and `parser` is
  // paused once `goal` is met. Unless the goal takes the rows in any
  // order, a row coming after a higher one pauses the parser as well and
  // ends in_order().
  void Bind(SheetData& sheet, SheetContext& ctx, io::PausableXmlParser& parser,
            const ReadGoal& goal) {
    sheet_ = &sheet;
    ctx_ = &ctx;
    parser_ = &parser;
    goal_ = goal;
    // What the last reading handed over: the caller may have answered
    // for these rows since, and may have released them.
    answered_through_ = complete_through_;
  }
  int complete_through() const { return complete_through_; }
  bool in_order() const { return in_order_; }
  uint64_t cells_counted() const { return cells_counted_; }
  // Bytes of column settings counted against the budget.
  uint64_t column_bytes() const { return column_bytes_; }
  // The sheet's rows have all come.
  void SheetEnded() {
    complete_through_ = kMaxRows;
    highest_row_ = kMaxRows;
  }

  // A cell's own elements, nearly all a sheet holds, are told apart
  // first and by one letter. These two stay light enough to cost next to
  // nothing to enter: the work of a cell's start and end and of every
  // other element is kept out of them (noinline), or the compiler folds it
  // in and each event pays for saving the registers the largest path
  // needs.
  void StartElement(std::string_view name, const char** attrs) override {
    if (name.size() != 1) return StartOther(name, attrs);
    switch (name[0]) {
      case 'c':
        if (in_data_) BeginCell(attrs);
        break;
      case 'v':
        if (in_cell_) {
          has_value_ = true;
          collecting_ = true;
          text_.clear();
        }
        break;
      case 'f':
        if (in_cell_) {
          has_formula_ = true;
          in_formula_ = true;
        }
        break;
      case 't':
        if (in_inline_ && !in_phonetic_) collecting_ = true;
        break;
    }
  }

  void EndElement(std::string_view name) override {
    if (name.size() != 1) return EndOther(name);
    switch (name[0]) {
      case 'c':
        if (in_cell_) EndCell();
        break;
      case 'v':
      case 't': collecting_ = false; break;
      case 'f': in_formula_ = false; break;
    }
  }

  void Characters(const char* s, size_t n) override {
    if (in_formula_) {
      if (formula_.size() + n <= kMaxErrorFormula) {
        formula_.append(s, n);
      } else {
        formula_too_long_ = true;
      }
      return;
    }
    if (!collecting_) return;
    if (text_.size() + n > kMaxCellTextBytes) {
      CellFault("текст " + TooLongTextWords());
    }
    text_.append(s, n);
  }

 private:
  // A cell read but not yet stored (store/pending_cell.h): its text is in
  // row_text_, or it is a shared string's, text_begin its index and
  // text_size SIZE_MAX.
  using Pending = PendingCell;

  [[gnu::noinline]] void StartOther(std::string_view name,
                                    const char** attrs) {
    switch (name.size()) {
      case 2:
        if (name[0] == 'i' && name[1] == 's' && in_cell_) {
          in_inline_ = true;
          has_inline_ = true;
          text_.clear();
        }
        break;
      case 3:
        if (name == "row" && in_data_) {
          BeginRow(attrs);
        } else if (name == "rPh") {
          in_phonetic_ = true;
        } else if (name == "col") {
          Column(attrs);
        }
        break;
      case 9:
        if (name == "sheetData") {
          in_data_ = true;
        } else if (name == "dimension") {
          Reserve(XmlAttr(attrs, "ref"));
        }
        break;
    }
  }

  [[gnu::noinline]] void EndOther(std::string_view name) {
    switch (name.size()) {
      case 2:
        if (name[0] == 'i' && name[1] == 's') in_inline_ = false;
        break;
      case 3:
        if (name == "row") Flush();
        if (name == "rPh") in_phonetic_ = false;
        break;
      case 9:
        if (name == "sheetData") {
          Flush();
          in_data_ = false;
          SheetEnded();
        }
        break;
    }
  }

  // The sheet's claimed extent ("A1:M100001") sizes the store up front,
  // which spares a large sheet its regrowth. A claim is only a hint: the
  // room is capped, and reserved room costs no memory until cells use it.
  void Reserve(const char* ref) {
    // A sheet read row by row holds a few rows at a time.
    if (ref == nullptr || parser_ != nullptr || sheet_->MaxRow() != 0) return;
    const char* colon = std::strchr(ref, ':');
    int rows = 0;
    int cols = 0;
    if (!ParseCellRef(colon != nullptr ? colon + 1 : ref, rows, cols) ||
        rows > kMaxRows || cols > kMaxCols) {
      return;
    }
    sheet_->Reserve(rows);
  }

  void BeginRow(const char** attrs) {
    Flush();
    int r = next_row_;
    if (const char* ref = XmlAttr(attrs, "r")) {
      if (!ParseRowNumber(ref, r)) {
        throw XmlContentError(std::string("неверный номер строки \"") + ref +
                              "\"");
      }
    }
    if (r < 1 || r > kMaxRows) {
      throw XmlContentError("строка " + std::to_string(r) +
                            " за пределами листа (строк не больше " +
                            std::to_string(kMaxRows) + ")");
    }
    SetRow(r);
    last_col_ = 0;
    RowBegun(r);
  }

  // Every row before `row` is whole once it begins, when rows come in
  // order; a goal that needs those rows is met here.
  void RowBegun(int row) {
    if (parser_ == nullptr) return;
    if (row < highest_row_) {
      if (goal_.any_order) return;
      // Reading the sheet whole now would not undo what was answered
      // for this row as empty: refused, as Excel refuses such a part,
      // rather than converted without its cells.
      if (row <= answered_through_) {
        throw XmlContentError("строка " + std::to_string(row) +
                              " записана после строки " +
                              std::to_string(highest_row_) +
                              " (строки листа не по порядку)");
      }
      in_order_ = false;
      parser_->Pause();
      return;
    }
    highest_row_ = row;
    complete_through_ = row - 1;
    if (row > goal_.rows_through) parser_->Pause();
  }

  [[gnu::noinline]] void BeginCell(const char** attrs) {
    const CellAttributes a = CellAttributesOf(attrs);
    PlaceCell(a.ref);
    style_ = a.style != nullptr ? StyleIndex(a.style) : 0;
    kind_ = KindOf(a.type);
    in_cell_ = true;
    has_value_ = has_formula_ = has_inline_ = false;
    formula_too_long_ = false;
    text_.clear();
    formula_.clear();
  }

  // `row` (inside the grid) is the row of the cells read from now on.
  void SetRow(int row) {
    row_ = row;
    next_row_ = row + 1;
    *std::to_chars(row_digits_, row_digits_ + sizeof row_digits_ - 1, row)
         .ptr = '\0';
  }

  // ParseCellRef for a cell's address, which nearly always names the
  // current row: its digits are compared, not parsed again.
  bool ParseCellAddress(const char* ref, int& row, int& col) const {
    const char* p = ref;
    const long c = ParseColumnLetters(p);
    if (c == 0) return false;
    if (row_ != 0 && SameDigits(p, row_digits_)) {
      row = row_;
    } else if (!ParseRowNumber(p, row)) {
      return false;
    }
    col = static_cast<int>(c);
    return true;
  }

  // Moves to the cell at `ref`, or without one to the next in the row,
  // storing the row before when the cell starts another.
  void PlaceCell(const char* ref) {
    int row = row_ == 0 ? next_row_ : row_;
    int col = last_col_ + 1;
    if (ref != nullptr && !ParseCellAddress(ref, row, col)) BadAddress(ref);
    if (row < 1 || row > kMaxRows || col < 1 || col > kMaxCols) {
      OutsideGrid(ref, row, col);
    }
    if (row != row_) {
      Flush();
      SetRow(row);
      RowBegun(row);
    }
    col_ = col;
    last_col_ = col;
  }

  // The faults of PlaceCell, kept out of its way.
  [[noreturn]] static void BadAddress(const char* ref) {
    throw XmlContentError(std::string("неверный адрес ячейки \"") + ref +
                          "\"");
  }
  [[noreturn]] static void OutsideGrid(const char* ref, int row, int col) {
    throw XmlContentError(
        "ячейка " +
        (ref != nullptr ? std::string(ref)
                        : ColumnLetters(col) + std::to_string(row)) +
        " за пределами листа (последняя ячейка листа XFD1048576)");
  }

  uint32_t StyleIndex(const char* text) const {
    // A style number is a few digits: read here, as from_chars reads them.
    // Anything else goes to from_chars, which tells a fault.
    constexpr int kShortDigits = 9;  // below 2^32 whatever they are
    uint32_t index = 0;
    const char* p = text;
    for (; p - text < kShortDigits && IsDigit(*p); ++p) {
      index = index * 10 + static_cast<uint32_t>(*p - '0');
    }
    if (p != text && *p == '\0') return index;
    index = 0;
    auto [end, ec] = std::from_chars(text, text + std::strlen(text), index);
    if (ec != std::errc() || *end != '\0') CellFault("неверный номер стиля");
    return index;
  }

  // Every fault in a cell's content is told with the cell's address.
  [[noreturn]] void CellFault(const std::string& what) const {
    throw XmlContentError("ячейка " + CellAddress(row_, col_) + ": " + what);
  }

  [[noreturn]] void BadValue(const char* what) const {
    CellFault(what + (" \"" + text_ + "\""));
  }

  [[gnu::noinline]] void EndCell() {
    in_cell_ = false;
    collecting_ = false;
    // Only a file that repeats addresses gets here: keep the buffer to a
    // row's width.
    if (pending_.size() >= static_cast<size_t>(kMaxCols)) Flush();
    const CellStyle style = ctx_->styles.Resolve(style_, ctx_->book);
    Pending p{.col = col_, .format = style.format};
    value_ = Trimmed(text_);
    if (HasValue()) {
      ReadValue(style.is_date, p);
    } else if (has_formula_) {
      p.uncomputed = true;
    } else {
      return;  // an empty, perhaps formatted, cell
    }
    pending_.push_back(p);
  }

  // Whether the cell gives a value. A blank <v/> gives none: nothing was
  // computed or nothing written; the texts of t="str" and t="inlineStr"
  // are values even when blank.
  bool HasValue() const {
    switch (kind_) {
      case Kind::InlineString: return has_inline_;
      case Kind::FormulaText: return has_value_;
      default: return has_value_ && !value_.empty();
    }
  }

  void ReadValue(bool is_date, Pending& p) {
    switch (kind_) {
      case Kind::Number: ReadNumber(is_date, p); break;
      case Kind::SharedString: ReadSharedString(p); break;
      case Kind::FormulaText:
        if (IsErrorFormula(p)) break;
        [[fallthrough]];
      case Kind::InlineString: ReadText(p); break;
      case Kind::Bool: ReadBool(p); break;
      case Kind::Error: ReadError(p); break;
      case Kind::IsoDate:
        if (!ParseIsoDate(text_, p.number)) BadValue("не дата");
        p.type = ole::VarType::Date;
        break;
    }
  }

  void ReadNumber(bool is_date, Pending& p) const {
    const std::string_view v = value_;
    double d = 0;
    if (!ParsePlainDecimal(v, d)) {
      auto [end, ec] = base::FromChars(v.data(), v.data() + v.size(), d);
      if (ec != std::errc() || end != v.data() + v.size() ||
          !std::isfinite(d)) {
        BadValue("не число");
      }
    }
    if (is_date) {
      // A time of day alone (below one day) names no date in either
      // system and stays as it is, so it reads as the time typed.
      p.type = ole::VarType::Date;
      p.number = SerialIn1900System(d, ctx_->date1904);
    } else {
      p.type = ole::VarType::R8;
      p.number = d;
    }
  }

  void ReadSharedString(Pending& p) const {
    const std::string_view v = value_;
    size_t index = 0;
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), index);
    if (ec != std::errc() || end != v.data() + v.size()) {
      BadValue("неверный номер строки в таблице строк");
    }
    if (index >= ctx_->strings.size()) {
      CellFault("в таблице строк нет строки №" + std::to_string(index));
    }
    p.type = ole::VarType::Str;
    p.text_begin = index;
    p.text_size = SIZE_MAX;  // marks a shared string
  }

  // The cell's own text waits in row_text_ until its row is stored.
  void ReadText(Pending& p) {
    DecodeEscapes(text_);
    p.type = ole::VarType::Str;
    p.text_begin = row_text_.size();
    p.text_size = text_.size();
    row_text_ += text_;
    ctx_->budget.CheckWaiting(*sheet_, row_text_.size());
  }

  void ReadBool(Pending& p) const {
    const std::string_view v = value_;
    if (v == "1" || v == "true") {
      p.small = 1;
    } else if (v != "0" && v != "false") {
      BadValue("не логическое значение");
    }
    p.type = ole::VarType::Bool;
  }

  void ReadError(Pending& p) const {
    ole::CellError e;
    // Error kinds newer than the file formats' codes (#SPILL!, #CALC!)
    // read as #VALUE!, as Excel saves them in its older format.
    if (!ole::ParseCellError(std::string(value_), e)) {
      e = ole::CellError::Value;
    }
    p.type = ole::VarType::Error;
    p.small = static_cast<uint8_t>(e);
  }

  // A formula that is nothing but an error literal ("#N/A", which Excel
  // itself evaluates to that error) with the same text as its result: the
  // way an error value is saved by writers that cannot write one.
  bool IsErrorFormula(Pending& p) const {
    if (!has_formula_ || formula_too_long_) return false;
    std::string_view f = Trimmed(formula_);
    if (!f.empty() && f.front() == '=') f.remove_prefix(1);
    ole::CellError e;
    if (f != value_ || !ole::ParseCellError(std::string(f), e)) {
      return false;
    }
    p.type = ole::VarType::Error;
    p.small = static_cast<uint8_t>(e);
    return true;
  }

  std::string_view TextOf(const Pending& p) const {
    if (p.type != ole::VarType::Str) return {};
    return p.text_size == SIZE_MAX
               ? ctx_->strings.at(p.text_begin)
               : std::string_view(row_text_).substr(p.text_begin, p.text_size);
  }

  // Stores the pending row from its last cell back, so the row is sized
  // once, and keeps the book within its bounds.
  void Flush() {
    if (pending_.empty()) {
      row_text_.clear();
      return;
    }
    for (size_t i = pending_.size(); i-- > 0;) {
      const Pending& p = pending_[i];
      StorePendingCell(*sheet_, row_, p.col, p, TextOf(p));
    }
    ctx_->budget.CountCells(*sheet_, pending_.size());
    cells_counted_ += pending_.size();
    if (parser_ != nullptr && row_ > goal_.used_after) parser_->Pause();
    pending_.clear();
    row_text_.clear();
  }

  void Column(const char** attrs) {
    const char* min_text = XmlAttr(attrs, "min");
    const char* max_text = XmlAttr(attrs, "max");
    if (min_text == nullptr || max_text == nullptr) return;
    long lo = std::strtol(min_text, nullptr, 10);
    long hi = std::strtol(max_text, nullptr, 10);
    if (lo < 1 || hi < lo || lo > kMaxCols) {
      throw XmlContentError("неверный диапазон столбцов " +
                            std::string(min_text) + ":" + max_text);
    }
    if (hi > kMaxCols) hi = kMaxCols;
    // Ranges come in order and do not overlap; a file where they do gets
    // each column once, so a hostile list costs no more than the grid.
    if (lo <= last_range_end_) lo = last_range_end_ + 1;
    if (lo > hi) return;
    last_range_end_ = hi;

    bool has_width = false;
    double width = 0;
    if (const char* w = XmlAttr(attrs, "width")) {
      std::string_view v(w);
      auto [end, ec] = base::FromChars(v.data(), v.data() + v.size(), width);
      has_width = ec == std::errc() && std::isfinite(width) && width >= 0;
    }
    if (IsTrue(XmlAttr(attrs, "hidden"))) {
      has_width = true;
      width = 0;
    }
    std::string code;
    if (const char* s = XmlAttr(attrs, "style")) {
      uint16_t f = ctx_->styles
                       .Resolve(static_cast<uint32_t>(std::strtoul(s, nullptr,
                                                                   10)),
                                ctx_->book)
                       .format;
      if (f != 0) code = ctx_->book.FormatCode(f);
    }
    double chars = ColumnWidthFromFile(width);
    if (!has_width && code.empty()) return;
    // Each column keeps its own width and code.
    const uint64_t bytes =
        static_cast<uint64_t>(hi - lo + 1) * (kColumnSettingBytes + code.size());
    ctx_->budget.AddBookBytes(bytes,
                              {"настроек столбцов", SheetPlace(*sheet_)});
    column_bytes_ += bytes;
    for (long c = lo; c <= hi; ++c) {
      if (has_width) sheet_->column_widths()[static_cast<int>(c)] = chars;
      if (!code.empty()) sheet_->column_formats()[static_cast<int>(c)] = code;
    }
  }

  SheetData* sheet_;
  SheetContext* ctx_;

  // Streaming only: the parser to pause, the goal, and what is known.
  io::PausableXmlParser* parser_ = nullptr;
  ReadGoal goal_ = ReadGoal::Whole();
  int highest_row_ = 0;       // the highest row begun
  int complete_through_ = 0;  // rows up to here are stored in full
  int answered_through_ = 0;  // complete_through_ when last handed over
  bool in_order_ = true;
  uint64_t cells_counted_ = 0;
  uint64_t column_bytes_ = 0;

  bool in_data_ = false;
  bool in_cell_ = false;
  bool in_inline_ = false;
  bool in_phonetic_ = false;
  bool collecting_ = false;
  bool in_formula_ = false;

  int row_ = 0;       // row of the cells being read; 0 before the first
  int next_row_ = 1;  // for a row or cell without its number
  int last_col_ = 0;  // for a cell without its address
  char row_digits_[8] = "";  // row_ in decimal
  long last_range_end_ = 0;

  int col_ = 0;
  uint32_t style_ = 0;
  Kind kind_ = Kind::Number;
  bool has_value_ = false;
  bool has_formula_ = false;
  bool has_inline_ = false;
  std::string text_;
  std::string_view value_;  // text_ trimmed, once the cell has ended
  std::string formula_;  // only while short enough to be an error literal
  bool formula_too_long_ = false;

  std::vector<Pending> pending_;
  std::string row_text_;
};


// A worksheet part parsed on as its rows are asked for, paused in between
// with its place kept. The member stays open from Open on, so a missing
// part is refused there, as when the sheet is read whole.
class WorksheetSource : public RowSource {
 public:
  WorksheetSource(std::shared_ptr<OpenPackage> package, std::string part,
                  std::string place)
      : package_(std::move(package)), part_(std::move(part)),
        place_(std::move(place)) {
    member_.emplace(package_->zip.Open(part_));
  }

  void ReadOn(SheetData& sheet, Book& book, const ReadGoal& goal) override {
    if (ended_ && !failure_) return;
    SheetContext ctx{package_->strings, package_->styles, book,
                     package_->date1904, package_->budget};
    ReadKeepingFailure(
        failure_,
        [&] {
          try {
            if (!parser_) Start(sheet, ctx);
            handler_->Bind(sheet, ctx, *parser_, goal);
            const bool ended = parser_->Resume();
            counted_ = handler_->cells_counted();
            column_bytes_ = handler_->column_bytes();
            if (ended) Finish(sheet);
          } catch (const io::FileError& e) {
            throw ole::AutomationError(e.what());
          }
        },
        [this] { Drop(); });
  }

  void Restart() override {
    package_->budget.ForgetSheet(counted_, finished_bytes_ + column_bytes_);
    counted_ = 0;
    finished_bytes_ = 0;
    column_bytes_ = 0;
    Drop();
    handler_.reset();
    ended_ = false;
    if (!failure_) member_.emplace(package_->zip.Open(part_));
  }

  int complete_through() const override {
    if (ended_) return kMaxRows;
    return handler_ ? handler_->complete_through() : 0;
  }
  bool ended() const override { return ended_; }
  bool in_order() const override { return !handler_ || handler_->in_order(); }

 private:
  void Start(SheetData& sheet, SheetContext& ctx) {
    handler_ = std::make_unique<WorksheetHandler>(sheet, ctx);
    ZipArchive::Member& member = *member_;
    parser_ = std::make_unique<io::PausableXmlParser>(
        [&member](char* buffer, size_t capacity) {
          return member.Read(buffer, capacity);
        },
        *handler_, package_->budget.elements(), package_->zip.path(), place_);
  }

  void Finish(const SheetData& sheet) {
    ended_ = true;
    handler_->SheetEnded();
    package_->budget.FinishSheet(sheet);
    finished_bytes_ = sheet.ApproxBytes();
    Drop();
  }

  // The parser and the inflater go as soon as they are done with.
  void Drop() {
    parser_.reset();
    member_.reset();
  }

  std::shared_ptr<OpenPackage> package_;
  std::string part_;
  std::string place_;
  std::optional<ZipArchive::Member> member_;  // outlives parser_
  std::unique_ptr<WorksheetHandler> handler_;
  std::unique_ptr<io::PausableXmlParser> parser_;
  bool ended_ = false;
  std::exception_ptr failure_;  // raised again by every later call
  uint64_t counted_ = 0;        // cells counted against the budget
  uint64_t finished_bytes_ = 0;
  uint64_t column_bytes_ = 0;   // column settings counted against it
};

}  // namespace

std::unique_ptr<RowSource> StreamWorksheet(std::shared_ptr<OpenPackage> package,
                                           const std::string& part,
                                           const std::string& sheet_name) {
  return std::make_unique<WorksheetSource>(std::move(package), part,
                                           "лист \"" + sheet_name + "\"");
}

void ReadWorksheet(ZipArchive& zip, const std::string& part, SheetData& sheet,
                   SheetContext& ctx) {
  ZipArchive::Member member = zip.Open(part);
  WorksheetHandler handler(sheet, ctx);
  ParseXmlMember(member, handler, ctx.budget.elements(), zip.path(),
                 SheetPlace(sheet));
}

void ReadWorksheetXml(std::string_view xml, const std::string& file,
                      SheetData& sheet, SheetContext& ctx) {
  WorksheetHandler handler(sheet, ctx);
  io::ParseXmlText(xml, handler, ctx.budget.elements(), file,
                   SheetPlace(sheet));
}

}  // namespace sheetapp::xlsx
