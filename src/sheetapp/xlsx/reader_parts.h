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
// itself. No relationships part gives an empty list. What the list keeps
// counts against `budget`.
std::vector<Relationship> ReadRelationships(ZipArchive& zip,
                                            const std::string& source,
                                            ReadBudget& budget);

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

// The sheets' names and the links to their parts count against `budget`.
WorkbookInfo ReadWorkbookPart(ZipArchive& zip, const std::string& part,
                              ReadBudget& budget);

// --- shared strings (reader_strings.cpp) ---

// Decodes the _xHHHH_ escapes Open XML uses for characters XML cannot
// carry, in place.
void DecodeEscapes(std::string& text);

// The texts of the table in blocks of kBlockBytes, each text whole in one
// block, and an index of fixed-size pieces: the table never moves what it
// holds to grow, so what it takes is what it has counted, with no copy
// twice as large in between.
class SharedStrings {
 public:
  static constexpr size_t kBlockBytes = size_t{1} << 20;
  static constexpr size_t kIndexPiece = size_t{1} << 16;  // entries

  size_t size() const { return size_; }
  std::string_view at(size_t i) const {
    const uint64_t e = index_[i / kIndexPiece][i % kIndexPiece];
    const uint64_t begin = e >> kLengthBits;
    return std::string_view(blocks_[begin / kBlockBytes].get() +
                                begin % kBlockBytes,
                            e & kLengthMask);
  }
  // What the table has allocated, in bytes.
  uint64_t bytes() const {
    return blocks_.size() * kBlockBytes +
           index_.size() * kIndexPiece * sizeof(uint64_t);
  }
  // What it will have allocated once `text` is appended: the budget is
  // asked before anything is.
  uint64_t BytesWith(std::string_view text) const;

  // `text` is at most kMaxCellTextBytes long.
  void Append(std::string_view text);

 private:
  // An index entry: where the text begins (block * kBlockBytes + offset)
  // above its length.
  static constexpr unsigned kLengthBits = 20;
  static constexpr uint64_t kLengthMask = (uint64_t{1} << kLengthBits) - 1;
  static_assert(kMaxCellTextBytes <= kLengthMask && kMaxCellTextBytes <= kBlockBytes);

  bool FitsInBlock(size_t length) const {
    return !blocks_.empty() && used_ + length <= kBlockBytes;
  }

  std::vector<std::unique_ptr<char[]>> blocks_;
  size_t used_ = 0;  // of the last block
  std::vector<std::unique_ptr<uint64_t[]>> index_;
  size_t size_ = 0;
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

// The format codes and cell styles count against `budget`.
Styles ReadStyles(ZipArchive& zip, const std::string& part, ReadBudget& budget);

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
