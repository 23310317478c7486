// The data of a workbook as the embedded spreadsheet engine keeps it, and
// as the file readers fill it and the file writers save it.
//
// A Book holds worksheets in order; a SheetData holds its cells on Excel's
// grid (1,048,576 rows by 16,384 columns, 1-based), the widths and number
// formats set on whole columns, and nothing for cells never written. A cell
// holds a value and a display format; a format is an index into the book's
// table of format codes, 0 being "General".
//
// Cells are stored compactly (16 bytes, texts in a pool of the sheet) since
// a goods sheet may have a million rows: a text is one run of bytes in
// large blocks, not an object and an allocation of its own. Rows are
// filled top to bottom, by the converter as by the file readers, so the
// rows well behind the last one written are sealed: packed into a run of
// bytes with their texts (a goods row in about 80 bytes instead of 250),
// and unpacked again only when one of their cells is written.
//
// A sheet opened from a file may hold only a window of its rows: its cells
// come from a RowSource (store/row_source.h) as they are asked for, and
// the rows behind the reading are released. Whoever asks for cells says
// which first (PrepareRows, HasUsedRowsAfter, PrepareAll); the getters
// answer only for rows prepared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "formats/number_formats.h"
#include "ole/variant.h"
#include "store/row_source.h"

namespace sheetapp {

inline constexpr int kMaxRows = 1048576;
inline constexpr int kMaxCols = 16384;

// Memory handed out in large blocks that never move: what is stored keeps
// its address until the arena is dropped. Blocks start small, for the many
// small sheets, and double up to a megabyte.
class Arena {
 public:
  Arena() = default;
  Arena(Arena&& other) noexcept { *this = std::move(other); }
  // The arena left behind is empty, so it never hands out room in blocks
  // it no longer owns.
  Arena& operator=(Arena&& other) noexcept {
    if (this == &other) return *this;
    blocks_ = std::move(other.blocks_);
    other.blocks_.clear();
    last_size_ = std::exchange(other.last_size_, 0);
    last_used_ = std::exchange(other.last_used_, 0);
    bytes_ = std::exchange(other.bytes_, 0);
    return *this;
  }
  // `bytes` of zeroed memory at a multiple of `align` (at most 16).
  void* Allocate(size_t bytes, size_t align);
  // Lengthens the latest allocation `p` of `bytes` to `wanted` bytes where
  // it stands, when its block has the room; the new bytes are zeroed.
  bool Extend(void* p, size_t bytes, size_t wanted);
  // Memory held, used or not.
  size_t bytes() const { return bytes_; }
  // Forgets everything handed out, keeping the last shared block (zeroed
  // again) for what comes next: a window of rows emptied costs no new
  // allocation.
  void Rewind();

 private:
  // Small blocks come from the heap; full-size ones are mapped with their
  // pages in place (`mapped` bytes), which spares a large sheet a page
  // fault for every 4 KB it fills.
  struct BlockDeleter {
    size_t mapped = 0;
    void operator()(std::byte* p) const;
  };
  using Block = std::unique_ptr<std::byte[], BlockDeleter>;
  static Block NewBlock(size_t size);

  // Allocation goes to the end of the last block; one too long for any
  // block gets a block of its own, placed before the last.
  std::vector<Block> blocks_;
  size_t last_size_ = 0;
  size_t last_used_ = 0;
  size_t bytes_ = 0;
};

class SheetData {
 public:
  explicit SheetData(std::string name) : name_(std::move(name)) {}
  // Rows and texts live in the sheet's own arenas: a sheet moves, never
  // copies.
  SheetData(SheetData&&) noexcept = default;
  SheetData& operator=(SheetData&&) noexcept = default;
  SheetData(const SheetData&) = delete;
  SheetData& operator=(const SheetData&) = delete;

  const std::string& name() const { return name_; }
  void set_name(std::string name) { name_ = std::move(name); }

