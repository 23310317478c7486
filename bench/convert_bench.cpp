// The two conversions at scale: databases of 10,000, 100,000 and 1,000,000
// goods (with 100 groups and 20 discount groups) converted to .xlsx and
// back, and to .xls and back up to 65,000 goods, each beside the limits
// measured in the same run: the same goods cells written straight through
// libxlsxwriter, and a bare inflate-and-parse of the written goods sheet.
//
//   z347_convert_bench [largest goods count] [runs] [folder]
//
// Every figure is the fastest of `runs` runs, each in a child process of
// its own (peak memory is that child's), the four steps of a size taking
// turns; the 1,000,000-goods step runs at most three times.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench_database.h"
#include "bench_support.h"
#include "convert/converter.h"
#include "messages/message_dlg.h"

namespace {

using bench::Figure;
using bench::Stopwatch;
using bench::Took;

Took Timed(bool (*convert)(const std::string&, const std::string&), const std::string& source,
           const std::string& target) {
  messages::SetMessageHandler([](const messages::MessageBox& box) {
    if (box.kind == messages::MsgKind::Error) std::fprintf(stderr, "%s\n", box.text.c_str());
  });
  Stopwatch watch;
  return convert(source, target) ? watch.Elapsed() : Took{};
}

struct Row {
  long goods;
  Figure bin2xls, direct, xls2bin, bare;
};

Row Measure(long goods, int runs, const std::string& folder) {
  const std::string base = folder + "/g" + std::to_string(goods);
  const std::string bin = base + ".bin", xlsx = base + ".xlsx", back = base + ".back.bin";
  {
    std::ofstream out(bin, std::ios::binary);
    out << bench::MakeDatabase(goods);
  }
  // Each conversion beside its limit, round after round; the workbook the
  // first round writes is the one read in every round.
  const std::vector<Figure> f = bench::BestOfRounds(
      runs, {[&] { return Timed(convert::ConvertBinToXls, bin, xlsx); },
             [&] { return bench::DirectWrite(goods, base + ".direct.xlsx", folder); },
             [&] { return Timed(convert::ConvertXlsToBin, xlsx, back); },
             [&] { return bench::BareParse(xlsx); }});
  return Row{goods, f[0], f[1], f[2], f[3]};
}

void PrintRow(const Row& r) {
  std::printf("\n%ld goods, .xlsx\n", r.goods);
  bench::Print("bin2xls", r.bin2xls, r.direct.seconds);
  bench::Print("  limit: direct libxlsxwriter write", r.direct, 0);
  bench::Print("xls2bin", r.xls2bin, r.bare.seconds);
  bench::Print("  limit: bare inflate + expat parse", r.bare, 0);
}

// The reading and writing targets, each with the figure it is held to:
// at 100,000 goods the cpu ratios against the limits and the peaks, at
// 1,000,000 goods the peaks and the growth against the limits' growth.
void PrintTargets(const std::vector<Row>& rows) {
  const Row* hundred = nullptr;
  const Row* million = nullptr;
  for (const Row& r : rows) {
    if (r.goods == 100000) hundred = &r;
    if (r.goods == 1000000) million = &r;
  }
  const auto line = [](const char* what, double figure, double bound,
                       const char* unit) {
    std::printf("  %-52s %8.2f%s  (target under %.2f%s) %s\n", what, figure,
                unit, bound, unit, figure < bound ? "met" : "NOT MET");
  };
  std::printf("\ntargets\n");
  if (hundred != nullptr) {
    line("100k xls2bin cpu / bare inflate + parse",
         hundred->xls2bin.seconds / hundred->bare.seconds, 1.2, "x");
    line("100k bin2xls cpu / direct write",
         hundred->bin2xls.seconds / hundred->direct.seconds, 1.0, "x");
    line("100k xls2bin peak", hundred->xls2bin.peakMb, 40, " MB");
    line("100k bin2xls peak", hundred->bin2xls.peakMb, 40, " MB");
  }
  if (million != nullptr) {
    line("1M xls2bin peak", million->xls2bin.peakMb, 60, " MB");
    line("1M bin2xls peak", million->bin2xls.peakMb, 150, " MB");
  }
  if (hundred != nullptr && million != nullptr) {
    line("100k -> 1M xls2bin cpu growth / limit's growth",
         (million->xls2bin.seconds / hundred->xls2bin.seconds) /
             (million->bare.seconds / hundred->bare.seconds),
         1.05, "x");
    line("100k -> 1M bin2xls cpu growth / limit's growth",
         (million->bin2xls.seconds / hundred->bin2xls.seconds) /
             (million->direct.seconds / hundred->direct.seconds),
         1.05, "x");
  }
}

}  // namespace

int main(int argc, char** argv) {
  const long largest = argc > 1 ? std::atol(argv[1]) : 1000000;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
  std::string folder = argc > 3 ? argv[3] : "/tmp";
  std::string tmpl = folder + "/z347-convert-bench-XXXXXX";
  if (mkdtemp(tmpl.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  folder = tmpl;

  std::printf("conversions through the embedded engine; cpu ratio against the limit\n");
  bench::PrintHeader();
  std::vector<Row> rows;
  for (long goods : {10000L, 100000L, 1000000L}) {
    if (goods > largest) break;
    rows.push_back(Measure(goods, goods >= 1000000 ? std::min(runs, 3) : runs, folder));
    PrintRow(rows.back());
  }

  // .xls holds at most 65,536 rows: 65,000 goods and the header fit.
  for (long goods : {10000L, 65000L}) {
    const std::string base = folder + "/x" + std::to_string(goods);
    {
      std::ofstream out(base + ".bin", std::ios::binary);
      out << bench::MakeDatabase(goods);
    }
    Figure toXls = bench::Best(runs, [&] { return Timed(convert::ConvertBinToXls, base + ".bin", base + ".xls"); });
    Figure fromXls = bench::Best(runs, [&] { return Timed(convert::ConvertXlsToBin, base + ".xls", base + ".back.bin"); });
    std::printf("\n%ld goods, .xls\n", goods);
    bench::Print("bin2xls", toXls, 0);
    bench::Print("xls2bin", fromXls, 0);
  }

  for (size_t i = 1; i < rows.size(); ++i) {
    const Row& a = rows[i - 1];
    const Row& b = rows[i];
    const double scale = static_cast<double>(b.goods) / static_cast<double>(a.goods);
    // The limits grow linearly by construction, so their growth in the
    // same run shows how much of the conversions' growth is the machine's.
    std::printf("\ngrowth %ld -> %ld goods (x%.0f): bin2xls x%.2f, xls2bin x%.2f cpu "
                "(their limits x%.2f and x%.2f); peak memory x%.2f and x%.2f\n",
                a.goods, b.goods, scale, b.bin2xls.seconds / a.bin2xls.seconds,
                b.xls2bin.seconds / a.xls2bin.seconds, b.direct.seconds / a.direct.seconds,
                b.bare.seconds / a.bare.seconds, b.bin2xls.peakMb / a.bin2xls.peakMb,
                b.xls2bin.peakMb / a.xls2bin.peakMb);
  }
  PrintTargets(rows);
  std::string cleanup = "rm -rf '" + folder + "'";
  return std::system(cleanup.c_str()) == 0 ? 0 : 1;
}
