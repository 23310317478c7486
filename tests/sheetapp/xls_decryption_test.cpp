// Encrypted .xls workbooks: a book of ours encrypted with each of the
// format's three methods (testing/xls_encryption.h) reads as the same book
// unencrypted when the default password opens it, whatever order its
// sheets are read in; Apache POI, which decrypts on its own, reads the same
// cells from it. A password of the user's own is refused as such (an
// .xlsx's encrypted package too), and a FILEPASS record the format does
// not allow ends in a clear refusal (the suite runs under
// AddressSanitizer), never in a crash.
#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-stdio.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ole/automation_error.h"
#include "ole/variant.h"
#include "store/book.h"
#include "workbook_files.h"
#include "sheetapp/testing/xls_encryption.h"
#include "sheetapp/testing/xls_reader_test_util.h"
#include "testing/independent_reader.h"

namespace {

using namespace testing_support;
using ole::Variant;
using sheetapp::Book;
using sheetapp::SheetData;

// The "Workbook" stream of a compound file, read with libgsf.
Bytes WorkbookStreamOf(const std::string& path) {
  GError* err = nullptr;
  GsfInput* file = gsf_input_stdio_new(path.c_str(), &err);
  EXPECT_NE(file, nullptr);
  if (file == nullptr) {
    g_clear_error(&err);
    return {};
  }
  GsfInfile* ole = gsf_infile_msole_new(file, &err);
  g_object_unref(file);
  EXPECT_NE(ole, nullptr);
  if (ole == nullptr) {
    g_clear_error(&err);
    return {};
  }
  GsfInput* stream = gsf_infile_child_by_name(ole, "Workbook");
  g_object_unref(ole);
  EXPECT_NE(stream, nullptr);
  if (stream == nullptr) return {};
  Bytes out(static_cast<size_t>(gsf_input_size(stream)));
  EXPECT_NE(gsf_input_read(stream, out.size(), out.data()), nullptr);
  g_object_unref(stream);
  return out;
}

// Three sheets, the first long enough for its records to cross many of
// the 1,024-byte blocks RC4 is keyed by, with shared strings spread over
// CONTINUE records, long texts split between records, numbers of every
// record kind, dates under a format of their own.
Book SampleBook() {
  Book book;
  SheetData& goods = book.sheets().emplace_back("Товари");
  std::string long_name;
  for (int i = 0; i < 900; ++i) long_name += "ґ";
  for (int r = 1; r <= 400; ++r) {
    goods.SetValue(r, 1, Variant::R8(r));
    goods.SetValue(r, 2, Variant::R8(r * 1.25));
    goods.SetValue(r, 3, Variant::Str("назва товару " + std::to_string(r)));
    goods.SetValue(r, 4, Variant::Date(Serial(2026, 1 + r % 12, 1 + r % 28)));
    goods.SetValue(r, 5, Variant::Str(r % 50 == 0 ? long_name : "Шт"));
  }
  SheetData& groups = book.sheets().emplace_back("Групи");
  for (int r = 1; r <= 20; ++r) {
    groups.SetValue(r, 1, Variant::R8(r));
    groups.SetValue(r, 2, Variant::Str("група " + std::to_string(r)));
  }
  SheetData& discounts = book.sheets().emplace_back("Знижки");
  discounts.SetValue(1, 1, Variant::R8(7.5));
  discounts.SetValue(2, 1, Variant::Bool(true));
  book.active_sheet = 1;
  return book;
}

// Every cell of `got` is what `want` holds, with its format.
void ExpectSameBook(const Book& got, const Book& want) {
  ASSERT_EQ(got.sheets().size(), want.sheets().size());
  EXPECT_EQ(got.active_sheet, want.active_sheet);
  for (size_t s = 0; s < want.sheets().size(); ++s) {
    const SheetData& g = got.sheets()[s];
    const SheetData& w = want.sheets()[s];
    SCOPED_TRACE(w.name());
    EXPECT_EQ(g.name(), w.name());
    ASSERT_EQ(g.MaxRow(), w.MaxRow());
    ASSERT_EQ(g.MaxCol(), w.MaxCol());
    int wrong = 0;
    for (int r = 1; r <= w.MaxRow() && wrong < 5; ++r) {
      for (int c = 1; c <= w.MaxCol(); ++c) {
        const Variant gv = g.GetValue(r, c), wv = w.GetValue(r, c);
        const bool same = gv == wv && got.FormatCode(g.Format(r, c)) ==
                                          want.FormatCode(w.Format(r, c));
        if (!same) {
          ADD_FAILURE() << "row " << r << ", column " << c << ": a "
                        << ole::VarTypeName(gv.type()) << " cell, where a "
                        << ole::VarTypeName(wv.type()) << " cell was";
          ++wrong;
        }
      }
    }
  }
}

struct Method {
  const char* name;
  XlsEncryption how;
};

const Method kMethods[] = {
    {"XOR", XlsEncryption::kXor},
    {"RC4", XlsEncryption::kRc4},
    {"CryptoAPI", XlsEncryption::kCryptoApi},
    {"CryptoAPI40", XlsEncryption::kCryptoApi40},
};

void PrintTo(const Method& m, std::ostream* os) { *os << m.name; }

// The sample book written by our writer, its Workbook stream at hand to
// encrypt.
class EncryptedBooks {
 protected:
  EncryptedBooks() {
    plain_ = dir_.File("plain.xls");
    sheetapp::WriteXls(SampleBook(), plain_);
    stream_ = WorkbookStreamOf(plain_);
  }

