// Database files for tests, laid out byte by byte here rather than through
// the codec under test, and random databases within the sheets' bounds.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace testing_support {

struct Good {
  uint8_t Group = 0;
  uint64_t Code = 0;
  uint32_t Batch = 0;
  uint64_t Barcode = 0;
  uint8_t Flags = 0;
  uint32_t Stock = 0;
  uint32_t Price = 0;
  uint8_t DiscountGroup = 0;
  std::string Name;  // Windows-1251
};

struct Group {
  uint8_t Number = 0;  // 0-based
  std::string Name;
};

struct Discount {
  uint8_t Number = 0;  // 0-based
  uint16_t Percent = 0;
  uint64_t MinCard = 0;
  uint64_t MaxCard = 0;
  uint8_t Conditions = 0;
  uint32_t StartSeconds = 0;
  uint32_t EndSeconds = 0;
  uint16_t FromMinutes = 0;
  uint16_t ToMinutes = 0;
  uint8_t Weekdays = 0;
};

inline void PutLE(std::string& Out, uint64_t V, int Width) {
  for (int i = 0; i < Width; ++i) Out += static_cast<char>(V >> (8 * i));
}

inline std::string Record(const Good& g) {
  std::string r;
  PutLE(r, 29 + g.Name.size(), 1);
  PutLE(r, 0, 1);
  PutLE(r, 8, 1);
  PutLE(r, g.Group, 1);
  PutLE(r, g.Code << 20 | g.Batch, 8);
  PutLE(r, g.Barcode, 6);
  PutLE(r, g.Flags, 1);
  PutLE(r, g.Stock, 4);
  PutLE(r, g.Price, 4);
  PutLE(r, g.DiscountGroup, 1);
  r += g.Name;
  r += '\0';
  return r;
}

inline std::string Record(const Group& g) {
  std::string r;
  PutLE(r, 4 + g.Name.size(), 1);
  PutLE(r, 1, 1);
  PutLE(r, g.Number, 1);
  r += g.Name;
  r += '\0';
  return r;
}

inline std::string Record(const Discount& d) {
  std::string r;
  PutLE(r, 35, 1);
  PutLE(r, 2, 1);
  PutLE(r, d.Number, 1);
  PutLE(r, d.Percent, 2);
  PutLE(r, d.MinCard, 8);
  PutLE(r, d.MaxCard, 8);
  PutLE(r, d.Conditions, 1);
  PutLE(r, d.StartSeconds, 4);
  PutLE(r, d.EndSeconds, 4);
  PutLE(r, d.FromMinutes, 2);
  PutLE(r, d.ToMinutes, 2);
  PutLE(r, d.Weekdays, 1);
  return r;
}

inline const std::string kHeader = "Z347DATA";

struct Database {
  std::vector<Good> Goods;
  std::vector<Group> Groups;
  std::vector<Discount> Discounts;

  // In the order this system writes: goods, then groups, then discounts.
  std::string Bytes() const {
    std::string b = kHeader;
    for (const Good& g : Goods) b += Record(g);
    for (const Group& g : Groups) b += Record(g);
    for (const Discount& d : Discounts) b += Record(d);
    return b;
  }
};

// The worked examples of the format: bread, drinks (shown as group 5) and
// discount group 1.
inline Good Bread() {
  return Good{0, 12345, 1, 4820000000001, 0x10, 1500, 2550, 0,
              "\xD5\xEB\xB3\xE1"};
}
inline Group Drinks() { return Group{4, "\xCD\xE0\xEF\xEE\xBF"}; }
inline Discount WeekdayDiscount() {
  return Discount{0, 1000, 1000, 1999, 0x03, 441763200, 473299199,
                  540, 1080, 0x1F};
}

// Random databases whose every value a sheet accepts and gives back, with
// names of printable Windows-1251 letters (Cyrillic included).
class RandomDatabases {
 public:
  explicit RandomDatabases(uint64_t Seed) : Rng_(Seed) {}

