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
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_support.h"
#include "ole/automation.h"
#include "model/cell_address.h"
#include "sheetapp/embedded_excel.h"
#include "xlsx/writer_check.h"

namespace {

using bench::Figure;
using bench::Stopwatch;
using bench::Took;
using ole::Variant;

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
    columns->Columns(c)->SetColumnWidth(bench::kGoodsColumns[c - 1].width);
    columns->Columns(c)->SetNumberFormat(bench::kGoodsColumns[c - 1].format);
  }
  Variant row = ole::VarArrayCreate(1, 13);
  Variant* cells = &row.AsArray()->at(1, 1);
  for (int r = 1; r <= rows; ++r) {
    bench::GoodsRow(r, cells);
    sheet->GetRange(sheetapp::CellAddress(r + 1, 1), sheetapp::CellAddress(r + 1, 13))
        ->SetValue(row);
  }
  return f;
}

// One step in this process, for profiling.
int RunOnly(const std::string& step, int rows, const std::string& folder) {
  const std::string path = folder + "/only.xlsx";
  Took t;
  if (step == "direct") {
    t = bench::DirectWrite(rows, path, folder);
  } else if (step == "save" || step == "open") {
    Filled f = FillThroughEngine(rows);
    Stopwatch saving;
    f.book->SaveAs(path);
    t = saving.Elapsed();
    if (step == "open") {
      auto app = sheetapp::CreateEmbeddedExcel();
      Stopwatch opening;
      app->Workbooks()->Open(path);
      t = opening.Elapsed();
    }
  } else {
    std::fprintf(stderr, "unknown step %s\n", step.c_str());
    return 1;
  }
  std::printf("%s: %.3f s cpu, %.3f s wall\n", step.c_str(), t.cpu, t.wall);
  std::remove(path.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 && std::string(argv[1]) == "--only") {
    return RunOnly(argv[2], argc > 3 ? std::atoi(argv[3]) : 100000,
                   argc > 4 ? argv[4] : "/tmp");
  }
  const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
  std::string folder = argc > 3 ? argv[3] : "/tmp";
  std::string tmpl = folder + "/z347-bench-XXXXXX";
  if (mkdtemp(tmpl.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  folder = tmpl;
  const std::string saved = folder + "/engine.xlsx";
  const std::string direct = folder + "/direct.xlsx";
  const std::string xls = folder + "/engine.xls";
  const int xlsRows = rows < 65000 ? rows : 65000;

  std::printf("goods sheet: %d rows x 13 columns, best of %d runs\n", rows, runs);
  bench::PrintHeader();

  Figure fill = bench::Best(runs, [&] {
    Stopwatch watch;
    FillThroughEngine(rows);
    return watch.Elapsed();
  });
  Figure directWrite = bench::Best(runs, [&] { return bench::DirectWrite(rows, direct, folder); });
  Figure save = bench::Best(runs, [&] {
    Filled f = FillThroughEngine(rows);
    Stopwatch watch;
    f.book->SaveAs(saved);
    return watch.Elapsed();
  });
  Figure check = bench::Best(runs, [&] {
    Stopwatch watch;
    return sheetapp::CheckWrittenXlsx(saved).empty() ? watch.Elapsed() : Took{};
  });
  Figure bare = bench::Best(runs, [&] { return bench::BareParse(saved); });
  Figure open = bench::Best(runs, [&] {
    auto app = sheetapp::CreateEmbeddedExcel();
    Stopwatch watch;
    app->Workbooks()->Open(saved);
    return watch.Elapsed();
  });
  Figure openRead = bench::Best(runs, [&] {
    auto app = sheetapp::CreateEmbeddedExcel();
    Stopwatch watch;
    auto sheet = app->Workbooks()->Open(saved)->Worksheets()->Item(1);
    for (int r = 2; r <= rows + 1; ++r) {
      sheet->GetRange(sheetapp::CellAddress(r, 1), sheetapp::CellAddress(r, 13))->Value();
    }
    return watch.Elapsed();
  });

  bench::Print("fill through automation objects", fill, 0);
  bench::Print("(a) direct libxlsxwriter write", directWrite, 0);
  bench::Print("engine SaveAs .xlsx (after fill)", save, directWrite.seconds);
  bench::Print("  of which read-back check", check, directWrite.seconds);
  bench::Print("(b) bare inflate + expat parse of the sheet", bare, 0);
  bench::Print("engine Workbooks.Open .xlsx", open, bare.seconds);
  bench::Print("engine Open + read every row", openRead, bare.seconds);

  Figure xlsSave = bench::Best(runs, [&] {
    Filled f = FillThroughEngine(xlsRows);
    Stopwatch watch;
    f.book->SaveAs(xls);
    return watch.Elapsed();
  });
  Figure xlsOpen = bench::Best(runs, [&] {
    auto app = sheetapp::CreateEmbeddedExcel();
    Stopwatch watch;
    app->Workbooks()->Open(xls);
    return watch.Elapsed();
  });
  std::printf("\n.xls, %d rows\n", xlsRows);
  bench::Print("engine SaveAs .xls (after fill)", xlsSave, 0);
  bench::Print("engine Workbooks.Open .xls", xlsOpen, 0);

  std::string cleanup = "rm -rf '" + folder + "'";
  return std::system(cleanup.c_str()) == 0 ? 0 : 1;
}
