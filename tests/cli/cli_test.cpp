// z347conv as a script sees it: arguments, lines, exit status; and the
// sample database both ways, read back by libraries that are not ours.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "testing/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

struct RunResult {
  // Stays -1 when the pipe could not be made or the child did not exit normally.
  int Exit = -1;
  std::string Out;
  std::string Err;
};

std::string ReadAll(int Fd) {
  std::string s;
  char buf[4096];
  ssize_t n;
  // read returns 0 only after every write end of the pipe is closed, which is why the parent
  // closes its own copy first.
  while ((n = read(Fd, buf, sizeof buf)) > 0) {
    s.append(buf, static_cast<size_t>(n));
  }
  return s;
}

// Runs a program with its arguments, standard error to a file so that
// neither pipe can fill up.
RunResult Execute(const std::string& Program, const std::vector<std::string>& Args,
            const fs::path& ErrFile) {
  int out[2];
  if (pipe(out) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    // O_TRUNC empties the file each run, because every run of a test writes to the same
    // stderr.txt.
    const int err = open(ErrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(err, 2);
    std::vector<char*> argv{const_cast<char*>(Program.c_str())};
    for (const std::string& a : Args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // execv does not search PATH, so Program must be a full path; if it fails, _exit(127) ends the
    // child without running the parent's exit handlers.
    execv(Program.c_str(), argv.data());
    _exit(127);
  }
  // Without this close the parent would hold a write end open and ReadAll would never see the end
  // of the pipe.
  close(out[1]);
  RunResult r;
  r.Out = ReadAll(out[0]);
  close(out[0]);
  int status = 0;
  // Waiting only after reading everything, since a child blocked on a full pipe would never exit.
  waitpid(pid, &status, 0);
  r.Exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // Read after the child has exited, so the file holds all that it wrote.
  std::ifstream in(ErrFile, std::ios::binary);
  r.Err.assign(std::istreambuf_iterator<char>(in), {});
  return r;
}

std::string FileBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const fs::path& p, const std::string& bytes) {
  // The temporary stream is flushed and closed at the end of the statement.
  std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

std::vector<std::string> Lines(const std::string& Text) {
  std::vector<std::string> out;
  std::istringstream in(Text);
  // getline drops each newline, and a final "\n" gives no empty last line.
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The examples folder lies two levels above the test data folder.
const fs::path kExamples = fs::path(Z347_TEST_DATA_DIR) / ".." / ".." / "examples";

class Cli : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fresh scratch folder for each test; TearDown resets the optional so that the folder's
    // owner ends before the next test begins.
    Scratch_.emplace("z347-cli");
    Dir = Scratch_->path();
  }
  void TearDown() override { Scratch_.reset(); }
  RunResult Conv(const std::vector<std::string>& Args) {
    return Execute(Z347_CLI_PATH, Args, Dir / "stderr.txt");
  }
  RunResult Python(const std::vector<std::string>& Args) {
    return Execute(Z347_PYTHON3, Args, Dir / "stderr.txt");
  }
  fs::path Path(const std::string& Name) const { return Dir / Name; }
  std::optional<testing_support::ScratchDir> Scratch_;
  fs::path Dir;
};

TEST_F(Cli, HelpExplainsCommandsAndExitStatus) {
  for (const char* flag : {"--help", "-h"}) {
    SCOPED_TRACE(flag);
    const RunResult r = Conv({flag});
    EXPECT_EQ(r.Exit, 0);
    EXPECT_EQ(r.Err, "");
    for (const char* word : {"bin2xls", "xls2bin", "Exit status", "Russian"}) {
      EXPECT_NE(r.Out.find(word), std::string::npos) << word;
    }
  }
}

TEST_F(Cli, WrongArgumentsPrintUsageAndExit2) {
  // Too few or too many arguments, an unknown command, help with extra words, and a command in
  // capitals; each must exit with 2, write nothing to standard output, and print the usage.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"bin2xls"},
      {"xls2bin", "a.xlsx"},
      {"convert", "a.bin", "b.xlsx"},
      {"bin2xls", "a.bin", "b.xlsx", "c"},
      {"--help", "bin2xls"},
      {"BIN2XLS", "a.bin", "b.xlsx"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(testing::PrintToString(args));
    const RunResult r = Conv(args);
    EXPECT_EQ(r.Exit, 2);
    EXPECT_EQ(r.Out, "");
    EXPECT_NE(r.Err.find("Usage: z347conv"), std::string::npos) << r.Err;
  }
  // A relative name, so this checks the test's working folder, where a wrongly run conversion
  // would have written.
  EXPECT_FALSE(fs::exists("b.xlsx"));
}

struct OutcomeCase {
  const char* Label;
  const char* Command;
  std::string Source;  // file contents; empty: no source file
  int Exit;
  std::vector<std::string> OutLines;
  // Each line of standard error: whole, or up to a closing "…".
  std::vector<std::string> ErrLines;
};

// A database of only its header converts; one changed letter, a file shorter than the header,
// bytes after the header that the conversion refuses, and each missing or wrong source all exit
// with 1.
const OutcomeCase kOutcomes[] = {
    {"HeaderOnly", "bin2xls", "Z347DATA", 0, {"Конвертация прошла успешно"}, {}},
    {"WrongHeader", "bin2xls", "Z347DATa", 1, {},
     {"Неверный файл БД", "Файл «…"}},
    {"ShortFile", "bin2xls", "Z347", 1, {},
     {"Ошибка чтения файла БД", "Файл «…"}},
    {"KindThree", "bin2xls", std::string("Z347DATA\x02\x03", 10), 1, {},
     {"Ошибка преобразования данных", "Файл «…"}},
    {"MissingDatabase", "bin2xls", "", 1, {},
     {"Ошибка открытия файла БД", "Файл «…"}},
    // The workbook's failure is printed once, in the conversion's box,
    // not also as the line the workbook layer showed before it.
    {"MissingWorkbook", "xls2bin", "", 1, {},
     {"Ошибка открытия книги Excel", "Не удалось открыть файл \"…"}},
    {"NotAWorkbook", "xls2bin", "name;price\n", 1, {},
     {"Ошибка открытия книги Excel", "Файл \"…"}},
    {"DamagedWorkbook", "xls2bin", std::string("PK\x03\x04", 4) + "cut", 1,
     {}, {"Ошибка открытия книги Excel", "Файл \"…"}},
};

// Lets gtest print the label instead of the struct's raw bytes when a case fails.
void PrintTo(const OutcomeCase& c, std::ostream* os) { *os << c.Label; }

class CliOutcome : public Cli,
                   public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(CliOutcome, OneLinePerBoxAndTheExitStatus) {
  const OutcomeCase& c = GetParam();
  // The command decides the direction and so the extensions of source and target.
  const bool toBook = std::string(c.Command) == "bin2xls";
  const fs::path source = Path(toBook ? "in.bin" : "in.xlsx");
  const fs::path target = Path(toBook ? "out.xlsx" : "out.bin");
  // An empty Source writes no file, which gives the missing-source cases.
  if (!c.Source.empty()) WriteBytes(source, c.Source);
  const RunResult r = Conv({c.Command, source.string(), target.string()});
  EXPECT_EQ(r.Exit, c.Exit);
  EXPECT_EQ(Lines(r.Out), c.OutLines);
  const auto err = Lines(r.Err);
  ASSERT_EQ(err.size(), c.ErrLines.size()) << r.Err;
  const std::string ellipsis = "…";
  for (size_t i = 0; i < err.size(); ++i) {
    const std::string& want = c.ErrLines[i];
    // An expected line ending in "…" matches any longer line with that prefix, since the rest
    // names a path in the scratch folder that changes from run to run.
    if (want.size() > ellipsis.size() &&
        want.compare(want.size() - ellipsis.size(), ellipsis.size(),
                     ellipsis) == 0) {
      const std::string prefix = want.substr(0, want.size() - ellipsis.size());
      // rfind from position 0 returning 0 means the line starts with the prefix.
      EXPECT_EQ(err[i].rfind(prefix, 0), 0u) << err[i];
      EXPECT_GT(err[i].size(), prefix.size()) << err[i];
    } else {
      EXPECT_EQ(err[i], want);
    }
  }
  // The target exists exactly when the run succeeded, so a failure leaves nothing behind.
  EXPECT_EQ(fs::exists(target), c.Exit == 0);
}

// Tests are named after each case's Label instead of its index.
INSTANTIATE_TEST_SUITE_P(Cases, CliOutcome, ::testing::ValuesIn(kOutcomes),
                         [](const auto& p) { return std::string(p.param.Label); });

// Runs the generator script again and compares its output byte for byte with the sample in the
// examples folder.
TEST_F(Cli, SampleIsMadeReproducibly) {
  const RunResult r = Python({(kExamples / "make_sample.py").string(),
                        Path("sample.bin").string()});
  ASSERT_EQ(r.Exit, 0) << r.Err;
  const std::string committed = FileBytes(kExamples / "sample.bin");
  ASSERT_FALSE(committed.empty());
  EXPECT_EQ(FileBytes(Path("sample.bin")), committed)
      << "examples/sample.bin is out of date: run examples/make_sample.py";
}

// The worked examples of the format, as another program reads them from
// the workbook: goods "Хліб", group 5 "Напої" and discount group 1.
const char kReadExamples[] = R"(
import sys, datetime
path = sys.argv[1]
def norm(v):
    if isinstance(v, float) and v.is_integer():
        return str(int(v))
    if isinstance(v, datetime.datetime):
        return v.strftime('%Y-%m-%d %H:%M:%S')
    if isinstance(v, datetime.time):
        return v.strftime('%H:%M:%S')
    return str(v)
if path.endswith('.xlsx'):
    import openpyxl
    wb = openpyxl.load_workbook(path)
    sheets = [[list(r) for r in ws.iter_rows(values_only=True)] for ws in wb.worksheets]
    names = wb.sheetnames
elif path.endswith('.ods'):
    # No OpenDocument library here: the package's content.xml as ODF
    # describes it, each row as long as the longest of its sheet.
    import re, zipfile
    import xml.etree.ElementTree as ET
    ns = {'table': 'urn:oasis:names:tc:opendocument:xmlns:table:1.0',
          'office': 'urn:oasis:names:tc:opendocument:xmlns:office:1.0',
          'text': 'urn:oasis:names:tc:opendocument:xmlns:text:1.0'}
    def q(name):
        prefix, local = name.split(':')
        return '{%s}%s' % (ns[prefix], local)
    def value(c):
        kind = c.get(q('office:value-type'))
        if kind == 'float':
            return float(c.get(q('office:value')))
        if kind == 'date':
            return datetime.datetime.fromisoformat(c.get(q('office:date-value')))
        if kind == 'time':
            h, m, s = re.fullmatch(r'PT(\d+)H(\d+)M([\d.]+)S',
                                   c.get(q('office:time-value'))).groups()
            return datetime.time(int(h), int(m), int(float(s)))
        if kind == 'string':
            return '\n'.join(p.text or '' for p in c.findall(q('text:p')))
        return None
    root = ET.fromstring(zipfile.ZipFile(path).read('content.xml'))
    sheets, names = [], []
    for table in root.iter(q('table:table')):
        names.append(table.get(q('table:name')))
        rows = []
        for r in table.findall(q('table:table-row')):
            row = []
            for c in r:
                row += [value(c)] * int(c.get(q('table:number-columns-repeated'), '1'))
            while row and row[-1] is None:
                row.pop()
            rows += [row] * int(r.get(q('table:number-rows-repeated'), '1'))
        width = max(map(len, rows), default=0)
        sheets.append([row + [None] * (width - len(row)) for row in rows])
else:
    import xlrd
    wb = xlrd.open_workbook(path)
    sheets, names = [], wb.sheet_names()
    for sh in wb.sheets():
        rows = []
        for r in range(sh.nrows):
            row = []
            for c in range(sh.ncols):
                cell = sh.cell(r, c)
                v = cell.value
                if cell.ctype == xlrd.XL_CELL_DATE:
                    v = xlrd.xldate_as_datetime(v, wb.datemode)
                    if v.date() == datetime.date(1899, 12, 31):
                        v = v.time()
                elif cell.ctype == xlrd.XL_CELL_EMPTY:
                    v = None
                row.append(v)
            rows.append(row)
        sheets.append(rows)
print(','.join(names))
goods = [r for r in sheets[0] if r[12] == 'Хліб']
print('|'.join(norm(v) for v in goods[0]))
print('|'.join(norm(v) for v in sheets[1][5]))
print('|'.join(norm(v) for v in sheets[2][1]))
)";

