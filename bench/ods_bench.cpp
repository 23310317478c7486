// Both conversions through OpenDocument (.ods) at 100,000 goods (with 100
// groups and 20 discount groups), beside .xlsx in the same run, each
// against its limit measured in that run too:
//   bin2xls to .ods against the same goods cells written as content.xml
//     straight into a libgsf zip package, the output the engine's writer
//     goes through;
//   xls2bin from .ods against a bare inflate of the written content.xml
//     through expat with empty handlers;
// and the .xlsx rows against libxlsxwriter and the bare parse of the
// goods sheet, as z347_convert_bench measures them.
//
//   z347_ods_bench [goods] [runs] [folder]
//
// Every figure is the fastest of `runs` runs (3 unless given), each in a
// child process of its own whose peak memory is its own.
#include <gsf/gsf.h>
#include <stdlib.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "bench_database.h"
#include "bench_support.h"
#include "convert/converter.h"
#include "messages/message_dlg.h"

namespace {

using bench::Figure;
using bench::Stopwatch;
using bench::Took;

Took Timed(bool (*convert)(const std::string&, const std::string&),
           const std::string& source, const std::string& target) {
  messages::SetMessageHandler([](const messages::MessageBox& box) {
    if (box.kind == messages::MsgKind::Error) std::fprintf(stderr, "%s\n", box.text.c_str());
  });
  Stopwatch watch;
  return convert(source, target) ? watch.Elapsed() : Took{};
}

// XML text for one member, handed to libgsf a megabyte at a time as the
// engine's writer does.
class MemberText {
 public:
  explicit MemberText(GsfOutput* member) : member_(member) { text_.reserve(kChunk + 4096); }
  void Add(std::string_view s) {
    text_.append(s);
    if (text_.size() >= kChunk) Flush();
  }
  void Number(double x) {
    char digits[32];
    Add(std::string_view(digits, std::to_chars(digits, digits + sizeof digits, x).ptr - digits));
  }
  bool Flush() {
    ok_ = ok_ && gsf_output_write(member_, text_.size(),
                                  reinterpret_cast<const guint8*>(text_.data()));
    text_.clear();
    return ok_;
  }

