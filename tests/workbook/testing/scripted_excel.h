// A scripted stand-in for the spreadsheet application, registered as
// "Excel.Application" for the length of a test. It keeps cells in a map,
// logs every call the workbook layer makes, and fails where the script
// says, so the tests reach the paths a real engine rarely takes.
#pragma once

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ole/automation.h"
#include "ole/variant.h"

namespace testing_support {

// One SaveAs call as the fake book recorded it.
struct SaveCall {
  std::string name;
  int format;  // -1: the name only
  // The defaulted equality lets a test compare whole vectors of saves with EXPECT_EQ.
  friend bool operator==(const SaveCall&, const SaveCall&) = default;
};

// Shared by every fake object of one scripted application. A test sets the first group of fields
// before the calls it makes and reads the second group afterwards.
struct Script {
  // What the instance does.
  bool failStart = false;
  // Returned unchanged by each Version call.
  ole::Variant version = ole::Variant::Str("16.0");
  // The sheet count of each book that Open returns; books made by Workbooks.Add always have one
  // sheet.
  int sheetsOfOpenedBook = 3;
  // Open throws for any name not in this set.
  std::set<std::string> files;  // names Open finds
  // A call named here raises AutomationError("<name> отказано").
  std::set<std::string> refuse;

  // What happened.
  int started = 0;
  int quits = 0;
  // Every call name in order, refused ones included, because the push comes before the throw.
  std::vector<std::string> calls;
  std::vector<SaveCall> saves;
  // Cells whose number format shows a percentage, as (row, column).
  std::set<std::pair<int, int>> percentCells;
  // Arrays handed to Range::SetValue, in order.
  std::vector<const ole::VarArray*> arraysWritten;

  // Every fake method calls this before doing anything else. A refused call is therefore still
  // counted, yet it changes no cell, name or list. For example, a refused GetRange adds nothing to
  // range_names.
  void Call(const std::string& name) {
    calls.push_back(name);
    if (refuse.count(name) != 0) {
      throw ole::AutomationError(name + " отказано");
    }
  }
  // Counts exact matches only, so "Cell.Value" and "Range.Value" are counted apart.
  int Count(const std::string& name) const {
    int n = 0;
    for (const auto& c : calls) n += c == name ? 1 : 0;
    return n;
  }
};

using Cells = std::map<std::pair<int, int>, ole::Variant>;

// A rectangle of rows r1..r2 and columns c1..c2, 1-based and inclusive, over the sheet's shared
// cell map. Every range made from one sheet sees the same cells.
class FakeRange : public ole::Range {
 public:
  FakeRange(std::shared_ptr<Script> s, std::shared_ptr<Cells> cells, int r1,
            int c1, int r2, int c2)
      : s_(std::move(s)), cells_(std::move(cells)), r1_(r1), c1_(c1),
        r2_(r2), c2_(c2) {}
  // The column is counted from the range's own left edge: for c1 = 3, n = 1 gives column 3. The
  // rows are kept.
  std::shared_ptr<ole::Range> Columns(int n) override {
    s_->Call("Range.Columns");
    return std::make_shared<FakeRange>(s_, cells_, r1_, c1_ + n - 1, r2_,
                                       c1_ + n - 1);
  }
  void SetColumnWidth(double) override { s_->Call("SetColumnWidth"); }
  void SetNumberFormat(const std::string&) override {
    s_->Call("SetNumberFormat");
  }
  // A single cell returns its Variant and is logged as Cell.Value. A larger range builds a 1-based
  // rows-by-columns array; for example, A2:M2 gives a 1×13 array whose element (1, 13) is M2.
  ole::Variant Value() override {
    s_->Call(single() ? "Cell.Value" : "Range.Value");
    if (single()) return Get(r1_, c1_);
    ole::Variant v = ole::VarArrayCreate(r2_ - r1_ + 1, c2_ - c1_ + 1);
    for (int r = r1_; r <= r2_; ++r) {
      for (int c = c1_; c <= c2_; ++c) {
        v.AsArray()->at(r - r1_ + 1, c - c1_ + 1) = Get(r, c);
      }
    }
    return v;
  }
  // One flag per cell, row by row, true where the cell is listed in percentCells.
  void ShownAsPercent(std::vector<bool>& percent) override {
    s_->Call("Range.ShownAsPercent");
    percent.clear();
    for (int r = r1_; r <= r2_; ++r) {
      for (int c = c1_; c <= c2_; ++c) {
        percent.push_back(s_->percentCells.count({r, c}) != 0);
      }
    }
  }
  int Row() override { return r1_; }
  int Column() override { return c1_; }
  int RowCount() override { return r2_ - r1_ + 1; }
  int ColumnCount() override { return c2_ - c1_ + 1; }
  // A value that is not an array goes only to the top-left cell, whatever the range's size. An
  // array's pointer is logged before its elements are copied with the same 1-based mapping that
  // Value uses.
  void SetValue(const ole::Variant& value) override {
    s_->Call(single() ? "Cell.SetValue" : "Range.SetValue");
    if (value.type() != ole::VarType::Array) {
      (*cells_)[{r1_, c1_}] = value;
      return;
    }
    s_->arraysWritten.push_back(value.AsArray().get());
    for (int r = r1_; r <= r2_; ++r) {
      for (int c = c1_; c <= c2_; ++c) {
        (*cells_)[{r, c}] = value.AsArray()->at(r - r1_ + 1, c - c1_ + 1);
      }
    }
  }

