// The embedded engine against its libraries used bare: fill a goods-like
// sheet through the automation objects, save it as .xlsx and open it
// again, beside (a) the same cells written straight through libxlsxwriter
// in constant-memory mode and (b) inflating the saved sheet and running it
// through expat with empty handlers.
//
// Each figure comes from a child process of its own, so peak memory (the
// child's maxrss) belongs to that step alone; each step runs several times
// and the fastest run counts, as the machine may be busy.
//
//   z347_engine_bench [rows] [runs] [folder]
//   z347_engine_bench --only direct|save|open [rows] [folder]
// The second form runs one step in process, once, for a profiler:
//   perf record -g z347_engine_bench --only save
#include <expat.h>
#include <gsf/gsf.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "ole/automation.h"
#include "sheetapp/cell_address.h"
#include "sheetapp/embedded_excel.h"
#include "sheetapp/workbook_files.h"
#include "sheetapp/xlsx_writer_check.h"

namespace {

using Clock = std::chrono::steady_clock;
using ole::Variant;

struct Column {
  int width;
  const char* format;  // nullptr: none
};
// The goods sheet's layout.
const Column kColumns[13] = {{13, "0"}, {12, "0"},  {12, "0"},     {15, "0"},
                             {15, "@"}, {22, "@"},  {18, "0"},     {18, "0"},
                             {22, "@"}, {15, "0.000"}, {12, "0.00"}, {15, "0"},
                             {40, "@"}};

// The values of goods row `r` (1-based data row), as the row writer
// produces them.
void GoodsRow(int r, Variant* out) {
  out[0] = Variant::I4(1 + r % 100);
  out[1] = Variant::I4(r);
  out[2] = Variant::I4(r % 7);
  out[3] = Variant::I8(4820000000000LL + r);
  out[4] = Variant::Str("А");
  out[5] = Variant::Str("Штучний");
  out[6] = Variant::I4(r % 2);
  out[7] = Variant::I4(0);
  out[8] = Variant::Str("Товар");
  out[9] = Variant::R8((r * 1237 % 1000000) / 1000.0);
  out[10] = Variant::R8((r * 7919 % 10000000) / 100.0);
  out[11] = Variant::I4(r % 21);
  out[12] = Variant::Str("Товар номер " + std::to_string(r) + " упаковка 0,5 кг");
}

// Processor time of this process (user and system): on a shared machine it
// varies far less than the wall clock, and every step runs on one thread.
double CpuNow() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

struct Stamp {
  Clock::time_point wall = Clock::now();
  double cpu = CpuNow();
};

// A step reports processor and wall seconds since `from`.
struct Took {
  double cpu = -1;
  double wall = -1;
};
Took Since(const Stamp& from) {
  return {CpuNow() - from.cpu,
          std::chrono::duration<double>(Clock::now() - from.wall).count()};
}

// Runs `step` in a child; returns the seconds it reports and the child's
// peak resident memory in MB.
struct Figure {
  double seconds = -1;  // processor time
  double wall = -1;
  double peakMb = -1;
};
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
    if (write(fds[1], &t, sizeof t) != sizeof t) _exit(2);
    _exit(0);
  }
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
  f.peakMb = static_cast<double>(ru.ru_maxrss) / 1024.0;
  return f;
}

Figure Best(int runs, const std::function<Took()>& step) {
  Figure best;
  for (int i = 0; i < runs; ++i) {
    Figure f = InChild(step);
    if (best.seconds < 0 || (f.seconds >= 0 && f.seconds < best.seconds)) {
      best.seconds = f.seconds;
      best.wall = f.wall;
    }
    if (f.peakMb > best.peakMb) best.peakMb = f.peakMb;
  }
  return best;
}

