// What the conversion tests share: a scratch folder, a record of every box
// and of when the spreadsheet application started and quit, and a reader of
// workbooks that is not ours (openpyxl).
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ole/automation.h"
#include "testing/python_runner.h"
#include "testing/scratch_dir.h"
#include "messages/message_dlg.h"

namespace testing_support {

namespace fs = std::filesystem;

inline std::string FileBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteBytes(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline std::set<std::string> Listing(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) {
    names.insert(e.path().filename().string());
  }
  return names;
}

inline int OpenFileCount() {
  int n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) {
    ++n;
  }
  return n;
}

// One thing that happened during a conversion, in order.
struct Event {
  enum Kind { ErrorBox, InfoBox, AppStarted, AppQuit } What;
  std::string Text;    // boxes only
  int OpenFiles = 0;   // boxes only: files open while the box was shown
};

// Forwards to the real engine and notes when it is told to quit.
class WatchedApplication : public ole::Application {
 public:
  WatchedApplication(std::shared_ptr<ole::Application> Inner,
                     std::vector<Event>* Log)
      : Inner_(std::move(Inner)), Log_(Log) {}
  void SetVisible(bool v) override { Inner_->SetVisible(v); }
  void SetDisplayAlerts(bool v) override { Inner_->SetDisplayAlerts(v); }
  ole::Variant Version() override { return Inner_->Version(); }
  std::shared_ptr<ole::Workbooks> Workbooks() override {
    return Inner_->Workbooks();
  }
  void Quit() override {
    Log_->push_back({Event::AppQuit, "", 0});
    Inner_->Quit();
  }

 private:
  std::shared_ptr<ole::Application> Inner_;
  std::vector<Event>* Log_;
};

class ConversionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Scratch_.emplace("z347-convert");
    Dir = Scratch_->path();
    PreviousHandler_ = messages::SetMessageHandler([this](const messages::MessageBox& b) {
      Log.push_back({b.kind == messages::MsgKind::Error ? Event::ErrorBox
                                                  : Event::InfoBox,
                     b.text, OpenFileCount()});
    });
    RealEngine_ = ole::RegisterOleServer("Excel.Application", nullptr);
    ole::RegisterOleServer("Excel.Application", [this] {
      Log.push_back({Event::AppStarted, "", 0});
      if (FailStart) throw ole::AutomationError("engine refused to start");
      return std::make_shared<WatchedApplication>(RealEngine_(), &Log);
    });
  }

  void TearDown() override {
    ole::RegisterOleServer("Excel.Application", RealEngine_);
    messages::SetMessageHandler(PreviousHandler_);
    Scratch_.reset();
  }

  std::vector<Event> Boxes() const {
    std::vector<Event> out;
    for (const Event& e : Log) {
      if (e.What == Event::ErrorBox || e.What == Event::InfoBox) {
        out.push_back(e);
      }
    }
    return out;
  }

  // The boxes as "E:text" / "I:text", for plain comparisons.
  std::vector<std::string> BoxTexts() const {
    std::vector<std::string> out;
    for (const Event& e : Boxes()) {
      out.push_back((e.What == Event::ErrorBox ? "E:" : "I:") + e.Text);
    }
    return out;
  }

  // The first line of each box, as BoxTexts gives the whole: the fixed
  // text a box starts with, before the lines that say where and why.
  std::vector<std::string> BoxHeads() const {
    std::vector<std::string> out;
    for (const std::string& text : BoxTexts()) {
      out.push_back(text.substr(0, text.find('\n')));
    }
    return out;
  }

  // Position of the first event of a kind, -1 when none.
  int IndexOf(Event::Kind Kind) const {
    for (size_t i = 0; i < Log.size(); ++i) {
      if (Log[i].What == Kind) return static_cast<int>(i);
    }
    return -1;
  }

  fs::path Path(const std::string& Name) const { return Dir / Name; }

  fs::path Dir;
  std::vector<Event> Log;
  bool FailStart = false;

 private:
  std::optional<testing_support::ScratchDir> Scratch_;
  messages::MessageHandler PreviousHandler_;
  ole::ApplicationFactory RealEngine_;
};

// Runs a Python script (the system interpreter, with openpyxl) and gives
// its standard output; fails the test on a non-zero exit.
inline std::string RunPython(const std::string& script,
                             const std::vector<std::string>& args) {
  const PythonRun run = RunPythonScript(script, args);
  EXPECT_TRUE(run.ok) << run.command << "\n" << run.out;
  return run.out;
}

// Each sheet as "name" then one line per row up to the sheet's last used
// row, cells separated by '|' (empty cells as nothing).
inline std::string DumpWorkbook(const fs::path& File) {
  static const char kScript[] = R"(
import sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
for ws in wb.worksheets:
    print('#' + ws.title)
    for row in ws.iter_rows(values_only=True):
        print('|'.join('' if v is None else str(v) for v in row))
)";
  return RunPython(kScript, {File.string()});
}

}  // namespace testing_support
