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
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/bytes.h"
#include "ole/automation_error.h"
#include "xls/biff_records.h"
#include "xls/record_writer.h"
#include "xls/rk_number.h"
#include "model/cell_address.h"
#include "workbook_files.h"
#include "xls/writer_styles.h"

namespace sheetapp {

namespace {

using namespace biff;

constexpr size_t kMaxCellTextUnits = 32767;
constexpr size_t kMaxSheetNameUnits = 31;
constexpr uint16_t kDefaultRowHeightTwips = 255;
constexpr uint16_t kDefaultColumnChars = 8;
constexpr double kDefaultColumnWidth = 8.43;
constexpr uint16_t kColInfoUserSet = 0x0002;
constexpr uint16_t kWindow2Base = 0x00B6;  // grid, headers, zeros, outline
constexpr uint16_t kGridColorAuto = 64;

// Length in the file's UTF-16 units, as the writer will convert the text.
size_t Utf16Length(const std::string& s) { return Utf8ToUtf16(s).size(); }

std::string QuotedSheet(const SheetData& sheet) {
  return "Лист \"" + sheet.name() + "\"";
}

// ---- what goes into the file ------------------------------------------

struct SheetPlan {
  const SheetData* sheet = nullptr;
  std::vector<uint16_t> column_xf;  // [col], 1-based, up to kMaxCols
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
    uint16_t format = sheet_.sheet->Format(row, col);
    uint16_t xf;
    if (format != 0) {
      uint16_t& known = plan_.xf_of_format[format];
      if (known == 0) known = plan_.xfs.Add(book_.FormatCode(format));
      xf = known;
    } else {
      xf = sheet_.column_xf[col];
    }
    if (xf == kDefaultCellXf && v.type() == ole::VarType::Date) {
      bool timeOnly = v.AsDate() >= 0 && v.AsDate() < 1;
      uint16_t& dateXf = timeOnly ? plan_.time_xf : plan_.date_time_xf;
      if (dateXf == 0) {
        dateXf = plan_.xfs.Add(timeOnly ? kTimeFormat : kDateTimeFormat);
      }
      xf = dateXf;
    }
    return xf;
  }

