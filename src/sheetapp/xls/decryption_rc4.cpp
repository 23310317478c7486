// RC4 and RC4 CryptoAPI (decryption.h): each 1,024-byte block of the
// stream decrypted with a key of its own, from MD5 or SHA-1 of the
// password, the salt and the block's number. Hashes and RC4 are nettle's.
#include <nettle/arcfour.h>
#include <nettle/md5.h>
#include <nettle/sha1.h>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <string>
#include <vector>

#include "xls/decryption_methods.h"

namespace sheetapp::biff {

namespace {

// The RC4 CryptoAPI header: its flags, algorithms and key sizes.
constexpr uint32_t kFlagAes = 0x20;
constexpr uint32_t kAlgRc4 = 0x6801;
constexpr uint32_t kAlgSha1 = 0x8004;
constexpr size_t kFixedHeaderBytes = 32;  // before the provider's name
constexpr uint32_t kSaltBytes = 16;
constexpr uint32_t kVerifierBytes = 16;
constexpr uint32_t kMinKeyBits = 40;
constexpr uint32_t kMaxKeyBits = 128;
// A 40-bit key goes to RC4 as 16 bytes, the 11 after it zero.
constexpr size_t kShortKeyPadded = 16;

std::string Num(uint64_t v) { return std::to_string(v); }

std::string Hex(uint32_t v) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  do {
    text.insert(text.begin(), kDigits[v & 0xF]);
    v >>= 4;
  } while (v != 0 || text.size() < 4);
  return "0x" + text;
}

std::vector<uint8_t> Utf16Le(std::u16string_view text) {
  std::vector<uint8_t> out;
  out.reserve(text.size() * 2);
  for (char16_t c : text) {
    out.push_back(static_cast<uint8_t>(c));
    out.push_back(static_cast<uint8_t>(c >> 8));
  }
  return out;
}

std::array<uint8_t, 4> BlockNumber(uint32_t block) {
  return {static_cast<uint8_t>(block), static_cast<uint8_t>(block >> 8),
          static_cast<uint8_t>(block >> 16), static_cast<uint8_t>(block >> 24)};
}

using Md5Digest = std::array<uint8_t, MD5_DIGEST_SIZE>;
using Sha1Digest = std::array<uint8_t, SHA1_DIGEST_SIZE>;

Md5Digest Md5(std::initializer_list<std::span<const uint8_t>> parts) {
  md5_ctx ctx;
  md5_init(&ctx);
  for (std::span<const uint8_t> p : parts) md5_update(&ctx, p.size(), p.data());
  Md5Digest out;
  md5_digest(&ctx, out.size(), out.data());
  return out;
}

Sha1Digest Sha1(std::initializer_list<std::span<const uint8_t>> parts) {
  sha1_ctx ctx;
  sha1_init(&ctx);
  for (std::span<const uint8_t> p : parts) sha1_update(&ctx, p.size(), p.data());
  Sha1Digest out;
  sha1_digest(&ctx, out.size(), out.data());
  return out;
}

// The key of each block of the stream; the two RC4 methods differ only
// in how they make it.
class Rc4Key : public StreamKey,
               public std::enable_shared_from_this<Rc4Key> {
 public:
  // The key of block `block`, at most 16 bytes, written into `key`;
  // returns its length.
  virtual size_t BlockKey(uint32_t block, uint8_t* key) const = 0;

  std::unique_ptr<RecordDecryptor> NewDecryptor() const override;

  // Whether the verifier and its hash, decrypted with block 0's key, agree:
  // the password is the file's.
  template <class Hash>
  bool Verifies(std::span<const uint8_t> encrypted_verifier,
                std::span<const uint8_t> encrypted_hash, Hash hash) const {
    uint8_t key[kShortKeyPadded];
    arcfour_ctx ctx;
    arcfour_set_key(&ctx, BlockKey(0, key), key);
    std::vector<uint8_t> verifier(encrypted_verifier.size());
    std::vector<uint8_t> verifier_hash(encrypted_hash.size());
    arcfour_crypt(&ctx, verifier.size(), verifier.data(),
                  encrypted_verifier.data());
    arcfour_crypt(&ctx, verifier_hash.size(), verifier_hash.data(),
                  encrypted_hash.data());
    const auto computed = hash({verifier});
    return computed.size() == verifier_hash.size() &&
           std::equal(computed.begin(), computed.end(), verifier_hash.begin());
  }
};

// The keystream kept in step with the reading: a new key at each block,
// the bytes skipped within a block run through RC4 and dropped.
class Rc4Decryptor : public RecordDecryptor {
 public:
  explicit Rc4Decryptor(std::shared_ptr<const Rc4Key> key)
      : key_(std::move(key)) {}

