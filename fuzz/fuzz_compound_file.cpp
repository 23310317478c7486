// The compound-file check on its own, fed any bytes as a whole file: it
// must end in its refusal or take the file, never crash, loop or grow
// without bound. What it takes goes on to libgsf in the .xls reader, which
// the workbook target covers.
#include "fuzz_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzing::RunCompoundFileInput(data, size);
  return 0;
}
