// Every database within the sheets' bounds, written in this system's order,
// comes back byte for byte through a workbook of each format we write.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "convert/testing/convert_fixture.h"
#include "convert/converter.h"
#include "convert/testing/db_builder.h"
#include "dbfile/testing/bytes_util.h"

namespace {

using namespace testing_support;

constexpr int kDatabases = 150;

struct Format {
  const char* Extension;
  uint64_t Seed;
};

void PrintTo(const Format& f, std::ostream* os) { *os << f.Extension; }

size_t FirstDifference(const std::string& A, const std::string& B) {
  size_t i = 0;
  while (i < A.size() && i < B.size() && A[i] == B[i]) ++i;
  return i;
}

class RoundTrip : public ConversionTest,
                  public ::testing::WithParamInterface<Format> {
 protected:
  // Converts database `i` to a workbook of the format and back, expecting
  // its very bytes.
  void ExpectComesBackWhole(const testing_support::Database& db, int i) {
    const Format& f = GetParam();
    const fs::path bin = Path("db.bin"), back = Path("back.bin");
    const fs::path book = Path(std::string("db") + f.Extension);
    const std::string bytes = db.Bytes();
    WriteBytes(bin, bytes);
    Log.clear();
    const bool converted = convert::ConvertBinToXls(bin, book) &&
                           convert::ConvertXlsToBin(book, back);
    if (!converted) {
      std::string why;
      for (const Event& box : Boxes()) {
        if (box.What == Event::ErrorBox) why += box.Text + "\n";
      }
      FAIL() << "database " << i << ": " << why;
    }
    const std::string got = FileBytes(back);
    if (got != bytes) {
      const size_t at = FirstDifference(got, bytes);
      FAIL() << "database " << i << " (seed " << f.Seed << ") differs at byte "
             << at << " of " << bytes.size() << "\nwant "
             << testing_support::ToHex(testing_support::Bytes(bytes.begin() + static_cast<long>(at),
                                                bytes.begin() + static_cast<long>(std::min(bytes.size(), at + 40))))
             << "\ngot  "
             << testing_support::ToHex(testing_support::Bytes(got.begin() + static_cast<long>(std::min(at, got.size())),
                                                got.begin() + static_cast<long>(std::min(got.size(), at + 40))));
    }
    ASSERT_EQ(BoxTexts().size(), 2u);
  }
};

TEST_P(RoundTrip, RandomDatabasesComeBackWhole) {
  const Format& f = GetParam();
  testing_support::RandomDatabases source(f.Seed);
  for (int i = 0; i < kDatabases; ++i) {
    ExpectComesBackWhole(source.Next(), i);
    if (HasFailure()) return;
  }
}

// Thousands of goods: most rows of the goods sheet are packed while it is
// written and read whole, as an .xls or .ods sheet may be.
TEST_P(RoundTrip, ThousandsOfRandomGoodsComeBackWhole) {
  const Format& f = GetParam();
  testing_support::RandomDatabases source(f.Seed + 100);
  ExpectComesBackWhole(source.WithGoods(3000), 0);
}

INSTANTIATE_TEST_SUITE_P(Formats, RoundTrip,
                         ::testing::Values(Format{".xlsx", 20240501},
                                           Format{".xls", 20240502},
                                           Format{".ods", 20240503}),
                         [](const auto& p) {
                           return std::string(p.param.Extension + 1);
                         });

}  // namespace