  // 1-based addresses inside the grid; the caller checks the bounds.
  // Setting an empty variant removes the cell's value (its format stays).
  // Arrays cannot be stored in a cell.
  void SetValue(int row, int col, const ole::Variant& value);
  // SetValue with a text, without a Variant around it (a file reader's
  // path: no copy of the text on its way in). `text` must not lie in the
  // sheet's own storage (a Text() of it): writing may seal rows and move
  // texts before the copy is made.
  void SetText(int row, int col, std::string_view text);
  // SetValue with a number (a date when `date`), without a Variant around
  // it: a file reader's path.
  void SetNumber(int row, int col, double value, bool date);
  // SetText and SetNumber that give the cell `format` as well, unless it
  // is 0 (General), which leaves the cell's format as it was: a file
  // reader's cell, found once for its value and its format.
  void SetText(int row, int col, std::string_view text, uint16_t format);
  void SetNumber(int row, int col, double value, bool date, uint16_t format);
  // Room for about `rows` rows, when a file reader knows roughly what
  // comes; only a hint, and the room is not touched until used.
  void Reserve(int rows);
  ole::Variant GetValue(int row, int col) const;
  // GetValue into `value`, with Format and IsUncomputedFormula, from one
  // lookup: a range read cell by cell needs all three, and its array
  // takes the value in place.
  struct CellLook {
    uint16_t format = 0;
    bool uncomputed = false;
  };
  CellLook Read(int row, int col, ole::Variant& value) const;
  bool HasValue(int row, int col) const;
  // The text of a text cell, without a copy, followed by a '\0' (so
  // data() is a C string); nothing for any other cell. Valid until the cell
  // or the sheet changes.
  //
  // The getters read a sealed row through a copy of its cells that the
  // sheet keeps for its latest such row: one sheet is read from one thread
  // at a time.
  std::optional<std::string_view> Text(int row, int col) const;
  void SetFormat(int row, int col, uint16_t format);
  uint16_t Format(int row, int col) const;

  // A formula cell saved without a computed value: the file has nothing to
  // show for it, so reading its value through the engine is an error that
  // names the cell. GetValue gives #GETTING_DATA for it; setting a value
  // replaces the mark.
  void SetUncomputedFormula(int row, int col);
  bool IsUncomputedFormula(int row, int col) const;

  // Highest row and column holding a value or a format; 0 when none.
  // Meant for a sheet prepared whole.
  int MaxRow() const { return row_base_ + static_cast<int>(rows_.size()); }
  int MaxCol() const { return max_col_; }
  // Number of cells in row `row` that were ever touched (value or
  // format), counted from column 1: cells beyond it are untouched.
  int RowLength(int row) const;

  std::map<int, double>& column_widths() { return column_widths_; }
  const std::map<int, double>& column_widths() const { return column_widths_; }
  // Column number formats as format codes.
  std::map<int, std::string>& column_formats() { return column_formats_; }
  const std::map<int, std::string>& column_formats() const {
    return column_formats_;
  }

  // Memory the sheet holds for its cells, in bytes, as ReadBudget counts
  // it: the row table as far as rows are in use (room reserved ahead is
  // never touched and costs nothing) and every block of the cell and text
  // arenas, used or not. Column settings, at most one per column, are
  // left out.
  size_t ApproxBytes() const {
    return rows_.size() * sizeof(Row) + cells_.bytes() + texts_.bytes() + packed_.bytes() +
           short_text_room_.bytes();
  }

  // --- a sheet read from its file as it is asked for ---

  // From now on the sheet's cells come from `source`, which has stored
  // none yet.
  void StreamFrom(std::unique_ptr<RowSource> source);
  // Whether cells may still come from the file.
  bool streaming() const { return source_ != nullptr; }
  // Makes rows [first, last] answer as the whole file says, and releases
  // the rows above `first`. A row asked for again after its release is
  // read again from the part's start, releasing on the way; a file whose
  // rows go back makes the sheet read whole (PrepareAll).
  // `book` is the book holding the sheet. Raises what RowSource::ReadOn
  // raises.
  void PrepareRows(Book& book, int first, int last);
  // Whether a row below `row` holds a value or a format of its own, read
  // on only as far as the answer needs. Rows up to `row` are released.
  bool HasUsedRowsAfter(Book& book, int row);
  // Reads whatever the file still holds: afterwards the sheet is whole and
  // no longer streaming, as if it had been read at Open.
  void PrepareAll(Book& book);

  // A row source's calls: the sheet emptied for a source starting over.
  void ClearCells();

 private:
  struct Cell {
    ole::VarType type = ole::VarType::Empty;
    uint8_t small = 0;     // bool or error code
    uint16_t format = 0;   // index into the book's format table
    uint32_t length = 0;   // Str: bytes of the text
    union {
      double number;
      int64_t whole;
      const char* chars;   // Str: in texts_, '\0'-terminated
    };
    Cell() : whole(0) {}
  };
  // Rows are grown into zeroed memory without constructing cells there.
  static_assert(std::is_trivially_copyable_v<Cell> && std::is_trivially_destructible_v<Cell>);
  static_assert(static_cast<int>(ole::VarType::Empty) == 0, "all-zero bytes are an empty cell");
  // A row's cells from column 1, in cells_. A row that outgrows its room
  // grows where it stands when it was the last placed (a row read from
  // left to right), else moves to twice as much, leaving the old room
  // unused (at most as much as the rows use).
  // A sealed row has kSealed for its capacity and its cells packed at
  // `packed` (store/sealed_rows.cpp has the layout).
  struct Row {
    union {
      Cell* cells = nullptr;
      const std::byte* packed;
    };
    uint32_t size = 0;
    uint32_t capacity = 0;
  };
  static constexpr uint32_t kSealed = UINT32_MAX;
  static bool IsSealed(const Row& r) { return r.capacity == kSealed; }
  void Grow(Row& r, size_t wanted);
  Cell& Touch(int row, int col);
  // The stored row, making room for it in front of the window when it
  // lies before it.
  Row& RowToTouch(int row);
  // Drops the rows above `row` from the window; their cells' room is
  // taken back once the window is empty, or by repacking the window when
  // released rows hold much of the room.
  void ReleaseRowsBelow(int row);
  // Reads on until the rows up to `row` are whole, releasing them.
  void ReadOnReleasing(Book& book, int row);
  // A row asked for after its release: the source reads from the sheet's
  // first row again, releasing as it goes.
  void StartOver();
  // Moves the cells of the rows not sealed into a fresh arena, at their
  // size, and their texts likewise.
  void RepackOpenRows();
  // Copies the live texts into a fresh arena.
  void MoveTextsToFreshArena();
  // The row stored for `row`, if any.
  Row* StoredRow(int row);
  template <typename F>
  void ForEachOpenRow(F&& f);

