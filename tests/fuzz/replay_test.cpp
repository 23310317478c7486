// Every input that once broke a fuzz target, and every seed, replayed
// through the same code the fuzzers run: each must be handled without a
// crash, a sanitizer report or an exception the product would not turn
// into its own message.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fuzz_inputs.h"

namespace fs = std::filesystem;

namespace {

std::vector<fs::path> InputsUnder(const std::vector<fs::path>& dirs) {
  std::vector<fs::path> files;
  for (const fs::path& dir : dirs) {
    if (!fs::is_directory(dir)) continue;
    for (const auto& e : fs::directory_iterator(dir)) {
      if (e.is_regular_file() && e.path().filename() != "README.md") files.push_back(e.path());
    }
  }
  return files;
}

std::string Bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

const fs::path kFuzzDir = fs::path(Z347_TEST_DATA_DIR).parent_path().parent_path() / "fuzz";

// A fuzz target: the folder name of its seeds (corpus/<name>) and
// regressions (regressions/<name>), and what it does with one input.
struct Target {
  const char* name;
  void (*run)(const uint8_t* data, size_t size);
};

class FuzzReplay : public testing::TestWithParam<Target> {};

TEST_P(FuzzReplay, SeedsAndRegressions) {
  const Target& target = GetParam();
  const std::vector<fs::path> files = InputsUnder(
      {kFuzzDir / "regressions" / target.name, kFuzzDir / "corpus" / target.name});
  // Each target has seeds; none found means the folders moved.
  ASSERT_FALSE(files.empty()) << "no inputs for " << target.name;
  for (const fs::path& f : files) {
    SCOPED_TRACE(f.string());
    const std::string data = Bytes(f);
    EXPECT_NO_THROW(target.run(reinterpret_cast<const uint8_t*>(data.data()), data.size()));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Targets, FuzzReplay,
    testing::Values(Target{"dbfile", fuzzing::RunDatabaseInput},
                    Target{"workbook", fuzzing::RunWorkbookInput},
                    Target{"biff", fuzzing::RunBiffInput},
                    Target{"xlsx_sheet", fuzzing::RunXlsxSheetInput},
                    Target{"ods", fuzzing::RunOdsInput},
                    Target{"compound_file", fuzzing::RunCompoundFileInput}),
    [](const testing::TestParamInfo<Target>& param) { return std::string(param.param.name); });

}  // namespace
