// The application, its workbook collection and its workbooks.
#include <mutex>
#include <utility>

#include "sheetapp/embedded_excel.h"
#include "base/paths.h"
#include "io/file_error.h"
#include "io/file_kind.h"
#include "io/safe_replace.h"
#include "file_errors.h"
#include "model/engine.h"
#include "workbook_files.h"

namespace sheetapp {
namespace engine {

// Each automation method in this engine calls this first. After Quit, every object, including ones
// a caller still holds, refuses to work instead of touching books the application has dropped.
void AppState::CheckAlive() const {
  if (quit) {
    throw ole::AutomationError(
        "Приложение Excel уже завершило работу (Quit): его книги и листы "
        "больше недоступны");
  }
}

// Gives ids 1..n in sheet order and keeps sheet_ids parallel to book.sheets(). A book of three
// sheets gets ids 1, 2 and 3, and next_id becomes 4.
BookState::BookState(Book b) : book(std::move(b)) {
  for (size_t i = 0; i < book.sheets().size(); ++i) {
    sheet_ids.push_back(next_id++);
  }
}

// A linear search, because inserted sheets get larger ids than the sheets after them, so ids are
// not ordered by position. An id that is not found means the sheet object outlived its sheet, so
// this raises instead of returning -1.
int BookState::IndexOf(uint64_t id) const {
  for (size_t i = 0; i < sheet_ids.size(); ++i) {
    if (sheet_ids[i] == id) return static_cast<int>(i);
  }
  throw ole::AutomationError("Лист больше не существует в книге");
}

// Inserts into both vectors at the same position so they stay parallel; `index` must lie in
// 0..size(). Ids are never reused, so a worksheet object held across the insertion still finds its
// own sheet.
uint64_t BookState::InsertSheet(int index, std::string name) {
  auto& sheets = book.sheets();
  sheets.insert(sheets.begin() + index, SheetData(std::move(name)));
  uint64_t id = next_id++;
  sheet_ids.insert(sheet_ids.begin() + index, id);
  return id;
}

// The position is looked up again on every call, because an insertion may have moved the sheet
// within the vector.
SheetData& BookState::SheetRows(uint64_t id, int first, int last) {
  SheetData& sheet = book.sheets()[IndexOf(id)];
  sheet.PrepareRows(book, first, last);
  return sheet;
}

SheetData& BookState::WholeSheet(uint64_t id) {
  SheetData& sheet = book.sheets()[IndexOf(id)];
  sheet.PrepareAll(book);
  return sheet;
}

void BookState::ReadAllSheets() {
  for (SheetData& sheet : book.sheets()) sheet.PrepareAll(book);
}

void BookState::ReadToEnd() {
  for (SheetData& sheet : book.sheets()) {
    // Asking about rows beyond kMaxRows makes a streaming sheet read through all its remaining
    // file data. The answer itself is discarded.
    if (sheet.streaming()) sheet.HasUsedRowsAfter(book, kMaxRows);
  }
}

// Cache entries are -1 (not yet tested), 0 or 1. An index past the end of the cache resizes it to
// the current format count; resize keeps the entries already known and adds -1 for the new ones.
bool BookState::IsDateFormatIndex(uint16_t index) {
  if (index == 0) return false;
  if (index >= date_format_cache_.size()) {
    date_format_cache_.resize(book.formats().size(), -1);
  }
  int8_t& known = date_format_cache_[index];
  if (known < 0) known = IsDateFormat(book.FormatCode(index)) ? 1 : 0;
  return known == 1;
}

// Uses the same caching scheme as IsDateFormatIndex, with its own vector, to remember which
// formats show percentages.
bool BookState::IsPercentFormatIndex(uint16_t index) {
  if (index == 0) return false;
  if (index >= percent_format_cache_.size()) {
    percent_format_cache_.resize(book.formats().size(), -1);
  }
  int8_t& known = percent_format_cache_[index];
  if (known < 0) known = IsPercentFormat(book.FormatCode(index)) ? 1 : 0;
  return known == 1;
}

namespace {

// `book` written by `write` and put in place of `target` the safe way
// (io/safe_replace.h): links followed, attributes kept, nothing half done.
void SaveBook(const std::string& target,
              void (*write)(const Book&, const std::string&), const Book& book) {
  WithFileErrors([&] {
    io::ReplaceFile(target, [&](const std::string& path) { write(book, path); });
  });
}

class EngineWorkbook : public ole::Workbook {
 public:
  EngineWorkbook(std::shared_ptr<AppState> app, std::shared_ptr<BookState> book)
      : app_(std::move(app)), book_(std::move(book)) {}