 private:
  const Book& book_;
  Plan& plan_;
  const SheetPlan& sheet_;
};

// ---- records ----------------------------------------------------------

using base::WriteU16Le;
using base::WriteU32Le;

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

// The cell records of one value; the header (row, column, XF) is common.

void WriteCell(RecordWriter& out, int row, int col, uint16_t xf,
               const ole::Variant& v, uint32_t sstIndex) {
  uint8_t b[14];
  WriteU16Le(b, static_cast<uint16_t>(row - 1));
  WriteU16Le(b + 2, static_cast<uint16_t>(col - 1));
  WriteU16Le(b + 4, xf);
  auto boolErr = [&](uint8_t value, bool isError) {
    b[6] = value;
    b[7] = isError ? 1 : 0;
    out.Write(kBoolErr, b, 8);
  };
  switch (v.type()) {
    case ole::VarType::Empty:
    case ole::VarType::Array:
      out.Write(kBlank, b, 6);
      return;
    case ole::VarType::Bool:
      boolErr(v.AsBool() ? 1 : 0, false);
      return;
    case ole::VarType::Error:
      boolErr(static_cast<uint8_t>(v.AsError()), true);
      return;
    case ole::VarType::Str:
      WriteU32Le(b + 6, sstIndex);
      out.Write(kLabelSst, b, 10);
      return;
    default:
      break;
  }
  double number = v.NumberValue();
  if (!std::isfinite(number)) {
    // The format has no infinities or NaNs; Excel shows such a result as
    // #NUM!.
    boolErr(static_cast<uint8_t>(ole::CellError::Num), true);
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

void WriteColumns(RecordWriter& out, const SheetPlan& sp) {
  const SheetData& sheet = *sp.sheet;
  struct Col {
    uint16_t width, xf, flags;
    bool operator==(const Col&) const = default;
  };
  auto colAt = [&](int c, bool& any) {
    Col col{ColumnWidthToBiff(kDefaultColumnWidth), sp.column_xf[c], 0};
    any = col.xf != kDefaultCellXf;
    auto w = sheet.column_widths().find(c);
    if (w != sheet.column_widths().end()) {
      any = true;
      col.width = ColumnWidthToBiff(w->second);
      col.flags = col.width == 0 ? kColInfoHidden | kColInfoUserSet
                                 : kColInfoUserSet;
    }
    return col;
  };
  int c = 1;
  while (c <= biff::kMaxCols) {
    bool any;
    Col col = colAt(c, any);
    int last = c;
    while (last < biff::kMaxCols) {
      bool nextAny;
      Col next = colAt(last + 1, nextAny);
      if (nextAny != any || !(next == col)) break;
      ++last;
    }
    if (any) {
      uint8_t b[12];
      WriteU16Le(b, static_cast<uint16_t>(c - 1));
      WriteU16Le(b + 2, static_cast<uint16_t>(last - 1));
      WriteU16Le(b + 4, col.width);
      WriteU16Le(b + 6, col.xf);
      WriteU16Le(b + 8, col.flags);
      WriteU16Le(b + 10, 0);
      out.Write(kColInfo, b, sizeof b);
    }
    c = last + 1;
  }
}

void WriteSheetHead(RecordWriter& out, const SheetPlan& sp) {
  WriteBof(out, kSubstreamWorksheet);
  {
    uint8_t b[4];
    WriteU16Le(b, 0);
    WriteU16Le(b + 2, kDefaultRowHeightTwips);
    out.Write(kDefaultRowHeight, b, sizeof b);
  }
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
    const int len = sheet.RowLength(r);
    for (int c = 1; c <= len; ++c) {
      if (sheet.HasValue(r, c)) {
        f(r, c, sheet.GetValue(r, c));
      } else if (sheet.Format(r, c) != 0) {
        f(r, c, ole::Variant());  // keeps its display format
      }
    }
  }
}

// One pass over the cells: the formats in use, the shared strings, the
// bounds, and the size of each sheet's substream (its cells written into a
// counter with the records around them).
Plan MakePlan(const Book& book, int active) {
  Plan plan;
  plan.xf_of_format.assign(book.formats().size(), 0);
  std::unordered_map<std::string, uint32_t> sstIndex;
  for (size_t i = 0; i < book.sheets().size(); ++i) {
    const SheetData& sheet = book.sheets()[i];
    SheetPlan& sp = plan.sheets.emplace_back();
    sp.sheet = &sheet;
    sp.column_xf.assign(biff::kMaxCols + 1, kDefaultCellXf);
    for (const auto& [col, code] : sheet.column_formats()) {
      if (col >= 1 && col <= biff::kMaxCols) sp.column_xf[col] = plan.xfs.Add(code);
    }
    CountingSink counter;
    RecordWriter out(counter);
    CellXf cellXf(book, plan, sp);
    ForEachCell(sheet, [&](int r, int c, const ole::Variant& v) {
      if (sp.last_row < 0) sp.first_row = r - 1;
      sp.last_row = r - 1;
      if (sp.last_col < 0 || c - 1 < sp.first_col) sp.first_col = c - 1;
      if (c - 1 > sp.last_col) sp.last_col = c - 1;
      uint32_t text = 0;
      if (v.type() == ole::VarType::Str) {
        ++plan.sst_refs;
        auto [it, added] = sstIndex.emplace(
            v.AsStr(), static_cast<uint32_t>(plan.sst.size()));
        if (added) plan.sst.push_back(Utf8ToUtf16(v.AsStr()));
        text = it->second;
        sp.text_refs.push_back(text);
      }
      WriteCell(out, r, c, cellXf.Of(r, c, v), v, text);
    });
    WriteSheetHead(out, sp);
    WriteSheetTail(out, static_cast<int>(i) == active);
    sp.size = counter.count();
  }
  return plan;
}

void WriteSheet(RecordWriter& out, const Book& book, Plan& plan,
                const SheetPlan& sp, bool active) {
  WriteSheetHead(out, sp);
  CellXf cellXf(book, plan, sp);
  size_t nextText = 0;
  ForEachCell(*sp.sheet, [&](int r, int c, const ole::Variant& v) {
    uint32_t text =
        v.type() == ole::VarType::Str ? sp.text_refs.at(nextText++) : 0;
    WriteCell(out, r, c, cellXf.Of(r, c, v), v, text);
  });
  WriteSheetTail(out, active);
}

// The globals substream; each BOUNDSHEET8 gets the offset of its sheet,
// which follows the globals.
std::vector<uint8_t> MakeGlobals(const Plan& plan, int active) {
  MemorySink sink;
  RecordWriter out(sink);
  WriteBof(out, kSubstreamGlobals);
  WriteU16Record(out, kInterfaceHdr, 1200);
  WriteU16Record(out, kMms, 0);
  out.Write(kInterfaceEnd, nullptr, 0);
  {
    RecordBody b;
    b.UnicodeString(u"Z347 DB Converter");
    std::vector<uint8_t> pad(112 - b.size(), ' ');
    b.Append(pad.data(), pad.size());
    out.Write(kWriteAccess, b);
  }
  WriteU16Record(out, kCodePage, 1200);  // texts are UTF-16
  WriteU16Record(out, kDsf, 0);
  WriteU16Record(out, kWindowProtect, 0);
  WriteU16Record(out, kProtect, 0);
  WriteU16Record(out, kPassword, 0);
  {
    RecordBody b;
    b.U16(0x0168);  // window position and size, in twips
    b.U16(0x001E);
    b.U16(0x3A98);
    b.U16(0x2328);
    b.U16(0x0038);  // horizontal and vertical scroll bars, sheet tabs
    b.U16(static_cast<uint16_t>(active));
    b.U16(0);       // first tab shown
    b.U16(1);       // tabs selected
    b.U16(600);     // tab bar width, per mille
    out.Write(kWindow1, b);
  }
  WriteU16Record(out, kBackup, 0);
  WriteU16Record(out, kHideObj, 0);
  WriteU16Record(out, kDate1904, 0);
  WriteU16Record(out, kPrecision, 1);  // values as stored, not as shown
  WriteU16Record(out, kRefreshAll, 0);
  WriteU16Record(out, kBookBool, 0);
  plan.xfs.Write(out);
  WriteU16Record(out, kUseSelFs, 1);

  std::vector<size_t> offsetAt;
  for (const SheetPlan& sp : plan.sheets) {
    RecordBody b;
    b.U32(0);  // patched below
    b.U8(kSheetVisible);
    b.U8(0);   // a worksheet
    b.ShortUnicodeString(Utf8ToUtf16(sp.sheet->name()));
    offsetAt.push_back(static_cast<size_t>(out.position()) + 4);
    out.Write(kBoundSheet8, b);
  }
  {
    uint8_t b[4];
    WriteU16Le(b, 1);      // the interface's country: USA
    WriteU16Le(b + 2, 7);  // the system's: Russia
    out.Write(kCountry, b, sizeof b);
  }
  WriteSharedStrings(out, plan.sst, plan.sst_refs);
  out.Write(kEof, nullptr, 0);

  std::vector<uint8_t>& bytes = sink.bytes();
  uint64_t offset = bytes.size();
  for (size_t i = 0; i < plan.sheets.size(); ++i) {
    WriteU32Le(bytes.data() + offsetAt[i], static_cast<uint32_t>(offset));
    offset += plan.sheets[i].size;
  }
  return std::move(bytes);
}

// ---- the compound file ------------------------------------------------

std::string WriteFailure(const std::string& path, const std::string& why) {
  return "Не удалось записать файл \"" + path + "\": " + why;
}

std::string GsfMessage(const GError* err) {
  return err != nullptr && err->message != nullptr ? err->message
                                                    : "неизвестная ошибка";
}

struct GObjectUnref {
  void operator()(void* p) const {
    if (p != nullptr) g_object_unref(p);
  }
};
template <class T>
using GsfPtr = std::unique_ptr<T, GObjectUnref>;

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
      throw ole::AutomationError(
          WriteFailure(path_, GsfMessage(gsf_output_error(stream_))));
    }
    buffer_.clear();
  }

 private:
  static constexpr size_t kBufferSize = 1 << 20;
  GsfOutput* stream_;
  const std::string& path_;
  std::vector<uint8_t> buffer_;
};

}  // namespace

