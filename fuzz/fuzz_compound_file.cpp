// The compound-file check on its own, fed any bytes as a whole file: it
// must end in its refusal or take the file, never crash, loop or grow
// without bound. What it takes goes on to libgsf in the .xls reader, which
// the workbook target covers.
#include <cstddef>
#include <cstdint>
#include <span>

#include "io/compound_file.h"
#include "io/file_error.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    io::CheckCompoundFile("fuzz.xls", std::span<const uint8_t>(data, size));
  } catch (const io::FileError&) {
    // The check's refusal; any other exception is a fault and escapes.
  }
  return 0;
}
