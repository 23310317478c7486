// Encrypting a workbook stream as Excel 97-2003 does, for the .xls
// reader's tests: a FILEPASS record put right after the globals' BOF, the
// sheets' stream offsets in BOUNDSHEET8 moved by its size, and every byte
// after it encrypted where the format encrypts it.
//
// Written from the format's description, whole stream at a time (one
// keystream over all of it, block by block), unlike the reader, which
// decrypts record by record; RC4, MD5 and SHA-1 are nettle's. The XOR
// method's key, verifier and array are test vectors taken from Apache
// POI (CryptoFunctions.createXorKey1, createXorVerifier1,
// createXorArray1), so that the method's tables are not copied from the
// code under test. The tests also have POI read what this writes.
#pragma once

#include <nettle/arcfour.h>
#include <nettle/md5.h>
#include <nettle/sha1.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "sheetapp/testing/xls_reader_test_util.h"

namespace testing_support {

enum class XlsEncryption {
  kXor,          // XOR obfuscation
  kRc4,          // RC4, FILEPASS version 1.1 (LibreOffice writes it)
  kCryptoApi,    // RC4 CryptoAPI 4.2 with a 128-bit key (Excel writes it)
  kCryptoApi40,  // RC4 CryptoAPI 2.2 with a 40-bit key (older Excel)
};

inline constexpr std::u16string_view kDefaultXlsPassword = u"VelvetSweatshop";

namespace xls_encryption {

inline Bytes Utf16Le(std::u16string_view text) {
  Bytes out;
  for (char16_t c : text) {
    out.push_back(static_cast<uint8_t>(c));
    out.push_back(static_cast<uint8_t>(c >> 8));
  }
  return out;
}

inline Bytes Md5(const Bytes& data) {
  md5_ctx ctx;
  md5_init(&ctx);
  md5_update(&ctx, data.size(), data.data());
  Bytes out(MD5_DIGEST_SIZE);
  md5_digest(&ctx, out.size(), out.data());
  return out;
}

inline Bytes Sha1(const Bytes& data) {
  sha1_ctx ctx;
  sha1_init(&ctx);
  sha1_update(&ctx, data.size(), data.data());
  Bytes out(SHA1_DIGEST_SIZE);
  sha1_digest(&ctx, out.size(), out.data());
  return out;
}

inline Bytes Le32(uint32_t v) { return Body().U32(v).bytes(); }

// The 16 bytes each test encryption salts with, and the verifier it hides.
inline Bytes Salt() {
  Bytes s;
  for (int i = 0; i < 16; ++i) s.push_back(static_cast<uint8_t>(0x5A ^ (i * 37)));
  return s;
}
inline Bytes Verifier() {
  Bytes v;
  for (int i = 0; i < 16; ++i) v.push_back(static_cast<uint8_t>(i * 11 + 3));
  return v;
}

// The RC4 key of block `block` of the stream.
inline Bytes BlockKey(XlsEncryption how, std::u16string_view password,
                      uint32_t block) {
  const Bytes salt = Salt();
  if (how == XlsEncryption::kRc4) {
    const Bytes h0 = Md5(Utf16Le(password));
    Bytes buffer;
    for (int i = 0; i < 16; ++i) {
      buffer.insert(buffer.end(), h0.begin(), h0.begin() + 5);
      buffer.insert(buffer.end(), salt.begin(), salt.end());
    }
    Bytes h1 = Md5(buffer);
    h1.resize(5);
    return Md5(Cat({h1, Le32(block)}));
  }
  const Bytes h0 = Sha1(Cat({salt, Utf16Le(password)}));
  Bytes key = Sha1(Cat({h0, Le32(block)}));
  if (how == XlsEncryption::kCryptoApi) {
    key.resize(16);
  } else {
    key.resize(5);
    key.resize(16, 0);  // a 40-bit key goes to RC4 padded with zeros
  }
  return key;
}

inline Bytes Rc4(const Bytes& key, const Bytes& data) {
  arcfour_ctx ctx;
  arcfour_set_key(&ctx, key.size(), key.data());
  Bytes out(data.size());
  arcfour_crypt(&ctx, data.size(), out.data(), data.data());
  return out;
}

struct XorVectors {
  uint16_t key = 0;
  uint16_t verifier = 0;
  std::array<uint8_t, 16> array{};
};

inline XorVectors XorOf(std::u16string_view password) {
  if (password == kDefaultXlsPassword) {
    return {0xB359, 0x9A0A, {0x3C, 0x5B, 0xD4, 0x17, 0xF0, 0x1F, 0x28, 0x13,
                             0xF0, 0x4B, 0xB4, 0x03, 0xC4, 0x73, 0xA4, 0x20}};
  }
  if (password == u"secret") {
    return {0x014D, 0xDAA7, {0xF8, 0x91, 0xB8, 0xCD, 0xA0, 0xD5, 0xDB, 0xFB,
                             0xCA, 0xEE, 0xCA, 0xFB, 0xD3, 0x06, 0x35, 0xFE}};
  }
  throw std::invalid_argument("no XOR test vectors for that password");
}

// What RC4 CryptoAPI's header names, as Excel writes it.
inline Bytes CryptoApiHeader(uint32_t key_bits) {
  Body b;
  b.U32(0x04).U32(0).U32(0x6801).U32(0x8004).U32(key_bits).U32(1).U32(0).U32(0);
  for (char c : std::string_view("Microsoft Base Cryptographic Provider v1.0")) {
    b.U16(static_cast<uint16_t>(c));
  }
  return b.U16(0).bytes();
}

}  // namespace xls_encryption

// The body of the FILEPASS that `password` opens.
inline Bytes FilePassBody(XlsEncryption how, std::u16string_view password) {
  using namespace xls_encryption;
  if (how == XlsEncryption::kXor) {
    const XorVectors v = XorOf(password);
    return Body().U16(0).U16(v.key).U16(v.verifier).bytes();
  }
  const Bytes verifier = Verifier();
  if (how == XlsEncryption::kRc4) {
    const Bytes hidden = Rc4(BlockKey(how, password, 0),
                             Cat({verifier, Md5(verifier)}));
    return Cat({Body().U16(1).U16(1).U16(1).bytes(), Salt(), hidden});
  }
  const bool full = how == XlsEncryption::kCryptoApi;
  const Bytes header = CryptoApiHeader(full ? 128 : 40);
  const Bytes hidden =
      Rc4(BlockKey(how, password, 0), Cat({verifier, Sha1(verifier)}));
  Body b;
  b.U16(1).U16(full ? 4 : 2).U16(2).U32(0x04);
  b.U32(static_cast<uint32_t>(header.size())).Raw(header);
  b.U32(16).Raw(Salt()).Raw(Bytes(hidden.begin(), hidden.begin() + 16));
  b.U32(20).Raw(Bytes(hidden.begin() + 16, hidden.end()));
  return b.bytes();
}

// `plain`, a workbook stream without FILEPASS, encrypted with `password`.
inline Bytes EncryptWorkbookStream(const Bytes& plain, XlsEncryption how,
                                   std::u16string_view password) {
  using namespace xls_encryption;
  const Bytes file_pass = Record(kFilePass, FilePassBody(how, password));
  const uint32_t moved = static_cast<uint32_t>(file_pass.size());
  Bytes out;
  // Stream offsets of the bytes to encrypt, and the size of the record
  // body each lies in (the XOR method counts from a record's end).
  std::vector<std::pair<size_t, size_t>> secret;
  for (size_t at = 0; at + 4 <= plain.size();) {
    const uint16_t id = static_cast<uint16_t>(plain[at] | plain[at + 1] << 8);
    const size_t size = plain[at + 2] | plain[at + 3] << 8;
    Bytes record(plain.begin() + static_cast<long>(at),
                 plain.begin() + static_cast<long>(at + 4 + size));
    size_t plain_bytes = size;
    if (id == kBoundSheet) {
      const uint32_t offset = record[4] | record[5] << 8 | record[6] << 16 |
                              static_cast<uint32_t>(record[7]) << 24;
      const Bytes moved_offset = Le32(offset + moved);
      std::copy(moved_offset.begin(), moved_offset.end(), record.begin() + 4);
      plain_bytes = 4;
    } else if (id != kBof && id != kFilePass && id != 0x00E1 /* INTERFACEHDR */) {
      plain_bytes = 0;
    }
    const size_t body = out.size() + 4;
    if (at > 0) {
      for (size_t i = plain_bytes; i < size; ++i) secret.push_back({body + i, size});
    }
    out.insert(out.end(), record.begin(), record.end());
    if (at == 0) out.insert(out.end(), file_pass.begin(), file_pass.end());
    at += 4 + size;
  }
  if (how == XlsEncryption::kXor) {
    const XorVectors v = XorOf(password);
    for (auto [at, size] : secret) {
      const uint8_t c = static_cast<uint8_t>(out[at] ^ v.array[(at + size) % 16]);
      out[at] = static_cast<uint8_t>(c >> 3 | c << 5);
    }
    return out;
  }
  Bytes keystream;
  for (uint32_t block = 0; keystream.size() < out.size(); ++block) {
    const Bytes stream = Rc4(BlockKey(how, password, block), Bytes(1024, 0));
    keystream.insert(keystream.end(), stream.begin(), stream.end());
  }
  for (auto [at, size] : secret) out[at] ^= keystream[at];
  return out;
}

}  // namespace testing_support
