// Helpers shared by the workbook layer's tests.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "ole/variant_conv.h"
#include "messages/message_dlg.h"
#include "workbook/excel_book.h"

namespace testing_support {

// Records every message box while in scope instead of showing it.
class MessageRecorder {
 public:
  MessageRecorder()
      : old_(messages::SetMessageHandler(
            [this](const messages::MessageBox& box) { boxes.push_back(box); })) {}
  ~MessageRecorder() { messages::SetMessageHandler(std::move(old_)); }
  MessageRecorder(const MessageRecorder&) = delete;
  MessageRecorder& operator=(const MessageRecorder&) = delete;

  std::vector<messages::MessageBox> boxes;

 private:
  messages::MessageHandler old_;
};

// The user's number format for the scope's length.
class NumberFormatScope {
 public:
  explicit NumberFormatScope(const std::string& decimal)
      : old_(ole::SetUserNumberFormat({decimal, ""})) {}
  ~NumberFormatScope() { ole::SetUserNumberFormat(old_); }
  NumberFormatScope(const NumberFormatScope&) = delete;
  NumberFormatScope& operator=(const NumberFormatScope&) = delete;

 private:
  ole::NumberFormat old_;
};

// Whatever a failed test left open is let go, so the next test starts
// with no workbook.
inline void ForgetWorkbook() {
  if (workbook::internal::StateIsEmpty()) return;
  try {
    workbook::CloseExcelBook();
  } catch (...) {
  }
}

}  // namespace testing_support
