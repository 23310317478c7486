// OLE2 compound files laid out byte by byte, with any directory a test
// wants: trees of any shape, links that loop or point nowhere, and chains
// the test rewrites afterwards. libgsf's writer would refuse to write
// most of them, and would write the rest its own way.
//
// The layout is fixed: the header, the allocation table (FAT) sectors, the
// DIFAT sectors when the table needs more than the header's 109, the
// directory, then each stream's sectors in the order of the entries. A
// stream shorter than 4096 bytes is padded with zero bytes to that size,
// as writers of small workbooks do, so that no mini stream is needed. The
// builder checks nothing: it writes exactly the links it is given.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

inline constexpr uint32_t kCfbNoEntry = 0xFFFFFFFF;
inline constexpr uint32_t kCfbFreeSector = 0xFFFFFFFF;
inline constexpr uint32_t kCfbEndOfChain = 0xFFFFFFFE;
inline constexpr uint8_t kCfbStorage = 1;
inline constexpr uint8_t kCfbStream = 2;
inline constexpr uint8_t kCfbRoot = 5;

struct CfbEntry {
  CfbEntry(std::u16string entry_name, uint8_t entry_type,
           std::vector<uint8_t> bytes = {})
      : name(std::move(entry_name)), type(entry_type), data(std::move(bytes)) {}

  std::u16string name;
  uint8_t type = kCfbStream;
  uint32_t left = kCfbNoEntry;
  uint32_t right = kCfbNoEntry;
  uint32_t child = kCfbNoEntry;
  std::vector<uint8_t> data;  // a stream's bytes
};

// Where the builder put things, in sectors.
struct CfbLayout {
  uint32_t sector_bytes = 512;
  uint32_t fat_sectors = 0;  // sectors 0 .. fat_sectors-1
  uint32_t difat_sectors = 0;
  uint32_t first_directory = 0;
  uint32_t directory_sectors = 0;
  std::vector<uint32_t> stream_start;  // by entry; end of chain for none
  uint32_t sectors = 0;                 // in the file, after the header

  uint64_t OffsetOf(uint32_t sector) const {
    return std::max<uint64_t>(512, sector_bytes) +
           uint64_t{sector} * sector_bytes;
  }
};

class CompoundFileBuilder {
 public:
  // 9 or 12; anything else only to write a header that claims it.
  explicit CompoundFileBuilder(uint16_t sector_shift = 9)
      : sector_shift_(sector_shift) {
    entries.push_back({u"Root Entry", kCfbRoot});
  }

  // entries[0] is the root.
  std::vector<CfbEntry> entries;

  // Adds an entry; gives its id.
  uint32_t Add(CfbEntry entry) {
    entries.push_back(std::move(entry));
    return static_cast<uint32_t>(entries.size() - 1);
  }

  // Makes `children` the children of `parent`, linked as a complete binary
  // tree (the k-th one's left and right are the 2k+1-th and 2k+2-th), so
  // that a storage of n children is about log2(n) links deep.
  void LinkChildren(uint32_t parent, const std::vector<uint32_t>& children) {
    if (children.empty()) return;
    entries[parent].child = children[0];
    for (size_t k = 0; k < children.size(); ++k) {
      CfbEntry& e = entries[children[k]];
      if (2 * k + 1 < children.size()) e.left = children[2 * k + 1];
      if (2 * k + 2 < children.size()) e.right = children[2 * k + 2];
    }
  }

  std::vector<uint8_t> Build(CfbLayout* layout_out = nullptr) const {
    CfbLayout layout = Plan();
    std::vector<uint8_t> out(layout.OffsetOf(layout.sectors), 0);
    WriteHeader(out, layout);
    WriteTables(out, layout);
    WriteDirectory(out, layout);
    for (size_t i = 0; i < entries.size(); ++i) {
      const std::vector<uint8_t>& data = entries[i].data;
      if (data.empty()) continue;
      std::copy(data.begin(), data.end(),
                out.begin() + static_cast<std::ptrdiff_t>(
                                  layout.OffsetOf(layout.stream_start[i])));
    }
    if (layout_out != nullptr) *layout_out = layout;
    return out;
  }

 private:
  uint32_t SectorBytes() const { return 1u << sector_shift_; }
  uint32_t SectorsFor(uint64_t bytes) const {
    return static_cast<uint32_t>((bytes + SectorBytes() - 1) / SectorBytes());
  }
  static uint64_t PaddedSize(const CfbEntry& e) {
    return e.data.empty() ? 0 : std::max<uint64_t>(e.data.size(), 4096);
  }

  CfbLayout Plan() const {
    CfbLayout l;
    l.sector_bytes = SectorBytes();
    l.directory_sectors = SectorsFor(entries.size() * 128);
    uint32_t data_sectors = 0;
    for (const CfbEntry& e : entries) {
      data_sectors += SectorsFor(PaddedSize(e));
    }
    const uint32_t per_fat = SectorBytes() / 4;
    const uint32_t per_difat = per_fat - 1;
    uint32_t f = 1;
    uint32_t d = 0;
    for (;;) {
      d = f > 109 ? (f - 109 + per_difat - 1) / per_difat : 0;
      if (uint64_t{f} * per_fat >=
          uint64_t{f} + d + l.directory_sectors + data_sectors) {
        break;
      }
      ++f;
    }
    l.fat_sectors = f;
    l.difat_sectors = d;
    l.first_directory = f + d;
    uint32_t next = l.first_directory + l.directory_sectors;
    for (const CfbEntry& e : entries) {
      const uint32_t n = SectorsFor(PaddedSize(e));
      l.stream_start.push_back(n == 0 ? kCfbEndOfChain : next);
      next += n;
    }
    l.sectors = next;
    return l;
  }

