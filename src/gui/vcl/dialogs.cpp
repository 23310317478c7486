/*
 * Turns a framework-style filter text into Qt name filters, runs a Qt file dialog set up from a
 * TOpenDialog's Options and Filter, and writes the chosen path back into FileName. Message boxes
 * go through ShowMessageBox, which lets the normal cursor replace a busy one while the box is up.
 * Both the file dialog and the box are run by a replaceable runner when one is set, and by exec
 * otherwise. InstallMessageDlg sends the messages module's boxes here.
 */
#include "gui/vcl/dialogs.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

#include <utility>

#include "gui/vcl/forms.h"

namespace vcl {
namespace {

// A function-local static, so the runner exists on first use; while it is empty, dialogs run
// through exec.
FileDialogRunner& TheFileDialogRunner() {
  static FileDialogRunner runner;
  return runner;
}

MessageBoxRunner& TheMessageBoxRunner() {
  static MessageBoxRunner runner;
  return runner;
}

// With a runner set, the runner's answer alone decides whether the dialog counts as accepted.
bool RunFileDialog(QFileDialog& dialog) {
  if (TheFileDialogRunner()) return TheFileDialogRunner()(dialog);
  return dialog.exec() == QDialog::Accepted;
}

// The window a dialog or box belongs to: the one the user works in.
QWidget* DialogParent(QObject* owner) {
  // Chooses the parent in this order: an open modal window, then the owner's window, then the
  // active window, then the main form.
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  if (auto* widget = qobject_cast<QWidget*>(owner)) return widget->window();
  if (QWidget* active = QApplication::activeWindow()) return active;
  return Application != nullptr ? Application->MainForm() : nullptr;
}

// Keeps empty parts: "a||b" gives "a", "", "b", and "" gives one empty part; the last find returns
// npos, so substr takes the rest.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string::size_type start = 0;
  for (;;) {
    const std::string::size_type end = text.find(separator, start);
    parts.push_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return parts;
}

}  // namespace

TOpenOptions::TOpenOptions(std::initializer_list<TOpenOption> options) {
  // Each option is its own bit, so listing an option twice changes nothing.
  for (TOpenOption option : options) bits_ |= static_cast<unsigned>(option);
}

bool TOpenOptions::Contains(TOpenOption option) const {
  return (bits_ & static_cast<unsigned>(option)) != 0;
}

// Pairs description and patterns: "Text|*.txt;*.log" gives "Text (*.txt *.log)". A trailing
// description with no patterns is dropped, and so is a pair whose patterns are all empty.
std::vector<std::string> QtNameFilters(const std::string& Filter) {
  std::vector<std::string> filters;
  if (Filter.empty()) return filters;
  const std::vector<std::string> parts = Split(Filter, '|');
  for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
    std::string patterns;
    for (const std::string& pattern : Split(parts[i + 1], ';')) {
      if (pattern.empty()) continue;
      if (!patterns.empty()) patterns += ' ';
      patterns += pattern;
    }
    if (patterns.empty()) continue;
    filters.push_back(parts[i] + " (" + patterns + ")");
  }
  return filters;
}

FileDialogRunner SetFileDialogRunner(FileDialogRunner runner) {
  // Returns the previous runner so the caller can put it back.
  return std::exchange(TheFileDialogRunner(), std::move(runner));
}

TOpenDialog::TOpenDialog(QObject* Owner) : QObject(Owner) {}

bool TOpenDialog::Execute() {
  QFileDialog dialog(DialogParent(parent()));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(Saving() ? QFileDialog::AcceptSave
                                : QFileDialog::AcceptOpen);
  // Qt checks existence only for whole files: a folder that must exist
  // without the file is what its save dialog does by itself.
  dialog.setFileMode(Options.Contains(TOpenOption::ofFileMustExist)
                         ? QFileDialog::ExistingFile
                         : QFileDialog::AnyFile);
  // Qt asks before overwriting only when ofOverwritePrompt is set.
  dialog.setOption(QFileDialog::DontConfirmOverwrite,
                   !Options.Contains(TOpenOption::ofOverwritePrompt));
  // The description already lists its patterns, as the filter text is
  // written for the user; Qt's own copy of them stays out of sight.
  dialog.setOption(QFileDialog::HideNameFilterDetails);
  dialog.setSizeGripEnabled(Options.Contains(TOpenOption::ofEnableSizing));

  QStringList filters;
  for (const std::string& filter : QtNameFilters(Filter)) {
    filters << QString::fromStdString(filter);
  }
  // With no usable filter, Qt's default filter stays.
  if (!filters.isEmpty()) dialog.setNameFilters(filters);
  dialog.setDefaultSuffix(QString::fromStdString(DefaultExt));
  if (!FileName.empty()) {
    dialog.selectFile(QFile::decodeName(QByteArray::fromStdString(FileName)));
  }
  // Without ofEnableSizing, the dialog is fixed at its size hint.
  if (!Options.Contains(TOpenOption::ofEnableSizing)) {
    dialog.setFixedSize(dialog.sizeHint());
  }

  if (!RunFileDialog(dialog)) return false;
  const QStringList chosen = dialog.selectedFiles();
  // An accepted dialog with no selection counts as cancelled; on any cancel FileName is left as it
  // was.
  if (chosen.isEmpty()) return false;
  // encodeName turns the path back into the local 8-bit form that decodeName read it from.
  FileName = QFile::encodeName(chosen.front()).toStdString();
  return true;
}

MessageBoxRunner SetMessageBoxRunner(MessageBoxRunner runner) {
  return std::exchange(TheMessageBoxRunner(), std::move(runner));
}

void ShowMessageBox(messages::MsgKind Kind, const std::string& Caption,
                    const std::string& Text) {
  // Error gets the critical icon, and every other kind gets the information icon.
  QMessageBox box(Kind == messages::MsgKind::Error ? QMessageBox::Critical
                                             : QMessageBox::Information,
                  QString::fromStdString(Caption),
                  QString::fromStdString(Text), QMessageBox::Ok,
                  DialogParent(nullptr));
  box.setWindowModality(Qt::ApplicationModal);
  box.button(QMessageBox::Ok)->setText(QStringLiteral("OK"));
  // A box asks the user to act: while it is up the busy cursor of a
  // running conversion gives way to the normal one, and returns after.
  const bool busy = QApplication::overrideCursor() != nullptr;
  if (busy) QApplication::setOverrideCursor(Qt::ArrowCursor);
  // The destructor puts the busy cursor back even if the runner or exec throws.
  struct CursorBack {
    bool busy;
    ~CursorBack() {
      if (busy) QApplication::restoreOverrideCursor();
    }
  } back{busy};
  if (TheMessageBoxRunner()) {
    TheMessageBoxRunner()(box);
  } else {
    box.exec();
  }
}

void ShowErrorBox(const std::string& Caption, const std::string& Text) {
  ShowMessageBox(messages::MsgKind::Error, Caption, Text);
}

void InstallMessageDlg() {
  messages::SetMessageHandler([](const messages::MessageBox& box) {
    ShowMessageBox(box.kind, box.caption, box.text);
  });
}

}  // namespace vcl
