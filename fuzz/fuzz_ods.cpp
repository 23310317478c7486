/*
 * libFuzzer entry point that passes every input to RunOdsInput, whose own refusals end quietly.
 */
#include "fuzz_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzing::RunOdsInput(data, size);
  return 0;
}
