// Helpers shared by the engine's tests: a scratch folder, a fresh engine
// instance, and running the independent reader (Python with openpyxl).
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ole/automation.h"
#include "sheetapp/embedded_excel.h"
#include "support/python_runner.h"
#include "support/scratch_dir.h"

namespace engine_test {

using ScratchDir = test_support::ScratchDir;

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void WriteAll(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << data;
}

// A workbook of a new engine instance, with the application kept alive.
struct NewBook {
  std::shared_ptr<ole::Application> app = sheetapp::CreateEmbeddedExcel();
  std::shared_ptr<ole::Workbook> book =
      app->Workbooks()->Add(ole::Variant::I2(ole::xlWBATWorksheet));
  std::shared_ptr<ole::Worksheets> sheets = book->Worksheets();
};

// Runs `script` with the independent Python reader, `args` quoted after
// it; returns its standard output, or "" with `ok` false when it failed.
// The script is written to a folder of its own, not to the test's folder.
inline std::string RunPython(const ScratchDir& /*dir*/, const std::string& script,
                             const std::vector<std::string>& args, bool& ok) {
  test_support::PythonRun run = test_support::RunPythonScript(script, args);
  ok = run.ok;
  return run.out;
}

inline std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

inline std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t tab = line.find('\t', start);
    parts.push_back(line.substr(start, tab - start));
    if (tab == std::string::npos) break;
    start = tab + 1;
  }
  return parts;
}

}  // namespace engine_test
