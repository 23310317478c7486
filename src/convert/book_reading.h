// Reading an edited workbook back into database records. The workbook
// went through a person's hands, so the reading trusts nothing about its
// shape: each sheet's headers are checked, every sheet is read to its last
// used row, all-empty rows are passed over, and every problem is collected
// so that one refusal can list them all. The workbook must be open
// (workbook::OpenExcelBook).
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace convert {

// One thing that keeps the workbook from converting: the first line its
// refusal would have had on its own, and its line in the list.
struct Problem {
  std::string lead;
  std::string text;
};

// What reading the whole workbook found.
struct BookReading {
  std::vector<Problem> problems;
  // The names changed to fit the register, one line each.
  std::vector<std::string> changes;
  // A row could not be read at all (the application failed, and its box
  // has said so): the reading stopped there.
  bool broken = false;
  // The workbook's file turned out damaged after it opened (its box,
  // workbook::ExcelBookIsWhole's, has been shown): whatever was read
  // counts for nothing, and the book is refused as one that did not open.
  bool damaged = false;
};

// Reads every sheet; each record that converts goes to `write` (it stands
// in dbfile's output half) while no problem has been found. False when
// `write` returned false, which ends the reading; the caller tells why.
// However the reading ends, the whole file has been read by then, so a
// damage anywhere in it is in `reading.damaged`.
bool ReadBook(BookReading& reading, const std::function<bool()>& write);

// The refusal of a workbook with problems: the first problem's own first
// line, then every problem.
std::string RefusalText(const BookReading& reading);

}  // namespace convert