// A workbook with the goods sheet filled through the automation objects.
struct Filled {
  std::shared_ptr<ole::Application> app;
  std::shared_ptr<ole::Workbook> book;
};
Filled FillThroughEngine(int rows) {
  Filled f;
  f.app = sheetapp::CreateEmbeddedExcel();
  f.app->SetVisible(false);
  f.book = f.app->Workbooks()->Add(Variant::I2(ole::xlWBATWorksheet));
  auto sheet = f.book->Worksheets()->Item(1);
  sheet->SetName("Товари");
  auto columns = sheet->Columns();
  for (int c = 1; c <= 13; ++c) {
    columns->Columns(c)->SetColumnWidth(kColumns[c - 1].width);
    columns->Columns(c)->SetNumberFormat(kColumns[c - 1].format);
  }
  Variant row = ole::VarArrayCreate(1, 13);
  Variant* cells = &row.AsArray()->at(1, 1);
  for (int r = 1; r <= rows; ++r) {
    GoodsRow(r, cells);
    sheet->GetRange(sheetapp::CellAddress(r + 1, 1), sheetapp::CellAddress(r + 1, 13))
        ->SetValue(row);
  }
  return f;
}

Took DirectWrite(int rows, const std::string& path, const std::string& folder) {
  Stamp start;
  lxw_workbook_options options{};
  options.constant_memory = LXW_TRUE;
  std::string tmpdir = folder;
  options.tmpdir = tmpdir.data();
  lxw_workbook* wb = workbook_new_opt(path.c_str(), &options);
  lxw_worksheet* ws = workbook_add_worksheet(wb, "Товари");
  // One format object per distinct code, handed to every cell of its
  // column. libxlsxwriter hashes a format on every call when the cell gets
  // none, or when another object with the same properties was registered
  // first: slow paths the engine does not take either.
  lxw_format* formats[13];
  for (int c = 0; c < 13; ++c) {
    formats[c] = nullptr;
    for (int k = 0; k < c; ++k) {
      if (std::string(kColumns[k].format) == kColumns[c].format) formats[c] = formats[k];
    }
    if (formats[c] == nullptr) {
      formats[c] = workbook_add_format(wb);
      format_set_num_format(formats[c], kColumns[c].format);
    }
    worksheet_set_column(ws, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c),
                         kColumns[c].width, formats[c]);
  }
  Variant values[13];
  for (int r = 1; r <= rows; ++r) {
    GoodsRow(r, values);
    for (int c = 0; c < 13; ++c) {
      const Variant& v = values[c];
      auto row = static_cast<lxw_row_t>(r);
      auto col = static_cast<lxw_col_t>(c);
      if (v.type() == ole::VarType::Str) {
        worksheet_write_string(ws, row, col, v.AsStr().c_str(), formats[c]);
      } else {
        worksheet_write_number(ws, row, col, v.NumberValue(), formats[c]);
      }
    }
  }
  if (workbook_close(wb) != LXW_NO_ERROR) return {};
  return Since(start);
}

void XMLCALL NoStart(void*, const XML_Char*, const XML_Char**) {}
void XMLCALL NoEnd(void*, const XML_Char*) {}
void XMLCALL NoText(void*, const XML_Char*, int) {}

// Inflates the first sheet of `path` and parses it with empty handlers.
Took BareParse(const std::string& path) {
  Stamp start;
  GError* err = nullptr;
  GsfInput* file = gsf_input_stdio_new(path.c_str(), &err);
  if (file == nullptr) return {};
  GsfInfile* zip = gsf_infile_zip_new(file, &err);
  g_object_unref(file);
  if (zip == nullptr) return {};
  const char* names[] = {"xl", "worksheets", "sheet1.xml", nullptr};
  GsfInput* part = gsf_infile_child_by_aname(zip, names);
  if (part == nullptr) return {};
  XML_Parser p = XML_ParserCreate(nullptr);
  XML_SetElementHandler(p, NoStart, NoEnd);
  XML_SetCharacterDataHandler(p, NoText);
  const size_t kChunk = 1 << 16;
  bool ok = true;
  for (;;) {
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
  return ok ? Since(start) : Took{};
}

void Print(const char* what, const Figure& f, double baseline) {
  std::printf("%-44s %8.3f s %8.3f s %8.1f MB", what, f.seconds, f.wall, f.peakMb);
  if (baseline > 0) std::printf("   %5.2fx", f.seconds / baseline);
  std::printf("\n");
}

}  // namespace

