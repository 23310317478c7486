/*
 * Builds the texts of the conversions' message boxes: a file-and-reason line, lists capped at
 * kListed with a count of the rest, and a warning when a lock file beside a workbook shows another
 * program has it open. ErrorBox shows a finished text as an error.
 */
#include "box_texts.h"

#include <sys/stat.h>

#include "base/paths.h"
#include "messages/message_dlg.h"

namespace convert {
namespace {

// Any entry that stat can reach counts, so a directory or other non-regular entry under a lock
// name is taken as a lock file too.
bool Exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

// LibreOffice (".~lock.NAME#") and Excel ("~$NAME", which drops the first
// two characters of a long name) leave a file beside a workbook they have
// open; its name, when one is there.
std::string LockFileOf(const std::string& book) {
  const std::string name = base::FileNameOf(book);
  if (name.empty()) return {};
  std::vector<std::string> candidates = {
      base::SiblingOf(book, ".~lock." + name + "#"),
      base::SiblingOf(book, "~$" + name)};
  // Excel's short form drops the first two characters, so "report.xlsx" is also checked as
  // "~$port.xlsx"; names of two characters or fewer get no short form.
  if (name.size() > 2) {
    candidates.push_back(base::SiblingOf(book, "~$" + name.substr(2)));
  }
  // The first candidate that exists wins, so the LibreOffice name is checked before Excel's.
  for (const std::string& c : candidates) {
    if (Exists(c)) return c;
  }
  return {};
}

}  // namespace

void ErrorBox(const std::string& text) {
  messages::MessageDlg(text, messages::MsgKind::Error);
}

std::string FileLine(const std::string& path, const std::string& reason) {
  return "Файл «" + path + "»: " + reason;
}

std::string BookFileLine(const std::string& path, const std::string& reason) {
  // A reason that already contains the path is returned as it is, so the path is not named twice;
  // an empty path always goes through FileLine.
  if (!path.empty() && reason.find(path) != std::string::npos) return reason;
  return FileLine(path, reason);
}

std::string SameFileLine(const std::string& source, const std::string& target) {
  return FileLine(target, "это тот же файл, что и исходный «" + source +
                              "»; он не будет перезаписан. Укажите другое "
                              "имя для нового файла");
}

std::string LockWarning(const std::string& book, bool reading) {
  const std::string lock = LockFileOf(book);
  if (lock.empty()) return {};
  return "Внимание: книга «" + book +
         "» открыта в другой программе (рядом лежит файл «" + lock + "»). " +
         (reading ? "Изменения, ещё не сохранённые в той программе, в базу "
                    "не вошли."
                  : "Если та программа сохранит книгу, она запишет её поверх "
                    "новой.");
}

std::string ListedLines(const std::vector<std::string>& items,
                        const char* more_word) {
  std::string text;
  // Each item starts with its own newline, so the result can be appended straight to a first line;
  // 25 items give 20 lines and then a count of 5.
  for (std::size_t i = 0; i < items.size() && i < kListed; ++i) {
    text += "\n" + items[i];
  }
  if (items.size() > kListed) {
    // "ещё ошибок: 5" reads right for any count, as "ещё 5 ошибок" does not.
    text += "\n… и ещё " + std::string(more_word) + ": " +
            std::to_string(items.size() - kListed);
  }
  return text;
}

std::string WithWarning(std::string text, const std::string& warning) {
  // An empty warning leaves the text unchanged, with no trailing newline.
  if (!warning.empty()) text += "\n" + warning;
  return text;
}

}  // namespace convert
