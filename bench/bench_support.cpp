/*
 * Times benchmark steps, each in a forked child that reports cpu and wall seconds through a pipe
 * while the parent reads that child's peak memory from wait4. BestOfRounds interleaves the steps
 * round by round and keeps each step's fastest cpu time and largest peak. GoodsRow and
 * kGoodsColumns describe the goods sheet's cells, which DirectWrite writes through libxlsxwriter
 * as a baseline. BareParse inflates one zip member and feeds it to expat with empty handlers.
 * PrintHeader and Print lay the figures out as a table.
 */
#include "bench_support.h"

#include <expat.h>
#include <gsf/gsf.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace bench {
namespace {

// Processor time of this process: on a shared machine it varies far less
// than the wall clock, and every step runs on one thread.
double CpuNow() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// A step that throws, or a child that dies before writing, leaves the figure's times at -1, which
// KeepBest never takes over a valid run.
Figure InChild(const std::function<Took()>& step) {
  int fds[2];
  if (pipe(fds) != 0) std::abort();
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    Took t;
    try {
      t = step();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "step failed: %s\n", e.what());
    }
    // Sends the raw bytes of Took and leaves with _exit, which skips destructors and atexit
    // handlers in the forked copy.
    if (write(fds[1], &t, sizeof t) != sizeof t) _exit(2);
    _exit(0);
  }
  // Closing the parent's write end lets read return short once the child exits without writing,
  // rather than block.
  close(fds[1]);
  Figure f;
  Took t;
  if (read(fds[0], &t, sizeof t) == sizeof t) {
    f.seconds = t.cpu;
    f.wall = t.wall;
  }
  close(fds[0]);
  int status = 0;
  struct rusage ru {};
  wait4(pid, &status, 0, &ru);
  // On Linux ru_maxrss is in kilobytes, so dividing by 1024 gives megabytes.
  f.peakMb = static_cast<double>(ru.ru_maxrss) / 1024.0;
  return f;
}

// No-op handlers make expat tokenize only, with no work done per element.
void XMLCALL NoStart(void*, const XML_Char*, const XML_Char**) {}
void XMLCALL NoEnd(void*, const XML_Char*) {}
void XMLCALL NoText(void*, const XML_Char*, int) {}

}  // namespace

// Excel number format codes per column: "0" whole numbers, "@" text, then three and two decimal
// places.
const GoodsColumn kGoodsColumns[13] = {
    {13, "0"}, {12, "0"}, {12, "0"},     {15, "0"},    {15, "@"}, {22, "@"}, {18, "0"},
    {18, "0"}, {22, "@"}, {15, "0.000"}, {12, "0.00"}, {15, "0"}, {40, "@"}};

Stopwatch::Stopwatch() : wall_(std::chrono::steady_clock::now()), cpu_(CpuNow()) {}

Took Stopwatch::Elapsed() const {
  return {CpuNow() - cpu_,
          std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_).count()};
}

namespace {
void KeepBest(Figure& best, const Figure& f) {
  // The wall time comes from the run with the fastest cpu time, not from the fastest wall run.
  if (best.seconds < 0 || (f.seconds >= 0 && f.seconds < best.seconds)) {
    best.seconds = f.seconds;
    best.wall = f.wall;
  }
  // The peak memory is the largest over all runs, even runs that failed.
  if (f.peakMb > best.peakMb) best.peakMb = f.peakMb;
}
}  // namespace

Figure Best(int runs, const std::function<Took()>& step) {
  return BestOfRounds(runs, {step}).front();
}

std::vector<Figure> BestOfRounds(int runs,
                                 const std::vector<std::function<Took()>>& steps) {
  // Each Figure starts at -1, meaning no run yet.
  std::vector<Figure> best(steps.size());
  for (int i = 0; i < runs; ++i) {
    for (size_t k = 0; k < steps.size(); ++k) KeepBest(best[k], InChild(steps[k]));
  }
  return best;
}

void GoodsRow(long r, ole::Variant* out) {
  using ole::Variant;
  // For r = 3 the row reads 4, 3, 3, 4820000000003, then text, 1, 0, text, 3.711 (3711 / 1000),
  // 237.57 (23757 / 100) and 3.
  out[0] = Variant::UI4(static_cast<uint32_t>(1 + r % 100));
  out[1] = Variant::I8(r);
  out[2] = Variant::UI4(static_cast<uint32_t>(r % 7));
  out[3] = Variant::I8(4820000000000LL + r);
  out[4] = Variant::Str("А");
  out[5] = Variant::Str("Штучний");
  out[6] = Variant::UI1(static_cast<uint8_t>(r % 2));
  out[7] = Variant::UI1(0);
  out[8] = Variant::Str("Товар");
  out[9] = Variant::R8(static_cast<double>(r * 1237 % 1000000) / 1000.0);
  out[10] = Variant::R8(static_cast<double>(r * 7919 % 10000000) / 100.0);
  out[11] = Variant::UI1(static_cast<uint8_t>(r % 21));
  out[12] = Variant::Str("Товар №" + std::to_string(r) + " упак. 0,5 кг");
}

