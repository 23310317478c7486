// The open and save file dialogs and the message boxes of the window, over
// Qt's QFileDialog and QMessageBox.
//
// The dialogs are Qt's own widgets, never the platform's native ones, so
// they look the same everywhere and tests can drive them. Showing a dialog
// or a box goes through a replaceable runner: by default it runs the modal
// loop (exec()); a test installs one that plays the user's part on the
// fully configured widget.
#pragma once

#include <QObject>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "messages/message_dlg.h"

class QFileDialog;
class QMessageBox;
class QWidget;

namespace vcl {

enum class TOpenOption : unsigned {
  ofOverwritePrompt = 1u << 0,  // ask before an existing file is replaced
  ofHideReadOnly = 1u << 1,     // Qt's dialogs have no read-only check box
  ofPathMustExist = 1u << 2,    // the folder must exist
  ofFileMustExist = 1u << 3,    // only an existing file is accepted
  ofEnableSizing = 1u << 4,     // the dialog can be resized
};

class TOpenOptions {
 public:
  TOpenOptions() = default;
  TOpenOptions(std::initializer_list<TOpenOption> options);
  bool Contains(TOpenOption option) const;

 private:
  unsigned bits_ = 0;
};

// A filter in the "description|patterns|description|patterns..." form, the
// patterns of one pair separated by ";", as Qt name filters
// "description (pattern pattern...)". A trailing description without
// patterns is dropped.
std::vector<std::string> QtNameFilters(const std::string& Filter);

// Shows a configured dialog; true when the user accepted a file.
using FileDialogRunner = std::function<bool(QFileDialog&)>;
// Installs the runner for all later dialogs (an empty one restores the
// modal loop); returns the previous one.
FileDialogRunner SetFileDialogRunner(FileDialogRunner runner);

// The open-file dialog. Set the properties, then Execute(): it shows the
// dialog starting at FileName (its folder and name) and, when the user
// accepts, stores the chosen file in FileName and returns true. A name
// typed without a dot gets "." + DefaultExt when DefaultExt is not empty.
class TOpenDialog : public QObject {
 public:
  explicit TOpenDialog(QObject* Owner);

  std::string FileName;  // as the file system takes it (UTF-8 on Linux)
  std::string Filter;
  std::string DefaultExt;  // without the dot, like "bin"
  TOpenOptions Options;

  bool Execute();

 protected:
  virtual bool Saving() const { return false; }
};

// The save-file dialog: the same properties; with ofOverwritePrompt it asks
// before accepting a file that exists.
class TSaveDialog : public TOpenDialog {
 public:
  using TOpenDialog::TOpenDialog;

 protected:
  bool Saving() const override { return true; }
};

// Shows a modal box; by default it runs the box's modal loop.
using MessageBoxRunner = std::function<void(QMessageBox&)>;
MessageBoxRunner SetMessageBoxRunner(MessageBoxRunner runner);

// A modal box with the kind's icon (Critical for errors, Information),
// the caption, the text and the single button "OK". The busy cursor, if
// one is set, gives way to the normal cursor while the box is up.
void ShowMessageBox(messages::MsgKind Kind, const std::string& Caption,
                    const std::string& Text);
void ShowErrorBox(const std::string& Caption, const std::string& Text);

// Routes messages::MessageDlg to ShowMessageBox.
void InstallMessageDlg();

}  // namespace vcl
