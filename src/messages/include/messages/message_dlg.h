// The one seam through which every message box of the converter passes.
//
// The conversions report each outcome as a modal box with a single "OK"
// button. What a "box" is depends on the front end: the window shows a Qt
// message box, the command line prints a line, the tests record it. Each
// front end installs its handler once at start; MessageDlg blocks until the
// handler returns, as a modal box does.
#pragma once

#include <functional>
#include <string>

namespace messages {

enum class MsgKind { Error, Information };

struct MessageBox {
  MsgKind kind;
  std::string caption;  // "Error" or "Information"
  std::string text;     // UTF-8
};

using MessageHandler = std::function<void(const MessageBox&)>;

// Shows one box and returns when the user has closed it. Without a handler
// installed the box goes to standard error, so nothing is ever lost.
void MessageDlg(const std::string& text, MsgKind kind);

// Installs the handler for all later boxes; returns the previous one.
MessageHandler SetMessageHandler(MessageHandler handler);

const char* CaptionOf(MsgKind kind);

}  // namespace messages
