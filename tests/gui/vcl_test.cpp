// The framework layer under the window: extension replacement, the error
// display's text, filters, the file dialogs as Qt runs them, message boxes
// and errors escaping a click handler.
#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "gui/vcl/dialogs.h"
#include "gui/vcl/forms.h"
#include "gui/vcl/sysutils.h"
#include "gui/testing/gui_test_support.h"
#include "ole/automation_error.h"
#include "messages/message_dlg.h"

namespace {

using testing_support::ScriptedUser;
using testing_support::TempDir;
using vcl::TOpenOption;

// Only the last path component's extension is replaced, and a backslash or colon counts as an
// ordinary character. So "/data/v1.2\shop" keeps "/data/" and cuts "v1.2\shop" at its last dot,
// giving "/data/v1.bin". A leading dot also starts an extension: ".profile" becomes ".bin". An
// empty extension strips the old one.
TEST(ChangeFileExt, ReplacesOnlyTheLastComponentsExtension) {
  struct Case {
    std::string name, extension, expected;
  };
  const std::vector<Case> cases = {
      {"/data/shop.bin", ".xlsx", "/data/shop.xlsx"},
      {"/data/shop.bin", ".xls", "/data/shop.xls"},
      {"/data/shop.xlsx", ".bin", "/data/shop.bin"},
      {"/my.data/shop", ".bin", "/my.data/shop.bin"},
      {"/data/archive.tar.gz", ".bin", "/data/archive.tar.bin"},
      {"/data/shop.", ".bin", "/data/shop.bin"},
      {"/data/.profile", ".bin", "/data/.bin"},
      {"shop", ".bin", "shop.bin"},
      {"", ".bin", ".bin"},
      {"/data/shop.bin", "", "/data/shop"},
      // "\" and ":" are ordinary characters in a Linux file name.
      {"/data/a:b.bin", ".xlsx", "/data/a:b.xlsx"},
      {"/data/v1.2\\shop", ".bin", "/data/v1.bin"},
      {"/data/c:shop", ".bin", "/data/c:shop.bin"},
      {"/data/Товари.bin", ".xlsx", "/data/Товари.xlsx"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vcl::ChangeFileExt(c.name, c.extension), c.expected)
        << c.name << " + " << c.extension;
  }
}

// A full stop is added unless the text already ends in one. So "?" still gets ".", "..." is left
// alone, and an empty message shows as ".".
TEST(ErrorDisplayText, AddsAFullStopUnlessThereIsOne) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Не удалось запустить Excel.Application",
       "Не удалось запустить Excel.Application."},
      {"Файл занят.", "Файл занят."},
      {"Что случилось?", "Что случилось?."},
      {"ends with dots...", "ends with dots..."},
      {"", "."},
  };
  for (const auto& [message, shown] : cases) {
    EXPECT_EQ(vcl::ErrorDisplayText(message), shown) << message;
  }
}

// The filter string alternates description and pattern list, separated by "|". Patterns split on
// ";" and are rejoined with spaces, and empty patterns are dropped: "*.a;;*.b;" becomes "*.a *.b".
// A description with no pattern part, or with an empty one, yields no filter.
TEST(QtNameFilters, TurnsDescriptionPatternPairsIntoQtFilters) {
  struct Case {
    std::string filter;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"БД Z347 (*.bin)|*.bin", {"БД Z347 (*.bin) (*.bin)"}},
      {"Книга Excel (*.xls,*.xlsx)|*.xls;*.xlsx",
       {"Книга Excel (*.xls,*.xlsx) (*.xls *.xlsx)"}},
      {"Text|*.txt|All|*", {"Text (*.txt)", "All (*)"}},
      {"Doubled;|*.a;;*.b;", {"Doubled; (*.a *.b)"}},
      {"Dangling|*.a|No patterns", {"Dangling (*.a)"}},
      {"Empty|", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vcl::QtNameFilters(c.filter), c.expected) << c.filter;
  }
}