 protected:
  void Decrypt(uint64_t offset, std::span<uint8_t> bytes, size_t) override {
    while (!bytes.empty()) {
      const uint64_t block = offset / kRc4BlockBytes;
      if (!keyed_ || block != block_ || offset < at_) Rekey(block);
      Skip(offset - at_);
      const size_t n = static_cast<size_t>(std::min<uint64_t>(
          bytes.size(), (block + 1) * kRc4BlockBytes - offset));
      arcfour_crypt(&ctx_, n, bytes.data(), bytes.data());
      at_ += n;
      offset += n;
      bytes = bytes.subspan(n);
    }
  }

 private:
  void Rekey(uint64_t block) {
    uint8_t key[kShortKeyPadded];
    arcfour_set_key(&ctx_, key_->BlockKey(static_cast<uint32_t>(block), key),
                    key);
    block_ = block;
    at_ = block * kRc4BlockBytes;
    keyed_ = true;
  }
  void Skip(uint64_t n) {
    uint8_t scratch[kRc4BlockBytes];
    while (n > 0) {
      const size_t step =
          static_cast<size_t>(std::min<uint64_t>(n, sizeof scratch));
      arcfour_crypt(&ctx_, step, scratch, scratch);
      at_ += step;
      n -= step;
    }
  }

  std::shared_ptr<const Rc4Key> key_;
  arcfour_ctx ctx_{};
  bool keyed_ = false;
  uint64_t block_ = 0;
  uint64_t at_ = 0;  // the stream offset the keystream stands at
};

std::unique_ptr<RecordDecryptor> Rc4Key::NewDecryptor() const {
  return std::make_unique<Rc4Decryptor>(shared_from_this());
}

// RC4 (version 1.1): the password's MD5 and the salt, hashed again, give
// 5 bytes; each block's key is the MD5 of those and the block's number.
class StandardRc4Key : public Rc4Key {
 public:
  StandardRc4Key(std::u16string_view password, std::span<const uint8_t> salt) {
    constexpr size_t kTruncated = 5;
    const Md5Digest h0 = Md5({Utf16Le(password)});
    std::vector<uint8_t> buffer;
    for (int i = 0; i < 16; ++i) {
      buffer.insert(buffer.end(), h0.begin(), h0.begin() + kTruncated);
      buffer.insert(buffer.end(), salt.begin(), salt.end());
    }
    const Md5Digest h1 = Md5({buffer});
    std::copy_n(h1.begin(), kTruncated, hash_.begin());
  }

  size_t BlockKey(uint32_t block, uint8_t* key) const override {
    const Md5Digest final_hash = Md5({hash_, BlockNumber(block)});
    std::copy(final_hash.begin(), final_hash.end(), key);
    return final_hash.size();
  }

 private:
  std::array<uint8_t, 5> hash_{};
};

// RC4 CryptoAPI: the SHA-1 of the salt and the password; each block's key
// is the SHA-1 of that and the block's number, cut to the key size.
class CryptoApiKey : public Rc4Key {
 public:
  CryptoApiKey(std::u16string_view password, std::span<const uint8_t> salt,
               uint32_t key_bits)
      : hash_(Sha1({salt, Utf16Le(password)})), key_bytes_(key_bits / 8) {}

  size_t BlockKey(uint32_t block, uint8_t* key) const override {
    const Sha1Digest final_hash = Sha1({hash_, BlockNumber(block)});
    std::copy_n(final_hash.begin(), key_bytes_, key);
    if (key_bytes_ * 8 != kMinKeyBits) return key_bytes_;
    std::fill(key + key_bytes_, key + kShortKeyPadded, 0);
    return kShortKeyPadded;
  }

