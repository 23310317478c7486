#include "store/book.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <utility>

namespace sheetapp {

void SheetData::Grow(Row& r, size_t wanted) {
  if (r.size != 0 && cells_.Extend(r.cells, r.capacity * sizeof(Cell), wanted * sizeof(Cell))) {
    r.capacity = static_cast<uint32_t>(wanted);
    return;
  }
  const size_t capacity = std::max<size_t>(wanted, std::min<size_t>(size_t{2} * r.capacity, kMaxCols));
  void* room = cells_.Allocate(capacity * sizeof(Cell), alignof(Cell));
  // Arena memory comes zeroed, and all-zero bytes are an empty cell.
  Cell* cells = static_cast<Cell*>(room);
  if (r.size != 0) std::memcpy(cells, r.cells, r.size * sizeof(Cell));
  r.cells = cells;
  r.capacity = static_cast<uint32_t>(capacity);
}

SheetData::Row& SheetData::RowToTouch(int row) {
  if (row <= released_through_) {
    // The window's rules keep every write behind it from happening.
    throw std::logic_error("a released row of sheet \"" + name_ + "\" was written");
  }
  if (rows_.empty()) {
    // Nothing stored: the rows before are empty, and the window starts
    // here, however far down (a hostile first row costs no row table).
    row_base_ = row - 1;
  } else if (row <= row_base_) {
    rows_.insert(rows_.begin(), static_cast<size_t>(row_base_ - row + 1), Row{});
    row_base_ = row - 1;
  }
  const auto index = static_cast<size_t>(row - row_base_ - 1);
  if (index >= rows_.size()) rows_.resize(index + 1);
  return rows_[index];
}

SheetData::Cell& SheetData::Touch(int row, int col) {
  // A row's cells are stored from its last one back: every write after a
  // row's first finds the row sized, which is all this needs to check
  // while nothing is sealed.
  if (!sealing_ && row > row_base_ && row <= MaxRow()) {
    Row& r = rows_[static_cast<size_t>(row - row_base_ - 1)];
    if (!IsSealed(r) && static_cast<uint32_t>(col) <= r.size) return r.cells[col - 1];
  }
  if (sealing_) SealBehind(row);
  Row& r = RowToTouch(row);
  if (row <= sealed_through_ && (IsSealed(r) || r.size == 0)) {
    if (IsSealed(r)) Unseal(r);
    reopened_.push_back(row);
  }
  const auto want = static_cast<uint32_t>(col);
  if (want > r.size) {
    if (want > r.capacity) Grow(r, want);
    r.size = want;
  }
  max_col_ = std::max(max_col_, col);
  return r.cells[col - 1];
}

const SheetData::Cell* SheetData::Find(int row, int col) const {
  if (row <= row_base_ || row > MaxRow() || col < 1) return nullptr;
  const Row& r = rows_[static_cast<size_t>(row - row_base_ - 1)];
  if (static_cast<uint32_t>(col) > r.size) return nullptr;
  return IsSealed(r) ? &Unpacked(r)[col - 1] : &r.cells[col - 1];
}

SheetData::Row* SheetData::StoredRow(int row) {
  if (row <= row_base_ || row > MaxRow()) return nullptr;
  return &rows_[static_cast<size_t>(row - row_base_ - 1)];
}

// The rows that are not sealed: those written again behind the seal, and
// every row after it.
template <typename F>
void SheetData::ForEachOpenRow(F&& f) {
  for (int row : reopened_) {
    if (Row* r = StoredRow(row); r != nullptr && !IsSealed(*r)) f(*r);
  }
  const int from = std::max(sealed_through_, row_base_);
  for (auto i = static_cast<size_t>(from - row_base_); i < rows_.size(); ++i) f(rows_[i]);
}

namespace {
// An error code no file format uses: marks a formula without a value.
constexpr uint8_t kUncomputedMark = 0xFF;

// Blocks start small, for the many small sheets, and double up to this.
constexpr size_t kFirstBlock = 4096;
constexpr size_t kLargestBlock = size_t{1} << 20;
// Anything this large gets a block of exactly its size, so a wide row or
// a long text does not leave most of a shared block unused.
constexpr size_t kOwnBlock = kLargestBlock / 16;
// Replaced texts are swept out once they take this much and more than the
// live ones.
constexpr size_t kDeadBytesWorthSweeping = kLargestBlock;
}  // namespace

void Arena::BlockDeleter::operator()(std::byte* p) const {
  if (mapped != 0) {
    munmap(p, mapped);
  } else {
    delete[] p;
  }
}

Arena::Block Arena::NewBlock(size_t size) {
  if (size >= kLargestBlock) {
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    return Block(static_cast<std::byte*>(p), BlockDeleter{size});
  }
  return Block(new std::byte[size](), BlockDeleter{});
}

void* Arena::Allocate(size_t bytes, size_t align) {
  if (bytes >= kOwnBlock) {
    Block own = NewBlock(bytes);
    void* p = own.get();
    blocks_.insert(blocks_.empty() ? blocks_.end() : blocks_.end() - 1, std::move(own));
    bytes_ += bytes;
    return p;
  }
  size_t at = (last_used_ + align - 1) / align * align;
  // last_size_ is 0 until the first shared block, even after own blocks.
  if (at > last_size_ || last_size_ - at < bytes) {
    size_t size = last_size_ == 0 ? kFirstBlock : std::min(last_size_ * 2, kLargestBlock);
    while (size < bytes * 4) size *= 2;
    blocks_.push_back(NewBlock(size));
    last_size_ = size;
    bytes_ += size;
    at = 0;
  }
  last_used_ = at + bytes;
  return blocks_.back().get() + at;
}

bool Arena::Extend(void* p, size_t bytes, size_t wanted) {
  if (blocks_.empty() || static_cast<std::byte*>(p) + bytes != blocks_.back().get() + last_used_ ||
      wanted - bytes > last_size_ - last_used_) {
    return false;
  }
  last_used_ += wanted - bytes;
  return true;
}

void Arena::Rewind() {
  if (last_size_ == 0) {
    // Only blocks of their own, or none: nothing worth keeping.
    blocks_.clear();
    bytes_ = 0;
    last_used_ = 0;
    return;
  }
  Block keep = std::move(blocks_.back());
  std::memset(keep.get(), 0, last_used_);
  blocks_.clear();
  blocks_.push_back(std::move(keep));
  bytes_ = last_size_;
  last_used_ = 0;
}

void SheetData::StoreText(Cell& c, std::string_view text) {
  if (text.size() >= UINT32_MAX) throw std::length_error("cell text too long");
  char* p = static_cast<char*>(texts_.Allocate(text.size() + 1, 1));
  std::memcpy(p, text.data(), text.size());
  p[text.size()] = '\0';
  c.type = ole::VarType::Str;
  c.small = 0;
  c.length = static_cast<uint32_t>(text.size());
  c.chars = p;
  live_text_bytes_ += text.size() + 1;
}

void SheetData::ReleaseText(Cell& c) {
  if (c.type != ole::VarType::Str) return;
  live_text_bytes_ -= c.length + 1;
  dead_text_bytes_ += c.length + 1;
  c.type = ole::VarType::Empty;
  c.length = 0;
  c.whole = 0;
}

void SheetData::CompactTextsIfWorthIt() {
  if (dead_text_bytes_ <= kDeadBytesWorthSweeping || dead_text_bytes_ <= live_text_bytes_) return;
  MoveTextsToFreshArena();
}

void SheetData::MoveTextsToFreshArena() {
  Arena old = std::move(texts_);
  texts_ = Arena();
  live_text_bytes_ = 0;
  dead_text_bytes_ = 0;
  ForEachOpenRow([this](Row& r) {
    for (uint32_t i = 0; i < r.size; ++i) {
      Cell& c = r.cells[i];
      if (c.type == ole::VarType::Str) StoreText(c, std::string_view(c.chars, c.length));
    }
  });
}

void SheetData::SetValue(int row, int col, const ole::Variant& value) {
  using ole::VarType;
  if (value.type() == VarType::Str) {
    SetText(row, col, value.AsStr());
    return;
  }
  if (value.IsEmpty() && Find(row, col) == nullptr) return;
  Cell& c = Touch(row, col);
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
    case VarType::Error: c.small = static_cast<uint8_t>(value.AsError()); break;
    case VarType::Str:
    case VarType::Array: c.type = VarType::Empty; break;
  }
  CompactTextsIfWorthIt();
}

