// Opening an Open XML workbook: the package's relationships lead from the
// root to the workbook part and from there to its sheets, shared strings
// and styles, whatever the parts are called. Only worksheets become sheets
// of the book (chart sheets have no cells), in the workbook's order.
#include <memory>

#include "file_errors.h"
#include "ole/automation_error.h"
#include "workbook_files.h"
#include "xlsx/reader_parts.h"
#include "io/file_error.h"
#include "io/zip_archive.h"

namespace sheetapp {

namespace {

using io::ZipArchive;
using xlsx::OpenPackage;
using xlsx::Relationship;
using xlsx::RelTypeIs;

[[noreturn]] void NotAWorkbook(const std::string& path,
                               const std::string& why) {
  throw ole::AutomationError(io::NotAWorkbookText(path, why));
}

std::string WorkbookPartOf(ZipArchive& zip, ReadBudget& budget) {
  for (const Relationship& r : xlsx::ReadRelationships(zip, "", budget)) {
    if (!r.external && RelTypeIs(r.type, "officeDocument") &&
        !r.target.empty() && zip.Contains(r.target)) {
      return r.target;
    }
  }
  // Packages written without relationships still put the book here.
  if (zip.Contains("xl/workbook.xml")) return "xl/workbook.xml";
  NotAWorkbook(zip.path(), "в архиве нет части книги (xl/workbook.xml)");
}

const Relationship* FindRel(const std::vector<Relationship>& rels,
                            std::string_view id) {
  for (const Relationship& r : rels) {
    if (r.id == id) return &r;
  }
  return nullptr;
}

const Relationship* FindRelOfType(const std::vector<Relationship>& rels,
                                  std::string_view kind) {
  for (const Relationship& r : rels) {
    if (!r.external && RelTypeIs(r.type, kind) && !r.target.empty()) return &r;
  }
  return nullptr;
}

// What a sheet's source holds beside the names it keeps.
constexpr uint64_t kSourceBytes = 512;

struct SheetPart {
  std::string name;
  std::string part;
  int tab;  // position among all sheets
};

// The worksheets among the book's sheets, in its order; chart, dialog and
// macro sheets have no cells and are left out. The names are moved out of
// `info`: each is held once, as it was counted.
std::vector<SheetPart> WorksheetPartsOf(const std::string& path,
                                        xlsx::WorkbookInfo& info,
                                        const std::vector<Relationship>& rels) {
  std::vector<SheetPart> sheets;
  for (size_t i = 0; i < info.sheets.size(); ++i) {
    xlsx::SheetEntry& s = info.sheets[i];
    const Relationship* r = FindRel(rels, s.rel_id);
    if (r == nullptr || r->external || r->target.empty()) {
      throw ole::AutomationError(io::DamagedFileText(
          path, "у листа \"" + s.name + "\" нет части с его ячейками"));
    }
    if (!RelTypeIs(r->type, "worksheet")) continue;
    sheets.push_back({std::move(s.name), r->target, static_cast<int>(i)});
  }
  if (sheets.empty()) NotAWorkbook(path, "в книге нет ни одного листа");
  return sheets;
}

// The parts the book is read from besides its sheets; either may be absent.
struct BookParts {
  const Relationship* strings = nullptr;
  const Relationship* styles = nullptr;
};

// What the archive claims for the parts decides before anything is
// inflated; the counting while reading holds the archive to its claims.
void CheckClaims(ZipArchive& zip, const BookParts& parts,
                 const std::vector<SheetPart>& sheets) {
  std::vector<std::string> names;
  if (parts.strings != nullptr) names.push_back(parts.strings->target);
  if (parts.styles != nullptr) names.push_back(parts.styles->target);
  for (const SheetPart& s : sheets) names.push_back(s.part);
  zip.CheckClaims(names);
}

// The tables every sheet is read with; either part may be absent.
void ReadTables(OpenPackage& package, const BookParts& parts) {
  ZipArchive& zip = package.zip;
  if (parts.styles != nullptr && zip.Contains(parts.styles->target)) {
    package.styles =
        xlsx::ReadStyles(zip, parts.styles->target, package.budget);
  }
  if (parts.strings != nullptr && zip.Contains(parts.strings->target)) {
    package.strings =
        xlsx::ReadSharedStrings(zip, parts.strings->target, package.budget);
  }
}

// The package, the book's tables and its sheets' places are read now;
// each sheet's cells as they are asked for.
Book OpenPackageAt(const std::string& path, const ReadLimits& limits) {
  auto package = std::make_shared<OpenPackage>(path, limits);
  ZipArchive& zip = package->zip;
  ReadBudget& budget = package->budget;
  const std::string workbook_part = WorkbookPartOf(zip, budget);
  xlsx::WorkbookInfo info = xlsx::ReadWorkbookPart(zip, workbook_part, budget);
  const std::vector<Relationship> rels =
      xlsx::ReadRelationships(zip, workbook_part, budget);
  std::vector<SheetPart> sheets = WorksheetPartsOf(path, info, rels);
  const BookParts parts{FindRelOfType(rels, "sharedStrings"),
                        FindRelOfType(rels, "styles")};
  CheckClaims(zip, parts, sheets);
  package->date1904 = info.date1904;
  ReadTables(*package, parts);
  Book book;
  const std::string place = "часть " + workbook_part;
  for (SheetPart& s : sheets) {
    // Each sheet's source keeps its part's name and the sheet's own for
    // its messages, beside the name the sheet holds.
    budget.AddBookBytes(s.part.size() + s.name.size() + kSourceBytes,
                        {"имён листов", place});
    std::unique_ptr<RowSource> source =
        xlsx::StreamWorksheet(package, s.part, s.name);
    SheetData& sheet = book.sheets().emplace_back(std::move(s.name));
    sheet.StreamFrom(std::move(source));
    if (s.tab == info.active_tab) {
      book.active_sheet = static_cast<int>(book.sheets().size() - 1);
    }
  }
  return book;
}

}  // namespace

Book ReadXlsx(const std::string& path) {
  return xlsx::ReadXlsxWithin(path, ReadLimits{});
}

Book OpenXlsx(const std::string& path) {
  return xlsx::OpenXlsxWithin(path, ReadLimits{});
}

Book xlsx::OpenXlsxWithin(const std::string& path, const ReadLimits& limits) {
  return WithFileErrors([&] { return OpenPackageAt(path, limits); });
}

Book xlsx::ReadXlsxWithin(const std::string& path, const ReadLimits& limits) {
  return WithFileErrors([&] {
    Book book = OpenPackageAt(path, limits);
    // In order: the budget counts the sheets one after the other, as a
    // book read at Open is counted.
    for (SheetData& sheet : book.sheets()) sheet.PrepareAll(book);
    return book;
  });
}

}  // namespace sheetapp
