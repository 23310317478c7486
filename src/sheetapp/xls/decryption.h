// Reading the workbook stream of an encrypted .xls.
//
// Excel 97-2003 encrypts a workbook for one of two reasons: a password to
// open it, which its owner chose, or the workbook's structure protected
// without a password, when Excel and LibreOffice encrypt it with the
// format's default password and open it again without asking. FILEPASS,
// at the start of the globals, names the method and holds what checks a
// password. The reader opens the second kind as those programs do, and
// refuses the first as protected by a password.
//
// The format knows three methods, each keyed by a byte's place in the
// stream rather than by its record:
//  - RC4 (FILEPASS version 1.1, what LibreOffice writes): the key of each
//    1,024-byte block of the stream is MD5 of the password's hash, the
//    salt and the block's number;
//  - RC4 CryptoAPI (versions 2.2, 3.2 and 4.2, what Excel writes): the same
//    blocks, their keys from SHA-1 of the salt, the password and the
//    block's number, cut to the key size the record gives;
//  - XOR obfuscation: 16 bytes made from the password, cycled from a place
//    that depends on where the record ends.
// Every byte after FILEPASS takes its turn of the keystream, but the record
// headers, a few whole records (BOF, FILEPASS, INTERFACEHDR and those of
// shared workbooks) and the stream offset that opens BOUNDSHEET8 are
// stored in plain.
//
// RC4, MD5 and SHA-1 are nettle's; nothing here is a cipher of our own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string_view>

namespace sheetapp::biff {

// The password Excel and LibreOffice encrypt with when the user gave
// none; both open such a file without asking for one.
inline constexpr std::u16string_view kDefaultPassword = u"VelvetSweatshop";

// Bytes of the stream that one RC4 key encrypts.
inline constexpr uint64_t kRc4BlockBytes = 1024;

// A FILEPASS of a method or version the format does not have. Its text
// (Russian) says which.
class UnknownEncryption : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Decrypts the record bodies of one reading of the stream, in the order
// that reading meets them; it may go back (a new key is made then).
class RecordDecryptor {
 public:
  virtual ~RecordDecryptor() = default;

  // Decrypts in place the body of a record of kind `id` whose first byte
  // lies at `offset` in the stream. What the format keeps in plain stays
  // as it is.
  void DecryptBody(uint16_t id, uint64_t offset, std::span<uint8_t> body);

 protected:
  // Decrypts `bytes`, which lie at `offset` in the stream inside a record
  // body of `body_size` bytes.
  virtual void Decrypt(uint64_t offset, std::span<uint8_t> bytes,
                       size_t body_size) = 0;
};

// What a password opens in one stream. Shared by every reading of it.
class StreamKey {
 public:
  virtual ~StreamKey() = default;
  // A decryptor of its own for one reading: each keeps its own place in
  // the keystream.
  virtual std::unique_ptr<RecordDecryptor> NewDecryptor() const = 0;
};

// Reads the body of a FILEPASS record and tries `password` on it. Returns
// the key, or nullptr when the file was encrypted with another password.
// Raises UnknownEncryption for a method, version or algorithm the format
// does not have, and StreamError (record_reader.h) for a record too short
// for what it announces or with sizes the method does not allow.
std::shared_ptr<const StreamKey> KeyOfFilePass(std::span<const uint8_t> body,
                                               std::u16string_view password);

}  // namespace sheetapp::biff
