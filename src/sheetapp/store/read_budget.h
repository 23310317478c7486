// What reading one workbook file may take, whatever the file claims: the
// bounds, and the count of what the book holds against them. The .xlsx,
// .xls and .ods readers count through the same ReadBudget, so a book is
// measured the same way and refused in the same words whichever format it
// comes in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "io/xml_stream.h"
#include "store/book.h"

namespace sheetapp {

// Bounds that keep a hostile file from taking unbounded memory or time.
// The engine reads with the defaults; tests set smaller ones to reach them
// cheaply.
struct ReadLimits {
  // Open XML parts are parsed as they inflate, so these two bound time,
  // not memory: a goods sheet of a million rows inflates to about 700 MB.
  uint64_t part_bytes = 2ull << 30;   // one part, inflated
  uint64_t total_bytes = 4ull << 30;  // all parts of the file together
  // Entries of the shared string table.
  uint64_t shared_strings = 4'000'000;
  // Cells stored in the whole book.
  uint64_t stored_cells = 40'000'000;
  // Memory of the book: what its sheets hold (SheetData::ApproxBytes) and
  // everything kept beside them: shared strings, sheet names, format codes,
  // cell, column and data styles, relationships, column settings. Each is
  // counted before it is allocated, so the book never holds more.
  uint64_t book_bytes = 768ull << 20;
  // Elements of markup the file may hold beyond those its content grants
  // (io::XmlElementAllowance).
  uint64_t free_xml_elements = io::kFreeXmlElements;
};

// Sheets of a book read from an .xlsx or .ods file: far beyond any real
// workbook; keeps a hostile file from growing the list without end.
inline constexpr size_t kMaxBookSheets = 4096;

// The longest text a cell holds: Excel's 32,767 characters (UTF-16 units).
// The readers count the UTF-8 bytes, at most three a unit.
inline constexpr size_t kMaxCellTextChars = 32767;
inline constexpr size_t kMaxCellTextBytes = kMaxCellTextChars * 3;

// The longest name or value a reader keeps from an attribute (a sheet's
// or a style's name, a number format's code, a relationship's target):
// as long as a cell's text, far beyond what any of them needs.
inline constexpr size_t kMaxKeptValueBytes = kMaxCellTextBytes;

// Elements of markup a reader may read for what it keeps, granted to the
// file's io::XmlElementAllowance as it counts: a cell takes two to four
// (its row, its value, an inline text), a name or a table's entry a few
// for its bytes.
inline constexpr uint64_t kXmlElementsPerCell = 4;
inline constexpr uint64_t kKeptBytesPerXmlElement = 4;

// What a column's width or format code takes in a sheet beside the code's
// characters: each column holds its own.
inline constexpr uint64_t kColumnSettingBytes = 64;

// What a reader says of a book past kMaxBookSheets, "больше 4096 листов",
// and of a text past kMaxCellTextBytes, "длиннее 32767 знаков".
std::string TooManySheetsWords();
std::string TooLongTextWords();

// The length of `value`, an attribute's value a reader is about to keep;
// raises io::XmlContentError, "WHAT длиннее 32767 знаков", past
// kMaxKeptValueBytes, having looked no further than that.
size_t KeptValueLength(const char* value, const char* what);

// What a reader keeps beside the sheets, as a refusal names it: what it
// is, in the genitive ("имён листов"), and the part it is read from
// ("часть xl/workbook.xml"), which may be empty.
struct Kept {
  std::string_view what;
  std::string_view place;
};

// Raises ole::AutomationError for a file that holds more than a workbook
// can: `Файл "FILE" не открыт: WHAT; такой файл не может быть обычной книгой`.
[[noreturn]] void ThrowTooBig(const std::string& file, const std::string& what);

// The running count of one reading. Every method that counts raises
// through ThrowTooBig, naming `file`, as soon as a bound is passed; the
// count stays as it was then, and the reading is meant to end there.
class ReadBudget {
 public:
  explicit ReadBudget(std::string file, const ReadLimits& limits = {})
      : file_(std::move(file)), limits_(limits),
        elements_(limits.free_xml_elements) {}

  const ReadLimits& limits() const { return limits_; }

  // `bytes` more about to be held by the book beside its sheets, for
  // `kept`: counted before they are allocated, so a book refused never
  // held them. The refusal says what grew and in which part.
  void AddBookBytes(uint64_t bytes, Kept kept);
  // A shared string table about to hold `entries` entries.
  void CheckSharedStrings(uint64_t entries) const;
  // One more cell stored in `sheet`, the sheet being read (not yet
  // finished): counts the cell and checks what the book holds with it.
  void CountCell(const SheetData& sheet) { CountCells(sheet, 1); }
  // `cells` more cells, all stored in `sheet` already: raises exactly
  // when as many CountCell calls, one after each cell, would have (what a
  // sheet holds only grows), in the same words. A reader that stores a
  // row at a time counts it in one go.
  void CountCells(const SheetData& sheet, uint64_t cells);
  // `waiting` bytes read for `sheet` and held until they are stored in it.
  void CheckWaiting(const SheetData& sheet, uint64_t waiting) const;
  // `cells` passed over now and counted when their sheet is read later:
  // the elements that hold them may be read meanwhile.
  void PassCells(uint64_t cells) {
    elements_.Grant(cells * kXmlElementsPerCell);
  }
  // `sheet` is read whole: what it holds counts from now on as the book's.
  void FinishSheet(const SheetData& sheet);
  // A sheet read again from its start: the `cells` it counted and the
  // `finished_bytes` FinishSheet added for it count no more.
  void ForgetSheet(uint64_t cells, uint64_t finished_bytes);

  // Bytes the book holds beside the sheet being read.
  uint64_t held_bytes() const { return held_bytes_; }

  // The elements every part of the file is read within, granted more as
  // cells and bytes are counted.
  io::XmlElementAllowance& elements() { return elements_; }

 private:
  // Raises when `bytes` are more than the book may hold; `growing` says
  // what was being read ("ячеек листа \"Товари\"").
  void CheckBytes(uint64_t bytes, std::string_view growing) const;
  void CheckSheetBytes(const SheetData& sheet, uint64_t bytes) const;

  std::string file_;
  ReadLimits limits_;
  uint64_t cells_ = 0;
  uint64_t held_bytes_ = 0;
  io::XmlElementAllowance elements_;
};

}  // namespace sheetapp