// For each format: database to workbook, the workbook read by Python, then back to a database that
// must equal the sample byte for byte.
TEST_F(Cli, SampleConvertsBothWaysInEachFormat) {
  const fs::path sample = kExamples / "sample.bin";
  WriteBytes(Path("read.py"), kReadExamples);
  for (const char* ext : {".xlsx", ".xls", ".ods"}) {
    SCOPED_TRACE(ext);
    const fs::path book = Path(std::string("sample") + ext);
    RunResult r = Conv({"bin2xls", sample.string(), book.string()});
    ASSERT_EQ(r.Exit, 0) << r.Err;
    EXPECT_EQ(r.Out, "Конвертация прошла успешно\n");
    EXPECT_EQ(r.Err, "");

    // Another program must read it too.
    r = Python({Path("read.py").string(), book.string()});
    ASSERT_EQ(r.Exit, 0) << r.Err;
    // The first line holds the sheet names, the second the goods row whose 13th column is the
    // name, and the others the sixth row of the second sheet and the second row of the third;
    // whole numbers lose their ".0" in norm.
    EXPECT_EQ(Lines(r.Out),
              (std::vector<std::string>{
                  "Товари,Групи,Знижки",
                  "1|12345|1|4820000000001|А|Штучний|1|0|Товар|1.5|25.5|0|Хліб",
                  "5|Напої",
                  "1|10|1000|1999|1|1|0|2015-01-01 00:00:00|"
                  "2015-12-31 23:59:59|09:00:00|18:00:00|1|1|1|1|1|0|0",
              }));

    const fs::path back = Path("back.bin");
    r = Conv({"xls2bin", book.string(), back.string()});
    ASSERT_EQ(r.Exit, 0) << r.Err;
    EXPECT_EQ(r.Out, "Конвертация прошла успешно\n");
    EXPECT_EQ(FileBytes(back), FileBytes(sample));
  }
}

