// Saving a Book as an Excel 97-2003 workbook: BIFF8 records in the
// "Workbook" stream of an OLE2 compound file written by libgsf.
//
// The stream is the globals substream followed by one substream per
// sheet; the globals name each sheet's absolute offset, so a first pass
// over the cells writes each sheet into a byte counter to learn its size
// (and gathers the formats and shared strings). The globals (with the
// shared string table) are then built in memory; the sheets, which hold
// the bulk of the data, go to the file as they are made.
#include <gsf/gsf.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/bytes.h"
#include "base/gsf.h"
#include "formats/number_formats.h"
#include "ole/automation_error.h"
#include "workbook_files.h"
#include "xls/biff_records.h"
#include "xls/record_writer.h"
#include "xls/rk_number.h"
#include "xls/writer_styles.h"

namespace sheetapp {

namespace {

using namespace biff;
using base::WriteU16Le;
using base::WriteU32Le;

constexpr uint16_t kDefaultRowHeightTwips = 255;
constexpr uint16_t kDefaultColumnChars = 8;
constexpr uint16_t kColInfoUserSet = 0x0002;
constexpr uint16_t kWindow2Base = 0x00B6;  // grid, headers, zeros, outline
constexpr uint16_t kGridColorAuto = 64;
constexpr uint16_t kCodePageUtf16 = 1200;
constexpr size_t kWriteAccessBytes = 112;
// WSBOOL of an ordinary worksheet as Excel writes it: automatic page
// breaks shown, outline summaries below and to the right, outline symbols
// shown; not a dialog sheet.
constexpr uint16_t kWsBoolWorksheet = 0x04C1;
// A stream shorter than this goes into the compound file's mini stream.
// Writers of .xls files pad a smaller Workbook stream with zero bytes up to
// it, so that it lives in regular sectors, where strict readers expect it.
// Readers stop at the last sheet's EOF and never see the padding.
constexpr uint64_t kMiniStreamCutoff = 4096;

// ---- what goes into the file ------------------------------------------

struct SheetPlan {
  const SheetData* sheet = nullptr;
  std::vector<uint16_t> column_xf;  // [col], 1-based, up to biff::kMaxCols
  // Bounds of the cells that get a record, 0-based; empty when last < first.
  int first_row = 0, last_row = -1, first_col = 0, last_col = -1;
  // The shared string of each text cell, in the order the cells are
  // written.
  std::vector<uint32_t> text_refs;
  uint64_t size = 0;  // bytes of the substream
};

struct Plan {
  XfTable xfs;
  std::vector<uint16_t> xf_of_format;  // per book format index; 0 unknown
  uint16_t date_time_xf = 0;
  uint16_t time_xf = 0;
  std::vector<std::u16string> sst;
  uint32_t sst_refs = 0;
  std::vector<SheetPlan> sheets;
};

// The XF a cell is shown with: its own format, else its column's, else
// the default; a date under the default format gets a date display so it
// still reads as a date.
class CellXf {
 public:
  CellXf(const Book& book, Plan& plan, const SheetPlan& sheet)
      : book_(book), plan_(plan), sheet_(sheet) {}

  uint16_t Of(int row, int col, const ole::Variant& v) {
    const uint16_t format = sheet_.sheet->Format(row, col);
    uint16_t xf;
    if (format != 0) {
      uint16_t& known = plan_.xf_of_format[format];
      if (known == 0) known = plan_.xfs.Add(book_.FormatCode(format));
      xf = known;
    } else {
      xf = sheet_.column_xf[col];
    }
    if (xf == kDefaultCellXf && v.type() == ole::VarType::Date) {
      const double serial = v.AsDate();
      uint16_t& date_xf =
          IsTimeOfDay(serial) ? plan_.time_xf : plan_.date_time_xf;
      if (date_xf == 0) date_xf = plan_.xfs.Add(DefaultDateFormat(serial));
      xf = date_xf;
    }
    return xf;
  }