 private:
  bool single() const { return r1_ == r2_ && c1_ == c2_; }
  // An absent cell reads as an empty Variant, and the read inserts nothing into the map.
  ole::Variant Get(int r, int c) const {
    auto it = cells_->find({r, c});
    return it == cells_->end() ? ole::Variant() : it->second;
  }
  std::shared_ptr<Script> s_;
  std::shared_ptr<Cells> cells_;
  int r1_, c1_, r2_, c2_;
};

// "B57" -> (57, 2); columns A..Z only, as the workbook layer uses them.
inline std::pair<int, int> ParseCell(const std::string& name) {
  if (name.size() < 2 || name[0] < 'A' || name[0] > 'Z') {
    throw ole::AutomationError("bad cell " + name);
  }
  // For example, "M4" gives row 4 and column 'M' - 'A' + 1 = 13.
  return {std::stoi(name.substr(1)), name[0] - 'A' + 1};
}

// Item hands out one-cell ranges over the sheet's map, so a value written through Cells is seen by
// GetRange and UsedRange.
class FakeCells : public ole::Cells {
 public:
  FakeCells(std::shared_ptr<Script> s, std::shared_ptr<testing_support::Cells> c)
      : s_(std::move(s)), cells_(std::move(c)) {}
  std::shared_ptr<ole::Range> Item(int row, int col) override {
    s_->Call("Cells.Item");
    return std::make_shared<FakeRange>(s_, cells_, row, col, row, col);
  }