// One step in this process, for profiling.
int RunOnly(const std::string& step, int rows, const std::string& folder) {
  const std::string path = folder + "/only.xlsx";
  Took t;
  if (step == "direct") {
    t = DirectWrite(rows, path, folder);
  } else if (step == "save" || step == "open") {
    Filled f = FillThroughEngine(rows);
    Stamp start;
    f.book->SaveAs(path);
    t = Since(start);
    if (step == "open") {
      auto app = sheetapp::CreateEmbeddedExcel();
      Stamp opened;
      app->Workbooks()->Open(path);
      t = Since(opened);
    }
  } else {
    std::fprintf(stderr, "unknown step %s\n", step.c_str());
    return 1;
  }
  std::printf("%s: %.3f s cpu, %.3f s wall\n", step.c_str(), t.cpu, t.wall);
  std::remove(path.c_str());
  return 0;
}

int main(int argc, char** argv) {
  if (argc > 2 && std::string(argv[1]) == "--only") {
    return RunOnly(argv[2], argc > 3 ? std::atoi(argv[3]) : 100000,
                   argc > 4 ? argv[4] : "/tmp");
  }
  const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
  std::string folder = argc > 3 ? argv[3] : "/tmp";
  char tmpl[4096];
  std::snprintf(tmpl, sizeof tmpl, "%s/z347-bench-XXXXXX", folder.c_str());
  if (mkdtemp(tmpl) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  folder = tmpl;
  const std::string saved = folder + "/engine.xlsx";
  const std::string direct = folder + "/direct.xlsx";
  const std::string xls = folder + "/engine.xls";
  const int xlsRows = rows < 65000 ? rows : 65000;

  std::printf("goods sheet: %d rows x 13 columns, best of %d runs\n", rows, runs);
  std::printf("%-44s %10s %10s %11s %8s\n", "step", "cpu", "wall", "peak RSS",
              "cpu ratio");

  Figure fill = Best(runs, [&] {
    Stamp start;
    FillThroughEngine(rows);
    return Since(start);
  });
  Figure directWrite = Best(runs, [&] { return DirectWrite(rows, direct, folder); });
  Figure save = Best(runs, [&] {
    Filled f = FillThroughEngine(rows);
    Stamp start;
    f.book->SaveAs(saved);
    return Since(start);
  });
  Figure check = Best(runs, [&] {
    Stamp start;
    return sheetapp::CheckWrittenXlsx(saved).empty() ? Since(start) : Took{};
  });
  Figure bare = Best(runs, [&] { return BareParse(saved); });
  Figure open = Best(runs, [&] {
    auto app = sheetapp::CreateEmbeddedExcel();
    Stamp start;
    app->Workbooks()->Open(saved);
    return Since(start);
  });
  Figure openRead = Best(runs, [&] {
    auto app = sheetapp::CreateEmbeddedExcel();
    Stamp start;
    auto sheet = app->Workbooks()->Open(saved)->Worksheets()->Item(1);
    for (int r = 2; r <= rows + 1; ++r) {
      sheet->GetRange(sheetapp::CellAddress(r, 1), sheetapp::CellAddress(r, 13))->Value();
    }
    return Since(start);
  });

  Print("fill through automation objects", fill, 0);
  Print("(a) direct libxlsxwriter write", directWrite, 0);
  Print("engine SaveAs .xlsx (after fill)", save, directWrite.seconds);
  Print("  of which read-back check", check, directWrite.seconds);
  Print("(b) bare inflate + expat parse of the sheet", bare, 0);
  Print("engine Workbooks.Open .xlsx", open, bare.seconds);
  Print("engine Open + read every row", openRead, bare.seconds);

  Figure xlsSave = Best(runs, [&] {
    Filled f = FillThroughEngine(xlsRows);
    Stamp start;
    f.book->SaveAs(xls);
    return Since(start);
  });
  Figure xlsOpen = Best(runs, [&] {
    auto app = sheetapp::CreateEmbeddedExcel();
    Stamp start;
    app->Workbooks()->Open(xls);
    return Since(start);
  });
  std::printf("\n.xls, %d rows\n", xlsRows);
  Print("engine SaveAs .xls (after fill)", xlsSave, 0);
  Print("engine Workbooks.Open .xls", xlsOpen, 0);

  std::string cleanup = "rm -rf '" + folder + "'";
  return std::system(cleanup.c_str()) == 0 ? 0 : 1;
}