void SheetData::SetUncomputedFormula(int row, int col) {
  SetValue(row, col, ole::Variant());
  Cell& c = Touch(row, col);
  c.type = ole::VarType::Error;
  c.small = kUncomputedMark;
}

bool SheetData::IsUncomputedFormula(int row, int col) const {
  const Cell* c = Find(row, col);
  return c != nullptr && c->type == ole::VarType::Error &&
         c->small == kUncomputedMark;
}

void SheetData::SetText(int row, int col, std::string_view text) {
  SetText(row, col, text, 0);
}

void SheetData::SetText(int row, int col, std::string_view text, uint16_t format) {
  Cell& c = Touch(row, col);
  ReleaseText(c);
  StoreText(c, text);
  if (format != 0) c.format = format;
  CompactTextsIfWorthIt();
}

void SheetData::SetNumber(int row, int col, double value, bool date) {
  SetNumber(row, col, value, date, 0);
}

void SheetData::SetNumber(int row, int col, double value, bool date, uint16_t format) {
  Cell& c = Touch(row, col);
  ReleaseText(c);
  c.type = date ? ole::VarType::Date : ole::VarType::R8;
  c.small = 0;
  c.number = value;
  if (format != 0) c.format = format;
  CompactTextsIfWorthIt();
}

void SheetData::Reserve(int rows) {
  if (rows > 0) rows_.reserve(static_cast<size_t>(rows));
}