 private:
  std::shared_ptr<Script> s_;
  std::shared_ptr<testing_support::Cells> cells_;
};

// Owns the cell map that all its ranges share. The map starts empty for each new sheet.
class FakeSheet : public ole::Worksheet {
 public:
  explicit FakeSheet(std::shared_ptr<Script> s) : s_(std::move(s)) {}
  std::string Name() override { return name_; }
  void SetName(const std::string& name) override {
    s_->Call("SetName");
    name_ = name;
  }
  void Select() override { s_->Call("Select"); }
  // A range covering 1048576 rows by 16384 columns; calling Value on it would walk every one of
  // those cells.
  std::shared_ptr<ole::Range> Columns() override {
    s_->Call("Sheet.Columns");
    return std::make_shared<FakeRange>(s_, cells_, 1, 1, 1048576, 16384);
  }
  // The "a:b" name is logged only after Call lets the request through.
  std::shared_ptr<ole::Range> GetRange(const std::string& a,
                                       const std::string& b) override {
    s_->Call("GetRange");
    range_names.push_back(a + ":" + b);
    auto [r1, c1] = ParseCell(a);
    auto [r2, c2] = ParseCell(b);
    return std::make_shared<FakeRange>(s_, cells_, r1, c1, r2, c2);
  }
  std::shared_ptr<ole::Cells> Cells() override {
    s_->Call("Sheet.Cells");
    return std::make_shared<FakeCells>(s_, cells_);
  }
  // Finds the largest row and column that hold a non-empty value, and never goes below A1. For
  // example, values at (40, 1) and (700, 30) give rows 700 and columns 30. Cells set to an empty
  // Variant do not count.
  std::shared_ptr<ole::Range> UsedRange() override {
    s_->Call("UsedRange");
    int rows = 1, cols = 1;
    for (const auto& [at, value] : *cells_) {
      if (value.IsEmpty()) continue;
      rows = std::max(rows, at.first);
      cols = std::max(cols, at.second);
    }
    return std::make_shared<FakeRange>(s_, cells_, 1, 1, rows, cols);
  }
  // Public so that a test can read it and clear it between steps.
  std::vector<std::string> range_names;

 private:
  std::shared_ptr<Script> s_;
  std::shared_ptr<testing_support::Cells> cells_ = std::make_shared<testing_support::Cells>();
  std::string name_;
};

class FakeSheets : public ole::Worksheets {
 public:
  explicit FakeSheets(std::shared_ptr<Script> s, int count)
      : s_(std::move(s)) {
    for (int i = 0; i < count; ++i) {
      sheets_.push_back(std::make_shared<FakeSheet>(s_));
    }
  }
  int Count() override {
    s_->Call("Worksheets.Count");
    return static_cast<int>(sheets_.size());
  }
  // Inserts the new sheet right after the sheet matched by pointer. A sheet that is not in this
  // list makes the call throw.
  std::shared_ptr<ole::Worksheet> Add(
      const std::shared_ptr<ole::Worksheet>& after) override {
    s_->Call("Worksheets.Add");
    auto sheet = std::make_shared<FakeSheet>(s_);
    for (size_t i = 0; i < sheets_.size(); ++i) {
      if (sheets_[i] == after) {
        sheets_.insert(sheets_.begin() + static_cast<long>(i) + 1, sheet);
        return sheet;
      }
    }
    throw ole::AutomationError("After: лист не из этой книги");
  }
  // The index is 1-based; 0 or any index past the count throws.
  std::shared_ptr<ole::Worksheet> Item(int index) override {
    s_->Call("Worksheets.Item");
    if (index < 1 || index > static_cast<int>(sheets_.size())) {
      throw ole::AutomationError("Нет листа с номером " +
                                 std::to_string(index));
    }
    return sheets_[static_cast<size_t>(index - 1)];
  }

 private:
  std::shared_ptr<Script> s_;
  std::vector<std::shared_ptr<ole::Worksheet>> sheets_;
};

class FakeBook : public ole::Workbook {
 public:
  // s is copied rather than moved because it is used again to build sheets_.
  FakeBook(std::shared_ptr<Script> s, int sheets)
      : s_(s), sheets_(std::make_shared<FakeSheets>(s, sheets)) {}
  std::shared_ptr<ole::Worksheets> Worksheets() override {
    s_->Call("Worksheets");
    return sheets_;
  }
  void SaveAs(const std::string& name) override {
    s_->Call("SaveAs");
    s_->saves.push_back({name, -1});
  }
  void SaveAs(const std::string& name, int format) override {
    s_->Call("SaveAs");
    s_->saves.push_back({name, format});
  }

