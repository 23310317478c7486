// What the methods of decryption.h share: the fields of a FILEPASS body
// read in turn, and each method's reading of its part of them
// (decryption_rc4.cpp, decryption_xor.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "base/bytes.h"
#include "xls/decryption.h"
#include "xls/record_reader.h"

namespace sheetapp::biff {

// The fields of a FILEPASS body read in turn; a body that ends before a
// field is damage.
class FilePassFields {
 public:
  explicit FilePassFields(std::span<const uint8_t> body) : body_(body) {}

  uint16_t U16() { return base::ReadU16Le(Take(2), 0); }
  uint32_t U32() { return base::ReadU32Le(Take(4), 0); }
  std::span<const uint8_t> Take(size_t n) {
    if (body_.size() - at_ < n) {
      throw StreamError("запись FILEPASS короче, чем нужно для её полей (" +
                        std::to_string(body_.size()) + " байт)");
    }
    std::span<const uint8_t> out = body_.subspan(at_, n);
    at_ += n;
    return out;
  }
  size_t left() const { return body_.size() - at_; }

 private:
  std::span<const uint8_t> body_;
  size_t at_ = 0;
};

// The key that `password` gives for the fields after wEncryptionType, or
// nullptr when it is not the file's; raises as KeyOfFilePass does.
std::shared_ptr<const StreamKey> Rc4KeyOfFilePass(FilePassFields& in,
                                                  std::u16string_view password);
std::shared_ptr<const StreamKey> XorKeyOfFilePass(FilePassFields& in,
                                                  std::u16string_view password);

}  // namespace sheetapp::biff