// What the dialogs hand back once Qt has done its part: the default
// extension for a name typed without one, the question before an existing
// file is replaced, the refusal of a missing file to open.
TEST(FileDialog, BehavesAsItsPropertiesSay) {
  // None means no question is expected; otherwise the timer below presses No or Yes in whatever
  // box comes up.
  enum class Answer { None, Yes, No };
  struct Case {
    const char* what;
    bool saving;
    vcl::TOpenOptions options;
    std::string defaultExt;
    std::string typed;
    // Yes on the missing-file case just closes the warning, which may offer only OK (see the
    // fallback below).
    Answer answer;  // to a question the dialog asks
    bool accepted;
    bool asks;
    // Relative to the scratch folder; empty when the dialog is refused.
    std::string result;  // file name in the folder, when accepted
  };
  // ofFileMustExist makes the open dialog question a missing name instead of returning it.
  const vcl::TOpenOptions openOptions = {
      TOpenOption::ofHideReadOnly, TOpenOption::ofPathMustExist,
      TOpenOption::ofFileMustExist, TOpenOption::ofEnableSizing};
  const vcl::TOpenOptions saveOptions = {TOpenOption::ofOverwritePrompt,
                                         TOpenOption::ofHideReadOnly,
                                         TOpenOption::ofEnableSizing};
  // Without a default extension "book" comes back as typed. With DefaultExt "bin" it becomes
  // "book.bin", unless the typed name already has an extension.
  const std::vector<Case> cases = {
      {"save, no default", true, saveOptions, "", "book", Answer::None, true,
       false, "book"},
      {"save, default bin", true, saveOptions, "bin", "book", Answer::None,
       true, false, "book.bin"},
      {"save, typed extension kept", true, saveOptions, "bin", "book.xlsx",
       Answer::None, true, false, "book.xlsx"},
      {"save over existing, declined", true, saveOptions, "", "old.bin",
       Answer::No, false, true, ""},
      {"save over existing, confirmed", true, saveOptions, "", "old.bin",
       Answer::Yes, true, true, "old.bin"},
      {"save without prompt", true, {TOpenOption::ofHideReadOnly}, "",
       "old.bin", Answer::None, true, false, "old.bin"},
      {"open existing", false, openOptions, "", "old.bin", Answer::None, true,
       false, "old.bin"},
      {"open missing", false, openOptions, "", "missing.bin", Answer::Yes,
       false, true, ""},
  };
  TempDir dir;
  // The one existing file, so overwriting and opening have something to act on.
  testing_support::WriteBytes(dir / "old.bin", {1, 2, 3});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bool asked = false;
    // The runner is swapped per case and restored straight after Execute, so later tests get the
    // previous runner back.
    const vcl::FileDialogRunner old =
        vcl::SetFileDialogRunner([&](QFileDialog& dialog) {
          // The full path in the scratch folder, as if typed into the name box.
          dialog.selectFile(QString::fromStdString(dir / c.typed));
          // A question comes up inside accept(), in a modal loop of its own:
          // answer it from there.
          QTimer answerer;
          answerer.setSingleShot(true);
          // Scans every visible top-level message box. Yes or No is pressed per the case, falling
          // back to OK when the box has neither.
          QObject::connect(&answerer, &QTimer::timeout, [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
              auto* box = qobject_cast<QMessageBox*>(w);
              if (box == nullptr || !box->isVisible()) continue;
              asked = true;
              QAbstractButton* button = box->button(
                  c.answer == Answer::No ? QMessageBox::No : QMessageBox::Yes);
              if (button == nullptr) button = box->button(QMessageBox::Ok);
              ASSERT_NE(button, nullptr);
              button->click();
            }
          });
          // A zero timeout fires only once an event loop runs, that is, inside a question's modal
          // loop. If accept() asks nothing, the timer dies unfired and asked stays false.
          answerer.start(0);
          static_cast<QDialog&>(dialog).accept();  // the OK button
          // A declined overwrite or a refused missing file leaves the dialog not accepted.
          return dialog.result() == QDialog::Accepted;
        });
    // Both kinds are held through the TOpenDialog pointer, so TSaveDialog converts to it.
    std::unique_ptr<vcl::TOpenDialog> dialog =
        c.saving ? std::make_unique<vcl::TSaveDialog>(nullptr)
                 : std::make_unique<vcl::TOpenDialog>(nullptr);
    dialog->Options = c.options;
    dialog->DefaultExt = c.defaultExt;
    // A sentinel: a refused dialog must leave FileName exactly as it was.
    dialog->FileName = "untouched";
    const bool accepted = dialog->Execute();
    vcl::SetFileDialogRunner(old);

    EXPECT_EQ(accepted, c.accepted);
    EXPECT_EQ(asked, c.asks);
    EXPECT_EQ(dialog->FileName, c.accepted ? dir / c.result : "untouched");
  }
}

// The folder of FileName becomes the dialog's starting directory. Accepting the proposal untouched
// returns the same name, Cyrillic included.
TEST(FileDialog, StartsAtItsFileNameWithItsFilter) {
  TempDir dir;
  ScriptedUser user;
  user.AcceptProposal();
  vcl::TSaveDialog dialog(nullptr);
  dialog.Filter = "БД Z347 (*.bin)|*.bin";
  dialog.DefaultExt = "bin";
  // ofOverwritePrompt shows up as confirmsOverwrite and ofEnableSizing as the size grip.
  dialog.Options = {TOpenOption::ofOverwritePrompt, TOpenOption::ofEnableSizing};
  dialog.FileName = dir / "Товари.bin";
  ASSERT_TRUE(dialog.Execute());

  ASSERT_EQ(user.dialogs.size(), 1u);
  const testing_support::DialogSeen& seen = user.dialogs[0];
  EXPECT_TRUE(seen.saving);
  EXPECT_EQ(seen.nameFilters, QStringList{"БД Z347 (*.bin) (*.bin)"});
  EXPECT_EQ(seen.defaultSuffix, "bin");
  EXPECT_TRUE(seen.confirmsOverwrite);
  EXPECT_TRUE(seen.sizeGrip);
  EXPECT_EQ(seen.directory.toStdString(), dir.path().string());
  EXPECT_EQ(dialog.FileName, dir / "Товари.bin");
}