// ------------------------------------------------------- the way back

std::set<std::string> Listing(const fs::path& Dir) {
  // The names directly in a folder, used to check that a refused run added or removed nothing.
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(Dir)) {
    names.insert(e.path().filename().string());
  }
  return names;
}


// Openpyxl edits of a workbook the converter wrote: `Edit` is Python code
// working on `wb` (sheets by their names).
const char kEditBook[] = R"(
import sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
goods, groups, discounts = wb['Товари'], wb['Групи'], wb['Знижки']
exec(sys.argv[3])
wb.save(sys.argv[2])
)";

class CliWayBack : public Cli {
 protected:
  void SetUp() override {
    // Every test here starts from the sample turned into shop.xlsx, with the edit script beside
    // it.
    Cli::SetUp();
    Sample = kExamples / "sample.bin";
    Book = Path("shop.xlsx");
    const RunResult r = Conv({"bin2xls", Sample.string(), Book.string()});
    ASSERT_EQ(r.Exit, 0) << r.Err;
    WriteBytes(Path("edit.py"), kEditBook);
  }
  // The sample's workbook with an edit, saved under `Name`.
  fs::path Edited(const std::string& Name, const std::string& Edit) {
    const fs::path out = Path(Name);
    const RunResult r = Python({Path("edit.py").string(), Book.string(),
                                out.string(), Edit});
    // A failed edit marks the test failed but still returns the path, so the test can go on.
    EXPECT_EQ(r.Exit, 0) << r.Err;
    return out;
  }
  fs::path Sample, Book;
};

