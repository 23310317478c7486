// Workbook packages built by the tests themselves: a small zip writer on
// zlib, a minimal Open XML package around hand-written parts, and a
// temporary folder for the files.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "testing/python_runner.h"
#include "testing/scratch_dir.h"

namespace testing_support {

struct ZipEntry {
  std::string name;
  std::string data;
  bool deflate = true;
  // When set, `data` already is a raw deflate stream and these are the
  // sizes and checksum the archive claims for it.
  bool raw = false;
  uint64_t claimed_size = 0;
  uint32_t claimed_crc = 0;
  uint16_t dos_date = 0x21;  // 1980-01-01
};

inline std::string Deflate(const std::string& in) {
  z_stream z{};
  if (deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2");
  }
  std::string out(deflateBound(&z, static_cast<uLong>(in.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  if (rc != Z_STREAM_END) throw std::runtime_error("deflate");
  return out;
}

// A raw deflate stream of `blocks` MiB of zeros, built from one flushed
// block repeated, so gigabytes cost only milliseconds and a few MB. The
// checksum of the zeros comes back in `crc`.
inline std::string DeflatedZeros(uint64_t mebibytes, uint32_t& crc) {
  const std::string zeros(1 << 20, '\0');
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
  auto run = [&](int flush) {
    std::string out(1 << 16, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
    z.avail_in = flush == Z_FINISH ? 0 : static_cast<uInt>(zeros.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, flush);
    out.erase(out.size() - z.avail_out);  // erase, not resize: GCC 12 warns falsely on that
    return out;
  };
  // After a full flush the compressor forgets everything, so every later
  // megabyte compresses to the same bytes.
  std::string first = run(Z_FULL_FLUSH);
  std::string again = run(Z_FULL_FLUSH);
  std::string end = run(Z_FINISH);
  deflateEnd(&z);
  std::string out = first;
  for (uint64_t i = 1; i < mebibytes; ++i) out += again;
  out += end;
  uLong c = crc32(0, Z_NULL, 0);
  const uLong one = crc32(0, reinterpret_cast<const Bytef*>(zeros.data()),
                          static_cast<uInt>(zeros.size()));
  for (uint64_t i = 0; i < mebibytes; ++i) {
    c = crc32_combine(c, one, static_cast<z_off_t>(zeros.size()));
  }
  crc = static_cast<uint32_t>(c);
  return out;
}

inline void Put16(std::string& s, uint32_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>((v >> 8) & 0xFF);
}
inline void Put32(std::string& s, uint32_t v) {
  Put16(s, v & 0xFFFF);
  Put16(s, v >> 16);
}

// A plain zip archive (no zip64: every size below 4 GiB).
inline std::string BuildZip(const std::vector<ZipEntry>& entries) {
  std::string out;
  std::string central;
  for (const ZipEntry& e : entries) {
    std::string body;
    uint32_t crc;
    uint64_t size;
    uint16_t method;
    if (e.raw) {
      body = e.data;
      crc = e.claimed_crc;
      size = e.claimed_size;
      method = 8;
    } else {
      crc = static_cast<uint32_t>(
          crc32(0, reinterpret_cast<const Bytef*>(e.data.data()),
                static_cast<uInt>(e.data.size())));
      size = e.data.size();
      method = e.deflate ? 8 : 0;
      body = e.deflate ? Deflate(e.data) : e.data;
    }
    uint32_t offset = static_cast<uint32_t>(out.size());
    std::string local;
    Put32(local, 0x04034b50);
    Put16(local, 20);
    Put16(local, 0);
    Put16(local, method);
    Put16(local, 0);
    Put16(local, e.dos_date);
    Put32(local, crc);
    Put32(local, static_cast<uint32_t>(body.size()));
    Put32(local, static_cast<uint32_t>(size));
    Put16(local, static_cast<uint32_t>(e.name.size()));
    Put16(local, 0);
    out += local + e.name + body;

    Put32(central, 0x02014b50);
    Put16(central, 20);
    Put16(central, 20);
    Put16(central, 0);
    Put16(central, method);
    Put16(central, 0);
    Put16(central, e.dos_date);
    Put32(central, crc);
    Put32(central, static_cast<uint32_t>(body.size()));
    Put32(central, static_cast<uint32_t>(size));
    Put16(central, static_cast<uint32_t>(e.name.size()));
    Put16(central, 0);
    Put16(central, 0);
    Put16(central, 0);
    Put16(central, 0);
    Put32(central, 0);
    Put32(central, offset);
    central += e.name;
  }
  uint32_t central_at = static_cast<uint32_t>(out.size());
  out += central;
  Put32(out, 0x06054b50);
  Put16(out, 0);
  Put16(out, 0);
  Put16(out, static_cast<uint32_t>(entries.size()));
  Put16(out, static_cast<uint32_t>(entries.size()));
  Put32(out, static_cast<uint32_t>(central.size()));
  Put32(out, central_at);
  Put16(out, 0);
  return out;
}

inline const char* kMainNs =
    "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
inline const char* kRelNs =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

inline std::string RelsXml(const std::vector<std::vector<std::string>>& rels) {
  std::string x =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
      "relationships\">";
  for (const auto& r : rels) {  // id, type (last segment), target
    x += "<Relationship Id=\"" + r[0] + "\" Type=\"" + std::string(kRelNs) +
         "/" + r[1] + "\" Target=\"" + r[2] + "\"/>";
  }
  return x + "</Relationships>";
}

inline std::string SheetXml(const std::string& sheet_data,
                            const std::string& before = "") {
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<worksheet xmlns=\"") +
         kMainNs + "\" xmlns:r=\"" + kRelNs + "\">" + before + "<sheetData>" +
         sheet_data + "</sheetData></worksheet>";
}

// A workbook whose sheets are (name, part xml) in order, stored as
// xl/worksheets/sheetN.xml, with optional shared strings and styles.
struct Package {
  std::vector<std::pair<std::string, std::string>> sheets;
  std::string shared_strings;  // whole part, or empty for none
  std::string styles;          // whole part, or empty for none
  std::string workbook_pr;     // e.g. "<workbookPr date1904=\"1\"/>"
  std::string book_views;      // e.g. "<bookViews>...</bookViews>"
  bool deflate = true;

  std::vector<ZipEntry> Entries() const {
    std::vector<ZipEntry> e;
    e.push_back({"[Content_Types].xml",
                 "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas."
                 "openxmlformats.org/package/2006/content-types\"/>",
                 deflate});
    e.push_back({"_rels/.rels",
                 RelsXml({{"rId1", "officeDocument", "xl/workbook.xml"}}),
                 deflate});
    std::string wb = std::string("<?xml version=\"1.0\"?><workbook xmlns=\"") +
                     kMainNs + "\" xmlns:r=\"" + kRelNs + "\">" + workbook_pr +
                     book_views + "<sheets>";
    std::vector<std::vector<std::string>> rels;
    for (size_t i = 0; i < sheets.size(); ++i) {
      std::string n = std::to_string(i + 1);
      wb += "<sheet name=\"" + sheets[i].first + "\" sheetId=\"" + n +
            "\" r:id=\"rId" + n + "\"/>";
      rels.push_back({"rId" + n, "worksheet", "worksheets/sheet" + n + ".xml"});
      e.push_back({"xl/worksheets/sheet" + n + ".xml", sheets[i].second,
                   deflate});
    }
    wb += "</sheets></workbook>";
    if (!shared_strings.empty()) {
      rels.push_back({"rIdS", "sharedStrings", "sharedStrings.xml"});
      e.push_back({"xl/sharedStrings.xml", shared_strings, deflate});
    }
    if (!styles.empty()) {
      rels.push_back({"rIdT", "styles", "styles.xml"});
      e.push_back({"xl/styles.xml", styles, deflate});
    }
    e.push_back({"xl/workbook.xml", wb, deflate});
    e.push_back({"xl/_rels/workbook.xml.rels", RelsXml(rels), deflate});
    return e;
  }
};

inline std::string SharedStringsXml(const std::string& items) {
  return std::string("<?xml version=\"1.0\"?><sst xmlns=\"") + kMainNs +
         "\">" + items + "</sst>";
}

// Styles with the given custom formats ("<numFmt .../>...") and cell
// styles ("<xf numFmtId=.../>..."); cell style 0 should be General.
inline std::string StylesXml(const std::string& num_fmts,
                             const std::string& xfs) {
  return std::string("<?xml version=\"1.0\"?><styleSheet xmlns=\"") +
         kMainNs + "\"><numFmts>" + num_fmts +
         "</numFmts><cellStyleXfs><xf numFmtId=\"14\"/></cellStyleXfs>"
         "<cellXfs>" + xfs + "</cellXfs><dxfs><dxf><numFmt numFmtId=\"14\" "
         "formatCode=\"yyyy\"/></dxf></dxfs></styleSheet>";
}

// Runs the Python script file `script_path` with the independent writer's
// interpreter; true when it exits with 0.
inline bool RunPythonFile(const std::string& script_path,
                          const std::string& arg) {
  const std::string cmd = ShellQuote(Z347_PYTHON3) + " " +
                          ShellQuote(script_path) + " " + ShellQuote(arg);
  return std::system(cmd.c_str()) == 0;
}

using TempDir = testing_support::ScratchDir;

}  // namespace testing_support
