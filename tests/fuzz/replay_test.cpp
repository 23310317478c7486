// Every input that once broke a fuzz target, and every seed, replayed
// through the same code the fuzzers run: each must be handled without a
// crash or a sanitizer report.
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

TEST(FuzzReplay, DatabaseInputs) {
  auto files = InputsUnder({kFuzzDir / "regressions" / "dbfile", kFuzzDir / "corpus" / "dbfile"});
  ASSERT_FALSE(files.empty());
  for (const fs::path& f : files) {
    SCOPED_TRACE(f.string());
    std::string data = Bytes(f);
    fuzzing::RunDatabaseInput(reinterpret_cast<const uint8_t*>(data.data()), data.size());
  }
}

TEST(FuzzReplay, WorkbookInputs) {
  auto files = InputsUnder({kFuzzDir / "regressions" / "workbook", kFuzzDir / "corpus" / "workbook"});
  ASSERT_FALSE(files.empty());
  for (const fs::path& f : files) {
    SCOPED_TRACE(f.string());
    std::string data = Bytes(f);
    fuzzing::RunWorkbookInput(reinterpret_cast<const uint8_t*>(data.data()), data.size());
  }
}

}  // namespace
