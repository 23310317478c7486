// z347conv: the two conversions, and a check of a workbook, from a shell.
// Each message box becomes text (errors on standard error, the success
// message on standard output), and the exit status tells whether the
// command succeeded.
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "convert/converter.h"
#include "messages/message_dlg.h"

namespace {

const char kUsage[] =
    "Usage: z347conv bin2xls SOURCE.bin TARGET.xlsx|TARGET.xls|TARGET.ods\n"
    "       z347conv xls2bin SOURCE.xlsx|SOURCE.xls|SOURCE.ods TARGET.bin\n"
    "       z347conv check SOURCE.xlsx|SOURCE.xls|SOURCE.ods\n"
    "       z347conv --help | --version\n";

const char kHelp[] =
    "Converts a Z347 cash register database (*.bin) to a workbook with the\n"
    "sheets of goods, groups and discounts, and such a workbook back.\n"
    "\n"
    "  bin2xls  database file to a new workbook; the target's extension\n"
    "           chooses the format (.xlsx Open XML, .xls Excel 97-2003,\n"
    "           .ods OpenDocument); any other extension is refused and\n"
    "           nothing is written\n"
    "  xls2bin  workbook to a database file; an existing target is replaced\n"
    "           only when the whole workbook converted\n"
    "  check    reads a workbook as xls2bin would and lists every problem\n"
    "           and every change made to fit the register; writes nothing\n"
    "\n"
    "On the way back every cell is checked: sheets are found by name,\n"
    "headers must match, empty rows are skipped, a group number given twice\n"
    "is refused. A refusal lists each bad cell with its header, the value\n"
    "found and what is accepted, and writes nothing. A target that is its\n"
    "own source is refused.\n"
    "\n"
    "Every outcome is text in Russian: errors on standard error, the\n"
    "success message on standard output (one line). Names cut to the\n"
    "register's length and characters it cannot store are listed on\n"
    "standard error after a success.\n"
    "Exit status: 0 success (check: the workbook would convert), 1 conversion\n"
    "failed (check: it would not), 2 wrong arguments.\n";

constexpr int kFailed = 1;
constexpr int kBadArguments = 2;

void PrintError(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
}

// Only the first line of an information box is the outcome; the lines
// after it are remarks (changes made to fit the register, warnings), which
// go with the other diagnostics so that standard output stays one line.
void PrintInformation(const messages::MessageBox& box) {
  const size_t eol = box.text.find('\n');
  std::fprintf(stdout, "%s\n", box.text.substr(0, eol).c_str());
  std::fflush(stdout);
  if (eol != std::string::npos) {
    std::fprintf(stderr, "%s\n", box.text.c_str() + eol + 1);
    std::fflush(stderr);
  }
}

// Whether error box `box` says again what `line` said: `line` is
// "CAPTION: TEXT" and the box has CAPTION as its first line and TEXT after
// it.
bool SaysAgain(const messages::MessageBox& box, const std::string& line) {
  if (box.kind != messages::MsgKind::Error) return false;
  const size_t eol = box.text.find('\n');
  if (eol == std::string::npos) return false;
  const std::string head = box.text.substr(0, eol) + ": ";
  return line.size() > head.size() && line.compare(0, head.size(), head) == 0 &&
         box.text.find(line.c_str() + head.size(), eol) != std::string::npos;
}

// The workbook layer shows its failure as one line, "CAPTION: TEXT", and
// the conversion then shows it again in its own box: CAPTION alone, then
// the file and TEXT. The window shows both boxes; on a terminal that would
// print the failure twice, so an error waits for the next box and is
// printed only when that box does not say it again.
class Printer {
 public:
  void Show(const messages::MessageBox& box) {
    if (waiting_ && !SaysAgain(box, *waiting_)) PrintError(*waiting_);
    waiting_.reset();
    if (box.kind == messages::MsgKind::Error) {
      waiting_ = box.text;
    } else {
      PrintInformation(box);
    }
  }

  // Prints the error still waiting, if any.
  void Flush() {
    if (waiting_) PrintError(*waiting_);
    waiting_.reset();
  }

 private:
  std::optional<std::string> waiting_;
};

int Convert(const std::string& command, char** argv) {
  if (command == "check") return convert::CheckXlsBook(argv[2]) ? 0 : kFailed;
  if (command == "xls2bin") {
    return convert::ConvertXlsToBin(argv[2], argv[3]) ? 0 : kFailed;
  }
  // A target that is the source itself is refused by the conversion,
  // which says so; its extension is then beside the point.
  if (!convert::SameFile(argv[2], argv[3]) &&
      !convert::WorkbookTargetNamed(argv[3])) {
    return kFailed;
  }
  return convert::ConvertBinToXls(argv[2], argv[3]) ? 0 : kFailed;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 ||
                    std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    std::fputs("\n", stdout);
    std::fputs(kHelp, stdout);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("z347conv %s\n", Z347_VERSION);
    return 0;
  }
  const std::string command = argc > 1 ? argv[1] : "";
  const bool known = command == "bin2xls" || command == "xls2bin" ||
                     command == "check";
  if (argc > 1 && !known && command.rfind('-', 0) != 0) {
    std::fprintf(stderr, "z347conv: неизвестная команда «%s»\n%s",
                 command.c_str(), kUsage);
    return kBadArguments;
  }
  if (!known || argc != (command == "check" ? 3 : 4)) {
    std::fputs(kUsage, stderr);
    return kBadArguments;
  }

  Printer printer;
  messages::SetMessageHandler(
      [&printer](const messages::MessageBox& box) { printer.Show(box); });
  int status = kFailed;
  try {
    status = Convert(command, argv);
  } catch (const std::exception& e) {
    // Only closing the spreadsheet engine raises past the conversions.
    printer.Flush();
    PrintError(e.what());
  }
  printer.Flush();
  messages::SetMessageHandler(nullptr);
  return status;
}
