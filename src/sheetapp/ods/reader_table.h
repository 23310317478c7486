// One table of content.xml read into one sheet: the events from the
// table:table start tag to its end tag. The whole reading of content.xml
// (reader_content.cpp) and a sheet read as its rows are asked for
// (reader_stream.cpp) read a table through the same TableReader, so both
// store the same cells and refuse the same content in the same words.
//
// A row's cells wait until the row ends and are then stored from the last
// one back, once for each repeat of the row, so each row is sized once;
// repeats of empty rows and cells are only counted past, so the million
// empty rows LibreOffice writes after the last row cost nothing. Content
// that makes no sense throws io::XmlContentError (the parser adds the
// line); a book past its ReadBudget raises through ThrowTooBig.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "io/pausable_xml.h"
#include "ods/reader_parts.h"
#include "store/pending_cell.h"
#include "store/row_source.h"

namespace sheetapp::ods {

// What the tables of one file are read with; the references outlive the
// reading.
struct TableContext {
  Styles& styles;
  ReadBudget& budget;
  const std::string& file;
  double null_date;  // days from 1899-12-30 to the file's day 0
};

class TableReader {
 public:
  explicit TableReader(const TableContext& ctx) : ctx_(ctx) {}

  // Until the next Bind, rows go to `sheet` and new display formats into
  // `book`'s table. With a `parser` (the one delivering the events), it is
  // paused once `goal` is met; unless the goal takes the rows in any order,
  // a column described after the rows pauses it as well and ends
  // in_order(). Without one, `goal` is ReadGoal::Whole().
  void Bind(SheetData& sheet, Book& book, io::PausableXmlParser* parser,
            const ReadGoal& goal);

  // The table's events, its own start tag first. End says whether the
  // event was the table's own end tag: the columns' settings are then
  // made, the sheet is finished in the budget (ReadBudget::FinishSheet)
  // and the table has ended.
  void Start(std::string_view name, const char** attrs);
  bool End();
  void Characters(const char* text, size_t length);

  // Called between two pauses, outside the parse: stores the repeats of a
  // row that the last goal left unstored, as far as the goal bound since
  // asks. False when that goal is met among them, and the parse is to stay
  // paused.
  bool StoreWaitingRepeats();
  // Makes the columns' settings known so far: the parse pausing with the
  // table not ended leaves them for the rows stored to be read with.
  void ApplyColumns();

  // Rows up to this one are stored in full; 1,048,576 once ended.
  int complete_through() const { return complete_through_; }
  bool in_order() const { return in_order_; }
  bool ended() const { return ended_; }
  // Cells counted against the budget, and book bytes added for column
  // settings: what a reading started over takes back.
  uint64_t cells_counted() const { return cells_counted_; }
  uint64_t column_bytes() const { return column_bytes_; }

 private:
  enum class Kind : uint8_t {
    None,    // no value type: empty, an uncomputed formula, or bare text
    Number,  // float, percentage, currency
    Date,
    Time,
    Boolean,
    String,
  };
  struct CellAttributes;

  // A cell read but not yet stored (store/pending_cell.h), its text in
  // row_text_, with its repeats along the row.
  struct Pending : PendingCell {
    int count = 1;
  };

  // The cell being read: what its attributes say.
  struct Cell {
    int64_t col = 0;
    int64_t repeat = 1;
    Kind kind = Kind::None;
    bool formula = false;
    bool error = false;
    bool has_value = false;
    double number = 0;
    bool boolean = false;
    bool has_string_value = false;
    std::string string_value;
    std::string style;  // own, row's or column's
  };

  // One run of columns as table:table-column gives it.
  struct ColumnRun {
    int64_t first;
    int64_t last;
    std::optional<double> width;
    std::string default_style;
  };

  static Kind KindOf(const char* type);
  void InTable(std::string_view name, const char** attrs);
  void InParagraph(std::string_view name, const char** attrs);
  void Stop();
  bool GoalMet() const;

  // columns
  void AddColumns(const char** attrs);
  void ColumnAfterRows();
  const std::string* ColumnStyleOf(int64_t col) const;
  void ApplyRun(const ColumnRun& run, int64_t from, int64_t to);
  void EndTable();

  // rows
  void BeginRow(const char** attrs);
  void EndRow();
  void FinishRow();
  [[noreturn]] void CellFault(int64_t row, int64_t col,
                              const std::string& what) const;
  [[noreturn]] void BeyondGrid(int64_t row, int64_t col) const;
  void CheckRepeats(uint64_t cells_per_row) const;
  void BeginRepeats();
  bool StoreRepeats();
  int64_t RepeatsStop() const;
  void StoreRowAt(int row);

  // cells
  void BeginCell(const char** attrs);
  void ReadValueAttribute(const CellAttributes& a);
  bool Assign(std::optional<double> v);
  void EndCell();
  bool CellValue(Pending& p);
  bool Uncomputed(Pending& p);
  const std::string& StyleName() const;
  void NumberValue(const CellFormat& style, Pending& p) const;
  void DateValue(const CellFormat& style, bool time, Pending& p);
  void TextValue(Pending& p);

  TableContext ctx_;
  SheetData* sheet_ = nullptr;
  Book* book_ = nullptr;

  // Streaming only: the parser to pause, the goal, and what is known.
  io::PausableXmlParser* parser_ = nullptr;
  ReadGoal goal_ = ReadGoal::Whole();
  int complete_through_ = 0;
  int answered_through_ = 0;  // complete_through_ when last handed over
  int64_t last_stored_row_ = 0;
  bool in_order_ = true;
  bool ended_ = false;
  uint64_t cells_counted_ = 0;
  uint64_t column_bytes_ = 0;

  ElementDepth depth_;  // the table being 1
  int skip_depth_ = 0;  // the element whose content is passed over
  int row_depth_ = 0;
  int cell_depth_ = 0;
  int para_depth_ = 0;

  std::vector<ColumnRun> columns_;
  int64_t next_col_ = 1;     // of the next column run
  size_t runs_applied_ = 0;  // runs whose settings are made
  int64_t tail_applied_ = 0;  // the last column of the final run made

  bool any_row_ = false;
  int64_t row_ = 1;  // the row being read; past the grid when the file is
  int64_t row_repeat_ = 1;
  std::string row_style_;
  int64_t repeat_next_ = 1;  // the row's repeats still to store
  int64_t repeat_last_ = 0;
  int64_t col_ = 1;  // of the next cell
  Cell cell_;
  CellText text_;
  std::vector<Pending> pending_;
  std::string row_text_;
};

}  // namespace sheetapp::ods
