// The automation objects of a spreadsheet application, as the workbook
// layer drives them, and the registry that starts an application by its
// ProgID.
//
// The members are those of Excel's object model that the converter uses,
// typed instead of late bound. Every member may throw AutomationError with
// a description the user can act on. Objects are held by std::shared_ptr;
// dropping the last reference to an object releases it (it does not quit
// the application: only Quit does).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ole/automation_error.h"
#include "ole/variant.h"

namespace ole {

// Excel's constants for the calls below.
inline constexpr int16_t xlWBATWorksheet = -4167;  // Workbooks.Add: one sheet
inline constexpr int xlOpenXMLWorkbook = 51;       // SaveAs: .xlsx
inline constexpr int xlExcel8 = 56;                // SaveAs: .xls (97-2003)
inline constexpr int xlOpenDocumentSpreadsheet = 60;  // SaveAs: .ods

class Range {
 public:
  virtual ~Range() = default;
  // The n-th column (1-based) of this range, as a range.
  virtual std::shared_ptr<Range> Columns(int n) = 0;
  virtual void SetColumnWidth(double width) = 0;
  // A format code, taken as written ("0", "@", "0.000" ...).
  virtual void SetNumberFormat(const std::string& code) = 0;
  // One cell: its value. Several cells: an array [1..rows, 1..cols] of
  // their values (an empty cell reads as an empty variant).
  virtual Variant Value() = 0;
  // For each cell of the range, row by row, whether its number format
  // shows a number as a percentage: the number times 100 and "%", which
  // is what a person sees of a number typed as "10%" (stored as 0.1).
  // `percent` is resized to the range's cell count. Excel would be asked
  // each cell's NumberFormat; a row's answers come in one call here, as a
  // row's values do from Value.
  virtual void ShownAsPercent(std::vector<bool>& percent) = 0;
  // One cell: sets it (an array sets it from element [1, 1]). Several
  // cells: from an array of the range's shape; any other value is written
  // into every cell.
  virtual void SetValue(const Variant& value) = 0;
  // The first row and column of the range (1-based), and how many rows and
  // columns it spans.
  virtual int Row() = 0;
  virtual int Column() = 0;
  virtual int RowCount() = 0;
  virtual int ColumnCount() = 0;
};

class Worksheet;

class Cells {
 public:
  virtual ~Cells() = default;
  // One cell by 1-based row and column.
  virtual std::shared_ptr<Range> Item(int row, int col) = 0;
};

class Worksheet {
 public:
  virtual ~Worksheet() = default;
  virtual std::string Name() = 0;
  virtual void SetName(const std::string& name) = 0;
  // Makes this the workbook's active sheet.
  virtual void Select() = 0;
  // All columns of the sheet as one range.
  virtual std::shared_ptr<Range> Columns() = 0;
  // The cells between two cell names such as "A2" and "M2".
  virtual std::shared_ptr<Range> GetRange(const std::string& cell1,
                                          const std::string& cell2) = 0;
  virtual std::shared_ptr<ole::Cells> Cells() = 0;
  // The rectangle that holds every used cell of the sheet (A1 alone on an
  // empty sheet); its last row is where the sheet's data ends.
  virtual std::shared_ptr<Range> UsedRange() = 0;
  // Whether a row below `row` holds a value or a format of its own: where
  // the data ends, asked a row at a time by a reader going down the
  // sheet. Excel knows its used range at once; an application that reads
  // a sheet as its rows are asked for answers by reading on only as far as
  // the answer needs.
  virtual bool HasUsedRowsAfter(int row) {
    std::shared_ptr<Range> used = UsedRange();
    return int64_t{used->Row()} + used->RowCount() - 1 > row;
  }
};

class Worksheets {
 public:
  virtual ~Worksheets() = default;
  virtual int Count() = 0;
  // A new sheet right after `after`.
  virtual std::shared_ptr<Worksheet> Add(
      const std::shared_ptr<Worksheet>& after) = 0;
  // 1-based; an index past the end is an AutomationError.
  virtual std::shared_ptr<Worksheet> Item(int index) = 0;
};

class Workbook {
 public:
  virtual ~Workbook() = default;
  virtual std::shared_ptr<ole::Worksheets> Worksheets() = 0;
  // With the name alone the application picks the format by the name.
  virtual void SaveAs(const std::string& file_name) = 0;
  virtual void SaveAs(const std::string& file_name, int file_format) = 0;
  // Reads whatever of the workbook's file is still unread, raising
  // AutomationError as Workbooks.Open does for a damaged file. Excel reads
  // the whole file when it opens it and has nothing left to do here; an
  // application that reads sheets as their rows are asked for finishes
  // reading them here, so a damage late in a sheet is found before a
  // reading of the book counts as done.
  virtual void ReadToEnd() {}
};

class Workbooks {
 public:
  virtual ~Workbooks() = default;
  virtual std::shared_ptr<Workbook> Add(const Variant& templ) = 0;
  virtual std::shared_ptr<Workbook> Open(const std::string& file_name) = 0;
  // 1-based.
  virtual std::shared_ptr<Workbook> Item(int index) = 0;
};

class Application {
 public:
  virtual ~Application() = default;
  virtual void SetVisible(bool visible) = 0;
  virtual void SetDisplayAlerts(bool display) = 0;
  // "major.minor", such as "16.0".
  virtual Variant Version() = 0;
  virtual std::shared_ptr<ole::Workbooks> Workbooks() = 0;
  // Ends the instance; unsaved work is dropped when alerts are off.
  virtual void Quit() = 0;
};

using ApplicationFactory = std::function<std::shared_ptr<Application>()>;

// Starts a new instance of the application registered under prog_id. An
// unknown ProgID, or a factory that fails, raises AutomationError.
std::shared_ptr<Application> CreateOleObject(const std::string& prog_id);

// Registers (or, with an empty factory, removes) the application started
// for prog_id; returns the factory it replaces, so tests can restore it.
ApplicationFactory RegisterOleServer(const std::string& prog_id,
                                     ApplicationFactory factory);

}  // namespace ole