TEST_F(CliWayBack, ATargetThatIsItsOwnSourceIsRefusedBothWays) {
  const std::string bookBytes = FileBytes(Book);
  const std::string binBytes = FileBytes(Sample);
  fs::create_directory(Path("sub"));
  WriteBytes(Path("shop.bin"), binBytes);
  // The same file under other spellings of its path, and through a link.
  fs::create_hard_link(Book, Path("sub/linked.xlsx"));
  // file is the one whose bytes must stay as they were: the real source, whichever spelling was
  // used to reach it.
  const struct {
    const char* command;
    fs::path source, target, file;
    std::string bytes;
  } cases[] = {
      {"xls2bin", Book, Book, Book, bookBytes},
      {"xls2bin", Book, Path("sub/../shop.xlsx"), Book, bookBytes},
      {"xls2bin", Path("sub/linked.xlsx"), Book, Book, bookBytes},
      {"bin2xls", Path("shop.bin"), Path("shop.bin"), Path("shop.bin"), binBytes},
      {"bin2xls", Path("shop.bin"), Path("sub/../shop.bin"), Path("shop.bin"),
       binBytes},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.source.string() + " " +
                 c.target.string());
    // Taken before each run so that any file created or removed by the refused conversion shows
    // up.
    const auto listing = Listing(Dir);
    const RunResult r = Conv({c.command, c.source.string(), c.target.string()});
    EXPECT_EQ(r.Exit, 1);
    EXPECT_EQ(r.Out, "");
    const auto err = Lines(r.Err);
    ASSERT_EQ(err.size(), 2u) << r.Err;
    // The first line's message depends on the direction of the conversion.
    EXPECT_EQ(err[0], std::string(c.command) == "xls2bin"
                          ? "Ошибка открытия файла БД"
                          : "Ошибка записи файла Excel");
    EXPECT_NE(err[1].find("это тот же файл, что и исходный"),
              std::string::npos)
        << err[1];
    EXPECT_EQ(FileBytes(c.file), c.bytes);
    EXPECT_EQ(Listing(Dir), listing);
  }
}