ole::Variant SheetData::GetValue(int row, int col) const {
  return ValueOf(Find(row, col));
}

SheetData::CellLook SheetData::Read(int row, int col, ole::Variant& value) const {
  const Cell* c = Find(row, col);
  value = ValueOf(c);
  if (c == nullptr) return {};
  return {c->format, c->type == ole::VarType::Error && c->small == kUncomputedMark};
}

ole::Variant SheetData::ValueOf(const Cell* c) {
  using ole::Variant;
  using ole::VarType;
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
    case VarType::Str: return Variant::Str(std::string(c->chars, c->length));
    case VarType::Error:
      if (c->small == kUncomputedMark) {
        return Variant::Error(ole::CellError::GettingData);
      }
      return Variant::Error(static_cast<ole::CellError>(c->small));
    default: return Variant();
  }
}

std::optional<std::string_view> SheetData::Text(int row, int col) const {
  const Cell* c = Find(row, col);
  if (c == nullptr || c->type != ole::VarType::Str) return std::nullopt;
  return std::string_view(c->chars, c->length);
}

bool SheetData::HasValue(int row, int col) const {
  const Cell* c = Find(row, col);
  return c != nullptr && c->type != ole::VarType::Empty;
}

void SheetData::SetFormat(int row, int col, uint16_t format) {
  if (format == 0 && Find(row, col) == nullptr) return;
  Touch(row, col).format = format;
}

uint16_t SheetData::Format(int row, int col) const {
  const Cell* c = Find(row, col);
  return c == nullptr ? 0 : c->format;
}

int SheetData::RowLength(int row) const {
  if (row <= row_base_ || row > MaxRow()) return 0;
  return static_cast<int>(rows_[static_cast<size_t>(row - row_base_ - 1)].size);
}

Book::Book() : formats_{"General"} {}

uint16_t Book::FormatIndex(std::string_view code) {
  if (code.empty() || code == "General") return 0;
  for (size_t i = 1; i < formats_.size(); ++i) {
    if (formats_[i] == code) return static_cast<uint16_t>(i);
  }
  formats_.emplace_back(code);
  return static_cast<uint16_t>(formats_.size() - 1);
}