 private:
  const Book& book_;
  Plan& plan_;
  const SheetPlan& sheet_;
};

// ---- records ----------------------------------------------------------

void WriteBof(RecordWriter& out, uint16_t kind) {
  RecordBody b;
  b.U16(kBiff8Version);
  b.U16(kind);
  b.U16(0x0DBB);  // build
  b.U16(0x07CC);  // year
  b.U32(0);       // history flags
  b.U32(kBiff8Version >> 8);  // lowest version that can read the file
  out.Write(kBof, b);
}

void WriteU16Record(RecordWriter& out, uint16_t id, uint16_t value) {
  uint8_t b[2];
  WriteU16Le(b, value);
  out.Write(id, b, sizeof b);
}

void WriteBoolErr(RecordWriter& out, uint8_t (&b)[14], uint8_t value,
                  bool is_error) {
  b[6] = value;
  b[7] = is_error ? 1 : 0;
  out.Write(kBoolErr, b, 8);
}

// A number in its compact form where one holds it exactly.
void WriteNumber(RecordWriter& out, uint8_t (&b)[14], double number) {
  if (!std::isfinite(number)) {
    // The format has no infinities or NaNs; Excel shows such a result as
    // #NUM!.
    WriteBoolErr(out, b, static_cast<uint8_t>(ole::CellError::Num), true);
    return;
  }
  uint32_t rk;
  if (EncodeRk(number, rk)) {
    WriteU32Le(b + 6, rk);
    out.Write(kRk, b, 10);
  } else {
    base::WriteF64Le(b + 6, number);
    out.Write(kNumber, b, 14);
  }
}

// The cell record of one value; the head (row, column, XF) is common.
void WriteCell(RecordWriter& out, int row, int col, uint16_t xf,
               const ole::Variant& v, uint32_t sst_index) {
  uint8_t b[14];
  WriteU16Le(b, static_cast<uint16_t>(row - 1));
  WriteU16Le(b + 2, static_cast<uint16_t>(col - 1));
  WriteU16Le(b + 4, xf);
  switch (v.type()) {
    case ole::VarType::Empty:
    case ole::VarType::Array:
      out.Write(kBlank, b, 6);
      return;
    case ole::VarType::Bool:
      WriteBoolErr(out, b, v.AsBool() ? 1 : 0, false);
      return;
    case ole::VarType::Error:
      WriteBoolErr(out, b, static_cast<uint8_t>(v.AsError()), true);
      return;
    case ole::VarType::Str:
      WriteU32Le(b + 6, sst_index);
      out.Write(kLabelSst, b, 10);
      return;
    default:
      WriteNumber(out, b, v.NumberValue());
      return;
  }
}

// What COLINFO says of one column; `set` when it differs from the default
// at all, so that the column needs a record.
struct ColumnLook {
  uint16_t width = 0, xf = 0, flags = 0;
  bool set = false;
  bool operator==(const ColumnLook&) const = default;
};

ColumnLook LookOf(const SheetPlan& sp, int col) {
  ColumnLook look{ColumnWidthToBiff(kDefaultColumnWidth), sp.column_xf[col], 0,
                  false};
  look.set = look.xf != kDefaultCellXf;
  auto width = sp.sheet->column_widths().find(col);
  if (width != sp.sheet->column_widths().end()) {
    look.set = true;
    look.width = ColumnWidthToBiff(width->second);
    look.flags =
        look.width == 0 ? kColInfoHidden | kColInfoUserSet : kColInfoUserSet;
  }
  return look;
}

// One COLINFO for each run of neighbouring columns that look alike.
void WriteColumns(RecordWriter& out, const SheetPlan& sp) {
  int first = 1;
  while (first <= biff::kMaxCols) {
    const ColumnLook look = LookOf(sp, first);
    int last = first;
    while (last < biff::kMaxCols && LookOf(sp, last + 1) == look) ++last;
    if (look.set) {
      uint8_t b[12];
      WriteU16Le(b, static_cast<uint16_t>(first - 1));
      WriteU16Le(b + 2, static_cast<uint16_t>(last - 1));
      WriteU16Le(b + 4, look.width);
      WriteU16Le(b + 6, look.xf);
      WriteU16Le(b + 8, look.flags);
      WriteU16Le(b + 10, 0);
      out.Write(kColInfo, b, sizeof b);
    }
    first = last + 1;
  }
}

void WriteSheetHead(RecordWriter& out, const SheetPlan& sp) {
  WriteBof(out, kSubstreamWorksheet);
  uint8_t row_height[4];
  WriteU16Le(row_height, 0);
  WriteU16Le(row_height + 2, kDefaultRowHeightTwips);
  out.Write(kDefaultRowHeight, row_height, sizeof row_height);
  WriteU16Record(out, kWsBool, kWsBoolWorksheet);
  WriteU16Record(out, kDefColWidth, kDefaultColumnChars);
  WriteColumns(out, sp);
  uint8_t b[14] = {};
  if (sp.last_row >= 0) {
    WriteU32Le(b, static_cast<uint32_t>(sp.first_row));
    WriteU32Le(b + 4, static_cast<uint32_t>(sp.last_row + 1));
    WriteU16Le(b + 8, static_cast<uint16_t>(sp.first_col));
    WriteU16Le(b + 10, static_cast<uint16_t>(sp.last_col + 1));
  }
  out.Write(kDimensions, b, sizeof b);
}

void WriteSheetTail(RecordWriter& out, bool active) {
  uint8_t b[18] = {};
  uint16_t flags = kWindow2Base;
  if (active) flags |= kWindow2Selected | kWindow2Paged;
  WriteU16Le(b, flags);
  WriteU16Le(b + 6, kGridColorAuto);
  out.Write(kWindow2, b, sizeof b);
  out.Write(kEof, nullptr, 0);
}

// Calls f(row, col, value) for each cell that gets a record, row by row.
template <class F>
void ForEachCell(const SheetData& sheet, F&& f) {
  for (int r = 1; r <= sheet.MaxRow(); ++r) {
    const int length = sheet.RowLength(r);
    for (int c = 1; c <= length; ++c) {
      if (sheet.HasValue(r, c)) {
        f(r, c, sheet.GetValue(r, c));
      } else if (sheet.Format(r, c) != 0) {
        f(r, c, ole::Variant());  // keeps its display format
      }
    }
  }
}

// The bounds of the cells that get a record, grown by the cell at (row,
// col), 1-based.
void Widen(SheetPlan& sp, int row, int col) {
  if (sp.last_row < 0) sp.first_row = row - 1;
  sp.last_row = row - 1;
  if (sp.last_col < 0 || col - 1 < sp.first_col) sp.first_col = col - 1;
  if (col - 1 > sp.last_col) sp.last_col = col - 1;
}

// Plans one sheet: its column XFs, bounds and texts, and the size of its
// substream (its cells written into a counter with the records around
// them).
void PlanSheet(const Book& book, Plan& plan, SheetPlan& sp, bool active,
               std::unordered_map<std::string, uint32_t>& sst_index) {
  sp.column_xf.assign(biff::kMaxCols + 1, kDefaultCellXf);
  for (const auto& [col, code] : sp.sheet->column_formats()) {
    if (col >= 1 && col <= biff::kMaxCols) {
      sp.column_xf[col] = plan.xfs.Add(code);
    }
  }
  CountingSink counter;
  RecordWriter out(counter);
  CellXf cell_xf(book, plan, sp);
  ForEachCell(*sp.sheet, [&](int r, int c, const ole::Variant& v) {
    Widen(sp, r, c);
    uint32_t text = 0;
    if (v.type() == ole::VarType::Str) {
      ++plan.sst_refs;
      auto [it, added] = sst_index.emplace(
          v.AsStr(), static_cast<uint32_t>(plan.sst.size()));
      if (added) plan.sst.push_back(Utf8ToUtf16(v.AsStr()));
      text = it->second;
      sp.text_refs.push_back(text);
    }
    WriteCell(out, r, c, cell_xf.Of(r, c, v), v, text);
  });
  WriteSheetHead(out, sp);
  WriteSheetTail(out, active);
  sp.size = counter.count();
}

// One pass over the cells: the formats in use, the shared strings, the
// bounds and the size of each sheet's substream.
Plan MakePlan(const Book& book, int active) {
  Plan plan;
  plan.xf_of_format.assign(book.formats().size(), 0);
  std::unordered_map<std::string, uint32_t> sst_index;
  for (size_t i = 0; i < book.sheets().size(); ++i) {
    SheetPlan& sp = plan.sheets.emplace_back();
    sp.sheet = &book.sheets()[i];
    PlanSheet(book, plan, sp, static_cast<int>(i) == active, sst_index);
  }
  return plan;
}

void WriteSheet(RecordWriter& out, const Book& book, Plan& plan,
                const SheetPlan& sp, bool active) {
  WriteSheetHead(out, sp);
  CellXf cell_xf(book, plan, sp);
  size_t next_text = 0;
  ForEachCell(*sp.sheet, [&](int r, int c, const ole::Variant& v) {
    const uint32_t text =
        v.type() == ole::VarType::Str ? sp.text_refs.at(next_text++) : 0;
    WriteCell(out, r, c, cell_xf.Of(r, c, v), v, text);
  });
  WriteSheetTail(out, active);
}

// ---- the globals ------------------------------------------------------

void WriteWriteAccess(RecordWriter& out) {
  RecordBody b;
  b.UnicodeString(u"Z347 DB Converter");
  std::vector<uint8_t> pad(kWriteAccessBytes - b.size(), ' ');
  b.Append(pad.data(), pad.size());
  out.Write(kWriteAccess, b);
}

void WriteWindow1(RecordWriter& out, int active) {
  RecordBody b;
  b.U16(0x0168);  // window position and size, in twips
  b.U16(0x001E);
  b.U16(0x3A98);
  b.U16(0x2328);
  b.U16(0x0038);  // horizontal and vertical scroll bars, sheet tabs
  b.U16(static_cast<uint16_t>(active));
  b.U16(0);    // first tab shown
  b.U16(1);    // tabs selected
  b.U16(600);  // tab bar width, per mille
  out.Write(kWindow1, b);
}

// The workbook's settings, up to its formats.
void WriteBookSettings(RecordWriter& out, int active) {
  WriteBof(out, kSubstreamGlobals);
  WriteU16Record(out, kInterfaceHdr, kCodePageUtf16);
  WriteU16Record(out, kMms, 0);
  out.Write(kInterfaceEnd, nullptr, 0);
  WriteWriteAccess(out);
  WriteU16Record(out, kCodePage, kCodePageUtf16);  // texts are UTF-16
  WriteU16Record(out, kDsf, 0);
  WriteU16Record(out, kWindowProtect, 0);
  WriteU16Record(out, kProtect, 0);
  WriteU16Record(out, kPassword, 0);
  WriteWindow1(out, active);
  WriteU16Record(out, kBackup, 0);
  WriteU16Record(out, kHideObj, 0);
  WriteU16Record(out, kDate1904, 0);
  WriteU16Record(out, kPrecision, 1);  // values as stored, not as shown
  WriteU16Record(out, kRefreshAll, 0);
  WriteU16Record(out, kBookBool, 0);
}

// One BOUNDSHEET8 per sheet, its offset left 0; gives where in the written
// bytes each offset is to go.
std::vector<size_t> WriteBoundSheets(RecordWriter& out, const Plan& plan) {
  std::vector<size_t> offset_at;
  for (const SheetPlan& sp : plan.sheets) {
    RecordBody b;
    b.U32(0);
    b.U8(kSheetVisible);
    b.U8(0);  // a worksheet
    b.ShortUnicodeString(Utf8ToUtf16(sp.sheet->name()));
    offset_at.push_back(static_cast<size_t>(out.position()) + 4);
    out.Write(kBoundSheet8, b);
  }
  return offset_at;
}

// The globals substream; each BOUNDSHEET8 gets the offset of its sheet,
// which follows the globals.
std::vector<uint8_t> MakeGlobals(const Plan& plan, int active) {
  MemorySink sink;
  RecordWriter out(sink);
  WriteBookSettings(out, active);
  plan.xfs.Write(out);
  WriteU16Record(out, kUseSelFs, 1);
  const std::vector<size_t> offset_at = WriteBoundSheets(out, plan);
  uint8_t country[4];
  WriteU16Le(country, 1);      // the interface's country: USA
  WriteU16Le(country + 2, 7);  // the system's: Russia
  out.Write(kCountry, country, sizeof country);
  WriteSharedStrings(out, plan.sst, plan.sst_refs);
  out.Write(kEof, nullptr, 0);

  std::vector<uint8_t>& bytes = sink.bytes();
  uint64_t offset = bytes.size();
  for (size_t i = 0; i < plan.sheets.size(); ++i) {
    WriteU32Le(bytes.data() + offset_at[i], static_cast<uint32_t>(offset));
    offset += plan.sheets[i].size;
  }
  return std::move(bytes);
}

// ---- the compound file ------------------------------------------------

[[noreturn]] void WriteFailed(const std::string& path, const std::string& why) {
  throw ole::AutomationError("Не удалось записать файл \"" + path + "\": " +
                             why);
}

// The "Workbook" stream of a new compound file at `path`. libgsf writes
// the file under a name of its own and puts it in place on closing; one
// not committed is abandoned, which leaves no file.
class CompoundFile {
 public:
  explicit CompoundFile(const std::string& path) : path_(path) {
    GError* err = nullptr;
    file_.reset(gsf_output_stdio_new(path.c_str(), &err));
    if (file_ == nullptr) WriteFailed(path, base::TakeGErrorText(err));
    ole_.reset(gsf_outfile_msole_new(file_.get()));
    if (ole_ != nullptr) {
      stream_.reset(gsf_outfile_new_child(ole_.get(), kWorkbookStream, FALSE));
    }
    if (ole_ == nullptr || stream_ == nullptr) {
      Abandon();
      WriteFailed(path, "не удалось создать составной файл OLE2.");
    }
  }
  ~CompoundFile() {
    if (!closed_) Abandon();
  }
  CompoundFile(const CompoundFile&) = delete;
  CompoundFile& operator=(const CompoundFile&) = delete;