  Database Next() {
    Database db;
    const int64_t goods = Pick(0, 25);
    for (int64_t i = 0; i < goods; ++i) db.Goods.push_back(RandomGood());
    for (int n : Subset(100, Pick(0, 12))) {
      db.Groups.push_back(Group{static_cast<uint8_t>(n), Name(20)});
    }
    for (int n : Subset(20, Pick(0, 6))) {
      db.Discounts.push_back(RandomDiscount(static_cast<uint8_t>(n)));
    }
    return db;
  }

  // Next() with `goods` goods: enough rows for a sheet to keep most of
  // them packed while it is written and read. A good without code and
  // barcode would end the goods table early, so each has one or both.
  Database WithGoods(int goods) {
    Database db = Next();
    db.Goods.clear();
    for (int i = 0; i < goods; ++i) {
      Good g = RandomGood();
      if (g.Code == 0 && g.Barcode == 0) g.Code = static_cast<uint64_t>(i) + 1;
      db.Goods.push_back(g);
    }
    return db;
  }

 private:
  int64_t Pick(int64_t Lo, int64_t Hi) {
    return std::uniform_int_distribution<int64_t>(Lo, Hi)(Rng_);
  }
  // Extremes turn up far more often than chance would bring them.
  uint64_t Bounded(uint64_t Hi) {
    switch (Pick(0, 7)) {
      case 0:
        return 0;
      case 1:
        return Hi;
      default:
        return static_cast<uint64_t>(Pick(0, static_cast<int64_t>(Hi)));
    }
  }

  std::string Name(int MaxLen) {
    static const std::string kLetters =
        "abcXYZ019 .,-/()'\"%+"
        "\xC0\xC1\xC2\xC3\xC4\xC5\xC6\xC7\xCF\xD0\xDF\xE0\xE5\xEE\xF4\xFF"
        "\xA5\xB4\xAA\xBA\xB2\xB3\xAF\xBF\xA8\xB8\xB9";
    std::string s;
    const int64_t len = Pick(0, MaxLen);
    for (int64_t i = 0; i < len; ++i) {
      s += kLetters[static_cast<size_t>(
          Pick(0, static_cast<int64_t>(kLetters.size()) - 1))];
    }
    return s;
  }

  std::vector<int> Subset(int Range, int64_t Count) {
    std::vector<int> all(static_cast<size_t>(Range));
    for (int i = 0; i < Range; ++i) all[static_cast<size_t>(i)] = i;
    std::shuffle(all.begin(), all.end(), Rng_);
    all.resize(static_cast<size_t>(Count));
    std::sort(all.begin(), all.end());
    return all;
  }

  Good RandomGood() {
    Good g;
    g.Group = static_cast<uint8_t>(Bounded(99));
    g.Code = Bounded(9999999999999);
    g.Batch = static_cast<uint32_t>(Bounded(999999));
    g.Barcode = Bounded(9999999999999);
    const auto tax = Bounded(4), kind = Bounded(2);
    g.Flags = static_cast<uint8_t>(tax | Pick(0, 7) << 3 | kind << 6);
    g.Stock = static_cast<uint32_t>(Bounded(4294967000));
    g.Price = static_cast<uint32_t>(Bounded(4294967200));
    g.DiscountGroup = static_cast<uint8_t>(Bounded(20));
    g.Name = Name(31);
    return g;
  }

  Discount RandomDiscount(uint8_t Number) {
    Discount d;
    d.Number = Number;
    d.Percent = static_cast<uint16_t>(Bounded(9999));
    d.MinCard = Bounded(9999999999999);
    d.MaxCard = Bounded(9999999999999);
    d.Conditions = static_cast<uint8_t>(Pick(0, 7));
    d.StartSeconds = static_cast<uint32_t>(Bounded(3124137600));
    d.EndSeconds = static_cast<uint32_t>(Bounded(3124137600));
    d.FromMinutes = static_cast<uint16_t>(Bounded(1439));
    d.ToMinutes = static_cast<uint16_t>(Bounded(1439));
    d.Weekdays = static_cast<uint8_t>(Pick(0, 127));
    return d;
  }

  std::mt19937_64 Rng_;
};

}  // namespace testing_support