TEST_F(CliWayBack, AWorkbookTargetMustNameAFormatWeWrite) {
  // Names without a workbook extension are refused before anything is written; "out.xlsx.bak"
  // shows that only the last extension counts, and "dir.xlsx/out" that a folder's name does not.
  for (const char* name : {"out.csv", "out", "out.fods", "out.xlsx.bak",
                           "dir.xlsx/out"}) {
    SCOPED_TRACE(name);
    const auto listing = Listing(Dir);
    const RunResult r = Conv({"bin2xls", Sample.string(), Path(name).string()});
    EXPECT_EQ(r.Exit, 1);
    EXPECT_EQ(r.Out, "");
    const auto err = Lines(r.Err);
    ASSERT_EQ(err.size(), 2u) << r.Err;
    EXPECT_EQ(err[0], "Ошибка записи файла Excel");
    // ".xls " carries its trailing space so that it cannot match inside ".xlsx".
    for (const char* format : {".xlsx", ".xls ", ".ods"}) {
      EXPECT_NE(err[1].find(format), std::string::npos) << err[1];
    }
    EXPECT_EQ(Listing(Dir), listing) << "nothing written";
  }
  // Letter case does not matter to the format's name; an OpenDocument
  // package starts with its stored mimetype member.
  struct Written {
    const char* name;
    size_t at;
    std::string bytes;
  };
  // A .xls file must begin with these four bytes; in an .ods, a zip local header's fixed part is
  // 30 bytes, so the member name and its stored content start at offset 30.
  const Written written[] = {
      {"UP.XLS", 0, "\xD0\xCF\x11\xE0"},
      {"up.ods", 30, "mimetypeapplication/vnd.oasis.opendocument.spreadsheet"},
      {"UP.Ods", 30, "mimetypeapplication/vnd.oasis.opendocument.spreadsheet"},
  };
  for (const Written& w : written) {
    SCOPED_TRACE(w.name);
    const RunResult r = Conv({"bin2xls", Sample.string(), Path(w.name).string()});
    EXPECT_EQ(r.Exit, 0) << r.Err;
    EXPECT_EQ(FileBytes(Path(w.name)).substr(w.at, w.bytes.size()), w.bytes);
  }
}

