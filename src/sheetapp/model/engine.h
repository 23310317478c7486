// Inner workings of the embedded spreadsheet application: the state shared
// by its automation objects and the classes behind ole/automation.h.
//
// Every automation object holds the application's state and, below the
// application, its workbook's state, so an object stays usable while it is
// held even after the application object itself is released (as with a
// real automation server). After Quit every call raises AutomationError.
//
// A worksheet is found by an id that stays fixed when sheets are inserted
// before it; the book's sheet vector may move its elements.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ole/automation.h"
#include "store/book.h"

namespace sheetapp::engine {

struct BookState;

struct AppState {
  bool quit = false;
  bool visible = false;
  bool display_alerts = true;
  std::vector<std::shared_ptr<BookState>> books;

  // Raises AutomationError once the application has quit.
  void CheckAlive() const;
};

struct BookState {
  Book book;
  std::vector<uint64_t> sheet_ids;  // one per book.sheets() element
  uint64_t next_id = 1;

  explicit BookState(Book b);
  // 0-based index of the sheet with that id; raises when it is gone.
  int IndexOf(uint64_t id) const;
  // Inserts a sheet at `index` and gives it a new id.
  uint64_t InsertSheet(int index, std::string name);
  // Whether the format with this index shows dates or times (cached).
  bool IsDateFormatIndex(uint16_t index);
  // Whether it shows a number as a percentage (cached).
  bool IsPercentFormatIndex(uint16_t index);

  // Sheets opened from a file may still be reading their rows
  // (SheetData::PrepareRows); these make what a call needs ready first,
  // and raise AutomationError when the file turns out damaged.
  // The sheet with that id, rows [first, last] readable.
  SheetData& SheetRows(uint64_t id, int first, int last);
  // The sheet with that id read whole: before a change, or a question
  // about all of it.
  SheetData& WholeSheet(uint64_t id);
  // Every sheet read whole, as before a save.
  void ReadAllSheets();
  // Reads what the file still holds of every sheet, keeping none of it:
  // afterwards any damage in it has been found.
  void ReadToEnd();

 private:
  std::vector<int8_t> date_format_cache_;
  std::vector<int8_t> percent_format_cache_;
};

// Cells operations touching more cells than this in one call are refused:
// a whole-sheet Value would need gigabytes.
inline constexpr int64_t kMaxCellsPerCall = int64_t{1} << 20;  // one column

// Sheet-name rules of Excel: 1 to 31 characters, none of : \ / ? * [ ],
// no apostrophe at either end, not "History", unique in the book ignoring
// letter case. Raises AutomationError naming the problem; `self` is the
// sheet being renamed (-1 for a new one).
void ValidateSheetName(const BookState& book, const std::string& name,
                       int self);

std::shared_ptr<ole::Application> MakeApplication();
std::shared_ptr<ole::Workbook> MakeWorkbook(std::shared_ptr<AppState> app,
                                            std::shared_ptr<BookState> book);
std::shared_ptr<ole::Worksheet> MakeWorksheet(std::shared_ptr<AppState> app,
                                              std::shared_ptr<BookState> book,
                                              uint64_t id);
std::shared_ptr<ole::Worksheets> MakeWorksheets(
    std::shared_ptr<AppState> app, std::shared_ptr<BookState> book);
// The cells [r1..r2] x [c1..c2] of a sheet, inside the grid.
std::shared_ptr<ole::Range> MakeRange(std::shared_ptr<AppState> app,
                                      std::shared_ptr<BookState> book,
                                      uint64_t id, int r1, int c1, int r2,
                                      int c2);
// The sheet id behind a worksheet of this engine, or 0 when `sheet` belongs
// to another application or workbook.
uint64_t SheetIdOf(const ole::Worksheet& sheet, const BookState& book);

}  // namespace sheetapp::engine
