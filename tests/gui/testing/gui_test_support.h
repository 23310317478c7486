// Shared pieces of the window's tests: a scripted user who answers the file
// dialogs and message boxes, a stand-in spreadsheet application that only
// reports a version, a scratch folder, and a small database file.
#pragma once

#include <QApplication>
#include <QCursor>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/vcl/dialogs.h"
#include "ole/automation.h"
#include "testing/scratch_dir.h"

namespace testing_support {

// What a file dialog looked like when it came up.
struct DialogSeen {
  bool saving = false;
  QStringList nameFilters;
  QString defaultSuffix;
  QFileDialog::FileMode fileMode = QFileDialog::AnyFile;
  bool confirmsOverwrite = false;
  bool sizeGrip = false;
  QString directory;      // the folder it opened in
  QStringList selected;   // what it would return if accepted untouched
};

// What a message box showed.
struct BoxSeen {
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  std::string caption;
  std::string text;
  std::vector<std::string> buttons;
  bool modal = false;
  std::optional<Qt::CursorShape> cursor;  // the override cursor, if any
};

// Plays the user: each file dialog takes the next scripted answer (pick a
// file, accept what is proposed, or cancel); each message box is recorded
// and closed with OK. A dialog with no answer left is cancelled and counted
// as unexpected.
class ScriptedUser {
 public:
  ScriptedUser() {
    oldDialogs_ = vcl::SetFileDialogRunner(
        [this](QFileDialog& dialog) { return Answer(dialog); });
    oldBoxes_ = vcl::SetMessageBoxRunner(
        [this](QMessageBox& box) { Record(box); });
  }
  ~ScriptedUser() {
    vcl::SetFileDialogRunner(oldDialogs_);
    vcl::SetMessageBoxRunner(oldBoxes_);
  }
  ScriptedUser(const ScriptedUser&) = delete;
  ScriptedUser& operator=(const ScriptedUser&) = delete;

  // Types (or picks) this name in the next dialog and accepts.
  void Pick(const std::string& name) { answers_.push_back({Kind::Pick, name}); }
  // Accepts the next dialog with what it proposes.
  void AcceptProposal() { answers_.push_back({Kind::Accept, {}}); }
  void Cancel() { answers_.push_back({Kind::Cancel, {}}); }
  // Switches the next dialog to its filter number `index` (from 0), as a
  // user does in the file type box, and accepts the name it then shows.
  void PickFilter(int index) {
    answers_.push_back({Kind::Filter, {}, index});
  }

  std::vector<DialogSeen> dialogs;
  std::vector<BoxSeen> boxes;
  int unexpectedDialogs = 0;
  std::size_t AnswersLeft() const { return answers_.size(); }

 private:
  enum class Kind { Pick, Accept, Cancel, Filter };
  struct Step {
    Kind kind;
    std::string name;
    int filter = 0;
  };

  bool Answer(QFileDialog& dialog) {
    DialogSeen seen;
    seen.saving = dialog.acceptMode() == QFileDialog::AcceptSave;
    seen.nameFilters = dialog.nameFilters();
    seen.defaultSuffix = dialog.defaultSuffix();
    seen.fileMode = dialog.fileMode();
    seen.confirmsOverwrite = !dialog.testOption(QFileDialog::DontConfirmOverwrite);
    seen.sizeGrip = dialog.isSizeGripEnabled();
    seen.directory = dialog.directory().absolutePath();
    seen.selected = dialog.selectedFiles();
    dialogs.push_back(seen);
    if (answers_.empty()) {
      ++unexpectedDialogs;
      return false;
    }
    const Step step = answers_.front();
    answers_.pop_front();
    switch (step.kind) {
      case Kind::Cancel:
        return false;
      case Kind::Accept:
        return true;
      case Kind::Pick:
        dialog.selectFile(QString::fromStdString(step.name));
        return true;
      case Kind::Filter:
        if (step.filter >= dialog.nameFilters().size()) return false;
        dialog.selectNameFilter(dialog.nameFilters().at(step.filter));
        return true;
    }
    return false;
  }

  void Record(QMessageBox& box) {
    BoxSeen seen;
    seen.icon = box.icon();
    seen.caption = box.windowTitle().toStdString();
    seen.text = box.text().toStdString();
    for (QAbstractButton* button : box.buttons()) {
      seen.buttons.push_back(button->text().toStdString());
    }
    seen.modal = box.windowModality() != Qt::NonModal;
    if (const QCursor* cursor = QApplication::overrideCursor()) {
      seen.cursor = cursor->shape();
    }
    boxes.push_back(seen);
  }