// --- a sheet read from its file as its rows are asked for: when to read
// on, what to release, and when to read the sheet whole ---
namespace {
// Once the window's arenas hold this much, rows released from a window
// that is not empty give their room back by repacking the rest.
constexpr size_t kRepackWindowBytes = size_t{4} << 20;
// Rows read on at a time while looking far ahead, each step's rows
// released before the next.
constexpr int kStepRows = 4096;
}  // namespace

void SheetData::StreamFrom(std::unique_ptr<RowSource> source) {
  source_ = std::move(source);
  sealing_ = false;
}

void SheetData::PrepareRows(Book& book, int first, int last) {
  if (!source_) return;
  if (source_->in_order()) {
    if (first <= released_through_) StartOver();
    ReadOnReleasing(book, first - 1);
  }
  if (source_->in_order() && source_->complete_through() < last) {
    source_->ReadOn(*this, book, ReadGoal::Through(last));
  }
  if (source_->in_order()) {
    ReleaseRowsBelow(first);
  } else {
    PrepareAll(book);
  }
}

bool SheetData::HasUsedRowsAfter(Book& book, int row) {
  if (!source_) return MaxRow() > row;
  if (source_->in_order()) {
    if (row < released_through_) StartOver();
    ReadOnReleasing(book, row);
  }
  if (source_->in_order()) {
    ReleaseRowsBelow(row + 1);
    if (MaxRow() <= row && !source_->ended()) {
      source_->ReadOn(*this, book, ReadGoal::UsedAfter(row));
    }
  }
  if (!source_->in_order()) PrepareAll(book);
  return MaxRow() > row;
}

void SheetData::ReadOnReleasing(Book& book, int row) {
  // Rows up to `row` are read in full before they go, so no cell of
  // theirs can arrive after their release; far ahead, a step at a time.
  while (source_->in_order() && source_->complete_through() < row) {
    const int step = std::min(row, source_->complete_through() + kStepRows);
    source_->ReadOn(*this, book, ReadGoal::Through(step));
    if (source_->in_order()) {
      ReleaseRowsBelow(std::min(row, source_->complete_through()) + 1);
    }
  }
}

void SheetData::StartOver() {
  ClearCells();
  source_->Restart();
}

void SheetData::PrepareAll(Book& book) {
  if (!source_) return;
  if (released_through_ > 0 || !source_->in_order()) StartOver();
  sealing_ = true;
  source_->ReadOn(*this, book, ReadGoal::Whole());
  source_.reset();
}

void SheetData::ClearCells() {
  rows_.clear();
  row_base_ = 0;
  released_through_ = 0;
  cells_ = Arena();
  texts_ = Arena();
  live_text_bytes_ = 0;
  dead_text_bytes_ = 0;
  ForgetSealed();
  column_widths_.clear();
  column_formats_.clear();
  max_col_ = 0;
}

void SheetData::ReleaseRowsBelow(int row) {
  const int last_gone = std::min(row - 1, MaxRow());
  if (last_gone <= released_through_) return;
  released_through_ = last_gone;
  if (last_gone <= row_base_) return;
  rows_.erase(rows_.begin(), rows_.begin() + (last_gone - row_base_));
  row_base_ = last_gone;
  if (rows_.empty()) {
    cells_.Rewind();
    texts_.Rewind();
    live_text_bytes_ = 0;
    dead_text_bytes_ = 0;
    ForgetSealed();
  } else if (cells_.bytes() + texts_.bytes() > kRepackWindowBytes) {
    RepackOpenRows();
  }
}

void SheetData::RepackOpenRows() {
  Arena old = std::move(cells_);
  cells_ = Arena();
  dead_cell_bytes_ = 0;
  ForEachOpenRow([this](Row& r) {
    if (r.size == 0) {
      r = Row{};
      return;
    }
    void* room = cells_.Allocate(r.size * sizeof(Cell), alignof(Cell));
    std::memcpy(room, r.cells, r.size * sizeof(Cell));
    r.cells = static_cast<Cell*>(room);
    r.capacity = r.size;
  });
  MoveTextsToFreshArena();
}

}  // namespace sheetapp
