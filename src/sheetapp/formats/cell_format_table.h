// The number formats and cell styles of one workbook file as a reader
// finds them, and what each style shows as the book keeps it. Both the
// .xlsx and the .xls reader look their cells' styles up here, so a style
// resolves the same way in either format and only once per file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "store/book.h"

namespace sheetapp {

// What a cell style shows.
struct CellFormat {
  uint16_t format = 0;   // index into the book's format table; 0 is General
  bool is_date = false;  // a number under it reads as a date or a time
};

class CellFormatTable {
 public:
  // What a reader counts against its budget before it defines a format
  // of `code_bytes`, or adds a style: the code is held here and, once a
  // cell shows it, in the book's own table of codes too; room for the
  // tables' growth is included.
  static constexpr uint64_t FormatBytes(size_t code_bytes) {
    return 2 * uint64_t{code_bytes} + 128;
  }
  static constexpr uint64_t kStyleBytes = 32;

  // A number format the file defines (a FORMAT record, a numFmt element),
  // which may also give a built-in id a code of the file's own. The first
  // definition of an id counts. Raises through ThrowTooBig, naming `file`,
  // once the file defines more than kMaxCustomFormats ids.
  void DefineFormat(uint32_t id, std::string code, const std::string& file);
  // The file's next cell style (an XF), by the number format id it shows.
  void AddStyle(uint32_t format_id);

  size_t style_count() const { return style_formats_.size(); }
  // The number format id of `style`, which must be below style_count().
  uint32_t FormatIdOf(size_t style) const { return style_formats_[style]; }

  // What cell style `style` shows, its code entered into `book`'s table
  // on first use. A built-in id without a fixed code (a locale's own)
  // shows as General. Nothing when the file has no such style, or when the
  // style names an id from kFirstCustomFormatId up that the file does not
  // define: whether that is damage is the reader's call.
  std::optional<CellFormat> Find(size_t style, Book& book) {
    // Every cell of a sheet asks: a style met before answers at once.
    if (style < resolved_.size() && resolved_[style].done) {
      const Resolved& r = resolved_[style];
      if (!r.defined) return std::nullopt;
      return r.format;
    }
    return Resolve(style, book);
  }

 private:
  // A style looked up once: what it shows, or that its format is not
  // defined, is kept for the style's next cell.
  struct Resolved {
    CellFormat format;
    bool done = false;
    bool defined = false;
  };

  // Find for a style not looked up yet.
  std::optional<CellFormat> Resolve(size_t style, Book& book);

  std::map<uint32_t, std::string> codes_;
  std::vector<uint32_t> style_formats_;
  std::vector<Resolved> resolved_;  // one per style
};

}  // namespace sheetapp
