// Helpers of the .xls reader's tests: BIFF8 records built byte by byte,
// whole workbook streams assembled from them, compound files written with
// libgsf, and a scratch folder for the files.
//
// The builders follow the record layouts of the format; they check
// nothing, so a test can write exactly the damage it wants.
#pragma once

#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-stdio.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "base/bit_cast.h"
#include "testing/scratch_dir.h"

namespace testing_support {

using Bytes = std::vector<uint8_t>;

// Record ids as the format numbers them, spelt out here so that a wrong
// constant in the code under test cannot hide behind the same constant.
enum : uint16_t {
  kFormula = 0x0006,
  kEof = 0x000A,
  kDate1904 = 0x0022,
  kFilePass = 0x002F,
  kContinue = 0x003C,
  kWindow1 = 0x003D,
  kCodePage = 0x0042,
  kColInfo = 0x007D,
  kWsBool = 0x0081,
  kBoundSheet = 0x0085,
  kMulRk = 0x00BD,
  kMulBlank = 0x00BE,
  kRString = 0x00D6,
  kXf = 0x00E0,
  kSst = 0x00FC,
  kLabelSst = 0x00FD,
  kBlank = 0x0201,
  kNumber = 0x0203,
  kLabel = 0x0204,
  kBoolErr = 0x0205,
  kString = 0x0207,
  kArray = 0x0221,
  kRk = 0x027E,
  kFormat = 0x041E,
  kShrFmla = 0x04BC,
  kBof = 0x0809,
};

class Body {
 public:
  Body& U8(uint8_t v) {
    b_.push_back(v);
    return *this;
  }
  Body& U16(uint16_t v) {
    return U8(static_cast<uint8_t>(v)).U8(static_cast<uint8_t>(v >> 8));
  }
  Body& U32(uint32_t v) {
    return U16(static_cast<uint16_t>(v)).U16(static_cast<uint16_t>(v >> 16));
  }
  Body& F64(double v) {
    uint64_t bits = base::BitCast<uint64_t>(v);
    for (int i = 0; i < 8; ++i) U8(static_cast<uint8_t>(bits >> (8 * i)));
    return *this;
  }
  Body& Raw(const Bytes& bytes) {
    b_.insert(b_.end(), bytes.begin(), bytes.end());
    return *this;
  }
  // Characters only: one byte each (compressed) or UTF-16LE.
  Body& Chars(const std::u16string& text, bool wide) {
    for (char16_t c : text) {
      U8(static_cast<uint8_t>(c));
      if (wide) U8(static_cast<uint8_t>(c >> 8));
    }
    return *this;
  }
  // XLUnicodeString: 16-bit count (8-bit when `short_count`), options,
  // characters; wide when any character needs it.
  Body& Str(const std::u16string& text, bool short_count = false) {
    bool wide = false;
    for (char16_t c : text) wide = wide || c > 0xFF;
    if (short_count) {
      U8(static_cast<uint8_t>(text.size()));
    } else {
      U16(static_cast<uint16_t>(text.size()));
    }
    return U8(wide ? 1 : 0).Chars(text, wide);
  }
  const Bytes& bytes() const { return b_; }
  size_t size() const { return b_.size(); }