  std::shared_ptr<ole::Worksheets> Worksheets() override {
    app_->CheckAlive();
    return MakeWorksheets(app_, book_);
  }

  void ReadToEnd() override {
    app_->CheckAlive();
    book_->ReadToEnd();
  }

  void SaveAs(const std::string& file_name) override {
    // As Excel does when SaveAs gets no format, the extension decides (in
    // any letter case); any other name gets an Open XML workbook.
    const std::string ext = base::ExtensionOf(file_name);
    // Only the extension matters. "report.ods" gets 60, while "data.csv" gets 51 and is written as
    // an Open XML workbook whatever its name says.
    SaveAs(file_name, ext == ".xls"   ? ole::xlExcel8
                      : ext == ".ods" ? ole::xlOpenDocumentSpreadsheet
                                      : ole::xlOpenXMLWorkbook);
  }

  void SaveAs(const std::string& file_name, int file_format) override {
    app_->CheckAlive();
    if (file_name.empty()) {
      throw ole::AutomationError("Не задано имя файла для сохранения книги");
    }
    // Every sheet is read whole first. A sheet still streaming from its source file is then saved
    // complete, and damage in that file raises here, before the target is touched.
    book_->ReadAllSheets();
    const Book& book = book_->book;
    if (file_format == ole::xlOpenXMLWorkbook) {
      SaveBook(file_name, WriteXlsx, book);
    } else if (file_format == ole::xlExcel8) {
      // Runs before any file is written, so when it raises, the existing target stays as it was.
      CheckFitsXls(book);
      SaveBook(file_name, WriteXls, book);
    } else if (file_format == ole::xlOpenDocumentSpreadsheet) {
      SaveBook(file_name, WriteOds, book);
    } else {
      throw ole::AutomationError(
          "Не удалось сохранить книгу в файл \"" + file_name +
          "\": формат файла " + std::to_string(file_format) +
          " не поддерживается (допустимы 51 — книга Excel .xlsx, 56 — "
          "книга Excel 97-2003 .xls и 60 — таблица OpenDocument .ods)");
    }
  }

 private:
  std::shared_ptr<AppState> app_;
  std::shared_ptr<BookState> book_;
};

class EngineWorkbooks : public ole::Workbooks {
 public:
  explicit EngineWorkbooks(std::shared_ptr<AppState> app)
      : app_(std::move(app)) {}

  std::shared_ptr<ole::Workbook> Add(const ole::Variant& templ) override {
    app_->CheckAlive();
    // The empty template is Excel's default new workbook, which nowadays
    // has one sheet as well.
    bool one_sheet = templ.IsEmpty() ||
                    (templ.IsNumeric() && templ.type() != ole::VarType::Date &&
                     templ.NumberValue() == ole::xlWBATWorksheet);
    if (!one_sheet) {
      throw ole::AutomationError(
          "Шаблон новой книги не поддерживается: допустим только шаблон "
          "-4167 (книга с одним листом)");
    }
    Book book;
    book.sheets().emplace_back("Sheet1");
    return Keep(std::move(book));
  }

