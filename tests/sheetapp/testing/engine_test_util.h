// Helpers shared by the engine's tests: a scratch folder, a fresh engine
// instance, the text of an automation error, and running the independent
// reader (Python with openpyxl).
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ole/automation.h"
#include "ole/automation_error.h"
#include "sheetapp/embedded_excel.h"
#include "testing/python_runner.h"
#include "testing/scratch_dir.h"
#include "testing/text_split.h"

namespace testing_support {

using ScratchDir = testing_support::ScratchDir;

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

// The text of the AutomationError `call` raises; fails the test when it
// raises nothing.
inline std::string ErrorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const ole::AutomationError& e) {
    return e.what();
  }
  ADD_FAILURE() << "no AutomationError";
  return {};
}

// A workbook of a new engine instance, with the application kept alive.
struct NewBook {
  std::shared_ptr<ole::Application> app = sheetapp::CreateEmbeddedExcel();
  std::shared_ptr<ole::Workbook> book =
      app->Workbooks()->Add(ole::Variant::I2(ole::xlWBATWorksheet));
  std::shared_ptr<ole::Worksheets> sheets = book->Worksheets();
};

using testing_support::SplitLines;
using testing_support::SplitTabs;

}  // namespace testing_support
