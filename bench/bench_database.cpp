/*
 * Builds an in-memory database image: an eight-byte literal prefix, then one encoded record per
 * goods item, 100 group records and 20 discount records, in that order. Each record is built by
 * filling the shared record global, calling its Write function, then copying the encoded output
 * onto the string.
 */
#include "bench_database.h"

#include <cstdint>

#include "base/cp1251.h"
#include "dbfile/record_codec.h"

namespace bench {
namespace {

// Copies OutputRecordSize() bytes of the last encoded record, so it must follow the matching Write
// call.
void Append(std::string& db) {
  db.append(reinterpret_cast<const char*>(dbfile::OutputRecord()), dbfile::OutputRecordSize());
}

}  // namespace

std::string MakeDatabase(long goods) {
  std::string db = "Z347DATA";
  // Only a capacity hint of about 60 bytes per goods item plus 4096; longer records simply make
  // the string grow.
  db.reserve(static_cast<size_t>(goods) * 60 + 4096);
  for (long r = 1; r <= goods; ++r) {
    // GoodRecord is not cleared between iterations; every field that varies is set again.
    dbfile::TGoodRecord& g = dbfile::GoodRecord;
    g.Type = 0;
    g.Reserved = 8;
    g.Group = static_cast<uint8_t>(r % 100);
    // For r = 3: (3 << 20) | 3 = 3145731.
    g.CodeBatch = (static_cast<uint64_t>(r) << 20) | static_cast<uint64_t>(r % 7);
    g.Barcode = 4820000000000ull + static_cast<uint64_t>(r);
    g.Flags = static_cast<uint8_t>((r % 2) << 4);
    g.Stock = static_cast<uint32_t>(r * 1237 % 1000000);
    g.Price = static_cast<uint32_t>(r * 7919 % 10000000);
    g.DiscountGroup = static_cast<uint8_t>(r % 21);
    dbfile::SetGoodName(base::cp1251::FromUtf8("Товар №" + std::to_string(r) + " упак. 0,5 кг").c_str());
    dbfile::WriteGoodRecord();
    Append(db);
  }
  for (int n = 0; n < 100; ++n) {
    dbfile::GroupRecord.Type = 1;
    dbfile::GroupRecord.Group = static_cast<uint8_t>(n);
    dbfile::SetGroupName(base::cp1251::FromUtf8("Група " + std::to_string(n + 1)).c_str());
    dbfile::WriteGroupRecord();
    Append(db);
  }
  for (int n = 0; n < 20; ++n) {
    dbfile::TDiscountRecord& d = dbfile::DiscountRecord;
    // Clears all fields, including any left from the previous discount record, before setting the
    // ones below.
    d = {};
    d.Length = 35;
    d.Type = 2;
    d.Group = static_cast<uint8_t>(n);
    // Runs from 100 at n = 0 to 2000 at n = 19.
    d.Percent = static_cast<uint16_t>(100 * (n + 1));
    // Card ranges do not overlap: n = 2 covers 2000 to 2999.
    d.MinCard = 1000u * static_cast<unsigned>(n);
    d.MaxCard = 1000u * static_cast<unsigned>(n) + 999;
    d.Conditions = 7;
    d.StartSeconds = 441763200;
    d.EndSeconds = 473299199;
    d.FromMinutes = 540;
    d.ToMinutes = 1080;
    d.Weekdays = 0x1F;
    dbfile::WriteDiscountRecord();
    Append(db);
  }
  return db;
}

}  // namespace bench
