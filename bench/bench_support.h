// What the benchmarks share: timing a step in a child process of its own
// (so its peak memory is its own), and the two limits a workbook save and
// open are measured against: the same cells written straight through
// libxlsxwriter, and the saved sheet inflated and parsed with empty
// handlers.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "ole/variant.h"

namespace bench {

// Processor and wall seconds of one step.
struct Took {
  double cpu = -1;
  double wall = -1;
};

class Stopwatch {
 public:
  Stopwatch();
  Took Elapsed() const;

 private:
  std::chrono::steady_clock::time_point wall_;
  double cpu_;
};

struct Figure {
  double seconds = -1;  // processor time of the fastest run
  double wall = -1;
  double peakMb = -1;   // largest peak resident memory of the runs
};

// Runs `step` `runs` times, each in a forked child.
Figure Best(int runs, const std::function<Took()>& step);
// Runs every step once per round, in order, for `runs` rounds, each run in
// a forked child; the figures in the order of `steps`. A slow spell of the
// machine then slows a conversion and its limit alike, where runs in
// blocks would leave it to one of them.
std::vector<Figure> BestOfRounds(int runs,
                                 const std::vector<std::function<Took()>>& steps);

// The goods sheet's columns: width and number format.
struct GoodsColumn {
  int width;
  const char* format;
};
extern const GoodsColumn kGoodsColumns[13];

// The goods sheet's 13 values of data row `r` (1-based), as the goods row
// writer produces them for the database that GoodsRecordOf describes.
void GoodsRow(long r, ole::Variant* out);

// The same cells (and the goods sheet's widths and formats) written
// straight through libxlsxwriter in constant-memory mode.
Took DirectWrite(long rows, const std::string& path, const std::string& folder);

// Inflates one member of a zip package (by default an .xlsx's first
// sheet; its path with '/' between folders) and runs it through expat
// with empty handlers.
Took BareParse(const std::string& path,
               const std::string& member = "xl/worksheets/sheet1.xml");

void PrintHeader();
void Print(const char* what, const Figure& f, double baseline);

}  // namespace bench
