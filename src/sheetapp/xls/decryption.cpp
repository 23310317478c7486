#include "xls/decryption.h"

#include <algorithm>
#include <string>

#include "xls/biff_records.h"
#include "xls/decryption_methods.h"

namespace sheetapp::biff {

namespace {

// FILEPASS wEncryptionType.
constexpr uint16_t kXorObfuscation = 0x0000;
constexpr uint16_t kRc4Encryption = 0x0001;

// Records the format stores in plain in an encrypted stream, beyond BOF,
// FILEPASS and INTERFACEHDR: those of a shared workbook.
constexpr uint16_t kUsrExcl = 0x0194;
constexpr uint16_t kFileLock = 0x0195;
constexpr uint16_t kRrdInfo = 0x0196;
constexpr uint16_t kRrdHead = 0x0138;
// BOUNDSHEET8 opens with the 4-byte stream offset of its sheet, in plain.
constexpr size_t kBoundSheetPlainBytes = 4;

}  // namespace

void RecordDecryptor::DecryptBody(uint16_t id, uint64_t offset,
                                  std::span<uint8_t> body) {
  size_t plain = 0;
  switch (id) {
    case kBof:
    case kFilePass:
    case kInterfaceHdr:
    case kUsrExcl:
    case kFileLock:
    case kRrdInfo:
    case kRrdHead:
      return;
    case kBoundSheet8:
      plain = std::min(body.size(), kBoundSheetPlainBytes);
      break;
    default:
      break;
  }
  Decrypt(offset + plain, body.subspan(plain), body.size());
}

std::shared_ptr<const StreamKey> KeyOfFilePass(std::span<const uint8_t> body,
                                               std::u16string_view password) {
  FilePassFields in(body);
  const uint16_t method = in.U16();
  if (method == kXorObfuscation) return XorKeyOfFilePass(in, password);
  if (method == kRc4Encryption) return Rc4KeyOfFilePass(in, password);
  throw UnknownEncryption("книга зашифрована неизвестным способом (вид " +
                          std::to_string(method) + " в записи FILEPASS)");
}

}  // namespace sheetapp::biff
