// The pieces ReadXlsx puts together: one reader per kind of package part.
// Each reads its part through ParseXmlMember, so malformed XML, DOCTYPEs
// and limits end the same way everywhere: as io::FileError naming the file
// and the part. A book past the bounds of its ReadBudget ends in
// ole::AutomationError (ThrowTooBig).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "formats/cell_format_table.h"
#include "store/book.h"
#include "store/read_budget.h"
#include "store/row_source.h"
#include "io/xml_stream.h"
#include "io/zip_archive.h"

namespace sheetapp::xlsx {

using io::XmlAttr;
using io::XmlContentError;
using io::XmlHandler;
using io::XmlLocalName;
using io::ParseXmlMember;
using io::ZipArchive;

// ReadXlsx within other bounds than the engine's own: tests reach them
// cheaply with small ones.
Book ReadXlsxWithin(const std::string& path, const ReadLimits& limits);
// OpenXlsx (workbook_files.h) within other bounds.
Book OpenXlsxWithin(const std::string& path, const ReadLimits& limits);

// --- attribute values shared by the parts' readers (reader_strings.cpp) ---

// Whether an xsd:boolean attribute is set: "1" or "true"; false when the
// attribute is absent (null) or anything else.
bool IsTrue(const char* value);

// The value of a hexadecimal digit, or -1 for any other character.
int HexDigit(char c);

// --- package structure (reader_package.cpp) ---

struct Relationship {
  std::string id;
  std::string type;    // full URI; compare with RelTypeIs
  std::string target;  // resolved part name, or the URI when external
  bool external = false;
};

// Whether a relationship type URI names `kind` ("officeDocument",
// "worksheet", "sharedStrings", "styles"), in the transitional or the
// strict namespace.
bool RelTypeIs(std::string_view type, std::string_view kind);

// The part that the relationships part of `source` lists, with targets
// resolved against `source`'s folder. `source` is "" for the package
// itself. No relationships part gives an empty list.
std::vector<Relationship> ReadRelationships(ZipArchive& zip,
                                            const std::string& source);

// "xl/workbook.xml" + "worksheets/sheet1.xml" -> "xl/worksheets/sheet1.xml";
// "/xl/x.xml" is taken from the root; ".." steps up. Empty when the target
// leaves the package.
std::string ResolvePartName(std::string_view source, std::string_view target);

struct SheetEntry {
  std::string name;
  std::string rel_id;
};

struct WorkbookInfo {
  std::vector<SheetEntry> sheets;  // in the workbook's order
  int active_tab = 0;              // among all sheets, charts included
  bool date1904 = false;
};

WorkbookInfo ReadWorkbookPart(ZipArchive& zip, const std::string& part);

// --- shared strings (reader_strings.cpp) ---

// Decodes the _xHHHH_ escapes Open XML uses for characters XML cannot
// carry, in place.
void DecodeEscapes(std::string& text);

class SharedStrings {
 public:
  size_t size() const { return ends_.size(); }
  std::string_view at(size_t i) const {
    size_t begin = i == 0 ? 0 : ends_[i - 1];
    return std::string_view(chars_).substr(begin, ends_[i] - begin);
  }
  size_t bytes() const { return chars_.size() + ends_.size() * sizeof(size_t); }

  void Append(std::string_view text);
  void Reserve(size_t items) { ends_.reserve(items); }

 private:
  std::string chars_;
  std::vector<size_t> ends_;
};

// Reads the table; its entries and memory count against `budget`.
SharedStrings ReadSharedStrings(ZipArchive& zip, const std::string& part,
                                ReadBudget& budget);

// --- styles (reader_styles.cpp) ---

// What a cell's style shows.
using CellStyle = CellFormat;

class Styles {
 public:
  // The display of cell style `xf` (a cell's s attribute), entering its
  // format code into `book`'s table on first use. A style past the table,
  // or one whose number format the part does not define, reads as General.
  CellStyle Resolve(uint32_t xf, Book& book) {
    return table.Find(xf, book).value_or(CellStyle{});
  }

  CellFormatTable table;  // filled by ReadStyles
};

Styles ReadStyles(ZipArchive& zip, const std::string& part);

// --- worksheets (reader_sheet.cpp) ---

// What the worksheets of one book are read with; all of it outlives them.
struct SheetContext {
  const SharedStrings& strings;
  Styles& styles;
  Book& book;
  bool date1904;
  ReadBudget& budget;  // what all sheets of the book draw from together
};

// What a book's worksheets are read with when they are read as their rows
// are asked for: the archive kept open and the tables read at Open. The
// book's streaming sheets share it; it lives as long as any of them.
struct OpenPackage {
  OpenPackage(const std::string& path, const ReadLimits& limits)
      : zip(path, limits.part_bytes, limits.total_bytes),
        budget(path, limits) {}
  ZipArchive zip;
  SharedStrings strings;
  Styles styles;
  bool date1904 = false;
  ReadBudget budget;
};

// The worksheet part `part` as a RowSource (store/row_source.h) for the
// sheet named `sheet_name`. The part is opened now: a missing one raises
// here.
std::unique_ptr<RowSource> StreamWorksheet(std::shared_ptr<OpenPackage> package,
                                           const std::string& part,
                                           const std::string& sheet_name);

// Reads a worksheet part into `sheet` (whose name is set).
void ReadWorksheet(ZipArchive& zip, const std::string& part, SheetData& sheet,
                   SheetContext& ctx);
// The same for a part's XML already in memory; `file` names the file in
// messages. The fuzz target reads sheets through here.
void ReadWorksheetXml(std::string_view xml, const std::string& file,
                      SheetData& sheet, SheetContext& ctx);

}  // namespace sheetapp::xlsx
