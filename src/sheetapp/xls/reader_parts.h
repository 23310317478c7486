// The pieces of the .xls reader: what Open reads of the workbook stream
// (reader.cpp: the globals, and each worksheet's place, kind and column
// settings), and the sources that parse a worksheet's cells as its rows
// are asked for (reader_sheet.cpp).
//
// Every failure is ole::AutomationError naming the file, in the words of a
// damaged file or of one past the reading's bounds (store/read_budget.h).
#pragma once

#include <gsf/gsf-infile.h>
#include <gsf/gsf-input.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/gsf.h"
#include "formats/cell_format_table.h"
#include "store/book.h"
#include "store/read_budget.h"
#include "store/row_source.h"
#include "xls/decryption.h"
#include "xls/record_reader.h"

namespace sheetapp::biff {

// What every worksheet of one open .xls is read with, from Open for as
// long as any of its sheets may still read: the workbook stream with what
// holds it open, the globals' tables, and the count of the whole reading.
struct OpenStream {
  OpenStream(std::string file_path, const ReadLimits& limits)
      : path(std::move(file_path)), budget(path, limits) {}

  std::string path;  // names the file in messages
  // The compound file and its directory, which the stream is read through.
  base::GObjectPtr<GsfInput> file;
  base::GObjectPtr<GsfInfile> ole;
  base::GObjectPtr<GsfInput> stream;
  bool date1904 = false;
  // Set when FILEPASS opened the stream with the default password: every
  // reading of the stream decrypts with it.
  std::shared_ptr<const StreamKey> key;
  CellFormatTable formats;
  std::vector<std::string> shared_strings;
  ReadBudget budget;
};

// A worksheet as Open found it.
struct SheetPlan {
  std::string name;    // as the file names it, for messages
  uint64_t begin = 0;  // offset of the substream's BOF in the stream
  // No cell record goes back to a row above one before it: the sheet can
  // be handed over row by row. Otherwise it is read whole when first asked.
  bool in_order = true;
  // Its COLINFO settings, which hold for every row whatever their place
  // among the cells: ColumnWidth and format code by 1-based column.
  std::map<int, double> column_widths;
  std::map<int, std::string> column_formats;
};

// The 0-based row a cell record's body starts with; nothing for a record
// of another kind, or one too short to hold a row.
std::optional<int> CellRecordRow(const Record& rec);

// What the cell format (XF) `xf` shows, its code entered into `book`.
// Raises StreamError for an XF, or a number format, the file does not
// describe.
CellFormat FormatOfXf(OpenStream& open, Book& book, uint16_t xf);

// `Файл "FILE" повреждён: лист "SHEET": WHAT`.
[[noreturn]] void SheetDamaged(const std::string& path,
                               const std::string& sheet,
                               const std::string& what);

// The source of a worksheet Open has planned. Its first reading starts
// past the substream's BOF, which Open has checked.
std::unique_ptr<RowSource> StreamSheet(std::shared_ptr<OpenStream> open,
                                       SheetPlan plan);

}  // namespace sheetapp::biff