// Captions here follow the message kind ("Error", "Information"), not the application title used
// for errors escaping a handler.
TEST(MessageBoxes, EveryKindShowsItsIconCaptionTextAndOneOkButton) {
  struct Case {
    messages::MsgKind kind;
    std::string text;
    QMessageBox::Icon icon;
    std::string caption;
  };
  const std::vector<Case> cases = {
      {messages::MsgKind::Error, "Ошибка чтения файла БД", QMessageBox::Critical,
       "Error"},
      {messages::MsgKind::Information, "Конвертация прошла успешно",
       QMessageBox::Information, "Information"},
  };
  for (const Case& c : cases) {
    ScriptedUser user;
    messages::MessageDlg(c.text, c.kind);
    ASSERT_EQ(user.boxes.size(), 1u) << c.text;
    const testing_support::BoxSeen& box = user.boxes[0];
    EXPECT_EQ(box.icon, c.icon);
    EXPECT_EQ(box.caption, c.caption);
    EXPECT_EQ(box.text, c.text);
    EXPECT_EQ(box.buttons, std::vector<std::string>{"OK"});
    EXPECT_TRUE(box.modal);
  }
}

// No ScriptedUser is installed, so the real modal box runs. The timer fires inside its loop and
// presses OK.
TEST(MessageBoxes, WithoutARunnerTheBoxWaitsForOk) {
  bool sawBox = false;
  QTimer closer;
  closer.setSingleShot(true);
  QObject::connect(&closer, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    sawBox = box->text() == "Конвертация прошла успешно";
    box->button(QMessageBox::Ok)->click();
  });
  closer.start(0);
  messages::MessageDlg("Конвертация прошла успешно", messages::MsgKind::Information);
  EXPECT_TRUE(sawBox);
  // Once MessageDlg returns, no modal widget is left behind.
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// While a box is up the wait cursor gives way to an arrow, and it returns once the box closes.
// With no busy cursor, no override is recorded at all.
TEST(MessageBoxes, TheBusyCursorGivesWayWhileABoxIsUp) {
  ScriptedUser user;
  {
    vcl::TWaitCursor busy;
    messages::MessageDlg("Ошибка записи файла Excel: диск полон",
                   messages::MsgKind::Error);
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
  }
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  messages::MessageDlg("Конвертация прошла успешно", messages::MsgKind::Information);

  ASSERT_EQ(user.boxes.size(), 2u);
  // Recorded inside the box, so the arrow rather than the wait cursor.
  EXPECT_EQ(user.boxes[0].cursor, Qt::ArrowCursor);
  // TWaitCursor left scope before this box, so no override cursor remains.
  EXPECT_EQ(user.boxes[1].cursor, std::nullopt);
}

// The framework's handling of errors in event handlers: the error display
// shows what escaped, and the window goes on working.
TEST(ClickHandlers, AnEscapingErrorIsShownAndTheButtonStaysUsable) {
  // Each case throws on the first click only. The second click checks that the handler still runs
  // and raises no new box.
  struct Case {
    const char* what;
    std::function<void()> fail;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"runtime error", [] { throw std::runtime_error("Сбой записи"); },
       "Сбой записи."},
      {"automation error ending in a full stop",
       [] { throw ole::AutomationError("Сервер недоступен."); },
       "Сервер недоступен."},
      {"busy cursor on the way out",
       [] {
         // Destroyed while the error unwinds, so the box appears with no override cursor (nullopt
         // below).
         vcl::TWaitCursor busy;
         throw std::runtime_error("Нет Excel");
       },
       "Нет Excel."},
      {"not a std::exception", [] { throw 42; }, "."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedUser user;
    vcl::TForm form(nullptr);
    vcl::TButton button(&form);
    int clicks = 0;
    QObject* sender = nullptr;
    button.OnClick = [&](QObject* Sender) {
      sender = Sender;
      if (++clicks == 1) c.fail();
    };
    button.click();
    ASSERT_EQ(user.boxes.size(), 1u);
    EXPECT_EQ(user.boxes[0].icon, QMessageBox::Critical);
    // Errors escaping a handler are titled with the application's title; the next line ties that
    // title to vcl::Application.
    EXPECT_EQ(user.boxes[0].caption, "Z347 DB Converter");
    EXPECT_EQ(user.boxes[0].caption, vcl::Application->Title());
    EXPECT_EQ(user.boxes[0].text, c.shown);
    EXPECT_EQ(user.boxes[0].buttons, std::vector<std::string>{"OK"});
    EXPECT_EQ(user.boxes[0].cursor, std::nullopt);
    // The handler receives the clicked button itself as Sender.
    EXPECT_EQ(sender, &button);

    // The same button clicked again runs the handler normally after the error.
    button.click();
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(user.boxes.size(), 1u);
  }
}

}  // namespace
