// z347conv: the two conversions from a shell. Each message box becomes one
// line (errors on standard error, the success message on standard output),
// and the exit status tells whether the conversion succeeded.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "convert/converter.h"
#include "ui/message_dlg.h"

namespace {

const char kUsage[] =
    "Usage: z347conv bin2xls SOURCE.bin TARGET.xlsx|TARGET.xls\n"
    "       z347conv xls2bin SOURCE.xlsx|SOURCE.xls TARGET.bin\n"
    "       z347conv --help\n";

const char kHelp[] =
    "Converts a Z347 cash register database (*.bin) to a workbook with the\n"
    "sheets of goods, groups and discounts, and such a workbook back.\n"
    "\n"
    "  bin2xls  database file to a new workbook; the target's extension\n"
    "           chooses the format (.xlsx Open XML, .xls Excel 97-2003)\n"
    "  xls2bin  workbook to a database file; an existing target is replaced\n"
    "           only when the whole workbook converted\n"
    "\n"
    "Every outcome is one line of text in Russian: errors on standard error,\n"
    "the success message on standard output.\n"
    "Exit status: 0 success, 1 conversion failed, 2 wrong arguments.\n";

constexpr int kFailed = 1;
constexpr int kBadArguments = 2;

void PrintBox(const ui::MessageBox& Box) {
  std::FILE* out = Box.kind == ui::MsgKind::Error ? stderr : stdout;
  std::fprintf(out, "%s\n", Box.text.c_str());
  std::fflush(out);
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
  if (argc != 4) {
    std::fputs(kUsage, stderr);
    return kBadArguments;
  }
  const std::string command = argv[1];
  bool (*convert)(const std::string&, const std::string&) = nullptr;
  if (command == "bin2xls") {
    convert = convert::ConvertBinToXls;
  } else if (command == "xls2bin") {
    convert = convert::ConvertXlsToBin;
  } else {
    std::fprintf(stderr, "z347conv: неизвестная команда «%s»\n%s",
                 command.c_str(), kUsage);
    return kBadArguments;
  }

  ui::SetMessageHandler(PrintBox);
  try {
    return convert(argv[2], argv[3]) ? 0 : kFailed;
  } catch (const std::exception& e) {
    // Only closing the spreadsheet engine raises past the conversions.
    std::fprintf(stderr, "%s\n", e.what());
    return kFailed;
  }
}
