#include <gsf/gsf-input-memory.h>

#include "base/gsf.h"
#include "fuzz_inputs.h"
#include "ole/automation_error.h"
#include "xls/reader.h"

namespace fuzzing {

void RunBiffInput(const uint8_t* data, size_t size) {
  // The bytes are the stream's own: no copy, and no compound file around
  // them, so every execution is spent on the records.
  base::GObjectPtr<GsfInput> stream(
      gsf_input_memory_new(data, static_cast<gsf_off_t>(size), FALSE));
  if (stream == nullptr) return;
  try {
    sheetapp::Book book = sheetapp::biff::ReadWorkbookStream("fuzz.xls", stream.get());
  } catch (const ole::AutomationError&) {
    // The reader's refusal; any other exception is a fault and escapes.
  }
}

}  // namespace fuzzing