 private:
  std::shared_ptr<Script> s_;
  std::shared_ptr<FakeSheets> sheets_;
};

class FakeBooks : public ole::Workbooks {
 public:
  explicit FakeBooks(std::shared_ptr<Script> s) : s_(std::move(s)) {}
  // Accepts only a template equal to the I2 form of xlWBATWorksheet; each book it makes has one
  // sheet.
  std::shared_ptr<ole::Workbook> Add(const ole::Variant& templ) override {
    s_->Call("Workbooks.Add");
    if (!(templ == ole::Variant::I2(ole::xlWBATWorksheet))) {
      throw ole::AutomationError("Workbooks.Add: шаблон не -4167");
    }
    books_.push_back(std::make_shared<FakeBook>(s_, 1));
    return books_.back();
  }
  // Each Open builds a new book with fresh, empty sheets, so nothing written to an earlier book
  // appears in it.
  std::shared_ptr<ole::Workbook> Open(const std::string& name) override {
    s_->Call("Workbooks.Open");
    if (s_->files.count(name) == 0) {
      throw ole::AutomationError("Файл \"" + name + "\" не найден");
    }
    books_.push_back(std::make_shared<FakeBook>(s_, s_->sheetsOfOpenedBook));
    return books_.back();
  }
  // The index is 1-based over the books added or opened, in that order.
  std::shared_ptr<ole::Workbook> Item(int index) override {
    s_->Call("Workbooks.Item");
    if (index < 1 || index > static_cast<int>(books_.size())) {
      throw ole::AutomationError("Нет книги с номером " +
                                 std::to_string(index));
    }
    return books_[static_cast<size_t>(index - 1)];
  }

 private:
  std::shared_ptr<Script> s_;
  std::vector<std::shared_ptr<ole::Workbook>> books_;
};

class FakeApp : public ole::Application {
 public:
  // s is copied for the same reason as in FakeBook.
  explicit FakeApp(std::shared_ptr<Script> s)
      : s_(s), books_(std::make_shared<FakeBooks>(s)) {}
  void SetVisible(bool visible) override {
    s_->Call(visible ? "Visible=true" : "Visible=false");
  }
  void SetDisplayAlerts(bool display) override {
    s_->Call(display ? "DisplayAlerts=true" : "DisplayAlerts=false");
  }
  ole::Variant Version() override {
    s_->Call("Version");
    return s_->version;
  }
  std::shared_ptr<ole::Workbooks> Workbooks() override {
    s_->Call("Workbooks");
    return books_;
  }
  // Only counted; the books and their cells remain reachable afterwards.
  void Quit() override {
    s_->Call("Quit");
    ++s_->quits;
  }

 private:
  std::shared_ptr<Script> s_;
  std::shared_ptr<FakeBooks> books_;
};

// Registers the scripted application for the scope's length and puts the
// application that was registered before back afterwards.
class Registration {
 public:
  // The factory captures a weak pointer, so the registry does not keep the Script alive. Each
  // start either throws when failStart is set, or counts the start and returns a new FakeApp.
  explicit Registration(std::shared_ptr<Script> s) : script_(std::move(s)) {
    std::weak_ptr<Script> weak = script_;
    old_ = ole::RegisterOleServer(
        "Excel.Application", [weak]() -> std::shared_ptr<ole::Application> {
          // The lock succeeds while this Registration lives, because script_ holds a strong
          // reference.
          auto script = weak.lock();
          if (script->failStart) {
            throw ole::AutomationError("Не удалось запустить Excel");
          }
          ++script->started;
          return std::make_shared<FakeApp>(script);
        });
  }
  // Puts back the factory that was registered before, whatever it was.
  ~Registration() { ole::RegisterOleServer("Excel.Application", old_); }
  Registration(const Registration&) = delete;
  Registration& operator=(const Registration&) = delete;

 private:
  std::shared_ptr<Script> script_;
  ole::ApplicationFactory old_;
};

}  // namespace testing_support