  std::deque<Step> answers_;
  vcl::FileDialogRunner oldDialogs_;
  vcl::MessageBoxRunner oldBoxes_;
};

// Registers a factory for a ProgID for the lifetime of the object.
class ScopedOleServer {
 public:
  ScopedOleServer(std::string progId, ole::ApplicationFactory factory)
      : progId_(std::move(progId)),
        old_(ole::RegisterOleServer(progId_, std::move(factory))) {}
  ~ScopedOleServer() { ole::RegisterOleServer(progId_, old_); }
  ScopedOleServer(const ScopedOleServer&) = delete;
  ScopedOleServer& operator=(const ScopedOleServer&) = delete;

 private:
  std::string progId_;
  ole::ApplicationFactory old_;
};

// A spreadsheet application that answers only its version; it notes the
// cursor shown while it was started.
class VersionOnlyApplication : public ole::Application {
 public:
  explicit VersionOnlyApplication(ole::Variant version)
      : version_(std::move(version)) {}
  void SetVisible(bool) override {}
  void SetDisplayAlerts(bool) override {}
  ole::Variant Version() override { return version_; }
  std::shared_ptr<ole::Workbooks> Workbooks() override {
    throw ole::AutomationError("this stand-in holds no workbooks");
  }
  void Quit() override {}

 private:
  ole::Variant version_;
};

using TempDir = testing_support::ScratchDir;

inline void WriteBytes(const std::string& path,
                       const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The goods in the sample database, as the record holds them.
struct SampleGood {
  uint32_t stockThousandths;
  uint32_t priceHundredths;
};
inline std::vector<SampleGood> SampleGoods() {
  return {{1500, 2550}, {250, 1999}};
}

// "Z347DATA", the goods above (names "Хліб" and "Сіль"), group 5 "Напої"
// and discount group 1, in the order the converter writes them back.
inline std::vector<uint8_t> SampleDatabase() {
  std::vector<uint8_t> db = {'Z', '3', '4', '7', 'D', 'A', 'T', 'A'};
  const std::vector<std::vector<uint8_t>> names = {
      {0xD5, 0xEB, 0xB3, 0xE1}, {0xD1, 0xB3, 0xEB, 0xFC}};
  const std::vector<SampleGood> goods = SampleGoods();
  for (std::size_t i = 0; i < goods.size(); ++i) {
    const uint64_t code = 12345 + i;
    const uint64_t codeBatch = (code << 20) | 1;
    const uint64_t barcode = 4820000000001ULL + i;
    std::vector<uint8_t> rec = {
        static_cast<uint8_t>(29 + names[i].size()), 0, 8, 0};
    for (int b = 0; b < 8; ++b) rec.push_back(static_cast<uint8_t>(codeBatch >> (8 * b)));
    for (int b = 0; b < 6; ++b) rec.push_back(static_cast<uint8_t>(barcode >> (8 * b)));
    rec.push_back(0x10);  // stock controlled, tax group "А", goods
    for (int b = 0; b < 4; ++b) rec.push_back(static_cast<uint8_t>(goods[i].stockThousandths >> (8 * b)));
    for (int b = 0; b < 4; ++b) rec.push_back(static_cast<uint8_t>(goods[i].priceHundredths >> (8 * b)));
    rec.push_back(0);  // discount group
    rec.insert(rec.end(), names[i].begin(), names[i].end());
    rec.push_back(0);
    db.insert(db.end(), rec.begin(), rec.end());
  }
  const std::vector<uint8_t> group = {0x09, 0x01, 0x04, 0xCD, 0xE0,
                                      0xEF, 0xEE, 0xBF, 0x00};
  db.insert(db.end(), group.begin(), group.end());
  const std::vector<uint8_t> discount = {
      0x23, 0x02, 0x00, 0xE8, 0x03,                    // group 1, 10.00 %
      0xE8, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // cards from 1000
      0xCF, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // to 1999
      0x03,                                            // dates and time
      0x80, 0xC5, 0x54, 0x1A, 0xFF, 0xF8, 0x35, 0x1C,  // 2015
      0x1C, 0x02, 0x38, 0x04,                          // 09:00 to 18:00
      0x1F};                                           // Monday to Friday
  db.insert(db.end(), discount.begin(), discount.end());
  return db;
}

}  // namespace testing_support