 private:
  Sha1Digest hash_;
  size_t key_bytes_;
};

std::shared_ptr<const StreamKey> StandardRc4(FilePassFields& in,
                                             std::u16string_view password) {
  const std::span<const uint8_t> salt = in.Take(kSaltBytes);
  const std::span<const uint8_t> verifier = in.Take(kVerifierBytes);
  const std::span<const uint8_t> verifier_hash = in.Take(MD5_DIGEST_SIZE);
  auto key = std::make_shared<StandardRc4Key>(password, salt);
  if (!key->Verifies(verifier, verifier_hash, Md5)) return nullptr;
  return key;
}

// The EncryptionHeader's fields that matter; the provider's name and the
// reserved fields are skipped.
uint32_t CryptoApiKeyBits(FilePassFields& in) {
  in.U32();  // a copy of the header's flags
  const uint32_t header_bytes = in.U32();
  if (header_bytes < kFixedHeaderBytes || header_bytes > in.left()) {
    throw StreamError("в записи FILEPASS заголовок шифрования длиной " +
                      Num(header_bytes) + " байт (бывает от " +
                      Num(kFixedHeaderBytes) + " до " + Num(in.left()) + ")");
  }
  const uint32_t flags = in.U32();
  in.U32();  // SizeExtra
  const uint32_t algorithm = in.U32();
  const uint32_t hash = in.U32();
  uint32_t key_bits = in.U32();
  in.Take(header_bytes - 5 * 4);  // provider type, reserved, provider name
  if ((flags & kFlagAes) != 0 || (algorithm != kAlgRc4 && algorithm != 0)) {
    throw UnknownEncryption(
        "книга зашифрована алгоритмом, которого нет в формате Excel 97-2003 "
        "(код " + Hex(algorithm) + ")");
  }
  if (hash != kAlgSha1 && hash != 0) {
    throw UnknownEncryption(
        "пароль книги проверяется хешем, которого нет в формате Excel "
        "97-2003 (код " + Hex(hash) + ")");
  }
  if (key_bits == 0) key_bits = kMinKeyBits;  // what 0 means for RC4
  if (key_bits < kMinKeyBits || key_bits > kMaxKeyBits || key_bits % 8 != 0) {
    throw UnknownEncryption("книга зашифрована ключом длиной " +
                            Num(key_bits) + " бит (бывает от 40 до 128)");
  }
  return key_bits;
}

std::shared_ptr<const StreamKey> CryptoApiRc4(FilePassFields& in,
                                              std::u16string_view password) {
  const uint32_t key_bits = CryptoApiKeyBits(in);
  const uint32_t salt_bytes = in.U32();
  if (salt_bytes != kSaltBytes) {
    throw StreamError("в записи FILEPASS соль длиной " + Num(salt_bytes) +
                      " байт вместо " + Num(kSaltBytes));
  }
  const std::span<const uint8_t> salt = in.Take(kSaltBytes);
  const std::span<const uint8_t> verifier = in.Take(kVerifierBytes);
  const uint32_t hash_bytes = in.U32();
  if (hash_bytes != SHA1_DIGEST_SIZE) {
    throw StreamError("в записи FILEPASS хеш пароля длиной " +
                      Num(hash_bytes) + " байт вместо " +
                      Num(SHA1_DIGEST_SIZE));
  }
  const std::span<const uint8_t> verifier_hash = in.Take(hash_bytes);
  auto key = std::make_shared<CryptoApiKey>(password, salt, key_bits);
  if (!key->Verifies(verifier, verifier_hash, Sha1)) return nullptr;
  return key;
}

}  // namespace

std::shared_ptr<const StreamKey> Rc4KeyOfFilePass(FilePassFields& in,
                                                  std::u16string_view password) {
  const uint16_t major = in.U16();
  const uint16_t minor = in.U16();
  if (major == 1 && minor == 1) return StandardRc4(in, password);
  if (major >= 2 && major <= 4 && minor == 2) return CryptoApiRc4(in, password);
  throw UnknownEncryption(
      "книга зашифрована неизвестным способом (версия шифрования RC4 " +
      Num(major) + "." + Num(minor) + " в записи FILEPASS)");
}

}  // namespace sheetapp::biff
