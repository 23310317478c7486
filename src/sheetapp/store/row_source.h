// The seam between a sheet and the file it is read from, for a sheet whose
// cells are parsed as its rows are asked for instead of all at Open.
//
// Reading a workbook is almost always one pass over each sheet, top to
// bottom, row by row: a reader that keeps its place in the sheet's part
// can hand over the rows as they are wanted and never hold more than a
// few. SheetData drives its source (store/book.h: PrepareRows,
// HasUsedRowsAfter, PrepareAll) and decides what it releases; the source
// only parses on and stores what it parses into the sheet it is given.
#pragma once

#include <exception>

namespace sheetapp {

class Book;
class SheetData;

// How far a source is to read on before it stops again.
struct ReadGoal {
  // Stop once every row up to this one is stored in full, which the
  // source knows when a row past it begins (or the sheet ends).
  int rows_through;
  // Stop as soon as a row past this one is stored with a cell in it.
  int used_after;
  // Read on whatever order the rows come in (the sheet is read whole);
  // otherwise a row after a higher one stops the reading and ends
  // RowSource::in_order().
  bool any_order;

  static ReadGoal Through(int row) { return {row, kNoRow, false}; }
  static ReadGoal UsedAfter(int row) { return {kNoRow, row, false}; }
  static ReadGoal Whole() { return {kNoRow, kNoRow, true}; }

 private:
  // Past the grid: a part of the goal that is never met.
  static constexpr int kNoRow = 1048576;
};

class RowSource {
 public:
  virtual ~RowSource() = default;

  // Parses on from where the last call stopped, storing every row into
  // `sheet` (and any new display format into `book`'s table), until the
  // goal is met or the sheet's part has ended. Raises
  // ole::AutomationError in the words Workbooks.Open uses for a damaged
  // file or one past the reading's bounds; once it has raised, every
  // later call raises the same again.
  virtual void ReadOn(SheetData& sheet, Book& book, const ReadGoal& goal) = 0;
  // Back to the start of the part: the next ReadOn stores from row 1
  // again, into a sheet the caller has emptied.
  virtual void Restart() = 0;

  // Every row up to this one is stored in full (rows_through met so far);
  // 1,048,576 once the part has ended.
  virtual int complete_through() const = 0;
  virtual bool ended() const = 0;
  // False once a row came after a higher one: answers given from the rows
  // read before may then be incomplete, and the sheet is read whole.
  virtual bool in_order() const = 0;
};

// A source's ReadOn step with its failure kept for good, as RowSource
// asks: `read` raises ole::AutomationError in Workbooks.Open's words (or
// anything else that ends the reading); that is kept in `failure`, `drop`
// lets go of what the reading holds, and it is raised, now and on every
// later call.
template <typename Read, typename Drop>
void ReadKeepingFailure(std::exception_ptr& failure, Read&& read, Drop&& drop) {
  if (failure) std::rethrow_exception(failure);
  try {
    read();
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    drop();
    std::rethrow_exception(failure);
  }
}

}  // namespace sheetapp
