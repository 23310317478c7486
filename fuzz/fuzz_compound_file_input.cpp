#include <span>

#include "fuzz_inputs.h"
#include "io/compound_file.h"
#include "io/file_error.h"

namespace fuzzing {

void RunCompoundFileInput(const uint8_t* data, size_t size) {
  try {
    io::CheckCompoundFile("fuzz.xls", std::span<const uint8_t>(data, size));
  } catch (const io::FileError&) {
    // The check's refusal; any other exception is a fault and escapes.
  }
}

}  // namespace fuzzing
