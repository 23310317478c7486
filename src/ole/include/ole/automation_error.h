// The error raised by an automation call that fails or that the
// spreadsheet application refuses. Its text is the application's own
// description, written for the user: it names the sheet, cell or file and
// what the system said, and ends up after ": " in the workbook layer's
// message boxes.
#pragma once

#include <stdexcept>
#include <string>

namespace ole {

class AutomationError : public std::runtime_error {
 public:
  explicit AutomationError(const std::string& description)
      : std::runtime_error(description) {}
};

// A cell value that a reading cannot turn into what the column needs.
class ConversionError : public std::runtime_error {
 public:
  explicit ConversionError(const std::string& description)
      : std::runtime_error(description) {}
};

}  // namespace ole