 private:
  static constexpr size_t kChunk = 1 << 20;
  GsfOutput* member_;
  std::string text_;
  bool ok_ = true;
};

// A member named `name` holding `write`'s text, deflated unless `stored`.
template <class Write>
bool Member(GsfOutfile* zip, const char* name, bool stored, Write&& write) {
  GsfOutput* member =
      stored ? gsf_outfile_new_child_full(zip, name, FALSE, "compression-level",
                                          GSF_ZIP_STORED, nullptr)
             : gsf_outfile_new_child(zip, name, FALSE);
  if (member == nullptr) return false;
  MemberText text(member);
  write(text);
  bool ok = text.Flush();
  ok = gsf_output_close(member) && ok;
  g_object_unref(member);
  return ok;
}

constexpr std::string_view kContentStart =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-content "
    "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
    "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
    "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
    "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
    "xmlns:number=\"urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0\" "
    "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" "
    "office:version=\"1.2\"><office:automatic-styles>";

// The goods sheet as the engine's writer lays it out: a width and a
// default cell style for each column, an empty first row, then each goods
// row's 13 cells, numbers as office:value and texts as one text:p.
void WriteGoodsContent(MemberText& out, long rows) {
  out.Add(kContentStart);
  for (int c = 0; c < 13; ++c) {
    const std::string n = std::to_string(c + 1);
    out.Add("<style:style style:name=\"co" + n +
            "\" style:family=\"table-column\"><style:table-column-properties "
            "fo:break-before=\"auto\" style:column-width=\"");
    out.Number(bench::kGoodsColumns[c].width * 7 / 96.0);
    out.Add("in\"/></style:style><number:number-style style:name=\"N" + n +
            "\"><number:number number:min-integer-digits=\"1\"/></number:number-style>"
            "<style:style style:name=\"ce" + n + "\" style:family=\"table-cell\" "
            "style:parent-style-name=\"Default\" style:data-style-name=\"N" + n + "\"/>");
  }
  out.Add("</office:automatic-styles><office:body><office:spreadsheet>"
          "<table:table table:name=\"Товари\">");
  for (int c = 0; c < 13; ++c) {
    const std::string n = std::to_string(c + 1);
    out.Add("<table:table-column table:style-name=\"co" + n +
            "\" table:default-cell-style-name=\"ce" + n + "\"/>");
  }
  out.Add("<table:table-row><table:table-cell/></table:table-row>");
  ole::Variant values[13];
  for (long r = 1; r <= rows; ++r) {
    bench::GoodsRow(r, values);
    out.Add("<table:table-row>");
    for (const ole::Variant& v : values) {
      if (v.type() == ole::VarType::Str) {
        out.Add("<table:table-cell office:value-type=\"string\"><text:p>");
        out.Add(v.AsStr());
        out.Add("</text:p></table:table-cell>");
      } else {
        out.Add("<table:table-cell office:value-type=\"float\" office:value=\"");
        out.Number(v.NumberValue());
        out.Add("\"/>");
      }
    }
    out.Add("</table:table-row>");
  }
  out.Add("</table:table></office:spreadsheet></office:body></office:document-content>");
}

// The limit of bin2xls to .ods: the goods cells as content.xml, with the
// mimetype and manifest around them, written straight through libgsf.
Took DirectOdsWrite(long rows, const std::string& path) {
  Stopwatch watch;
  GError* err = nullptr;
  GsfOutput* file = gsf_output_stdio_new(path.c_str(), &err);
  if (file == nullptr) return {};
  GsfOutfile* zip = gsf_outfile_zip_new(file, &err);
  g_object_unref(file);
  if (zip == nullptr) return {};
  bool ok = Member(zip, "mimetype", true, [](MemberText& out) {
    out.Add("application/vnd.oasis.opendocument.spreadsheet");
  });
  ok = ok && Member(zip, "content.xml", false,
                    [rows](MemberText& out) { WriteGoodsContent(out, rows); });
  GsfOutfile* meta = GSF_OUTFILE(gsf_outfile_new_child(zip, "META-INF", TRUE));
  ok = ok && meta != nullptr && Member(meta, "manifest.xml", false, [](MemberText& out) {
    out.Add("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<manifest:manifest "
            "xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" "
            "manifest:version=\"1.2\"><manifest:file-entry manifest:full-path=\"/\" "
            "manifest:media-type=\"application/vnd.oasis.opendocument.spreadsheet\"/>"
            "<manifest:file-entry manifest:full-path=\"content.xml\" "
            "manifest:media-type=\"text/xml\"/></manifest:manifest>");
  });
  if (meta != nullptr) {
    ok = gsf_output_close(GSF_OUTPUT(meta)) && ok;
    g_object_unref(meta);
  }
  ok = gsf_output_close(GSF_OUTPUT(zip)) && ok;
  g_object_unref(zip);
  return ok ? watch.Elapsed() : Took{};
}

struct Formats {
  Figure to_xlsx, direct_xlsx, from_xlsx, bare_xlsx;
  Figure to_ods, direct_ods, from_ods, bare_ods;
};

Formats Measure(long goods, int runs, const std::string& folder) {
  const std::string base = folder + "/g" + std::to_string(goods);
  const std::string bin = base + ".bin", back = base + ".back.bin";
  const std::string xlsx = base + ".xlsx", ods = base + ".ods";
  std::ofstream(bin, std::ios::binary) << bench::MakeDatabase(goods);
  const auto best = [runs](auto&& step) { return bench::Best(runs, step); };
  Formats f;
  f.to_xlsx = best([&] { return Timed(convert::ConvertBinToXls, bin, xlsx); });
  f.direct_xlsx = best([&] { return bench::DirectWrite(goods, base + ".direct.xlsx", folder); });
  f.from_xlsx = best([&] { return Timed(convert::ConvertXlsToBin, xlsx, back); });
  f.bare_xlsx = best([&] { return bench::BareParse(xlsx); });
  f.to_ods = best([&] { return Timed(convert::ConvertBinToXls, bin, ods); });
  f.direct_ods = best([&] { return DirectOdsWrite(goods, base + ".direct.ods"); });
  f.from_ods = best([&] { return Timed(convert::ConvertXlsToBin, ods, back); });
  f.bare_ods = best([&] { return bench::BareParse(ods, "content.xml"); });
  return f;
}

void PrintFormats(long goods, const Formats& f) {
  std::printf("\n%ld goods, .xlsx\n", goods);
  bench::Print("bin2xls", f.to_xlsx, f.direct_xlsx.seconds);
  bench::Print("  limit: direct libxlsxwriter write", f.direct_xlsx, 0);
  bench::Print("xls2bin", f.from_xlsx, f.bare_xlsx.seconds);
  bench::Print("  limit: bare inflate + expat parse", f.bare_xlsx, 0);
  std::printf("\n%ld goods, .ods\n", goods);
  bench::Print("bin2xls", f.to_ods, f.direct_ods.seconds);
  bench::Print("  limit: direct content.xml through libgsf", f.direct_ods, 0);
  bench::Print("xls2bin", f.from_ods, f.bare_ods.seconds);
  bench::Print("  limit: bare inflate + expat parse", f.bare_ods, 0);
}

}  // namespace

int main(int argc, char** argv) {
  const long goods = argc > 1 ? std::atol(argv[1]) : 100000;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
  std::string folder = std::string(argc > 3 ? argv[3] : "/tmp") + "/z347-ods-bench-XXXXXX";
  if (mkdtemp(folder.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  std::printf("conversions through the embedded engine; cpu ratio against the limit\n");
  bench::PrintHeader();
  PrintFormats(goods, Measure(goods, runs, folder));
  const std::string cleanup = "rm -rf '" + folder + "'";
  return std::system(cleanup.c_str()) == 0 ? 0 : 1;
}