  // The sample book encrypted by `how` with `password`.
  std::string Encrypted(XlsEncryption how, std::u16string_view password,
                        const std::string& name) {
    const std::string path = dir_.File(name);
    EXPECT_TRUE(WriteCompound(
        path, {{"Workbook", EncryptWorkbookStream(stream_, how, password)}}));
    return path;
  }

  ScratchDir dir_;
  std::string plain_;
  Bytes stream_;
};

class XlsDecryption : public EncryptedBooks,
                      public ::testing::TestWithParam<Method> {};

TEST_P(XlsDecryption, DefaultPasswordReadsAsTheBookUnencrypted) {
  ASSERT_GT(stream_.size(), 8 * 1024u);
  const std::string path =
      Encrypted(GetParam().how, kDefaultXlsPassword, "default.xls");
  const Book want = sheetapp::ReadXls(plain_);
  ExpectSameBook(sheetapp::ReadXls(path), want);

  // Each sheet reads the stream on its own, from where its records start:
  // read backwards, every reading finds its place in the keystream.
  Book book = sheetapp::OpenXls(path);
  for (size_t s = book.sheets().size(); s-- > 0;) {
    book.sheets()[s].PrepareAll(book);
  }
  ExpectSameBook(book, want);
}

TEST_P(XlsDecryption, OwnPasswordIsRefusedAsProtected) {
  const std::string path = Encrypted(GetParam().how, u"secret", "secret.xls");
  try {
    sheetapp::ReadXls(path);
    ADD_FAILURE() << "read without its password";
  } catch (const ole::AutomationError& e) {
    EXPECT_EQ(std::string(e.what()),
              "Файл \"" + path +
                  "\" не открыт: книга защищена паролем; откройте её в "
                  "программе, в которой задан пароль, снимите пароль и "
                  "сохраните книгу заново");
  }
}

INSTANTIATE_TEST_SUITE_P(Methods, XlsDecryption, ::testing::ValuesIn(kMethods),
                         CaseName());

// Apache POI decrypts on its own: it reads from each default-password file
// the cells of the book unencrypted, and opens none of those of another
// password without it. One run of Java for all of them.
class XlsDecryptionByPoi : public EncryptedBooks, public ::testing::Test {};

TEST_F(XlsDecryptionByPoi, ReadsWhatTheDefaultPasswordOpensAndNothingElse) {
  std::vector<std::string> files = {plain_};
  for (const Method& m : kMethods) {
    files.push_back(Encrypted(m.how, kDefaultXlsPassword,
                              std::string(m.name) + "-default.xls"));
    files.push_back(Encrypted(m.how, u"secret", std::string(m.name) + "-secret.xls"));
  }
  const IndependentReading reading = ReadWithPoi(files);
  if (!reading.skip.empty()) GTEST_SKIP() << reading.skip;
  ASSERT_EQ(reading.failure, "");
  ASSERT_EQ(reading.books.size(), files.size());
  const SeenBook& plain = reading.books[0];
  ASSERT_TRUE(ReadCleanly(plain, "poi"));
  for (size_t f = 1; f < files.size(); f += 2) {
    SCOPED_TRACE(files[f]);
    EXPECT_NE(reading.books[f + 1].failure, "") << "read without its password";
    const SeenBook& decrypted = reading.books[f];
    ASSERT_TRUE(ReadCleanly(decrypted, "poi"));
    ASSERT_EQ(decrypted.sheets.size(), plain.sheets.size());
    for (size_t s = 0; s < plain.sheets.size(); ++s) {
      SCOPED_TRACE(plain.sheets[s].name);
      EXPECT_EQ(decrypted.sheets[s].name, plain.sheets[s].name);
      ASSERT_EQ(decrypted.sheets[s].cells.size(), plain.sheets[s].cells.size());
      for (const auto& [place, cell] : plain.sheets[s].cells) {
        const SeenCell* seen =
            decrypted.sheets[s].Cell(place.first, place.second);
        ASSERT_NE(seen, nullptr)
            << "row " << place.first << ", column " << place.second;
        EXPECT_EQ(seen->kind, cell.kind);
        EXPECT_EQ(seen->text, cell.text);
        EXPECT_TRUE(SameDouble(seen->number, cell.number));
      }
    }
  }
}

// An .xlsx saved with a password is an encrypted package inside a compound
// file, where an .xls would keep its Workbook stream.
TEST(EncryptedPackage, IsRefusedAsProtectedByAPassword) {
  ScratchDir dir;
  const std::string path = dir.File("saved with a password.xlsx");
  ASSERT_TRUE(WriteCompound(path, {{"EncryptionInfo", Bytes(200, 4)},
                                   {"EncryptedPackage", Bytes(5000, 9)}}));
  try {
    sheetapp::ReadXls(path);
    ADD_FAILURE() << "no error";
  } catch (const ole::AutomationError& e) {
    EXPECT_EQ(std::string(e.what()),
              "Файл \"" + path +
                  "\" не открыт: книга защищена паролем; откройте её в "
                  "программе, в которой задан пароль, снимите пароль и "
                  "сохраните книгу заново");
  }
}

// --- FILEPASS records the format does not allow ---

struct FilePassCase {
  const char* name;
  Bytes body;
  const char* message;  // a part of the expected text
};

void PrintTo(const FilePassCase& c, std::ostream* os) { *os << c.name; }

Bytes CryptoApi(uint32_t header_bytes, uint32_t algorithm, uint32_t hash,
                uint32_t key_bits, uint32_t salt_bytes, uint32_t hash_bytes) {
  Body b;
  b.U16(1).U16(4).U16(2).U32(0x04).U32(header_bytes);
  b.U32(0x04).U32(0).U32(algorithm).U32(hash).U32(key_bits).U32(1).U32(0).U32(0);
  b.U32(salt_bytes).Raw(Bytes(16, 7)).Raw(Bytes(16, 9));
  b.U32(hash_bytes).Raw(Bytes(20, 3));
  return b.bytes();
}

std::vector<FilePassCase> FilePassCases() {
  const Bytes rc4 = FilePassBody(XlsEncryption::kRc4, kDefaultXlsPassword);
  return {
      {"empty", {}, "повреждён: запись FILEPASS короче"},
      {"unknown method", Body().U16(2).U16(1).U16(1).bytes(),
       "не открыт: книга зашифрована неизвестным способом (вид 2"},
      {"XOR cut short", Body().U16(0).U16(0x1234).bytes(),
       "повреждён: запись FILEPASS короче"},
      {"XOR of another password", FilePassBody(XlsEncryption::kXor, u"secret"),
       "не открыт: книга защищена паролем"},
      {"RC4 of an unknown version", Body().U16(1).U16(5).U16(5).bytes(),
       "версия шифрования RC4 5.5"},
      {"RC4 cut short", Bytes(rc4.begin(), rc4.begin() + 30),
       "повреждён: запись FILEPASS короче"},
      {"header longer than the record",
       CryptoApi(0xFFFFFFFF, 0x6801, 0x8004, 128, 16, 20),
       "заголовок шифрования длиной 4294967295 байт"},
      {"header shorter than its fields", CryptoApi(8, 0x6801, 0x8004, 128, 16, 20),
       "заголовок шифрования длиной 8 байт"},
      {"AES", CryptoApi(32, 0x660E, 0x8004, 128, 16, 20),
       "алгоритмом, которого нет в формате Excel 97-2003 (код 0x660E)"},
      {"MD5 verifier", CryptoApi(32, 0x6801, 0x8003, 128, 16, 20),
       "хешем, которого нет"},
      {"key of 256 bits", CryptoApi(32, 0x6801, 0x8004, 256, 16, 20),
       "ключом длиной 256 бит"},
      {"key of 44 bits", CryptoApi(32, 0x6801, 0x8004, 44, 16, 20),
       "ключом длиной 44 бит"},
      {"salt of 20 bytes", CryptoApi(32, 0x6801, 0x8004, 128, 20, 20),
       "соль длиной 20 байт"},
      {"verifier hash of 4 GB", CryptoApi(32, 0x6801, 0x8004, 128, 16, 0xFFFFFFFF),
       "хеш пароля длиной 4294967295 байт"},
      {"verifier that does not verify", CryptoApi(32, 0x6801, 0x8004, 128, 16, 20),
       "не открыт: книга защищена паролем"},
  };
}

class FilePassRefusal : public ::testing::TestWithParam<FilePassCase> {};

TEST_P(FilePassRefusal, EndsInOneClearError) {
  ScratchDir dir;
  const std::string path = dir.File("case.xls");
  const Bytes stream = WorkbookStream(
      Record(kFilePass, GetParam().body), {{u"Лист", Number(0, 0, 0, 1)}});
  ASSERT_TRUE(WriteCompound(path, {{"Workbook", stream}}));
  try {
    sheetapp::ReadXls(path);
    ADD_FAILURE() << "no error";
  } catch (const ole::AutomationError& e) {
    const std::string text = e.what();
    EXPECT_EQ(text.rfind("Файл \"" + path + "\" ", 0), 0u) << text;
    EXPECT_NE(text.find(GetParam().message), std::string::npos) << text;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, FilePassRefusal,
                         ::testing::ValuesIn(FilePassCases()), CaseName());

// A second FILEPASS, plain as the format keeps it, in a stream the first
// one opens.
TEST(FilePassRefusalTwice, IsDamage) {
  ScratchDir dir;
  const std::string path = dir.File("twice.xls");
  const Bytes body = FilePassBody(XlsEncryption::kRc4, kDefaultXlsPassword);
  const Bytes plain = WorkbookStream(Record(kFilePass, body),
                                     {{u"Лист", Number(0, 0, 0, 1)}}, false);
  ASSERT_TRUE(WriteCompound(
      path, {{"Workbook", EncryptWorkbookStream(plain, XlsEncryption::kRc4,
                                                kDefaultXlsPassword)}}));
  try {
    sheetapp::ReadXls(path);
    ADD_FAILURE() << "no error";
  } catch (const ole::AutomationError& e) {
    EXPECT_NE(std::string(e.what()).find("повреждён: запись FILEPASS повторяется"),
              std::string::npos)
        << e.what();
  }
}

}  // namespace
