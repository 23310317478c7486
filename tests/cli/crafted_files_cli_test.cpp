// Workbooks crafted to break the readers by their structure, given to the
// built z347conv: a compound-file directory of 100,000 nested storages
// (which once overflowed the stack in libgsf), a directory that loops, and
// a sheet of a million nested elements. Each ends with exit status 1 and
// the open error with its reason on standard error, nothing on standard
// output, the existing target byte for byte as it was and no file left
// beside it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "sheetapp/testing/xlsx_reader_fixtures.h"
#include "testing/compound_file_builder.h"
#include "testing/python_runner.h"
#include "testing/scratch_dir.h"

namespace {

using namespace testing_support;
namespace fs = std::filesystem;

struct Outcome {
  int status = -1;  // 128 + the signal when a signal ended it
  std::string out;
  std::string err;
};

// Runs z347conv with `args` through the shell, which reports the status.
Outcome RunCli(const std::vector<std::string>& args, const ScratchDir& dir) {
  std::string command = ShellQuote(Z347_CLI_PATH);
  for (const std::string& a : args) command += " " + ShellQuote(a);
  const std::string err_file = dir.File("stderr.txt");
  command += " 2>" + ShellQuote(err_file) + "; echo \"status=$?\"";
  const PythonRun run = RunCapturing(command);
  Outcome o;
  const size_t at = run.out.rfind("status=");
  if (at == std::string::npos) return o;
  o.status = std::stoi(run.out.substr(at + 7));
  o.out = run.out.substr(0, at);
  std::ifstream in(err_file, std::ios::binary);
  o.err.assign(std::istreambuf_iterator<char>(in), {});
  fs::remove(err_file);
  return o;
}

std::string Text(const std::vector<uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// Storages below the Workbook stream's place, each inside the one before;
// with `loop`, the last holds the first.
std::string NestedStorages(uint32_t count, bool loop) {
  CompoundFileBuilder b;
  uint32_t last = 0;
  uint32_t first = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t id = b.Add({u"S", kCfbStorage});
    b.entries[last].child = id;
    if (i == 0) first = id;
    last = id;
  }
  if (loop) b.entries[last].child = first;
  return Text(b.Build());
}

std::string NestedSheet() {
  std::string nested;
  for (int i = 0; i < 1'000'000; ++i) nested += "<a>";
  Package p;
  for (const char* name : {"Товари", "Групи", "Знижки"}) {
    p.sheets.push_back({name, SheetXml(p.sheets.empty() ? nested : "")});
  }
  return BuildZip(p.Entries());
}

TEST(CliCraftedFiles, EndInTheOpenErrorAndLeaveTheTarget) {
  struct Case {
    const char* name;
    const char* source;
    std::function<std::string()> make;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"100,000 nested storages", "deep.xls",
       [] { return NestedStorages(100000, false); },
       "повреждён: каталог составного файла больше 4096 записей"},
      {"storages nested in a loop", "loop.xls",
       [] { return NestedStorages(100, true); }, "ведут две ссылки"},
      {"a sheet of a million nested elements", "nested.xlsx", NestedSheet,
       "элементы вложены глубже 256 уровней"},
  };
  const std::string target_bytes = "the database as it was";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const std::string source = dir.Write(c.source, c.make());
    const std::string target = dir.Write("goods.bin", target_bytes);

    const Outcome o = RunCli({"xls2bin", source, target}, dir);

    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err.rfind("Ошибка открытия книги Excel", 0), 0u) << o.err;
    EXPECT_NE(o.err.find("Файл \"" + source + "\" "), std::string::npos)
        << o.err;
    EXPECT_NE(o.err.find(c.reason), std::string::npos) << o.err;
    std::ifstream in(target, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}),
              target_bytes);
    const std::vector<std::string> left = dir.Entries();
    EXPECT_EQ(std::set<std::string>(left.begin(), left.end()),
              (std::set<std::string>{c.source, "goods.bin"}));
  }
}

}  // namespace
