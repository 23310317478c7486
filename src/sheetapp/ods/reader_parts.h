// The pieces ReadOds puts together: the package (reader.cpp), the styles
// of styles.xml and of content.xml's automatic styles (reader_styles.cpp),
// a cell's text (reader_text.cpp), content.xml and its tables
// (reader_content.cpp, reader_table.h) and a table read as its rows are
// asked for (reader_stream.cpp).
//
// Every part goes through io's expat setup (io/xml_stream.h), so
// malformed XML, a DOCTYPE or an entity declaration ends as io::FileError
// naming the file and the part, and content that makes no sense is thrown
// as io::XmlContentError and told the same way. A book past the bounds of
// its ReadBudget ends in ole::AutomationError (ThrowTooBig).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "formats/cell_format_table.h"
#include "io/pausable_xml.h"
#include "io/xml_stream.h"
#include "io/zip_archive.h"
#include "store/book.h"
#include "store/read_budget.h"
#include "store/row_source.h"

namespace sheetapp::ods {

using io::XmlAttr;
using io::XmlContentError;
using io::XmlHandler;

// ReadOds within other bounds than the engine's own, with every sheet read
// whole (as the engine reads a sheet asked for whole, in order): tests
// reach the bounds cheaply with small ones.
Book ReadOdsWithin(const std::string& path, const ReadLimits& limits);

// A book from the bytes of content.xml and styles.xml (either may be
// empty), as ReadOds reads them from the package: the fuzz target's way
// in. `file` names the file in messages. Raises ole::AutomationError, as
// ReadOds does; a content without a single table is not a workbook.
Book ReadOdsXml(std::string_view content_xml, std::string_view styles_xml,
                const std::string& file, const ReadLimits& limits);

// The depth of the element being read, the part's root being 1. io's
// parser refuses a part nested deeper than io::kMaxXmlNesting, so a depth
// stays small.
class ElementDepth {
 public:
  void Enter() { ++depth_; }
  void Leave() { --depth_; }
  int depth() const { return depth_; }

 private:
  int depth_ = 0;
};

// --- styles (reader_styles.cpp) ---

// The data styles (number formats) and the cell and column styles of one
// file, from styles.xml and from content.xml's automatic styles, and what
// each cell style shows as the book keeps it.
class Styles {
 public:
  // What the styles keep counts against `budget`, which must outlive them.
  Styles(std::string file, ReadBudget& budget)
      : file_(std::move(file)), budget_(budget) {}

  ReadBudget& budget() { return budget_; }

  // The part whose events come next, as a refusal names it ("часть
  // styles.xml").
  void SetPlace(std::string place) { place_ = std::move(place); }

  // The events of one part from the style container (office:styles or
  // office:automatic-styles, not itself passed) to its end; events at the
  // container's own depth are style elements. Raises through ThrowTooBig
  // once the file defines more styles than a workbook can hold.
  void StartElement(std::string_view name, const char** attrs);
  void EndElement(std::string_view name);
  void Characters(const char* text, size_t length);

  // What cells of style `name` show, the format's code entered into
  // `book`'s table on first use. A style the file does not define, or one
  // without a data style, shows General.
  CellFormat Resolve(std::string_view name, Book& book);
  // The width that column style `name` sets, in characters of the default
  // font (the engine's ColumnWidth); nothing when it sets none.
  std::optional<double> ColumnWidth(std::string_view name) const;

 private:
  struct CellStyle {
    std::string parent;
    std::string data_style;
  };
  struct Element {
    std::string name;
    std::vector<std::pair<std::string, std::string>> attrs;
    std::string text;
  };
  // A data style being read: its elements in order and its conditions'
  // targets ("value()>=0" -> "N5P0").
  struct DataStyleDraft {
    std::string name;
    std::string kind;  // "number-style", "date-style" ...
    bool truncates_hours = true;
    std::vector<Element> elements;
    std::vector<std::pair<std::string, std::string>> maps;
    bool in_element = false;
  };

  void CheckCount(size_t count) const;
  // Counts `bytes` more kept for `what` (in the genitive) in the part.
  void Keep(uint64_t bytes, std::string_view what);
  // Raises when a data style has `count` parts (or conditions) already.
  void CheckParts(size_t count) const;
  void StartStyle(const char** attrs);
  void StartDataStyle(std::string_view kind, const char** attrs);
  void AddToDraft(std::string_view name, const char** attrs);
  std::string DraftCode() const;
  void EndDataStyle();
  // The data style's format id that cell style `cell_style` shows, through
  // its parents; 0 (General) when none.
  uint32_t FormatIdOf(const std::string& cell_style) const;

  std::string file_;
  ReadBudget& budget_;
  std::string place_;
  int depth_ = 0;  // inside the style container
  CellFormatTable table_;
  std::unordered_map<std::string, CellStyle> cell_styles_;
  std::unordered_map<std::string, double> column_widths_;
  std::unordered_map<std::string, uint32_t> data_style_ids_;
  std::unordered_map<std::string, std::string> data_style_codes_;
  std::unordered_map<std::string, size_t> resolved_;  // index in table_
  std::optional<DataStyleDraft> draft_;
  std::string column_style_;  // the column style being read, if any
  // The style the last cell had: neighbouring cells mostly share one.
  std::string last_name_;
  CellFormat last_format_;
  uint32_t next_format_id_ = kFirstCustomFormatId;
};

// The Excel number format code of an OpenDocument data style: `kind` is
// the style's element ("date-style"), `elements` its children in order as
// (name, attributes, text). Exposed for the tests' table of styles.
struct NumberStylePart {
  std::string_view name;
  std::vector<std::pair<std::string_view, std::string_view>> attrs;
  std::string_view text;
};
std::string FormatCodeOf(std::string_view kind,
                         const std::vector<NumberStylePart>& parts,
                         bool truncates_hours);

// Passes what is inside a part's style containers (office:styles,
// office:automatic-styles) to `styles`. Each call says whether the event
// was the containers' (the container itself or anything inside it), so a
// part's reader goes on with the rest; `depth` is the event's element
// depth in the part (ElementDepth's).
class StyleContainers {
 public:
  explicit StyleContainers(Styles& styles) : styles_(styles) {}
  bool Start(std::string_view name, const char** attrs, int depth);
  bool End(std::string_view name, int depth);
  bool Characters(const char* text, size_t length);