  static void Put16(std::vector<uint8_t>& b, uint64_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
  }
  static void Put32(std::vector<uint8_t>& b, uint64_t at, uint32_t v) {
    Put16(b, at, static_cast<uint16_t>(v));
    Put16(b, at + 2, static_cast<uint16_t>(v >> 16));
  }

  void WriteHeader(std::vector<uint8_t>& out, const CfbLayout& l) const {
    const uint8_t signature[] = {0xD0, 0xCF, 0x11, 0xE0,
                                 0xA1, 0xB1, 0x1A, 0xE1};
    std::copy(std::begin(signature), std::end(signature), out.begin());
    Put16(out, 0x18, 0x3E);
    Put16(out, 0x1A, sector_shift_ == 12 ? 4 : 3);
    Put16(out, 0x1C, 0xFFFE);
    Put16(out, 0x1E, sector_shift_);
    Put16(out, 0x20, 6);
    Put32(out, 0x2C, l.fat_sectors);
    Put32(out, 0x30, l.first_directory);
    Put32(out, 0x38, 4096);
    Put32(out, 0x3C, kCfbEndOfChain);
    Put32(out, 0x44, l.difat_sectors > 0 ? l.fat_sectors : kCfbEndOfChain);
    Put32(out, 0x48, l.difat_sectors);
    for (uint32_t i = 0; i < 109; ++i) {
      Put32(out, 0x4C + 4 * i, i < l.fat_sectors ? i : kCfbFreeSector);
    }
  }

  // The FAT with every chain, and the DIFAT sectors listing FAT sectors
  // 109 and on.
  void WriteTables(std::vector<uint8_t>& out, const CfbLayout& l) const {
    const uint32_t per_fat = SectorBytes() / 4;
    std::vector<uint32_t> fat(uint64_t{l.fat_sectors} * per_fat,
                              kCfbFreeSector);
    for (uint32_t i = 0; i < l.fat_sectors; ++i) fat[i] = 0xFFFFFFFD;
    for (uint32_t i = 0; i < l.difat_sectors; ++i) {
      fat[l.fat_sectors + i] = 0xFFFFFFFC;
    }
    auto chain = [&fat](uint32_t first, uint32_t count) {
      for (uint32_t i = 0; i < count; ++i) {
        fat[first + i] = i + 1 < count ? first + i + 1 : kCfbEndOfChain;
      }
    };
    chain(l.first_directory, l.directory_sectors);
    for (size_t i = 0; i < entries.size(); ++i) {
      chain(l.stream_start[i], SectorsFor(PaddedSize(entries[i])));
    }
    for (uint64_t i = 0; i < fat.size(); ++i) {
      Put32(out, l.OffsetOf(0) + 4 * i, fat[i]);
    }
    const uint32_t per_difat = per_fat - 1;
    for (uint32_t s = 0; s < l.difat_sectors; ++s) {
      const uint64_t at = l.OffsetOf(l.fat_sectors + s);
      for (uint32_t i = 0; i < per_difat; ++i) {
        const uint64_t listed = 109 + uint64_t{s} * per_difat + i;
        Put32(out, at + 4 * i,
              listed < l.fat_sectors ? static_cast<uint32_t>(listed)
                                     : kCfbFreeSector);
      }
      Put32(out, at + 4 * per_difat,
            s + 1 < l.difat_sectors ? l.fat_sectors + s + 1 : kCfbEndOfChain);
    }
  }

  void WriteDirectory(std::vector<uint8_t>& out, const CfbLayout& l) const {
    const uint64_t start = l.OffsetOf(l.first_directory);
    for (size_t i = 0; i < entries.size(); ++i) {
      const CfbEntry& e = entries[i];
      const uint64_t at = start + 128 * i;
      const size_t chars = std::min<size_t>(e.name.size(), 31);
      for (size_t c = 0; c < chars; ++c) Put16(out, at + 2 * c, e.name[c]);
      Put16(out, at + 0x40, static_cast<uint16_t>(2 * (chars + 1)));
      out[at + 0x42] = e.type;
      out[at + 0x43] = 1;  // black
      Put32(out, at + 0x44, e.left);
      Put32(out, at + 0x48, e.right);
      Put32(out, at + 0x4C, e.child);
      Put32(out, at + 0x74, l.stream_start[i]);
      Put32(out, at + 0x78, static_cast<uint32_t>(PaddedSize(e)));
    }
  }

  uint16_t sector_shift_;
};

// Rewrites a 32-bit little-endian field at `at`.
inline void SetU32(std::vector<uint8_t>& file, uint64_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) file[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Rewrites the FAT's link of `sector` in a file the builder made (whose
// FAT sectors are the first ones, in order).
inline void SetFatLink(std::vector<uint8_t>& file, const CfbLayout& l,
                       uint32_t sector, uint32_t next) {
  const uint32_t per_fat = l.sector_bytes / 4;
  SetU32(file, l.OffsetOf(sector / per_fat) + 4 * (sector % per_fat), next);
}

// The offset of directory entry `id` in a file the builder made.
inline uint64_t EntryOffset(const CfbLayout& l, uint32_t id) {
  return l.OffsetOf(l.first_directory) + 128 * uint64_t{id};
}

}  // namespace testing_support