Took DirectWrite(long rows, const std::string& path, const std::string& folder) {
  Stopwatch watch;
  lxw_workbook_options options{};
  options.constant_memory = LXW_TRUE;
  std::string tmpdir = folder;
  // options.tmpdir takes a non-const char*, so a mutable copy of folder is passed.
  options.tmpdir = tmpdir.data();
  lxw_workbook* wb = workbook_new_opt(path.c_str(), &options);
  lxw_worksheet* ws = workbook_add_worksheet(wb, "Товари");
  // One format object per distinct code, handed to every cell of its
  // column: libxlsxwriter hashes a format on every call otherwise, a slow
  // path the engine does not take either.
  lxw_format* formats[13];
  for (int c = 0; c < 13; ++c) {
    formats[c] = nullptr;
    for (int k = 0; k < c; ++k) {
      // For example, column 1's "0" matches column 0's and reuses its format; the 13 columns end
      // up with four formats.
      if (std::string(kGoodsColumns[k].format) == kGoodsColumns[c].format) formats[c] = formats[k];
    }
    if (formats[c] == nullptr) {
      formats[c] = workbook_add_format(wb);
      format_set_num_format(formats[c], kGoodsColumns[c].format);
    }
    worksheet_set_column(ws, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c),
                         kGoodsColumns[c].width, formats[c]);
  }
  ole::Variant values[13];
  for (long r = 1; r <= rows; ++r) {
    GoodsRow(r, values);
    for (int c = 0; c < 13; ++c) {
      const ole::Variant& v = values[c];
      // libxlsxwriter rows are zero-based, so data row r lands on sheet row r + 1 and the first
      // row stays empty.
      auto row = static_cast<lxw_row_t>(r);
      auto col = static_cast<lxw_col_t>(c);
      if (v.type() == ole::VarType::Str) {
        worksheet_write_string(ws, row, col, v.AsStr().c_str(), formats[c]);
      } else {
        worksheet_write_number(ws, row, col, v.NumberValue(), formats[c]);
      }
    }
  }
  // A failed close returns Took{}, so the run counts as failed.
  if (workbook_close(wb) != LXW_NO_ERROR) return {};
  return watch.Elapsed();
}

Took BareParse(const std::string& path, const std::string& member) {
  Stopwatch watch;
  std::vector<std::string> parts;
  // Splits on '/'. "xl/worksheets/sheet1.xml" gives "xl", "worksheets", "sheet1.xml"; the <= bound
  // keeps the last segment, and an empty member gives one empty name.
  for (size_t at = 0; at <= member.size();) {
    const size_t slash = std::min(member.find('/', at), member.size());
    parts.push_back(member.substr(at, slash - at));
    at = slash + 1;
  }
  std::vector<const char*> names;
  for (const std::string& part : parts) names.push_back(part.c_str());
  // gsf_infile_child_by_aname expects the name list to end with a null pointer.
  names.push_back(nullptr);
  GError* err = nullptr;
  GsfInput* file = gsf_input_stdio_new(path.c_str(), &err);
  if (file == nullptr) return {};
  GsfInfile* zip = gsf_infile_zip_new(file, &err);
  g_object_unref(file);
  if (zip == nullptr) return {};
  GsfInput* part = gsf_infile_child_by_aname(zip, names.data());
  if (part == nullptr) {
    g_object_unref(zip);
    return {};
  }
  XML_Parser p = XML_ParserCreate(nullptr);
  XML_SetElementHandler(p, NoStart, NoEnd);
  XML_SetCharacterDataHandler(p, NoText);
  const size_t kChunk = 1 << 16;
  bool ok = true;
  for (;;) {
    // Reads at most 64 KiB into expat's own buffer per pass. The pass that reads nothing calls
    // XML_ParseBuffer as final, which ends the parse.
    gsf_off_t left = gsf_input_remaining(part);
    size_t n = left < static_cast<gsf_off_t>(kChunk) ? static_cast<size_t>(left) : kChunk;
    void* buf = XML_GetBuffer(p, static_cast<int>(kChunk));
    if (n > 0 && gsf_input_read(part, n, static_cast<guint8*>(buf)) == nullptr) {
      ok = false;
      break;
    }
    if (XML_ParseBuffer(p, static_cast<int>(n), n == 0) != XML_STATUS_OK) {
      ok = false;
      break;
    }
    if (n == 0) break;
  }
  XML_ParserFree(p);
  g_object_unref(part);
  g_object_unref(zip);
  return ok ? watch.Elapsed() : Took{};
}

void PrintHeader() {
  std::printf("%-46s %9s %9s %10s %8s\n", "step", "cpu", "wall", "peak RSS", "ratio");
}

void Print(const char* what, const Figure& f, double baseline) {
  std::printf("%-46s %7.3f s %7.3f s %7.1f MB", what, f.seconds, f.wall, f.peakMb);
  // The ratio is this step's cpu time over the baseline's, and is printed only when a baseline is
  // given.
  if (baseline > 0) std::printf("   %5.2fx", f.seconds / baseline);
  std::printf("\n");
}

}  // namespace bench