TEST_F(CliWayBack, ChangesMadeToFitTheRegisterGoToStandardError) {
  // Goods row 2 gets a name longer than the register keeps, group row 2 a
  // character that Windows-1251 lacks.
  const fs::path book = Edited(
      "long.xlsx",
      "goods['M2'] = 'Молоко пастеризоване 2,5% жирності, пляшка 1 л'\n"
      "groups['B2'] = 'Напої ☕'\n");
  const RunResult r = Conv({"xls2bin", book.string(), Path("out.bin").string()});
  EXPECT_EQ(r.Exit, 0) << r.Err;
  EXPECT_EQ(r.Out, "Конвертация прошла успешно\n");
  EXPECT_EQ(Lines(r.Err),
            (std::vector<std::string>{
                "Товари, M2 («Назва товару»): в таблице «Молоко пастеризоване "
                "2,5% жирності, пляшка 1 л», в базу записано «Молоко "
                "пастеризоване 2,5% жирно» (обрезано до длины 31)",
                "Групи, B2 («Назва»): в таблице «Напої ☕», в базу записано "
                "«Напої ?» (знаки, которых нет в кодировке Windows-1251, "
                "заменены на «?»)",
            }));
  ASSERT_TRUE(fs::exists(Path("out.bin")));

  // check tells the same and writes nothing.
  const auto listing = Listing(Dir);
  // The check command must report the same changes, print its own success line, and leave the
  // folder as it was.
  const RunResult c = Conv({"check", book.string()});
  EXPECT_EQ(c.Exit, 0) << c.Err;
  EXPECT_EQ(c.Out, "Ошибок не найдено: книга будет конвертирована\n");
  EXPECT_EQ(c.Err, r.Err);
  EXPECT_EQ(Listing(Dir), listing);
}

TEST_F(CliWayBack, EveryBadCellOfTheWorkbookIsListedAtOnce) {
  // Five bad cells on three sheets, one of them a group number repeated from row 2, must all be
  // listed in a single run.
  const fs::path book = Edited(
      "bad.xlsx",
      "goods['A3'] = 0\n"
      "goods['C3'] = 1000000\n"
      "goods['K5'] = 'дорого'\n"
      "groups['A7'] = groups['A2'].value\n"
      "discounts['B3'] = 120\n");
  // An existing target with known content, which a failed conversion must leave untouched.
  WriteBytes(Path("old.bin"), "previous database");
  const auto listing = Listing(Dir);
  const RunResult r = Conv({"xls2bin", book.string(), Path("old.bin").string()});
  EXPECT_EQ(r.Exit, 1);
  EXPECT_EQ(r.Out, "");
  const std::vector<std::string> problems = {
      "Товари, A3 («Товарна група»): найдено 0, допустимо: целое число от 1 "
      "до 100",
      "Товари, C3 («Номер партії»): найдено 1000000, допустимо: целое число "
      "от 0 до 999999",
      "Товари, K5 («Ціна, грн»): найдено «дорого», допустимо: число от 0 до "
      "42949672 (округляется до сотых) (…",
      "Групи, A7 («Товарна група»): номер 1 уже указан в строке 2 (A2); у "
      "каждой группы свой номер",
      "Знижки, B3 («Знижка, %»): найдено 120, допустимо: число от 0 до 99,99 "
      "(округляется до сотых)",
  };
  // The same lines are expected from the conversion and from check, so one lambda checks both.
  const auto check = [&](const std::vector<std::string>& lines) {
    // The first problem's own message, then each problem in sheet order.
    ASSERT_EQ(lines.size(), problems.size() + 1) << r.Err;
    EXPECT_EQ(lines[0], "Ошибка преобразования данных товаров: строка 3 ,столбец 3");
    for (size_t i = 0; i < problems.size(); ++i) {
      const std::string& want = problems[i];
      // "…" is 3 bytes in UTF-8, so the last 3 bytes are compared with it.
      if (want.size() > 3 && want.compare(want.size() - 3, 3, "…") == 0) {
        EXPECT_EQ(lines[i + 1].rfind(want.substr(0, want.size() - 3), 0), 0u)
            << lines[i + 1];
      } else {
        EXPECT_EQ(lines[i + 1], want);
      }
    }
  };
  check(Lines(r.Err));
  EXPECT_EQ(FileBytes(Path("old.bin")), "previous database");
  EXPECT_EQ(Listing(Dir), listing);

  const RunResult c = Conv({"check", book.string()});
  EXPECT_EQ(c.Exit, 1);
  EXPECT_EQ(c.Out, "");
  check(Lines(c.Err));
  EXPECT_EQ(Listing(Dir), listing);
}

