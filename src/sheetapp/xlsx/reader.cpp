// Opening an Open XML workbook: the package's relationships lead from the
// root to the workbook part and from there to its sheets, shared strings
// and styles, whatever the parts are called. Only worksheets become sheets
// of the book (chart sheets have no cells), in the workbook's order.
#include "ole/automation_error.h"
#include "workbook_files.h"
#include "xlsx/reader_parts.h"
#include "io/file_error.h"
#include "io/zip_archive.h"

namespace sheetapp {

namespace xlsx {

void ThrowTooBig(const std::string& file, const std::string& what) {
  throw ole::AutomationError(io::UnopenedFileText(
      file, what + "; такой файл не может быть обычной книгой"));
}

}  // namespace xlsx

namespace {

using io::ZipArchive;
using xlsx::Relationship;
using xlsx::RelTypeIs;

[[noreturn]] void NotAWorkbook(const std::string& path,
                               const std::string& why) {
  throw ole::AutomationError(io::NotAWorkbookText(path, why));
}

std::string WorkbookPartOf(ZipArchive& zip) {
  for (const Relationship& r : xlsx::ReadRelationships(zip, "")) {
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

}  // namespace

Book ReadXlsx(const std::string& path) {
  return xlsx::ReadXlsxWithin(path, xlsx::ReadLimits{});
}

namespace {

Book ReadPackage(const std::string& path, const xlsx::ReadLimits& limits) {
  ZipArchive zip(path, limits.part_bytes, limits.total_bytes);
  std::string workbook_part = WorkbookPartOf(zip);
  xlsx::WorkbookInfo info = xlsx::ReadWorkbookPart(zip, workbook_part);
  std::vector<Relationship> rels =
      xlsx::ReadRelationships(zip, workbook_part);

  struct SheetPart {
    std::string name;
    std::string part;
    int tab;  // position among all sheets
  };
  std::vector<SheetPart> sheets;
  for (size_t i = 0; i < info.sheets.size(); ++i) {
    const xlsx::SheetEntry& s = info.sheets[i];
    const Relationship* r = FindRel(rels, s.rel_id);
    if (r == nullptr || r->external || r->target.empty()) {
      throw ole::AutomationError(io::DamagedFileText(
          path, "у листа \"" + s.name + "\" нет части с его ячейками"));
    }
    if (!RelTypeIs(r->type, "worksheet")) continue;  // chart, dialog, macro
    sheets.push_back({s.name, r->target, static_cast<int>(i)});
  }
  if (sheets.empty()) NotAWorkbook(path, "в книге нет ни одного листа");

  const Relationship* strings_rel = FindRelOfType(rels, "sharedStrings");
  const Relationship* styles_rel = FindRelOfType(rels, "styles");

  // What the archive claims for the rest decides before anything is
  // inflated; the counting while reading holds the archive to its claims.
  std::vector<std::string> parts;
  if (strings_rel != nullptr) parts.push_back(strings_rel->target);
  if (styles_rel != nullptr) parts.push_back(styles_rel->target);
  for (const SheetPart& s : sheets) parts.push_back(s.part);
  zip.CheckClaims(parts);

  xlsx::Styles styles;
  if (styles_rel != nullptr && zip.Contains(styles_rel->target)) {
    styles = xlsx::ReadStyles(zip, styles_rel->target);
  }
  xlsx::SharedStrings strings;
  if (strings_rel != nullptr && zip.Contains(strings_rel->target)) {
    strings = xlsx::ReadSharedStrings(zip, strings_rel->target, limits);
  }

  Book book;
  xlsx::BookBudget budget;
  budget.fixed_bytes = strings.bytes();
  xlsx::SheetContext ctx{path,           strings, styles, book,
                         info.date1904, budget,  limits};
  for (const SheetPart& s : sheets) {
    book.sheets().emplace_back(s.name);
    SheetData& sheet = book.sheets().back();
    xlsx::ReadWorksheet(zip, s.part, sheet, ctx);
    budget.fixed_bytes += sheet.ApproxBytes();
    if (s.tab == info.active_tab) {
      book.active_sheet = static_cast<int>(book.sheets().size() - 1);
    }
  }
  return book;
}

}  // namespace

Book xlsx::ReadXlsxWithin(const std::string& path, const ReadLimits& limits) {
  try {
    return ReadPackage(path, limits);
  } catch (const io::FileError& e) {
    throw ole::AutomationError(e.what());
  }
}

}  // namespace sheetapp