 private:
  Bytes b_;
};

// Names a parameterised case by its `name`, every character that gtest
// does not take in a name made '_'.
struct CaseName {
  template <typename Info>
  std::string operator()(const Info& info) const {
    std::string n;
    for (const char* p = info.param.name; *p; ++p) {
      n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    }
    return n;
  }
};

inline Bytes Record(uint16_t id, const Bytes& body) {
  // Reserved first: GCC 12 warns falsely (-Warray-bounds) when a vector
  // made from a list of four grows by insert.
  Bytes r;
  r.reserve(4 + body.size());
  r.push_back(static_cast<uint8_t>(id));
  r.push_back(static_cast<uint8_t>(id >> 8));
  r.push_back(static_cast<uint8_t>(body.size()));
  r.push_back(static_cast<uint8_t>(body.size() >> 8));
  r.insert(r.end(), body.begin(), body.end());
  return r;
}
inline Bytes Record(uint16_t id, const Body& body) {
  return Record(id, body.bytes());
}

inline Bytes Bof(uint16_t type, uint16_t version = 0x0600) {
  return Record(
      kBof,
      Body().U16(version).U16(type).U16(0x0DBB).U16(0x07CC).U32(0).U32(6));
}
inline Bytes Eof() { return Record(kEof, Bytes{}); }

// Cell records; rows and columns 0-based as in the file.
inline Bytes Number(uint16_t row, uint16_t col, uint16_t xf, double v) {
  return Record(kNumber, Body().U16(row).U16(col).U16(xf).F64(v));
}
inline Bytes Rk(uint16_t row, uint16_t col, uint16_t xf, uint32_t rk) {
  return Record(kRk, Body().U16(row).U16(col).U16(xf).U32(rk));
}
inline Bytes LabelSst(uint16_t row, uint16_t col, uint16_t xf, uint32_t i) {
  return Record(kLabelSst, Body().U16(row).U16(col).U16(xf).U32(i));
}
inline Bytes BoolErr(uint16_t row, uint16_t col, uint16_t xf, uint8_t v,
                     bool error) {
  return Record(kBoolErr,
                Body().U16(row).U16(col).U16(xf).U8(v).U8(error ? 1 : 0));
}
inline Bytes Blank(uint16_t row, uint16_t col, uint16_t xf) {
  return Record(kBlank, Body().U16(row).U16(col).U16(xf));
}
// A FORMULA whose cached value is given as its 8 raw bytes; the parsed
// expression is a single constant, which the reader never looks at.
inline Bytes Formula(uint16_t row, uint16_t col, uint16_t xf,
                     const Bytes& value) {
  Body b;
  b.U16(row).U16(col).U16(xf).Raw(value).U16(0).U32(0);
  b.U16(3).U8(0x1E).U16(1);  // ptgInt 1
  return Record(kFormula, b);
}
inline Bytes FormulaNumber(double v) { return Body().F64(v).bytes(); }
// Cached value of another kind: string 0, bool 1, error 2, empty 3.
inline Bytes FormulaOther(uint8_t kind, uint8_t value = 0) {
  return Bytes{kind, 0, value, 0, 0, 0, 0xFF, 0xFF};
}

// XF record with the given number format (font 0, cell XF).
inline Bytes Xf(uint16_t format) {
  Body b;
  b.U16(0).U16(format).U16(0x0001).U16(0x0020).U32(0).U32(0).U16(0x20C0);
  return Record(kXf, b);
}
inline Bytes Format(uint16_t id, const std::u16string& code) {
  return Record(kFormat, Body().U16(id).Str(code));
}

// A sheet as its substream's records between its BOF and EOF.
struct SheetSpec {
  std::u16string name;
  Bytes records;
  uint8_t type = 0;  // BOUNDSHEET8 dt: 0 worksheet, 2 chart
  uint16_t bof_type = 0x0010;
};

// A whole workbook stream: BOF, `globals` (anything the test wants:
// formats, XFs, SST, WINDOW1, DATE1904 ...), one BOUNDSHEET8 per sheet
// with its real offset, EOF, then the sheet substreams. When `xfs` is
// true, 16 General XFs come first so that cells may use XF 0 to 15.
inline Bytes WorkbookStream(const Bytes& globals,
                            const std::vector<SheetSpec>& sheets,
                            bool xfs = true) {
  Bytes head = Bof(0x0005);
  if (xfs) {
    for (int i = 0; i < 16; ++i) {
      Bytes x = Xf(0);
      head.insert(head.end(), x.begin(), x.end());
    }
  }
  head.insert(head.end(), globals.begin(), globals.end());
  // BOUNDSHEET8 sizes do not depend on the offsets, so size first.
  size_t bound_size = 0;
  for (const SheetSpec& s : sheets) {
    bound_size +=
        Record(kBoundSheet, Body().U32(0).U8(0).U8(0).Str(s.name, true)).size();
  }
  size_t offset = head.size() + bound_size + Eof().size();
  Bytes bounds, bodies;
  for (const SheetSpec& s : sheets) {
    Bytes b = Record(kBoundSheet, Body()
                                      .U32(static_cast<uint32_t>(offset))
                                      .U8(0)
                                      .U8(s.type)
                                      .Str(s.name, true));
    bounds.insert(bounds.end(), b.begin(), b.end());
    Bytes sub = Bof(s.bof_type);
    sub.insert(sub.end(), s.records.begin(), s.records.end());
    Bytes e = Eof();
    sub.insert(sub.end(), e.begin(), e.end());
    bodies.insert(bodies.end(), sub.begin(), sub.end());
    offset += sub.size();
  }
  Bytes out = head;
  out.insert(out.end(), bounds.begin(), bounds.end());
  Bytes e = Eof();
  out.insert(out.end(), e.begin(), e.end());
  out.insert(out.end(), bodies.begin(), bodies.end());
  return out;
}

inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Writes an OLE2 compound file holding the given streams; false when
// libgsf refused.
inline bool WriteCompound(
    const std::string& path,
    const std::vector<std::pair<std::string, Bytes>>& streams) {
  GError* err = nullptr;
  GsfOutput* sink = gsf_output_stdio_new(path.c_str(), &err);
  if (sink == nullptr) {
    g_clear_error(&err);
    return false;
  }
  GsfOutfile* ole = gsf_outfile_msole_new(sink);
  g_object_unref(sink);
  bool ok = ole != nullptr;
  for (const auto& [name, data] : streams) {
    if (!ok) break;
    GsfOutput* child = gsf_outfile_new_child(ole, name.c_str(), FALSE);
    ok = child != nullptr &&
         (data.empty() || gsf_output_write(child, data.size(), data.data())) &&
         gsf_output_close(child);
    if (child != nullptr) g_object_unref(child);
  }
  if (ole != nullptr) {
    ok = gsf_output_close(GSF_OUTPUT(ole)) && ok;
    g_object_unref(ole);
  }
  return ok;
}

inline Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

using ScratchDir = testing_support::ScratchDir;

// Days since 1899-12-30 of a calendar date (proleptic Gregorian), so that
// tests state dates as dates.
inline double Serial(int y, int m, int d) {
  // Days from civil (Howard Hinnant's algorithm), shifted to the epoch.
  y -= m <= 2;
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const int days_since_1970 = era * 146097 + doe - 719468;
  return days_since_1970 + 25569.0;
}

}  // namespace testing_support