 private:
  Styles& styles_;
  int container_ = 0;  // depth of the open container; 0 outside
};

// A length ("0.8299in", "2.258cm", "12pt") as the engine's ColumnWidth:
// characters of the default font's digits (Calibri 11: 7 pixels a digit,
// 5 pixels of padding, 96 pixels an inch), rounded to hundredths.
// Nothing for a length without a unit OpenDocument allows, a negative
// one, or one wider than Excel's widest column (255 characters).
std::optional<double> ColumnChars(std::string_view length);

// Reads the styles of styles.xml into `styles`.
void ReadStylesPart(io::ZipArchive& zip, const std::string& part,
                    Styles& styles);
void ReadStylesText(std::string_view xml, Styles& styles,
                    const std::string& file);

// --- a cell's text (reader_text.cpp) ---

// The text of a cell as LibreOffice shows it: its paragraphs joined with
// line feeds; inside a paragraph white space collapsed to one space and
// dropped at the paragraph's start and end, as OpenDocument has it, while
// text:s, text:tab and text:line-break give their characters as they
// are. Texts longer than kMaxCellTextBytes are cut there and marked.
class CellText {
 public:
  void Clear();
  void BeginParagraph();
  // Character data inside a paragraph, kept as it stands.
  void Literal(std::string_view text) { Append(text); }
  // `count` spaces (text:s), a tab (text:tab), a line feed
  // (text:line-break).
  void Spaces(uint64_t count);
  void Tab() { Append("\t"); }
  void LineBreak() { Append("\n"); }

  const std::string& text() const { return text_; }
  bool too_long() const { return too_long_; }

 private:
  void Append(std::string_view chars);

  std::string text_;
  bool any_paragraph_ = false;
  bool too_long_ = false;
};

// --- the tables (reader_content.cpp) ---

// What content.xml is read with; all of it outlives the reading.
struct ContentContext {
  Styles& styles;
  Book& book;
  ReadBudget& budget;
  const std::string& file;
};

// Where a table of content.xml begins: enough to read it alone later.
struct TablePlace {
  uint64_t offset;   // of its start tag, in bytes of the inflated part
  uint64_t line;     // the line its start tag begins on
  double null_date;  // the file's day 0 as the table was reached
};

// What the reading of content.xml notes when it only places the tables.
struct ContentIndex {
  io::PausableXmlParser* parser = nullptr;  // the one reading the part
  uint64_t root_end = 0;  // bytes up to the end of the root's start tag
  std::vector<TablePlace> tables;  // one for each sheet, in order
};

// Reads content.xml whole for its automatic styles (into the context's
// styles) and its tables' names, a new sheet of the book for each, in
// order, with nothing in it; where each table begins goes to `index`.
// Malformed XML anywhere in the part is refused here; what a table's
// content holds is read, and refused, by its TableSource.
void IndexContentPart(io::ZipArchive& zip, const std::string& part,
                      ContentContext& ctx, ContentIndex& index);
// Reads content.xml from memory: its automatic styles, and each table of
// the spreadsheet into a new sheet of the book, in order.
void ReadContentText(std::string_view xml, ContentContext& ctx);

// --- a sheet read as its rows are asked for (reader_stream.cpp) ---

// An .ods file open for its sheets to be read from: all a sheet's source
// needs, shared by the book's sheets.
struct OpenPackage {
  OpenPackage(const std::string& path, const ReadLimits& limits)
      : zip(path, limits.part_bytes, limits.total_bytes),
        budget(path, limits),
        styles(path, budget) {}
  io::ZipArchive zip;
  ReadBudget budget;
  Styles styles;  // of styles.xml and content.xml's automatic styles
  uint64_t root_end = 0;  // ContentIndex's
  // content.xml up to root_end, once a sheet has read it.
  std::string root;
  // The inflater of content.xml of the last sheet read to its table's
  // end, with the bytes it gave last: a table further on is read on from
  // there, so a book read sheet after sheet inflates the part once more,
  // not once for each sheet.
  struct Spare {
    io::ZipArchive::Member member;
    uint64_t at;        // bytes inflated
    std::string last;   // the bytes inflated last
  };
  std::optional<Spare> spare;
};

// The rows of the table at `place` in content.xml, read as they are asked
// for: the part is inflated anew and passed over up to the table (only
// the root's start tag before it goes to the parser), and the parse ends
// with the table. Damage is told as the whole reading tells it, on the
// lines of the part as it is.
std::unique_ptr<RowSource> StreamTable(std::shared_ptr<OpenPackage> package,
                                       const TablePlace& place);

// ReadOds within other bounds: the sheets left to be read as their rows
// are asked for.
Book OpenOdsWithin(const std::string& path, const ReadLimits& limits);

}  // namespace sheetapp::ods