TEST_F(CliWayBack, AWorkbookOpenElsewhereIsNamedInTheMessage) {
  // A lock file beside the workbook marks it as open elsewhere: the conversion still succeeds and
  // its output still equals the sample, but standard error warns about it.
  WriteBytes(Path(".~lock.shop.xlsx#"), ",someone,host,01.01.2026 10:00,;");
  RunResult r = Conv({"xls2bin", Book.string(), Path("out.bin").string()});
  EXPECT_EQ(r.Exit, 0) << r.Err;
  EXPECT_EQ(r.Out, "Конвертация прошла успешно\n");
  EXPECT_NE(r.Err.find("открыта в другой программе"), std::string::npos) << r.Err;
  EXPECT_NE(r.Err.find("в базу не вошли"), std::string::npos) << r.Err;
  EXPECT_EQ(FileBytes(Path("out.bin")), FileBytes(Sample));

  // Excel's owner file beside a workbook about to be replaced.
  WriteBytes(Path("~$shop.xlsx"), "owner");
  r = Conv({"bin2xls", Sample.string(), Book.string()});
  EXPECT_EQ(r.Exit, 0) << r.Err;
  EXPECT_NE(r.Err.find("запишет её поверх новой"), std::string::npos) << r.Err;
}

TEST_F(CliWayBack, SourcesInFormatsWeDoNotReadSaySo) {
  // A CSV source is refused with a message that names .xlsx among the formats, and no database is
  // written.
  WriteBytes(Path("goods.csv"), "Товарна група;Код товару\n1;111\n");
  const RunResult r = Conv({"xls2bin", Path("goods.csv").string(),
                            Path("out.bin").string()});
  EXPECT_EQ(r.Exit, 1);
  EXPECT_NE(r.Err.find("охраните"), std::string::npos) << r.Err;
  EXPECT_NE(r.Err.find(".xlsx"), std::string::npos) << r.Err;
  EXPECT_FALSE(fs::exists(Path("out.bin")));
}

// An OpenDocument source is read by what it holds: the converter's own
// .ods comes back as the database, and a package that only starts like
// one is refused as damaged, naming the file, with nothing written.
TEST_F(CliWayBack, OdsSourcesConvertAndDamagedOnesAreRefused) {
  const fs::path ods = Path("shop.ods");
  RunResult r = Conv({"bin2xls", Sample.string(), ods.string()});
  ASSERT_EQ(r.Exit, 0) << r.Err;
  r = Conv({"xls2bin", ods.string(), Path("back.bin").string()});
  EXPECT_EQ(r.Exit, 0) << r.Err;
  EXPECT_EQ(r.Out, "Конвертация прошла успешно\n");
  EXPECT_EQ(r.Err, "");
  EXPECT_EQ(FileBytes(Path("back.bin")), FileBytes(Sample));

  // The first local header and its stored mimetype, and nothing after.
  std::string head = "PK\x03\x04";
  // A zip local header is 30 bytes, with the name length at offset 26; 8 is the length of
  // "mimetype", and the stored content follows the name.
  head += std::string(26, '\0');
  head[26] = 8;  // the first entry's name length
  head += "mimetype";
  head += "application/vnd.oasis.opendocument.spreadsheet";
  const std::string whole = FileBytes(ods);
  const struct {
    const char* what;
    std::string bytes;
  } damaged[] = {
      {"headers only", head},
      {"cut in half", whole.substr(0, whole.size() / 2)},
  };
  for (const auto& d : damaged) {
    SCOPED_TRACE(d.what);
    const fs::path source = Path("damaged.ods");
    WriteBytes(source, d.bytes);
    const auto listing = Listing(Dir);
    r = Conv({"xls2bin", source.string(), Path("out.bin").string()});
    EXPECT_EQ(r.Exit, 1);
    EXPECT_EQ(r.Out, "");
    EXPECT_NE(r.Err.find("Ошибка открытия книги Excel"), std::string::npos) << r.Err;
    // The message must name the source path as given on the command line.
    EXPECT_NE(r.Err.find("Файл \"" + source.string() + "\" повреждён: "),
              std::string::npos)
        << r.Err;
    EXPECT_EQ(Listing(Dir), listing) << "nothing written";
  }
}

}  // namespace
