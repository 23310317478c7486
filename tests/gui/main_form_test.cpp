// The main window: its layout, and both commands driven through scripted
// dialogs down to the real conversions.
#include <QApplication>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui/main_form.h"
#include "gui/vcl/sysutils.h"
#include "gui/testing/gui_test_support.h"
#include "ole/automation.h"

namespace {

using testing_support::DialogSeen;
using testing_support::ScopedOleServer;
using testing_support::ScriptedUser;
using testing_support::TempDir;

const QStringList kDatabaseFilters = {"БД Z347 (*.bin) (*.bin)"};
const QStringList kWorkbookFilters = {
    "Книга Excel или OpenDocument (*.xls,*.xlsx,*.ods) (*.xls *.xlsx *.ods)"};
const QStringList kNewWorkbookFilters = {
    "Книга Excel (*.xls,*.xlsx) (*.xls *.xlsx)",
    "Таблица OpenDocument (*.ods) (*.ods)"};
constexpr char kSuccess[] = "Конвертация прошла успешно";

enum class Command { BinToXls, XlsToBin };

void Press(TForm1& form, Command command) {
  (command == Command::BinToXls ? form.BtnBinToXls : form.BtnXlsToBin)->click();
}

// The spreadsheet application registered now, to wrap or restore.
ole::ApplicationFactory CurrentExcel() {
  ole::ApplicationFactory current =
      ole::RegisterOleServer("Excel.Application", nullptr);
  ole::RegisterOleServer("Excel.Application", current);
  return current;
}

// Counts the starts of the spreadsheet application and the cursor shown at
// each, then starts the real one.
struct ExcelSpy {
  std::vector<Qt::CursorShape> cursors;
  ScopedOleServer server{"Excel.Application",
                         [this, real = CurrentExcel()] {
                           const QCursor* c = QApplication::overrideCursor();
                           cursors.push_back(c ? c->shape() : Qt::ArrowCursor);
                           return real();
                         }};
};

TEST(MainWindow, OpensAsTheFormDescribes) {
  TForm1 form(nullptr);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

  EXPECT_EQ(form.windowTitle().toStdString(), "Z347 DB Converter v.1.0.0.1");
  EXPECT_EQ(form.size(), QSize(362, 150));
  EXPECT_EQ(form.minimumSize(), QSize(362, 150));
  EXPECT_EQ(form.maximumSize(), QSize(362, 150));
  const Qt::WindowFlags flags = form.windowFlags();
  EXPECT_TRUE(flags.testFlag(Qt::WindowMinimizeButtonHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowSystemMenuHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
  EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
  const QPoint screenCentre = form.screen()->availableGeometry().center();
  EXPECT_LE((form.frameGeometry().center() - screenCentre).manhattanLength(), 2);
  EXPECT_EQ(form.font().families().value(0), "Tahoma");
  EXPECT_EQ(form.font().pointSize(), 8);

  struct ButtonRow {
    vcl::TButton* button;
    std::string caption;
    QRect bounds;
    int tabOrder;
  };
  const std::vector<ButtonRow> rows = {
      {form.BtnXlsToBin, "Xls --> Bin", QRect(140, 24, 75, 25), 0},
      {form.BtnBinToXls, "Bin --> Xls", QRect(140, 85, 75, 25), 1},
  };
  for (const ButtonRow& row : rows) {
    EXPECT_EQ(row.button->text().toStdString(), row.caption);
    EXPECT_EQ(row.button->geometry(), row.bounds) << row.caption;
    EXPECT_EQ(row.button->TabOrder(), row.tabOrder) << row.caption;
    EXPECT_TRUE(row.button->isVisible()) << row.caption;
  }
  EXPECT_EQ(form.focusWidget(), form.BtnXlsToBin);

  QApplication::setActiveWindow(&form);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  EXPECT_EQ(QApplication::focusWidget(), form.BtnXlsToBin);
  QTest::keyClick(&form, Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), form.BtnBinToXls);
  QTest::keyClick(&form, Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), form.BtnXlsToBin);
}

TEST(MainWindow, TheSpaceBarRunsTheFocusedCommand) {
  TForm1 form(nullptr);
  form.show();
  QApplication::setActiveWindow(&form);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  ScriptedUser user;
  user.Cancel();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
  ASSERT_EQ(user.dialogs.size(), 1u);
  EXPECT_EQ(user.dialogs[0].nameFilters, kWorkbookFilters);
  EXPECT_FALSE(user.dialogs[0].saving);
}

// Cancelling either dialog of either command ends it with no message and
// no file; only "Bin --> Xls" asks the spreadsheet application's version,
// and only once a source is chosen.
TEST(MainWindow, CancellingADialogEndsTheCommandSilently) {
  struct Case {
    Command command;
    int cancelAt;  // 0 the open dialog, 1 the save dialog
    std::size_t versionQueries;
  };
  const std::vector<Case> cases = {
      {Command::BinToXls, 0, 0},
      {Command::BinToXls, 1, 1},
      {Command::XlsToBin, 0, 0},
      {Command::XlsToBin, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << (c.command == Command::BinToXls ? "Bin --> Xls"
                                                    : "Xls --> Bin")
                 << ", cancel at dialog " << c.cancelAt);
    TempDir dir;
    const std::string source =
        dir / (c.command == Command::BinToXls ? "shop.bin" : "shop.xlsx");
    testing_support::WriteBytes(source, testing_support::SampleDatabase());
    const std::vector<std::string> before = dir.Tree();

    ExcelSpy spy;
    ScriptedUser user;
    if (c.cancelAt == 1) user.Pick(source);
    user.Cancel();
    TForm1 form(nullptr);
    Press(form, c.command);

    EXPECT_EQ(user.dialogs.size(), static_cast<std::size_t>(c.cancelAt + 1));
    EXPECT_EQ(user.unexpectedDialogs, 0);
    EXPECT_TRUE(user.boxes.empty());
    EXPECT_EQ(spy.cursors.size(), c.versionQueries);
    EXPECT_EQ(dir.Tree(), before);
  }
}

// Each command sets up both dialogs itself and proposes the source's name
// with the target's extension; "Bin --> Xls" picks ".xlsx" or ".xls" by the
// spreadsheet application's major version. Sources lie in a scratch folder
// standing in for "/", so that the dialogs can open their folders.
TEST(MainWindow, ProposesTheTargetNameFromTheSource) {
  struct Case {
    Command command;
    std::optional<ole::Variant> version;  // none: the built-in application
    std::string source;
    std::string proposed;
  };
  const std::vector<Case> cases = {
      {Command::BinToXls, std::nullopt, "data/shop.bin", "data/shop.xlsx"},
      {Command::BinToXls, ole::Variant::Str("16.0"), "data/shop.bin",
       "data/shop.xlsx"},
      {Command::BinToXls, ole::Variant::Str("12.0"), "data/shop.bin",
       "data/shop.xlsx"},
      {Command::BinToXls, ole::Variant::Str("11.0"), "data/shop.bin",
       "data/shop.xls"},
      {Command::BinToXls, ole::Variant::Str("unknown"), "data/shop.bin",
       "data/shop.xls"},
      {Command::BinToXls, ole::Variant::Str("16.0"), "my.data/shop",
       "my.data/shop.xlsx"},
      {Command::XlsToBin, std::nullopt, "data/shop.xlsx", "data/shop.bin"},
      {Command::XlsToBin, std::nullopt, "data/shop.xls", "data/shop.bin"},
      {Command::XlsToBin, std::nullopt, "my.data/shop", "my.data/shop.bin"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source + " -> " + c.proposed);
    TempDir root;
    std::filesystem::create_directories(root / "data");
    std::filesystem::create_directories(root / "my.data");
    testing_support::WriteBytes(root / c.source, testing_support::SampleDatabase());
    const std::vector<std::string> before = root.Tree();
    std::unique_ptr<ScopedOleServer> scripted;
    if (c.version) {
      scripted = std::make_unique<ScopedOleServer>(
          "Excel.Application", [v = *c.version] {
            return std::make_shared<testing_support::VersionOnlyApplication>(v);
          });
    }
    ScriptedUser user;
    user.Pick(root / c.source);
    user.Cancel();
    TForm1 form(nullptr);
    // What an earlier command left must not matter.
    form.OpenDialog1->FileName = root / "data/old.bin";
    form.SaveDialog1->DefaultExt = "stale";
    form.SaveDialog1->Filter = "Stale|*.stale";
    Press(form, c.command);

    ASSERT_EQ(user.dialogs.size(), 2u);
    const DialogSeen& open = user.dialogs[0];
    const DialogSeen& save = user.dialogs[1];
    const bool toWorkbook = c.command == Command::BinToXls;
    EXPECT_FALSE(open.saving);
    EXPECT_EQ(open.fileMode, QFileDialog::ExistingFile);
    EXPECT_EQ(open.nameFilters, toWorkbook ? kDatabaseFilters : kWorkbookFilters);
    EXPECT_EQ(open.selected, QStringList{}) << "the open dialog starts empty";
    EXPECT_TRUE(save.saving);
    EXPECT_TRUE(save.confirmsOverwrite);
    EXPECT_EQ(save.nameFilters, toWorkbook ? kNewWorkbookFilters : kDatabaseFilters);
    EXPECT_EQ(save.defaultSuffix, toWorkbook ? "" : "bin");
    EXPECT_EQ(form.OpenDialog1->FileName, root / c.source);
    EXPECT_EQ(form.SaveDialog1->FileName, root / c.proposed);
    EXPECT_EQ(save.selected, QStringList{QString::fromStdString(root / c.proposed)});
    EXPECT_TRUE(user.boxes.empty());
    EXPECT_EQ(root.Tree(), before);
  }
}

// When the spreadsheet application cannot start, "Bin --> Xls" ends after
// the open dialog with the error display; the window stays usable.
TEST(MainWindow, AnApplicationThatCannotStartEndsBinToXlsWithTheErrorDisplay) {
  struct Case {
    const char* what;
    ole::ApplicationFactory factory;
  };
  const std::vector<Case> cases = {
      {"start raises",
       []() -> std::shared_ptr<ole::Application> {
         throw ole::AutomationError(
             "Не удалось запустить сервер автоматизации: нет доступа");
       }},
      {"start gives nothing",
       [] { return std::shared_ptr<ole::Application>(); }},
      {"start raises with a full stop",
       []() -> std::shared_ptr<ole::Application> {
         throw ole::AutomationError("Сервер не отвечает.");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    testing_support::WriteBytes(dir / "shop.bin", testing_support::SampleDatabase());
    const std::vector<std::string> before = dir.Tree();
    TForm1 form(nullptr);
    ScriptedUser user;
    std::string startError;
    {
      ScopedOleServer failing("Excel.Application", c.factory);
      try {
        ole::CreateOleObject("Excel.Application");
      } catch (const std::exception& e) {
        startError = e.what();
      }
      ASSERT_FALSE(startError.empty());
      user.Pick(dir / "shop.bin");
      Press(form, Command::BinToXls);
    }
    EXPECT_EQ(user.dialogs.size(), 1u);
    ASSERT_EQ(user.boxes.size(), 1u);
    EXPECT_EQ(user.boxes[0].icon, QMessageBox::Critical);
    EXPECT_EQ(user.boxes[0].caption, kApplicationTitle);
    EXPECT_EQ(user.boxes[0].text, vcl::ErrorDisplayText(startError));
    EXPECT_EQ(user.boxes[0].buttons, std::vector<std::string>{"OK"});
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(dir.Tree(), before);

    // Usable again once the application starts.
    user.Pick(dir / "shop.bin");
    user.Cancel();
    Press(form, Command::BinToXls);
    EXPECT_EQ(user.dialogs.size(), 3u);
    EXPECT_EQ(user.boxes.size(), 1u);
  }
}

// Both ways through the window: the database becomes a workbook and the
// workbook the same database again, each ending in the success box shown
// with the normal cursor, the busy cursor up while the application works.
TEST(MainWindow, ConvertsBothWays) {
  struct Case {
    std::string workbook;   // picked in the save dialog; empty: as proposed
    int filter;             // or, when 0 or more, the file type switched to
    std::string expectedWorkbook;
    std::string signature;  // the file's first bytes (an .ods: from byte 30)
  };
  const std::string zip = "PK\x03\x04", ods = "mimetypeapplication/vnd.oasis";
  const std::vector<Case> cases = {
      {"", -1, "shop.xlsx", zip},
      {"shop.xls", -1, "shop.xls", "\xD0\xCF\x11\xE0"},
      {"shop.ods", -1, "shop.ods", ods},
      // The proposal keeps its name and takes the type's extension.
      {"", 1, "shop.ods", ods},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expectedWorkbook);
    TempDir dir;
    const std::vector<uint8_t> database = testing_support::SampleDatabase();
    testing_support::WriteBytes(dir / "shop.bin", database);
    TForm1 form(nullptr);
    ExcelSpy spy;
    ScriptedUser user;

    user.Pick(dir / "shop.bin");
    if (c.filter >= 0) {
      user.PickFilter(c.filter);
    } else if (c.workbook.empty()) {
      user.AcceptProposal();
    } else {
      user.Pick(dir / c.workbook);
    }
    Press(form, Command::BinToXls);
    ASSERT_EQ(user.boxes.size(), 1u) << user.boxes.front().text;
    EXPECT_EQ(user.boxes[0].text, kSuccess);
    EXPECT_EQ(user.boxes[0].icon, QMessageBox::Information);
    EXPECT_EQ(user.boxes[0].cursor, Qt::ArrowCursor);
    EXPECT_EQ(form.SaveDialog1->FileName, dir / c.expectedWorkbook);
    const std::vector<uint8_t> written = testing_support::ReadBytes(dir / c.expectedWorkbook);
    const size_t at = c.signature == ods ? 30 : 0;
    EXPECT_EQ(std::string(written.begin(), written.end()).substr(at, c.signature.size()),
              c.signature);

    // The proposed name is the source's, so type a new one without its
    // extension: the dialog adds ".bin".
    user.Pick(dir / c.expectedWorkbook);
    user.Pick(dir / "back");
    Press(form, Command::XlsToBin);
    ASSERT_EQ(user.boxes.size(), 2u) << user.boxes.back().text;
    EXPECT_EQ(user.boxes[1].text, kSuccess);
    EXPECT_EQ(user.boxes[1].cursor, Qt::ArrowCursor);
    EXPECT_EQ(form.SaveDialog1->FileName, dir / "back.bin");
    EXPECT_EQ(testing_support::ReadBytes(dir / "back.bin"), database);

    EXPECT_EQ(user.dialogs.size(), 4u);
    EXPECT_EQ(user.unexpectedDialogs, 0);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    ASSERT_FALSE(spy.cursors.empty());
    for (Qt::CursorShape shape : spy.cursors) EXPECT_EQ(shape, Qt::WaitCursor);
  }
}

// An operator's edit of one cell, made through a spreadsheet application
// of its own and saved over the workbook.
void EditCell(const std::string& book, int row, int col,
              const ole::Variant& value) {
  std::shared_ptr<ole::Application> app =
      ole::CreateOleObject("Excel.Application");
  std::shared_ptr<ole::Workbook> wb = app->Workbooks()->Open(book);
  wb->Worksheets()->Item(1)->Cells()->Item(row, col)->SetValue(value);
  app->SetDisplayAlerts(false);
  wb->SaveAs(book);
  app->Quit();
}

// The boxes of the way back say more than their first line: a success
// lists each name the register could not take whole, a refusal names the
// cell, its header, the value and what is accepted.
TEST(MainWindow, TheWayBackTellsWhatItChangedAndWhereItStopped) {
  TempDir dir;
  testing_support::WriteBytes(dir / "shop.bin", testing_support::SampleDatabase());
  const std::string book = dir / "shop.xlsx";
  TForm1 form(nullptr);
  ScriptedUser user;
  user.Pick(dir / "shop.bin");
  user.Pick(book);
  Press(form, Command::BinToXls);
  ASSERT_EQ(user.boxes.size(), 1u);

  EditCell(book, 2, 13,
           ole::Variant::Str("Хліб житній нарізний у плівці, 500 г"));
  user.Pick(book);
  user.Pick(dir / "back.bin");
  Press(form, Command::XlsToBin);
  ASSERT_EQ(user.boxes.size(), 2u);
  EXPECT_EQ(user.boxes[1].icon, QMessageBox::Information);
  EXPECT_EQ(user.boxes[1].text,
            std::string(kSuccess) +
                "\nТовари, M2 («Назва товару»): в таблице «Хліб житній "
                "нарізний у плівці, 500 г», в базу записано «Хліб житній "
                "нарізний у плівці, » (обрезано до длины 31)");

  EditCell(book, 3, 3, ole::Variant::I4(1000000));
  const std::vector<uint8_t> before = testing_support::ReadBytes(dir / "back.bin");
  user.Pick(book);
  user.Pick(dir / "back.bin");
  Press(form, Command::XlsToBin);
  ASSERT_EQ(user.boxes.size(), 3u);
  EXPECT_EQ(user.boxes[2].icon, QMessageBox::Critical);
  EXPECT_EQ(user.boxes[2].text,
            "Ошибка преобразования данных товаров: строка 3 ,столбец 3\n"
            "Товари, C3 («Номер партії»): найдено 1000000, допустимо: целое "
            "число от 0 до 999999");
  EXPECT_EQ(testing_support::ReadBytes(dir / "back.bin"), before);
  EXPECT_EQ(user.unexpectedDialogs, 0);
}

}  // namespace