  std::shared_ptr<ole::Workbook> Open(const std::string& file_name) override {
    app_->CheckAlive();
    Book book;
    // The kind is read from the file's bytes, not its name, so a workbook with a misleading
    // extension still opens by its real format.
    switch (WithFileErrors([&] { return io::SniffFileKind(file_name); })) {
      case io::FileKind::Xlsx: book = OpenXlsx(file_name); break;
      case io::FileKind::Xls: book = OpenXls(file_name); break;
      case io::FileKind::OpenDocument: book = ReadOds(file_name); break;
      case io::FileKind::Unknown:
        throw ole::AutomationError(
            io::NotAWorkbookText(file_name) +
            " (ожидались форматы .xlsx, .xls или .ods). Если это таблица в "
            "другом формате (например, текст CSV), откройте её в табличном "
            "редакторе и сохраните как книгу Excel (.xlsx)");
    }
    if (book.sheets().empty()) {
      throw ole::AutomationError("В книге \"" + file_name +
                                 "\" нет ни одного листа");
    }
    int last = static_cast<int>(book.sheets().size()) - 1;
    // A stored active sheet outside the book, for example 5 in a three-sheet file or -1, is reset
    // to the first sheet. Worksheets.Add relies on this value being a valid insertion index.
    if (book.active_sheet < 0 || book.active_sheet > last) book.active_sheet = 0;
    return Keep(std::move(book));
  }

  std::shared_ptr<ole::Workbook> Item(int index) override {
    app_->CheckAlive();
    // Items are 1-based and kept in the order books were added. With two open books, Item(3)
    // raises and reports the count 2.
    int count = static_cast<int>(app_->books.size());
    if (index < 1 || index > count) {
      throw ole::AutomationError(
          "Нет открытой книги с номером " + std::to_string(index) +
          " (открыто книг: " + std::to_string(count) + ")");
    }
    return MakeWorkbook(app_, app_->books[index - 1]);
  }

 private:
  // Every new or opened book is appended here to the application's list, which is the list that
  // Item reads and Quit clears.
  std::shared_ptr<ole::Workbook> Keep(Book book) {
    auto state = std::make_shared<BookState>(std::move(book));
    app_->books.push_back(state);
    return MakeWorkbook(app_, std::move(state));
  }

  std::shared_ptr<AppState> app_;
};

class EngineApplication : public ole::Application {
 public:
  EngineApplication() : app_(std::make_shared<AppState>()) {}

  void SetVisible(bool visible) override {
    app_->CheckAlive();
    app_->visible = visible;
  }
  void SetDisplayAlerts(bool display) override {
    app_->CheckAlive();
    app_->display_alerts = display;
  }
  ole::Variant Version() override {
    app_->CheckAlive();
    return ole::Variant::Str("16.0");
  }
  std::shared_ptr<ole::Workbooks> Workbooks() override {
    app_->CheckAlive();
    // Each call returns a fresh collection object, but all of them share app_, so they see the
    // same books.
    return std::make_shared<EngineWorkbooks>(app_);
  }
  void Quit() override {
    app_->CheckAlive();
    app_->quit = true;
    // Unsaved work is dropped now; objects still held only see the mark.
    app_->books.clear();
  }

 private:
  std::shared_ptr<AppState> app_;
};

}  // namespace

std::shared_ptr<ole::Workbook> MakeWorkbook(std::shared_ptr<AppState> app,
                                            std::shared_ptr<BookState> book) {
  return std::make_shared<EngineWorkbook>(std::move(app), std::move(book));
}

std::shared_ptr<ole::Application> MakeApplication() {
  return std::make_shared<EngineApplication>();
}

}  // namespace engine

std::shared_ptr<ole::Application> CreateEmbeddedExcel() {
  return engine::MakeApplication();
}

bool RegisterEmbeddedExcel() {
  // The once_flag is local to the function, so it is initialised on first use, whatever order the
  // static initializers of different units run in.
  static std::once_flag once;
  std::call_once(once, [] {
    ole::RegisterOleServer("Excel.Application", &CreateEmbeddedExcel);
  });
  return true;
}

}  // namespace sheetapp
