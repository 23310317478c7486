// What each crafted workbook of the tests (sheetapp/testing/crafted_books.h)
// costs the converter: `z347conv check` runs on it in a child process, and
// its peak resident memory, processor time and answer are printed.
//
//   z347_crafted_bench [z347conv] [folder]
//
// The converter defaults to the one built beside the benchmark; another
// build's (an older one, for figures before a change) can be named. The
// files are written to `folder` (a temporary one by default) and removed.
// Each run is held to 6 GiB and 300 s of processor time, so a converter
// that runs away is stopped and says so, rather than taking the machine.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sheetapp/testing/crafted_books.h"
#include "testing/bounded_run.h"

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

// The first line of the message and the line that gives the reason.
std::string Answer(const ChildRun& run) {
  std::string text = run.err.empty() ? run.out : run.err;
  for (char& c : text) {
    if (c == '\n') c = ' ';
  }
  constexpr size_t kShown = 320;
  if (text.size() > kShown) {
    // Cut on a character's first byte.
    size_t cut = kShown;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
      --cut;
    }
    text = text.substr(0, cut) + "…";
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string converter = argc > 1 ? argv[1] : Z347_CLI_PATH;
  const ScratchDir scratch;
  const fs::path folder = argc > 2 ? fs::path(argv[2]) : fs::path(scratch.path());
  const ChildLimits limits{6 << 10, 300};
  std::printf("%-38s %9s %9s %8s  %s\n", "crafted file", "file MB",
              "peak MB", "CPU s", "answer");
  for (const CraftedBook& book : CostlyBooks()) {
    const fs::path path = folder / book.file;
    const std::string bytes = book.make();
    std::ofstream(path, std::ios::binary) << bytes;
    const ChildRun run = RunBounded({converter, "check", path.string()}, limits);
    std::printf("%-38s %9.2f %9llu %8.2f  %s: %s\n", book.name,
                static_cast<double>(bytes.size()) / (1 << 20),
                static_cast<unsigned long long>(run.peak_rss_mb),
                run.cpu_seconds, run.Ending().c_str(), Answer(run).c_str());
    std::fflush(stdout);
    fs::remove(path);
  }
  return 0;
}
