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

namespace engine_test {

// A folder of its own under the system's temporary folder, removed with
// everything in it at the end of the test.
class ScratchDir {
 public:
  ScratchDir() {
    std::string tmpl =
        (std::filesystem::temp_directory_path() / "z347-engine-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    path_ = tmpl;
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  std::string File(const std::string& name) const { return (path_ / name).string(); }
  const std::filesystem::path& path() const { return path_; }
  // Names of the entries in the folder, sorted.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(path_)) {
      names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::filesystem::path path_;
};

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
inline std::string RunPython(const ScratchDir& dir, const std::string& script,
                             const std::vector<std::string>& args, bool& ok) {
  const std::string scriptPath = dir.File("reader.py");
  const std::string outPath = dir.File("reader.out");
  WriteAll(scriptPath, script);
  std::string cmd = std::string("'") + Z347_PYTHON3 + "' '" + scriptPath + "'";
  for (const std::string& a : args) cmd += " '" + a + "'";
  cmd += " > '" + outPath + "'";
  ok = std::system(cmd.c_str()) == 0;
  std::string out = ReadAll(outPath);
  std::filesystem::remove(scriptPath);
  std::filesystem::remove(outPath);
  return out;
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
