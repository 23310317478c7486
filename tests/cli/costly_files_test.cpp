// Workbooks crafted to cost far more than they hold
// (sheetapp/testing/crafted_books.h: megabyte names and codes, shared
// strings past the memory bound, gigabytes of empty elements), each given
// to the built z347conv in a child process held to 1 GB of memory and 20 s
// of processor time. Each ends in its refusal, with its reason, within
// those limits: a limit passed ends the child and fails the case.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "sheetapp/testing/crafted_books.h"
#include "testing/bounded_run.h"
#include "testing/scratch_dir.h"

namespace {

using ::testing::HasSubstr;
using namespace testing_support;

// What each crafted book's refusal says, after the file's name.
const std::map<std::string, std::string> kReasons = {
    {"sheet_names.xlsx",
     "повреждён: часть xl/workbook.xml, строка 2: имя листа длиннее 32767 "
     "знаков"},
    {"format_codes.xlsx",
     "повреждён: часть xl/styles.xml, строка 2: формат числа длиннее 32767 "
     "знаков"},
    {"rel_targets.xlsx",
     "повреждён: часть xl/_rels/workbook.xml.rels, строка 2: цель связи "
     "длиннее 32767 знаков"},
    {"shared_strings.xlsx",
     "не открыт: данные книги заняли бы больше 768 МБ памяти при чтении "
     "таблицы строк (часть xl/sharedStrings.xml)"},
    {"empty_elements.xlsx",
     "повреждён: лист \"Товари\", строка 2: элементов разметки XML "
     "несоразмерно много"},
    {"style_names.ods",
     "повреждён: часть styles.xml, строка 2: имя числового формата длиннее "
     "32767 знаков"},
    {"empty_elements.ods",
     "повреждён: часть content.xml, строка 2: элементов разметки XML "
     "несоразмерно много"},
};

TEST(CostlyFiles, EndInTheirRefusalWithinAChildsLimits) {
  const ChildLimits limits{1024, 20};
  for (const CraftedBook& book : CostlyBooks()) {
    SCOPED_TRACE(book.name);
    ScratchDir dir;
    const std::string path = dir.Write(book.file, book.make());
    const ChildRun run = RunBounded({Z347_CLI_PATH, "check", path}, limits);
    EXPECT_EQ(run.Ending(), "exit 1") << run.err;
    EXPECT_LE(run.peak_rss_mb, limits.memory_mb);
    EXPECT_EQ(run.out, "");
    EXPECT_THAT(run.err, HasSubstr("Ошибка открытия книги Excel\n"));
    EXPECT_THAT(run.err,
                HasSubstr("Файл \"" + path + "\" " + kReasons.at(book.file)));
    std::printf("[ %-34s ] peak %4llu MB, %5.2f s of processor time\n",
                book.name, static_cast<unsigned long long>(run.peak_rss_mb),
                run.cpu_seconds);
  }
}

}  // namespace