void CheckFitsXls(const Book& book) {
  const std::string fix = " Сохраните книгу в формате .xlsx.";
  if (book.sheets().empty()) {
    throw ole::AutomationError(
        "В книге нет ни одного листа, а книга Excel 97-2003 (.xls) должна "
        "содержать хотя бы один.");
  }
  // Distinct format codes in use, each of which needs a cell XF.
  std::unordered_set<std::string> codes;
  std::vector<bool> seen(book.formats().size(), false);
  auto countFormat = [&](const std::string& code) {
    if (!code.empty() && code != "General") codes.insert(code);
  };
  for (const SheetData& sheet : book.sheets()) {
    const std::string where = QuotedSheet(sheet);
    if (Utf16Length(sheet.name()) > kMaxSheetNameUnits) {
      throw ole::AutomationError(
          where + ": имя длиннее 31 знака не помещается в книгу Excel "
                  "97-2003 (.xls).");
    }
    if (sheet.MaxRow() > biff::kMaxRows) {
      throw ole::AutomationError(
          where + " не помещается в книгу Excel 97-2003 (.xls): занято строк: " +
          std::to_string(sheet.MaxRow()) + ", а формат вмещает не более " +
          std::to_string(biff::kMaxRows) + "." + fix);
    }
    if (sheet.MaxCol() > biff::kMaxCols) {
      throw ole::AutomationError(
          where +
          " не помещается в книгу Excel 97-2003 (.xls): занято столбцов: " +
          std::to_string(sheet.MaxCol()) + ", а формат вмещает не более " +
          std::to_string(biff::kMaxCols) + "." + fix);
    }
    for (const auto& [col, code] : sheet.column_formats()) {
      if (col <= biff::kMaxCols) countFormat(code);
    }
    for (int r = 1; r <= sheet.MaxRow(); ++r) {
      const int len = sheet.RowLength(r);
      for (int c = 1; c <= len; ++c) {
        uint16_t format = sheet.Format(r, c);
        if (format != 0 && !seen[format]) {
          seen[format] = true;
          countFormat(book.FormatCode(format));
        }
        if (!sheet.HasValue(r, c)) continue;
        ole::Variant v = sheet.GetValue(r, c);
        if (v.type() == ole::VarType::Str && v.AsStr().size() > kMaxCellTextUnits &&
            Utf16Length(v.AsStr()) > kMaxCellTextUnits) {
          throw ole::AutomationError(
              where + ", ячейка " + CellAddress(r, c) +
              ": текст длиной " + std::to_string(Utf16Length(v.AsStr())) +
              " знаков не помещается в ячейку книги Excel 97-2003 (.xls), "
              "которая вмещает не более " +
              std::to_string(kMaxCellTextUnits) + "." + fix);
        }
      }
    }
  }
  // Two more for the date displays the writer may add.
  if (kStandardXfCount + codes.size() + 2 > kMaxXfCount) {
    throw ole::AutomationError(
        "В книге " + std::to_string(codes.size()) +
        " разных форматов ячеек, а книга Excel 97-2003 (.xls) вмещает не "
        "более " + std::to_string(kMaxXfCount - kStandardXfCount - 2) + "." +
        fix);
  }
}

