// The XOR obfuscation (decryption.h): 16 bytes made from the password,
// XORed over the stream from a place that depends on where each record
// ends. Its password verifier, key and array follow the method's own
// recipe with the method's tables; there is no cipher in it to borrow.
#include <algorithm>
#include <array>
#include <vector>

#include "xls/decryption_methods.h"

namespace sheetapp::biff {

namespace {

// The password as the method takes it: one byte a character, the low
// byte unless it is zero.
std::vector<uint8_t> SingleBytes(std::u16string_view password) {
  std::vector<uint8_t> out;
  for (char16_t c : password) {
    const uint8_t low = static_cast<uint8_t>(c);
    out.push_back(low != 0 ? low : static_cast<uint8_t>(c >> 8));
  }
  return out;
}

// The password verifier of the method's first kind: each byte, the
// length last, folded into 15 bits from the end.
uint16_t XorVerifier(const std::vector<uint8_t>& password) {
  if (password.empty()) return 0;
  auto fold = [](uint16_t v, uint8_t byte) {
    const uint16_t carry = (v & 0x4000) ? 1 : 0;
    return static_cast<uint16_t>((((v << 1) & 0x7FFF) | carry) ^ byte);
  };
  uint16_t v = 0;
  for (auto it = password.rbegin(); it != password.rend(); ++it) {
    v = fold(v, *it);
  }
  v = fold(v, static_cast<uint8_t>(password.size()));
  return static_cast<uint16_t>(v ^ 0xCE4B);
}

// At most this many password characters count for the key.
constexpr size_t kXorPasswordChars = 15;

// The key: a start chosen by the password's length, then for each set bit
// of each character (its 7 low bits) an entry of the method's matrix.
uint16_t XorKey(std::vector<uint8_t> password) {
  static constexpr uint16_t kInitialCode[kXorPasswordChars] = {
      0xE1F0, 0x1D0F, 0xCC9C, 0x84C0, 0x110C, 0x0E10, 0xF1CE, 0x313E,
      0x1872, 0xE139, 0xD40F, 0x84F9, 0x280C, 0xA96A, 0x4EC3};
  static constexpr uint16_t kXorMatrix[kXorPasswordChars * 7] = {
      0xAEFC, 0x4DD9, 0x9BB2, 0x2745, 0x4E8A, 0x9D14, 0x2A09, 0x7B61, 0xF6C2,
      0xFDA5, 0xEB6B, 0xC6F7, 0x9DCF, 0x2BBF, 0x4563, 0x8AC6, 0x05AD, 0x0B5A,
      0x16B4, 0x2D68, 0x5AD0, 0x0375, 0x06EA, 0x0DD4, 0x1BA8, 0x3750, 0x6EA0,
      0xDD40, 0xD849, 0xA0B3, 0x5147, 0xA28E, 0x553D, 0xAA7A, 0x44D5, 0x6F45,
      0xDE8A, 0xAD35, 0x4A4B, 0x9496, 0x390D, 0x721A, 0xEB23, 0xC667, 0x9CEF,
      0x29FF, 0x53FE, 0xA7FC, 0x5FD9, 0x47D3, 0x8FA6, 0x0F6D, 0x1EDA, 0x3DB4,
      0x7B68, 0xF6D0, 0xB861, 0x60E3, 0xC1C6, 0x93AD, 0x377B, 0x6EF6, 0xDDEC,
      0x45A0, 0x8B40, 0x06A1, 0x0D42, 0x1A84, 0x3508, 0x6A10, 0xAA51, 0x4483,
      0x8906, 0x022D, 0x045A, 0x08B4, 0x1168, 0x76B4, 0xED68, 0xCAF1, 0x85C3,
      0x1BA7, 0x374E, 0x6E9C, 0x3730, 0x6E60, 0xDCC0, 0xA9A1, 0x4363, 0x86C6,
      0x1DAD, 0x3331, 0x6662, 0xCCC4, 0x89A9, 0x0373, 0x06E6, 0x0DCC, 0x1021,
      0x2042, 0x4084, 0x8108, 0x1231, 0x2462, 0x48C4};
  if (password.empty()) return 0;
  if (password.size() > kXorPasswordChars) password.resize(kXorPasswordChars);
  uint16_t key = kInitialCode[password.size() - 1];
  size_t element = std::size(kXorMatrix) - 1;
  for (auto it = password.rbegin(); it != password.rend(); ++it) {
    uint8_t c = *it;
    for (int bit = 0; bit < 7; ++bit, --element) {
      if (c & 0x40) key ^= kXorMatrix[element];
      c = static_cast<uint8_t>(c << 1);
    }
  }
  return key;
}

uint8_t RotateLeft(uint8_t v, int n) {
  return static_cast<uint8_t>((v << n) | (v >> (8 - n)));
}

// The 16 bytes the stream is XORed with: the password padded by the
// method's bytes, each XORed with a byte of the key and rotated as Excel
// rotates them (2 bits; Word uses 7).
std::array<uint8_t, 16> XorArray(std::vector<uint8_t> password, uint16_t key) {
  static constexpr uint8_t kPad[kXorPasswordChars] = {
      0xBB, 0xFF, 0xFF, 0xBA, 0xFF, 0xFF, 0xB9, 0x80,
      0x00, 0xBE, 0x0F, 0x00, 0xBF, 0x0F, 0x00};
  if (password.size() > kXorPasswordChars) password.resize(kXorPasswordChars);
  std::array<uint8_t, 16> out{};
  std::copy(password.begin(), password.end(), out.begin());
  for (size_t i = password.size(), p = 0; i < out.size() && p < std::size(kPad);
       ++i, ++p) {
    out[i] = kPad[p];
  }
  const uint8_t key_bytes[2] = {static_cast<uint8_t>(key),
                                static_cast<uint8_t>(key >> 8)};
  for (size_t i = 0; i < out.size(); ++i) {
    out[i] = RotateLeft(static_cast<uint8_t>(out[i] ^ key_bytes[i % 2]), 2);
  }
  return out;
}

class XorDecryptor : public RecordDecryptor {
 public:
  explicit XorDecryptor(const std::array<uint8_t, 16>& array)
      : array_(array) {}

 protected:
  // A byte's place in the array counts from where its record ends.
  void Decrypt(uint64_t offset, std::span<uint8_t> bytes,
               size_t body_size) override {
    for (size_t i = 0; i < bytes.size(); ++i) {
      bytes[i] = static_cast<uint8_t>(RotateLeft(bytes[i], 3) ^
                                      array_[(offset + i + body_size) % 16]);
    }
  }

 private:
  std::array<uint8_t, 16> array_;
};

class XorStreamKey : public StreamKey {
 public:
  explicit XorStreamKey(const std::array<uint8_t, 16>& array)
      : array_(array) {}
  std::unique_ptr<RecordDecryptor> NewDecryptor() const override {
    return std::make_unique<XorDecryptor>(array_);
  }

 private:
  std::array<uint8_t, 16> array_;
};

}  // namespace

std::shared_ptr<const StreamKey> XorKeyOfFilePass(FilePassFields& in,
                                                  std::u16string_view password) {
  const uint16_t key = in.U16();
  const uint16_t verifier = in.U16();
  const std::vector<uint8_t> bytes = SingleBytes(password);
  if (key != XorKey(bytes) || verifier != XorVerifier(bytes)) return nullptr;
  return std::make_shared<XorStreamKey>(XorArray(bytes, key));
}

}  // namespace sheetapp::biff
