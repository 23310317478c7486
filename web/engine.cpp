// The converter as the page's worker runs it: one call converts a file in
// the worker's memory, and every box the conversion shows is posted to the
// page as it comes, in order. The page shows them one after another, as
// the window shows its modal boxes; the conversion does not wait for them,
// since a worker cannot wait for the page.
#include <emscripten/emscripten.h>

#include <exception>
#include <string>

#include "convert/converter.h"
#include "messages/message_dlg.h"

namespace {

// The caption of an error that escapes a command: the application's title,
// as the window's framework shows it.
constexpr char kApplicationTitle[] = "Z347 DB Converter";

// clang-format off
EM_JS(void, PostBox, (int information, const char* caption, const char* text), {
  postMessage({
    type: "box",
    kind: information ? "information" : "error",
    caption: UTF8ToString(caption),
    text: UTF8ToString(text)
  });
});
// clang-format on

void PostMessageBox(const messages::MessageBox& box) {
  PostBox(box.kind == messages::MsgKind::Information, box.caption.c_str(),
          box.text.c_str());
}

// The framework's display of an error that escapes a command: its text
// with a full stop unless it ends in one.
void PostEscapedError(std::string text) {
  if (text.empty() || text.back() != '.') text += '.';
  PostBox(0, kApplicationTitle, text.c_str());
}

}  // namespace

extern "C" {

// Converts the database `source` to the workbook `target` (to_workbook
// nonzero) or the workbook `source` to the database `target`; both are
// names in the worker's memory file system. True when the conversion
// succeeded and wrote `target`.
EMSCRIPTEN_KEEPALIVE int z347_convert(int to_workbook, const char* source,
                                      const char* target) {
  messages::SetMessageHandler(PostMessageBox);
  try {
    return to_workbook ? convert::ConvertBinToXls(source, target)
                       : convert::ConvertXlsToBin(source, target);
  } catch (const std::exception& e) {
    PostEscapedError(e.what());
  } catch (...) {
    PostEscapedError("");
  }
  return 0;
}

}  // extern "C"