void WriteXls(const Book& book, const std::string& path) {
  CheckFitsXls(book);
  const int sheetCount = static_cast<int>(book.sheets().size());
  const int active =
      book.active_sheet >= 0 && book.active_sheet < sheetCount ? book.active_sheet
                                                               : 0;
  Plan plan = MakePlan(book, active);
  std::vector<uint8_t> globals = MakeGlobals(plan, active);
  uint64_t total = globals.size();
  for (const SheetPlan& sp : plan.sheets) total += sp.size;
  if (total > UINT32_MAX) {
    throw ole::AutomationError(WriteFailure(
        path, "книга слишком велика для формата Excel 97-2003 (.xls)."));
  }

  GError* err = nullptr;
  GsfPtr<GsfOutput> file(gsf_output_stdio_new(path.c_str(), &err));
  if (!file) {
    std::string why = GsfMessage(err);
    if (err != nullptr) g_error_free(err);
    throw ole::AutomationError(WriteFailure(path, why));
  }
  GsfPtr<GsfOutfile> ole(gsf_outfile_msole_new(file.get()));
  GsfPtr<GsfOutput> stream(
      gsf_outfile_new_child(ole.get(), kWorkbookStream, FALSE));
  if (!ole || !stream) {
    gsf_output_set_error(file.get(), 0, "cannot create the compound file");
    gsf_output_close(file.get());
    throw ole::AutomationError(
        WriteFailure(path, "не удалось создать составной файл OLE2."));
  }
  try {
    GsfSink sink(stream.get(), path);
    sink.Write(globals.data(), globals.size());
    for (size_t i = 0; i < plan.sheets.size(); ++i) {
      RecordWriter out(sink);
      WriteSheet(out, book, plan, plan.sheets[i], static_cast<int>(i) == active);
    }
    sink.Flush();
  } catch (...) {
    // Mark the file failed so that closing it discards it.
    gsf_output_set_error(file.get(), 0, "write failed");
    gsf_output_close(stream.get());
    gsf_output_close(GSF_OUTPUT(ole.get()));
    if (!gsf_output_is_closed(file.get())) gsf_output_close(file.get());
    throw;
  }
  // Closing the compound file closes the file too; the file reports what
  // went wrong on the disk (a full disk often shows only now).
  bool ok = gsf_output_close(stream.get());
  ok = gsf_output_close(GSF_OUTPUT(ole.get())) && ok;
  if (!gsf_output_is_closed(file.get())) {
    if (!ok) gsf_output_set_error(file.get(), 0, "write failed");
    ok = gsf_output_close(file.get()) && ok;
  }
  const GError* e = gsf_output_error(file.get());
  if (e == nullptr) e = gsf_output_error(GSF_OUTPUT(ole.get()));
  if (e == nullptr) e = gsf_output_error(stream.get());
  if (!ok || e != nullptr) {
    throw ole::AutomationError(WriteFailure(path, GsfMessage(e)));
  }
}

}  // namespace sheetapp
