// The window under a user locale whose decimal separator is a comma: Qt
// takes the process locale from the environment, yet the workbook written
// must hold plain numbers and read back into the same database. The window
// runs in a child process started with LC_ALL=uk_UA.UTF-8, since the locale
// is taken when the application object is made; this process then reads
// the workbook with an independent reader.
#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <locale.h>
#include <sstream>
#include <string>
#include <vector>

#include "gui/main_form.h"
#include "gui/testing/gui_test_support.h"
#include "ole/variant_conv.h"

namespace {

constexpr char kLocale[] = "uk_UA.UTF-8";
constexpr char kDirVariable[] = "Z347_GUI_LOCALE_DIR";

// Runs only inside the child started below.
TEST(GuiLocaleChild, DISABLED_ConvertsBothWaysFromTheWindow) {
  const char* dirName = std::getenv(kDirVariable);
  ASSERT_NE(dirName, nullptr) << "started only by GuiLocale";
  const std::string dir = dirName;
  // The environment's locale really is in force, except for numbers: the
  // readings of numbers typed as text still see its comma.
  EXPECT_EQ(std::string(std::setlocale(LC_CTYPE, nullptr)).rfind("uk_UA", 0), 0u);
  EXPECT_EQ(ole::UserNumberFormat().decimal, ",");
  EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
  char formatted[16];
  std::snprintf(formatted, sizeof formatted, "%.1f", 25.5);
  EXPECT_STREQ(formatted, "25.5");

  const std::vector<uint8_t> database = testing_support::SampleDatabase();
  testing_support::WriteBytes(dir + "/shop.bin", database);
  TForm1 form(nullptr);
  testing_support::ScriptedUser user;
  user.Pick(dir + "/shop.bin");
  user.AcceptProposal();
  form.BtnBinToXls->click();
  user.Pick(dir + "/shop.xlsx");
  user.Pick(dir + "/back.bin");
  form.BtnXlsToBin->click();

  ASSERT_EQ(user.boxes.size(), 2u);
  for (const testing_support::BoxSeen& box : user.boxes) {
    EXPECT_EQ(box.text, "Конвертация прошла успешно");
  }
  EXPECT_EQ(testing_support::ReadBytes(dir + "/back.bin"), database);
}

TEST(GuiLocale, AWorkbookWrittenUnderACommaLocaleHoldsPlainNumbers) {
  locale_t probe = newlocale(LC_ALL_MASK, kLocale, nullptr);
  ASSERT_NE(probe, nullptr) << kLocale
                            << " is not installed (scripts/setup.sh adds it)";
  freelocale(probe);

  testing_support::TempDir dir;
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("LC_ALL", kLocale);
  env.insert(kDirVariable, QString::fromStdString(dir.path().string()));
  env.insert("QT_QPA_PLATFORM", "offscreen");
  child.setProcessEnvironment(env);
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start(QCoreApplication::applicationFilePath(),
              {"--gtest_also_run_disabled_tests",
               "--gtest_filter=GuiLocaleChild.*"});
  ASSERT_TRUE(child.waitForFinished(-1));
  const QString output = QString::fromUtf8(child.readAll());
  ASSERT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
  ASSERT_EQ(child.exitCode(), 0) << output.toStdString();
  ASSERT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();

  // Stock (column J) and price (column K) of each goods row, as openpyxl
  // reads them, one row per line.
  const std::string script =
      "import sys, openpyxl\n"
      "ws = openpyxl.load_workbook(sys.argv[1]).worksheets[0]\n"
      "for r in range(2, ws.max_row + 1):\n"
      "    j, k = ws.cell(r, 10).value, ws.cell(r, 11).value\n"
      "    print(type(j).__name__, repr(j), type(k).__name__, repr(k))\n";
  QProcess reader;
  reader.start(Z347_PYTHON3, {"-c", QString::fromStdString(script),
                              QString::fromStdString(dir / "shop.xlsx")});
  ASSERT_TRUE(reader.waitForFinished(-1));
  ASSERT_EQ(reader.exitCode(), 0) << reader.readAllStandardError().toStdString();
  std::istringstream lines(reader.readAllStandardOutput().toStdString());

  for (const testing_support::SampleGood& good : testing_support::SampleGoods()) {
    std::string stockType, stock, priceType, price;
    ASSERT_TRUE(lines >> stockType >> stock >> priceType >> price);
    SCOPED_TRACE(stock + " " + price);
    EXPECT_TRUE(stockType == "float" || stockType == "int");
    EXPECT_TRUE(priceType == "float" || priceType == "int");
    // This process formats and parses numbers in the C locale.
    EXPECT_DOUBLE_EQ(std::strtod(stock.c_str(), nullptr),
                     good.stockThousandths / 1000.0);
    EXPECT_DOUBLE_EQ(std::strtod(price.c_str(), nullptr),
                     good.priceHundredths / 100.0);
  }
  std::string extra;
  EXPECT_FALSE(lines >> extra) << "more goods rows than written: " << extra;
}

}  // namespace
