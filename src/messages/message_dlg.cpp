/*
 * Keeps one process-wide handler in a function-local static and sends every box to it. When no
 * handler is installed, the box is printed to standard error as "Caption: text".
 */
#include "messages/message_dlg.h"

#include <cstdio>
#include <utility>

namespace messages {
namespace {

MessageHandler& Handler() {
  static MessageHandler handler;
  return handler;
}

}  // namespace

const char* CaptionOf(MsgKind kind) {
  return kind == MsgKind::Error ? "Error" : "Information";
}

void MessageDlg(const std::string& text, MsgKind kind) {
  MessageBox box{kind, CaptionOf(kind), text};
  if (Handler()) {
    Handler()(box);
    return;
  }
  std::fprintf(stderr, "%s: %s\n", box.caption.c_str(), box.text.c_str());
}

MessageHandler SetMessageHandler(MessageHandler handler) {
  // The previous handler is returned so the caller can put it back later.
  return std::exchange(Handler(), std::move(handler));
}

}  // namespace messages
