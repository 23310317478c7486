#include <string_view>

#include "fuzz_inputs.h"
#include "ods/reader_parts.h"
#include "ole/automation_error.h"

namespace fuzzing {

void RunOdsInput(const uint8_t* data, size_t size) {
  // XML has no NUL character, so the first one can only be the separator
  // between styles.xml and content.xml; without one it is all content.
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string_view styles;
  std::string_view content = input;
  if (const size_t nul = input.find('\0'); nul != std::string_view::npos) {
    styles = input.substr(0, nul);
    content = input.substr(nul + 1);
  }
  try {
    sheetapp::Book book = sheetapp::ods::ReadOdsXml(content, styles, "fuzz.ods", sheetapp::ReadLimits{});
  } catch (const ole::AutomationError&) {
    // The reader's refusal; any other exception is a fault and escapes.
  }
}

}  // namespace fuzzing
