/*
 * Keeps a sheet's cells in a grid of rows, each row a vector of cells addressed from 1, which
 * grows only as far as a cell is written. Texts live apart in a pool that cells index, and freed
 * slots are reused. bytes_ counts the grid's widened columns and the pool's strings as they
 * change. Writers reach cells through Touch; readers use Find, which never grows the grid. Book
 * keeps the workbook's table of format codes that cells index.
 */
#include "sheetapp/book.h"

#include <algorithm>
#include <cctype>

namespace sheetapp {

// Grows the grid to reach the cell and returns it. Row and col must be at least 1, since cell (r,
// c) sits at rows_[r - 1][c - 1]. For example, writing (3, 5) into an empty sheet makes three
// rows, widens only the third to five cells, and adds five cells to bytes_.
SheetData::Cell& SheetData::Touch(int row, int col) {
  if (static_cast<size_t>(row) > rows_.size()) rows_.resize(row);
  std::vector<Cell>& r = rows_[row - 1];
  if (static_cast<size_t>(col) > r.size()) {
    bytes_ += (col - r.size()) * sizeof(Cell);
    r.resize(col);
  }
  max_col_ = std::max(max_col_, col);
  return r[col - 1];
}

// Gives null for any cell outside the stored grid, including a row or col below 1. A cell inside
// the grid may still be Empty.
const SheetData::Cell* SheetData::Find(int row, int col) const {
  if (row < 1 || static_cast<size_t>(row) > rows_.size() || col < 1) {
    return nullptr;
  }
  const std::vector<Cell>& r = rows_[row - 1];
  if (static_cast<size_t>(col) > r.size()) return nullptr;
  return &r[col - 1];
}

namespace {
// An error code no file format uses: marks a formula without a value.
constexpr uint8_t kUncomputedMark = 0xFF;
}  // namespace

// Only a Str cell holds a pool slot. The cell's type is left as it is, so the caller must set a
// new type after this.
void SheetData::ReleaseText(Cell& c) {
  if (c.type != ole::VarType::Str) return;
  std::string& t = texts_[c.text];
  bytes_ -= t.size();
  // Swapping with an empty string hands back the text's memory. The slot's string object stays, so
  // its sizeof(std::string) remains counted in bytes_.
  std::string().swap(t);
  free_texts_.push_back(c.text);
}

void SheetData::SetValue(int row, int col, const ole::Variant& value) {
  using ole::VarType;
  // Clearing a cell that was never stored is a no-op, so erasing does not grow the grid.
  if (value.IsEmpty() && Find(row, col) == nullptr) return;
  Cell& c = Touch(row, col);
  // A text overwritten by a text keeps its slot; any other change frees it
  // for the next text, so rewriting a row does not grow the pool.
  if (c.type == VarType::Str && value.type() == VarType::Str) {
    std::string& t = texts_[c.text];
    bytes_ -= t.size();
    t = value.AsStr();
    bytes_ += t.size();
    return;
  }
  ReleaseText(c);
  c.type = value.type();
  c.small = 0;
  c.whole = 0;
  switch (value.type()) {
    case VarType::Empty: break;
    case VarType::Bool: c.small = value.AsBool() ? 1 : 0; break;
    case VarType::UI1: c.whole = value.AsUI1(); break;
    case VarType::I2: c.whole = value.AsI2(); break;
    case VarType::I4: c.whole = value.AsI4(); break;
    case VarType::UI4: c.whole = value.AsUI4(); break;
    case VarType::I8: c.whole = value.AsI8(); break;
    case VarType::R8: c.number = value.AsR8(); break;
    case VarType::Date: c.number = value.AsDate(); break;
    case VarType::Str:
      // A freed slot is taken first. Its string object is already counted, so only the text's
      // length is added below.
      if (!free_texts_.empty()) {
        c.text = free_texts_.back();
        free_texts_.pop_back();
        texts_[c.text] = value.AsStr();
      } else {
        c.text = static_cast<uint32_t>(texts_.size());
        texts_.push_back(value.AsStr());
        bytes_ += sizeof(std::string);
      }
      bytes_ += value.AsStr().size();
      break;
    case VarType::Error: c.small = static_cast<uint8_t>(value.AsError()); break;
    case VarType::Array: c.type = VarType::Empty; break;
  }
}

// The SetValue call first releases any text the cell held. It returns early for a cell that was
// never stored, so Touch then creates the cell.
void SheetData::SetUncomputedFormula(int row, int col) {
  SetValue(row, col, ole::Variant());
  Cell& c = Touch(row, col);
  c.type = ole::VarType::Error;
  // This mark sets the cell apart from a real error code; GetValue reports it as GettingData.
  c.small = kUncomputedMark;
}

bool SheetData::IsUncomputedFormula(int row, int col) const {
  const Cell* c = Find(row, col);
  return c != nullptr && c->type == ole::VarType::Error &&
         c->small == kUncomputedMark;
}

void SheetData::SetText(int row, int col, std::string_view text) {
  Cell& c = Touch(row, col);
  if (c.type == ole::VarType::Str) {
    std::string& t = texts_[c.text];
    bytes_ -= t.size();
    t.assign(text);
    bytes_ += t.size();
    return;
  }
  c.type = ole::VarType::Str;
  c.small = 0;
  c.whole = 0;
  if (!free_texts_.empty()) {
    c.text = free_texts_.back();
    free_texts_.pop_back();
    texts_[c.text].assign(text);
  } else {
    c.text = static_cast<uint32_t>(texts_.size());
    texts_.emplace_back(text);
    bytes_ += sizeof(std::string);
  }
  bytes_ += text.size();
}

void SheetData::Reserve(int rows, size_t texts) {
  if (rows > 0) rows_.reserve(static_cast<size_t>(rows));
  texts_.reserve(texts);
}

ole::Variant SheetData::GetValue(int row, int col) const {
  using ole::Variant;
  using ole::VarType;
  const Cell* c = Find(row, col);
  if (c == nullptr) return Variant();
  switch (c->type) {
    case VarType::Bool: return Variant::Bool(c->small != 0);
    case VarType::UI1: return Variant::UI1(static_cast<uint8_t>(c->whole));
    case VarType::I2: return Variant::I2(static_cast<int16_t>(c->whole));
    case VarType::I4: return Variant::I4(static_cast<int32_t>(c->whole));
    case VarType::UI4: return Variant::UI4(static_cast<uint32_t>(c->whole));
    case VarType::I8: return Variant::I8(c->whole);
    case VarType::R8: return Variant::R8(c->number);
    case VarType::Date: return Variant::Date(c->number);
    case VarType::Str: return Variant::Str(texts_[c->text]);
    case VarType::Error:
      if (c->small == kUncomputedMark) {
        return Variant::Error(ole::CellError::GettingData);
      }
      return Variant::Error(static_cast<ole::CellError>(c->small));
    default: return Variant();
  }
}

// The pointer points into the pool's vector, so any later write that appends a text may move it.
const std::string* SheetData::Text(int row, int col) const {
  const Cell* c = Find(row, col);
  if (c == nullptr || c->type != ole::VarType::Str) return nullptr;
  return &texts_[c->text];
}

bool SheetData::HasValue(int row, int col) const {
  const Cell* c = Find(row, col);
  return c != nullptr && c->type != ole::VarType::Empty;
}

void SheetData::SetFormat(int row, int col, uint16_t format) {
  // Setting General on a cell that was never stored does nothing, and Format reads such a cell as
  // 0 anyway.
  if (format == 0 && Find(row, col) == nullptr) return;
  Touch(row, col).format = format;
}

uint16_t SheetData::Format(int row, int col) const {
  const Cell* c = Find(row, col);
  return c == nullptr ? 0 : c->format;
}

// Counts the cells stored in the row, which may end in Empty cells created by a format or a clear.
// Gives 0 for a row outside the grid.
int SheetData::RowLength(int row) const {
  if (row < 1 || static_cast<size_t>(row) > rows_.size()) return 0;
  return static_cast<int>(rows_[row - 1].size());
}

Book::Book() : formats_{"General"} {}

// Searches linearly by code and appends codes not seen before. In a new book, "0.00" is added as
// 1, and the next call with the same code finds 1 again.
uint16_t Book::FormatIndex(std::string_view code) {
  if (code.empty() || code == "General") return 0;
  for (size_t i = 1; i < formats_.size(); ++i) {
    if (formats_[i] == code) return static_cast<uint16_t>(i);
  }
  formats_.emplace_back(code);
  return static_cast<uint16_t>(formats_.size() - 1);
}

// Scans only the first section of the code. For "[Red]0.00", the bracket holds more than h, m or
// s, so the scan jumps to its ']' and finds no date letter: false. For "dd.mm.yyyy", the first d
// decides: true.
bool IsDateFormat(std::string_view code) {
  bool inQuote = false;
  for (size_t i = 0; i < code.size(); ++i) {
    char ch = code[i];
    if (inQuote) {
      if (ch == '"') inQuote = false;
      continue;
    }
    switch (ch) {
      case '"': inQuote = true; break;
      case '\\': case '_': case '*': ++i; break;  // escaped or padding char
      case '[': {
        // [h], [mm], [ss] are elapsed-time codes; [Red], [$-419] are not.
        size_t end = code.find(']', i);
        if (end == std::string_view::npos) return false;
        std::string_view inner = code.substr(i + 1, end - i - 1);
        if (!inner.empty() &&
            std::all_of(inner.begin(), inner.end(), [](char c) {
              c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
              return c == 'h' || c == 'm' || c == 's';
            })) {
          return true;
        }
        i = end;
        break;
      }
      case ';': return false;  // only the first section decides
      default: {
        char lc = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        if (lc == 'd' || lc == 'm' || lc == 'y' || lc == 'h' || lc == 's') {
          return true;
        }
      }
    }
  }
  return false;
}

}  // namespace sheetapp