  GsfOutput* stream() const { return stream_.get(); }

  // Closes the stream, the compound file and the file; the file reports
  // what went wrong on the disk (a full disk often shows only now).
  void Commit() {
    closed_ = true;
    bool ok = gsf_output_close(stream_.get());
    ok = gsf_output_close(GSF_OUTPUT(ole_.get())) && ok;
    if (!gsf_output_is_closed(file_.get())) {
      if (!ok) gsf_output_set_error(file_.get(), 0, "write failed");
      ok = gsf_output_close(file_.get()) && ok;
    }
    const GError* e = gsf_output_error(file_.get());
    if (e == nullptr) e = gsf_output_error(GSF_OUTPUT(ole_.get()));
    if (e == nullptr) e = gsf_output_error(stream_.get());
    if (!ok || e != nullptr) WriteFailed(path_, base::GErrorText(e));
  }

 private:
  // A file marked failed is discarded when it closes.
  void Abandon() {
    closed_ = true;
    gsf_output_set_error(file_.get(), 0, "write failed");
    if (stream_ != nullptr) gsf_output_close(stream_.get());
    if (ole_ != nullptr) gsf_output_close(GSF_OUTPUT(ole_.get()));
    if (!gsf_output_is_closed(file_.get())) gsf_output_close(file_.get());
  }