  // --- sealing (store/sealed_rows.cpp) ---
  // Before row `row` is written: seals the rows far enough behind it and
  // the oldest of the rows opened again behind the seal, and gives the
  // room they leave back. Moves cells: no reference into a row may be
  // held across it.
  void SealBehind(int row);
  void SealRowsThrough(int last);
  void Seal(Row& r);
  // How cell `c` is packed (the form bits of its tag) and the varint that
  // stands for its value when the form is not 0.
  uint8_t FormOf(const Cell& c, uint64_t& varint);
  // Back to cells in cells_, texts in texts_; the packed bytes are left
  // for the next sweep of packed_.
  void Unseal(Row& r);
  // Decodes a sealed row into unpacked_ (texts still pointing into
  // packed_), unless it is there already.
  const Cell* Unpacked(const Row& r) const;
  void CompactPackedIfWorthIt();
  // Forgets every sealed row's bytes; for a sheet emptied.
  void ForgetSealed();
  const Cell* Find(int row, int col) const;
  static ole::Variant ValueOf(const Cell* c);
  void ReleaseText(Cell& c);
  // Sets c to a copy of text in texts_.
  void StoreText(Cell& c, std::string_view text);
  // Copies the live texts into a fresh arena once replaced texts hold more
  // room than live ones, so rewriting cells over and over stays bounded.
  void CompactTextsIfWorthIt();

  std::string name_;
  // Row row_base_ + 1 + i is rows_[i]; rows up to row_base_ are empty or
  // released, rows up to released_through_ released.
  std::vector<Row> rows_;
  int row_base_ = 0;
  int released_through_ = 0;
  std::unique_ptr<RowSource> source_;
  Arena cells_;
  Arena texts_;
  size_t live_text_bytes_ = 0;
  size_t dead_text_bytes_ = 0;  // texts replaced, still in texts_
  std::map<int, double> column_widths_;
  std::map<int, std::string> column_formats_;
  int max_col_ = 0;

  // Rows are sealed only while the sheet is written or read whole: a
  // window of streamed rows is released long before sealing would pay.
  bool sealing_ = true;
  // Rows up to this one are sealed or empty, but for those in reopened_,
  // written again after their sealing (oldest first).
  int sealed_through_ = 0;
  std::deque<int> reopened_;
  Arena packed_;
  size_t live_packed_bytes_ = 0;
  size_t dead_packed_bytes_ = 0;   // rows unsealed, still in packed_
  size_t dead_cell_bytes_ = 0;     // cells of rows sealed, still in cells_
  std::vector<std::byte> pack_buffer_;
  // Short texts of sealed rows, each kept once ('\0'-terminated) and
  // packed as its index.
  std::unordered_map<std::string_view, uint32_t> short_text_index_;
  std::vector<std::string_view> short_texts_;
  Arena short_text_room_;
  mutable std::vector<Cell> unpacked_;
  mutable const std::byte* unpacked_from_ = nullptr;
};

class Book {
 public:
  Book();
  std::vector<SheetData>& sheets() { return sheets_; }
  const std::vector<SheetData>& sheets() const { return sheets_; }
  // 0-based index of the active sheet.
  int active_sheet = 0;
  // The table of display formats; index 0 is "General". Readers move the
  // dates of a 1904-system file to the 1900 system (SerialIn1900System),
  // so the book has no date system of its own.
  uint16_t FormatIndex(std::string_view code);
  const std::string& FormatCode(uint16_t index) const {
    return formats_.at(index);
  }
  const std::vector<std::string>& formats() const { return formats_; }

 private:
  std::vector<SheetData> sheets_;
  std::vector<std::string> formats_;
};

}  // namespace sheetapp
