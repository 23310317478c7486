// Workbooks crafted to cost far more than they hold: attribute values of
// megabytes in every part a reader keeps them from, shared strings past
// the book's memory bound, and parts of nothing but empty elements. Each
// inflates to gigabytes from a few MB, so each is made here from repeated
// pieces (never stored) without ever holding its inflated bytes.
//
// The tests give each to a child process under limits; the benchmark
// z347_crafted_bench prints what each costs.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "sheetapp/testing/xlsx_reader_fixtures.h"

namespace testing_support {

// A zip entry's deflated bytes built piece by piece, each piece compressed
// on its own and ended by a full flush: what follows a full flush refers to
// nothing before it, so a piece's compressed bytes stand for the piece
// wherever they are repeated, and a gigabyte of repeats costs one piece's
// work.
class RepeatedDeflate {
 public:
  RepeatedDeflate() {
    if (deflateInit2(&z_, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
      throw std::runtime_error("deflateInit2");
    }
  }
  ~RepeatedDeflate() { deflateEnd(&z_); }
  RepeatedDeflate(const RepeatedDeflate&) = delete;
  RepeatedDeflate& operator=(const RepeatedDeflate&) = delete;

  RepeatedDeflate& Add(std::string_view piece, uint64_t times = 1) {
    if (times == 0 || piece.empty()) return *this;
    auto known = compressed_.find(std::string(piece));
    if (known == compressed_.end()) {
      known = compressed_
                  .emplace(std::string(piece), Compress(piece, Z_FULL_FLUSH))
                  .first;
    }
    for (uint64_t i = 0; i < times; ++i) out_ += known->second;
    const uLong one = crc32(0, reinterpret_cast<const Bytef*>(piece.data()),
                            static_cast<uInt>(piece.size()));
    // The checksum of `times` pieces, by doubling.
    uLong run = one;
    uint64_t run_size = piece.size();
    for (uint64_t left = times; left != 0; left >>= 1) {
      if (left & 1) {
        crc_ = crc32_combine(crc_, run, static_cast<z_off_t>(run_size));
        size_ += run_size;
      }
      run = crc32_combine(run, run, static_cast<z_off_t>(run_size));
      run_size *= 2;
    }
    return *this;
  }

  // The entry under `name`; the object is spent.
  ZipEntry Finish(const std::string& name) {
    out_ += Compress({}, Z_FINISH);
    if (size_ >= (uint64_t{1} << 32)) {
      throw std::runtime_error("the test's archives have no zip64 sizes");
    }
    ZipEntry e{name, std::move(out_), true, true, size_,
               static_cast<uint32_t>(crc_)};
    return e;
  }

 private:
  std::string Compress(std::string_view in, int flush) {
    std::string out;
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z_.avail_in = static_cast<uInt>(in.size());
    char buffer[1 << 16];
    do {
      z_.next_out = reinterpret_cast<Bytef*>(buffer);
      z_.avail_out = sizeof buffer;
      deflate(&z_, flush);
      out.append(buffer, sizeof buffer - z_.avail_out);
    } while (z_.avail_out == 0);
    return out;
  }

  z_stream z_{};
  std::map<std::string, std::string> compressed_;  // piece -> its bytes
  std::string out_;
  uLong crc_ = crc32(0, Z_NULL, 0);
  uint64_t size_ = 0;
};

namespace crafted {

inline constexpr uint64_t kMiB = 1 << 20;

// One mebibyte of `c`.
inline std::string Mebibyte(char c) { return std::string(kMiB, c); }

// `count` elements `open` + `mebibytes` MiB of `fill` + `close`, each
// with its number after the fill, so no two are alike.
inline void AddLongValues(RepeatedDeflate& d, int count, const char* open,
                          uint64_t mebibytes, char fill, const char* close) {
  const std::string block = Mebibyte(fill);
  for (int i = 0; i < count; ++i) {
    d.Add(open).Add(block, mebibytes).Add(std::to_string(i)).Add(close);
  }
}

inline std::string XmlHead() {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
}

// The converter's three sheets, empty but for a header cell, as the parts
// of an .xlsx.
inline Package ThreeSheets() {
  Package p;
  for (const char* name : {"Товари", "Групи", "Знижки"}) {
    p.sheets.push_back(
        {name, SheetXml("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>")});
  }
  return p;
}

inline std::string WithEntry(std::vector<ZipEntry> entries, ZipEntry part) {
  for (ZipEntry& e : entries) {
    if (e.name == part.name) {
      e = std::move(part);
      return BuildZip(entries);
    }
  }
  entries.push_back(std::move(part));
  return BuildZip(entries);
}

// 420 sheets whose names take 3 MiB each, 1.2 GiB in xl/workbook.xml.
inline std::string XlsxLongSheetNames() {
  RepeatedDeflate d;
  d.Add(XmlHead() + "<workbook xmlns=\"" + kMainNs + "\" xmlns:r=\"" +
        kRelNs + "\"><sheets>");
  d.Add("<sheet name=\"Товари\" sheetId=\"1\" r:id=\"rId1\"/>");
  AddLongValues(d, 420, "<sheet name=\"", 3, 'N',
                "\" sheetId=\"2\" r:id=\"rId1\"/>");
  d.Add("</sheets></workbook>");
  return WithEntry(ThreeSheets().Entries(), d.Finish("xl/workbook.xml"));
}

// 420 number formats whose codes take 3 MiB each in xl/styles.xml.
inline std::string XlsxLongFormatCodes() {
  RepeatedDeflate d;
  d.Add(XmlHead() + "<styleSheet xmlns=\"" + kMainNs + "\"><numFmts>");
  for (int i = 0; i < 420; ++i) {
    d.Add("<numFmt numFmtId=\"" + std::to_string(164 + i) +
          "\" formatCode=\"0.").Add(Mebibyte('0'), 3).Add("\"/>");
  }
  d.Add("</numFmts><cellXfs><xf numFmtId=\"0\"/></cellXfs></styleSheet>");
  Package p = ThreeSheets();
  p.styles = "<styleSheet/>";  // a place for the part; replaced below
  return WithEntry(p.Entries(), d.Finish("xl/styles.xml"));
}

// 420 relationships of xl/workbook.xml whose targets take 3 MiB each.
inline std::string XlsxLongRelationshipTargets() {
  RepeatedDeflate d;
  d.Add(XmlHead() +
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/"
        "2006/relationships\">");
  for (int i = 1; i <= 3; ++i) {
    const std::string n = std::to_string(i);
    d.Add("<Relationship Id=\"rId" + n + "\" Type=\"" + kRelNs +
          "/worksheet\" Target=\"worksheets/sheet" + n + ".xml\"/>");
  }
  AddLongValues(d, 420,
                (std::string("<Relationship Id=\"rIdX\" Type=\"") + kRelNs +
                 "/hyperlink\" TargetMode=\"External\" Target=\"http://")
                    .c_str(),
                3, 'w', "\"/>");
  d.Add("</Relationships>");
  return WithEntry(ThreeSheets().Entries(),
                   d.Finish("xl/_rels/workbook.xml.rels"));
}

// 27,000 shared strings of 32,000 letters: 824 MiB of texts, past the
// engine's 768 MiB for a book.
inline std::string XlsxSharedStringsPastTheBudget() {
  RepeatedDeflate d;
  d.Add(XmlHead() + "<sst xmlns=\"" + kMainNs + "\">");
  d.Add("<si><t>" + std::string(32000, 's') + "</t></si>", 27000);
  d.Add("</sst>");
  Package p = ThreeSheets();
  p.shared_strings = "<sst/>";  // a place for the part; replaced below
  return WithEntry(p.Entries(), d.Finish("xl/sharedStrings.xml"));
}

// The goods sheet's header row, then 2047 MiB of empty elements, just
// within the bound on one part: half a billion elements that carry
// nothing.
inline std::string XlsxEmptyElements() {
  RepeatedDeflate d;
  d.Add(XmlHead() + "<worksheet xmlns=\"" + kMainNs +
        "\"><sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row>");
  std::string empties;
  for (uint64_t i = 0; i < kMiB / 4; ++i) empties += "<a/>";
  d.Add(empties, 2047);
  d.Add("</sheetData></worksheet>");
  return WithEntry(ThreeSheets().Entries(),
                   d.Finish("xl/worksheets/sheet1.xml"));
}

// --- OpenDocument ---

inline std::string OdsNamespaces() {
  return " xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
         " xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\""
         " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\""
         " xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\""
         " xmlns:number=\"urn:oasis:names:tc:opendocument:xmlns:datastyle:"
         "1.0\"";
}

// content.xml with the converter's three tables, each one cell.
inline std::string OdsThreeTables() {
  std::string tables;
  for (const char* name : {"Товари", "Групи", "Знижки"}) {
    tables += std::string("<table:table table:name=\"") + name +
              "\"><table:table-row><table:table-cell office:value-type="
              "\"float\" office:value=\"1\"/></table:table-row></table:table>";
  }
  return XmlHead() + "<office:document-content" + OdsNamespaces() +
         "><office:body><office:spreadsheet>" + tables +
         "</office:spreadsheet></office:body></office:document-content>";
}

inline std::string OdsWith(ZipEntry styles, ZipEntry content) {
  return BuildZip(
      {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet", false},
       std::move(styles), std::move(content)});
}

// 420 cell styles and 420 data styles in styles.xml, each name 1.5 MiB
// (the cell style's name and the data style it names 3 MiB together).
inline std::string OdsLongStyleNames() {
  RepeatedDeflate d;
  d.Add(XmlHead() + "<office:document-styles" + OdsNamespaces() +
        "><office:styles>");
  const std::string half = Mebibyte('n');
  for (int i = 0; i < 420; ++i) {
    const std::string n = std::to_string(i);
    d.Add("<number:number-style style:name=\"")
        .Add(half)
        .Add(std::string(kMiB / 2, 'd'))
        .Add(n + "\"><number:number/></number:number-style>");
    d.Add("<style:style style:family=\"table-cell\" style:name=\"")
        .Add(half)
        .Add(std::string(kMiB / 2, 'c'))
        .Add(n + "\" style:data-style-name=\"")
        .Add(half)
        .Add(std::string(kMiB / 2, 'd'))
        .Add(n + "\"/>");
  }
  d.Add("</office:styles></office:document-styles>");
  return OdsWith(d.Finish("styles.xml"), {"content.xml", OdsThreeTables()});
}

// The first table's cell, then 2047 MiB of empty elements in its row.
inline std::string OdsEmptyElements() {
  RepeatedDeflate d;
  d.Add(XmlHead() + "<office:document-content" + OdsNamespaces() +
        "><office:body><office:spreadsheet><table:table table:name=\"Товари\">"
        "<table:table-row><table:table-cell office:value-type=\"float\" "
        "office:value=\"1\"/>");
  std::string empties;
  for (uint64_t i = 0; i < kMiB / 4; ++i) empties += "<a/>";
  d.Add(empties, 2047);
  d.Add("</table:table-row></table:table></office:spreadsheet></office:body>"
        "</office:document-content>");
  return OdsWith({"styles.xml", XmlHead() + "<office:document-styles" +
                                    OdsNamespaces() + "/>"},
                 d.Finish("content.xml"));
}

}  // namespace crafted

// A crafted workbook: what it is, the file name it is given (its
// extension names its kind) and how it is made.
struct CraftedBook {
  const char* name;
  const char* file;
  std::function<std::string()> make;
};

inline std::vector<CraftedBook> CostlyBooks() {
  using namespace crafted;
  return {
      {"420 sheet names of 3 MiB", "sheet_names.xlsx", XlsxLongSheetNames},
      {"420 format codes of 3 MiB", "format_codes.xlsx", XlsxLongFormatCodes},
      {"420 relationship targets of 3 MiB", "rel_targets.xlsx",
       XlsxLongRelationshipTargets},
      {"824 MiB of shared strings", "shared_strings.xlsx",
       XlsxSharedStringsPastTheBudget},
      {"2 GiB of empty elements in a sheet", "empty_elements.xlsx",
       XlsxEmptyElements},
      {"840 style names of 3 MiB", "style_names.ods", OdsLongStyleNames},
      {"2 GiB of empty elements in a table", "empty_elements.ods",
       OdsEmptyElements},
  };
}

}  // namespace testing_support
