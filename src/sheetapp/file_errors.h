// Where the engine's file API meets the io layer: below it files fail with
// io::FileError, above it every failure is ole::AutomationError
// (workbook_files.h). The io layer's texts already name the file and say
// what went wrong in the user's words, so they pass through unchanged.
#pragma once

#include "io/file_error.h"
#include "ole/automation_error.h"

namespace sheetapp {

// What `call()` returns; an io::FileError it raises comes out as
// ole::AutomationError with the same text. Anything else passes as it is.
template <class Call>
auto WithFileErrors(Call&& call) {
  try {
    return call();
  } catch (const io::FileError& e) {
    throw ole::AutomationError(e.what());
  }
}

}  // namespace sheetapp