  const std::string& path_;
  base::GObjectPtr<GsfOutput> file_;
  base::GObjectPtr<GsfOutfile> ole_;
  base::GObjectPtr<GsfOutput> stream_;
  bool closed_ = false;
};

// Buffers the records and hands them to the stream in large pieces.
class GsfSink : public ByteSink {
 public:
  GsfSink(GsfOutput* stream, const std::string& path)
      : stream_(stream), path_(path) {
    buffer_.reserve(kBufferSize);
  }
  void Write(const uint8_t* data, size_t n) override {
    if (buffer_.size() + n > kBufferSize) Flush();
    buffer_.insert(buffer_.end(), data, data + n);
  }
  void Flush() {
    if (buffer_.empty()) return;
    if (!gsf_output_write(stream_, buffer_.size(), buffer_.data())) {
      WriteFailed(path_, base::GErrorText(gsf_output_error(stream_)));
    }
    buffer_.clear();
  }

 private:
  static constexpr size_t kBufferSize = 1 << 20;
  GsfOutput* stream_;
  const std::string& path_;
  std::vector<uint8_t> buffer_;
};

int ActiveSheet(const Book& book) {
  const int count = static_cast<int>(book.sheets().size());
  return book.active_sheet >= 0 && book.active_sheet < count
             ? book.active_sheet
             : 0;
}

}  // namespace

void WriteXls(const Book& book, const std::string& path) {
  const int active = ActiveSheet(book);
  Plan plan = MakePlan(book, active);
  const std::vector<uint8_t> globals = MakeGlobals(plan, active);
  uint64_t total = globals.size();
  for (const SheetPlan& sp : plan.sheets) total += sp.size;
  if (total > UINT32_MAX) {
    WriteFailed(path, "книга слишком велика для формата Excel 97-2003 (.xls).");
  }
  CompoundFile file(path);
  GsfSink sink(file.stream(), path);
  sink.Write(globals.data(), globals.size());
  for (size_t i = 0; i < plan.sheets.size(); ++i) {
    RecordWriter out(sink);
    WriteSheet(out, book, plan, plan.sheets[i], static_cast<int>(i) == active);
  }
  if (total < kMiniStreamCutoff) {
    const std::vector<uint8_t> zeros(kMiniStreamCutoff - total, 0);
    sink.Write(zeros.data(), zeros.size());
  }
  sink.Flush();
  file.Commit();
}

}  // namespace sheetapp
