// Qt's stock texts follow the user's language: under a Ukrainian locale the
// file dialog the window opens reads as Qt's Ukrainian translation has it.
// The language is chosen when the application object is made, so the
// window runs in a child process started with LC_ALL=uk_UA.UTF-8.
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <locale.h>
#include <string>

#include "gui/main_form.h"
#include "gui/vcl/dialogs.h"

namespace {

constexpr char kLocale[] = "uk_UA.UTF-8";
constexpr char kChildVariable[] = "Z347_GUI_TRANSLATION_CHILD";

// What the file dialog showed: its cancel button's text and whether it
// was the open dialog.
struct DialogTexts {
  int shown = 0;
  bool opening = false;
  QString cancel;
};

// Runs only inside the child started below.
TEST(GuiTranslationChild, DISABLED_TheOpenDialogSpeaksUkrainian) {
  ASSERT_NE(std::getenv(kChildVariable), nullptr) << "started only by GuiTranslation";
  // Translating the stock texts leaves numbers in files as they were.
  EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");

  DialogTexts seen;
  const vcl::FileDialogRunner old =
      vcl::SetFileDialogRunner([&seen](QFileDialog& dialog) {
        ++seen.shown;
        seen.opening = dialog.acceptMode() == QFileDialog::AcceptOpen;
        if (auto* box = dialog.findChild<QDialogButtonBox*>()) {
          if (QPushButton* cancel = box->button(QDialogButtonBox::Cancel)) {
            seen.cancel = cancel->text();
          }
        }
        return false;  // the user cancels
      });
  TForm1 form(nullptr);
  form.BtnXlsToBin->click();
  vcl::SetFileDialogRunner(old);

  ASSERT_EQ(seen.shown, 1);
  EXPECT_TRUE(seen.opening);
  // The text in qtbase_uk.qm for Qt's standard "Cancel" button.
  EXPECT_EQ(seen.cancel.toStdString(), "Скасувати");
}

TEST(GuiTranslation, TheFileDialogFollowsAUkrainianLocale) {
  locale_t probe = newlocale(LC_ALL_MASK, kLocale, nullptr);
  ASSERT_NE(probe, nullptr) << kLocale
                            << " is not installed (scripts/setup.sh adds it)";
  freelocale(probe);
  const QString catalogue =
      QLibraryInfo::path(QLibraryInfo::TranslationsPath) + "/qtbase_uk.qm";
  ASSERT_TRUE(QFileInfo::exists(catalogue))
      << catalogue.toStdString()
      << " is missing (qt6-translations-l10n, which scripts/setup.sh installs)";

  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // LANGUAGE would outrank the locale in choosing the language.
  env.remove("LANGUAGE");
  env.insert("LC_ALL", kLocale);
  env.insert(kChildVariable, "1");
  env.insert("QT_QPA_PLATFORM", "offscreen");
  child.setProcessEnvironment(env);
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start(QCoreApplication::applicationFilePath(),
              {"--gtest_also_run_disabled_tests",
               "--gtest_filter=GuiTranslationChild.*"});
  ASSERT_TRUE(child.waitForFinished(-1));
  const std::string output = QString::fromUtf8(child.readAll()).toStdString();
  ASSERT_EQ(child.exitStatus(), QProcess::NormalExit) << output;
  EXPECT_EQ(child.exitCode(), 0) << output;
  EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

}  // namespace
