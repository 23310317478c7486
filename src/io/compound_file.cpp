#include "io/compound_file.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <unordered_set>
#include <vector>

#include "base/bytes.h"
#include "io/file_error.h"
#include "io/file_kind.h"

namespace io {
namespace {

using base::ReadU16Le;
using base::ReadU32Le;

// Sector ids from here on are markers, not sectors.
constexpr uint32_t kFirstMarker = 0xFFFFFFFA;
constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr uint32_t kFreeSector = 0xFFFFFFFF;
// A link to no directory entry.
constexpr uint32_t kNoEntry = 0xFFFFFFFF;

constexpr size_t kHeaderBytes = 512;
constexpr size_t kEntryBytes = 128;
constexpr size_t kHeaderDifatEntries = 109;
// Streams shorter than this live in the mini stream.
constexpr uint32_t kMiniStreamCutoff = 4096;

// Header fields.
constexpr size_t kSectorShiftAt = 0x1E;
constexpr size_t kFatSectorsAt = 0x2C;
constexpr size_t kFirstDirectorySectorAt = 0x30;
constexpr size_t kFirstMiniFatSectorAt = 0x3C;
constexpr size_t kFirstDifatSectorAt = 0x44;
constexpr size_t kHeaderDifatAt = 0x4C;

// The format's two sector sizes, 512 and 4096 bytes. libgsf takes any
// from 64 bytes to 1 GB, and sizes a bitmap on its stack by the sector
// size times the header's count of allocation table sectors.
constexpr uint16_t kSmallSectorShift = 9;
constexpr uint16_t kLargeSectorShift = 12;

// Directory entry fields.
constexpr size_t kNameBytes = 64;
constexpr size_t kNameLengthAt = 0x40;
constexpr size_t kTypeAt = 0x42;
constexpr size_t kLeftAt = 0x44;
constexpr size_t kRightAt = 0x48;
constexpr size_t kChildAt = 0x4C;

constexpr uint8_t kStorage = 1;
constexpr uint8_t kStream = 2;
constexpr uint8_t kRoot = 5;

std::string Num(uint64_t v) { return std::to_string(v); }

class Checker {
 public:
  Checker(const std::string& path, uint64_t size, const ReadAtFunction& read_at)
      : path_(path), size_(size), read_at_(read_at) {}

  void Run() {
    ReadHeader();
    ReadDifat();
    ReadDirectory();
    WalkTrees();
    CheckMiniFatChain();
  }

 private:
  // An entry met on the walk: how many links from the root, and whether
  // it hangs off no storage (the root and its own siblings), which libgsf
  // takes for a storage whatever its kind.
  struct Step {
    uint32_t id = 0;
    uint32_t depth = 0;
    bool top = false;
  };

  [[noreturn]] void Damaged(const std::string& what) const {
    throw FileError(DamagedFileText(path_, what));
  }
  void Read(uint64_t offset, std::span<uint8_t> into) const;
  bool InFile(uint32_t sector) const { return sector < sectors_in_file_; }
  uint64_t OffsetOf(uint32_t sector) const {
    return header_area_ + uint64_t{sector} * sector_bytes_;
  }
  // The sector after `sector` in its chain, from the allocation table.
  uint32_t Next(uint32_t sector) const;
  // Calls `take` with each sector of the chain that starts at `first`, the
  // chain of `what` ("каталога"); refuses a chain that loops, leaves the
  // file, breaks off, or runs past `max_sectors` (with `too_long`).
  void FollowChain(uint32_t first, const std::string& what,
                   size_t max_sectors, const std::string& too_long,
                   const std::function<void(uint32_t)>& take) const;

  void ReadHeader();
  void CheckFatCount() const;
  void ReadDifat();
  void ReadDirectory();
  void WalkTrees() const;
  void CheckMiniFatChain() const;
  // The entry's kind, once the entry is one libgsf reads safely.
  uint8_t CheckEntry(uint32_t id, std::span<const uint8_t> entry) const;

  const std::string& path_;
  const uint64_t size_;
  const ReadAtFunction& read_at_;
  std::vector<uint8_t> header_;
  uint32_t sector_bytes_ = 0;
  uint64_t header_area_ = 0;  // the header, padded to a whole sector
  uint64_t sectors_in_file_ = 0;
  std::vector<uint32_t> fat_sectors_;
  std::vector<uint8_t> directory_;
};

void Checker::Read(uint64_t offset, std::span<uint8_t> into) const {
  if (!read_at_(offset, into)) {
    throw FileError(UnopenedFileText(
        path_, "не удалось прочитать составной файл по смещению " +
                   Num(offset)));
  }
}

void Checker::ReadHeader() {
  if (size_ < kHeaderBytes) {
    Damaged("файл короче заголовка составного файла (" + Num(size_) +
            " байт из " + Num(kHeaderBytes) + ")");
  }
  header_.resize(kHeaderBytes);
  Read(0, header_);
  if (std::memcmp(header_.data(), kCompoundFileSignature.data(),
                  kCompoundFileSignature.size()) != 0) {
    Damaged("нет подписи составного файла OLE2");
  }
  const uint16_t shift = ReadU16Le(header_, kSectorShiftAt);
  if (shift != kSmallSectorShift && shift != kLargeSectorShift) {
    Damaged("размер сектора составного файла 2^" + Num(shift) +
            " байт (бывает только 512 или 4096 байт)");
  }
  sector_bytes_ = 1u << shift;
  header_area_ = std::max<uint64_t>(kHeaderBytes, sector_bytes_);
  sectors_in_file_ =
      size_ > header_area_ ? (size_ - header_area_) / sector_bytes_ : 0;
  CheckFatCount();
}

// libgsf allocates the allocation table, and a bitmap of it on its stack,
// from the header's count alone. A table sector maps a quarter of its
// bytes' worth of sectors; four times what the file's sectors need, and
// some to spare, is more than any writer allocates.
void Checker::CheckFatCount() const {
  const uint32_t fat_sectors = ReadU32Le(header_, kFatSectorsAt);
  const uint64_t mapped_per_sector = sector_bytes_ / 4;
  if (fat_sectors > (sectors_in_file_ + 1) * 4 / mapped_per_sector + 64) {
    Damaged("заголовок составного файла указывает " + Num(fat_sectors) +
            " секторов таблицы размещения для файла из " + Num(size_) +
            " байт");
  }
}

// Where each sector of the allocation table lies: the first 109 in the
// header, the rest in a chain of DIFAT sectors, each ending in a link to
// the next.
void Checker::ReadDifat() {
  const size_t wanted = ReadU32Le(header_, kFatSectorsAt);
  for (size_t i = 0; i < std::min(wanted, kHeaderDifatEntries); ++i) {
    fat_sectors_.push_back(ReadU32Le(header_, kHeaderDifatAt + 4 * i));
  }
  const size_t per_sector = sector_bytes_ / 4 - 1;
  std::vector<uint8_t> block(sector_bytes_);
  std::unordered_set<uint32_t> seen;
  uint32_t sector = ReadU32Le(header_, kFirstDifatSectorAt);
  while (fat_sectors_.size() < wanted) {
    if (!InFile(sector)) {
      Damaged("список секторов таблицы размещения (DIFAT) обрывается на " +
              Num(fat_sectors_.size()) + " из " + Num(wanted));
    }
    if (!seen.insert(sector).second) {
      Damaged("цепочка секторов DIFAT зациклена (сектор " + Num(sector) +
              ")");
    }
    Read(OffsetOf(sector), block);
    for (size_t i = 0; i < per_sector && fat_sectors_.size() < wanted; ++i) {
      fat_sectors_.push_back(ReadU32Le(block, 4 * i));
    }
    sector = ReadU32Le(block, 4 * per_sector);
  }
}

uint32_t Checker::Next(uint32_t sector) const {
  const uint32_t mapped_per_sector = sector_bytes_ / 4;
  const uint32_t index = sector / mapped_per_sector;
  if (index >= fat_sectors_.size()) {
    Damaged("сектор " + Num(sector) + " не описан в таблице размещения");
  }
  const uint32_t fat_sector = fat_sectors_[index];
  if (!InFile(fat_sector)) {
    Damaged("сектор таблицы размещения " + Num(fat_sector) +
            " за концом файла");
  }
  uint8_t link[4];
  Read(OffsetOf(fat_sector) + 4ull * (sector % mapped_per_sector), link);
  return ReadU32Le(link, 0);
}

void Checker::FollowChain(uint32_t first, const std::string& what,
                          size_t max_sectors, const std::string& too_long,
                          const std::function<void(uint32_t)>& take) const {
  std::unordered_set<uint32_t> seen;
  for (uint32_t sector = first; sector != kEndOfChain; sector = Next(sector)) {
    if (sector >= kFirstMarker) {
      Damaged("цепочка секторов " + what + " обрывается");
    }
    if (!InFile(sector)) {
      Damaged("цепочка секторов " + what + " указывает на сектор " +
              Num(sector) + " за концом файла");
    }
    if (!seen.insert(sector).second) {
      Damaged("цепочка секторов " + what + " зациклена (сектор " +
              Num(sector) + ")");
    }
    if (seen.size() > max_sectors) Damaged(too_long);
    take(sector);
  }
}

void Checker::ReadDirectory() {
  FollowChain(ReadU32Le(header_, kFirstDirectorySectorAt), "каталога",
              kMaxCompoundEntries * kEntryBytes / sector_bytes_,
              "каталог составного файла больше " + Num(kMaxCompoundEntries) +
                  " записей",
              [this](uint32_t sector) {
                const size_t at = directory_.size();
                directory_.resize(at + sector_bytes_);
                Read(OffsetOf(sector), std::span(directory_).subspan(at));
              });
  if (directory_.empty()) Damaged("в составном файле нет каталога");
}

// libgsf sizes a bitmap on its stack by the length of this chain (16
// bytes for each sector) when it opens a stream kept in the mini stream.
// The mini stream holds only streams under 4096 bytes, one at most for
// each directory entry, in 64-byte sectors mapped by 4 bytes each: its
// table needs no more than 1 MB.
void Checker::CheckMiniFatChain() const {
  constexpr uint64_t kMaxMiniFatBytes =
      uint64_t{kMaxCompoundEntries} * kMiniStreamCutoff / 64 * 4;
  const uint32_t first = ReadU32Le(header_, kFirstMiniFatSectorAt);
  if (first == kFreeSector) return;  // some writers say "none" so
  FollowChain(first, "таблицы мини-потока", kMaxMiniFatBytes / sector_bytes_,
              "таблица мини-потока длиннее " +
                  Num(kMaxMiniFatBytes >> 20) + " МБ",
              [](uint32_t) {});
}

// As libgsf walks the trees, without its recursion: the root, its
// siblings and children, each storage's children in turn.
void Checker::WalkTrees() const {
  const size_t count = directory_.size() / kEntryBytes;
  std::vector<bool> reached(count);
  reached[0] = true;
  std::vector<Step> pending{{0, 0, true}};
  while (!pending.empty()) {
    const Step step = pending.back();
    pending.pop_back();
    const std::span<const uint8_t> entry(
        directory_.data() + size_t{step.id} * kEntryBytes, kEntryBytes);
    const bool storage = CheckEntry(step.id, entry) != kStream || step.top;
    for (size_t at : {kLeftAt, kRightAt, kChildAt}) {
      if (at == kChildAt && !storage) continue;  // libgsf ignores it too
      const uint32_t link = ReadU32Le(entry, at);
      if (link == kNoEntry) continue;
      if (link >= count) {
        Damaged("запись каталога " + Num(step.id) + " ссылается на запись " +
                Num(link) + " за концом каталога (записей в нём: " +
                Num(count) + ")");
      }
      if (reached[link]) {
        Damaged("на запись каталога " + Num(link) +
                " ведут две ссылки (дерево каталога зациклено)");
      }
      if (step.depth >= kMaxCompoundTreeDepth) {
        Damaged("дерево каталога составного файла глубже " +
                Num(kMaxCompoundTreeDepth) + " уровней");
      }
      reached[link] = true;
      pending.push_back({link, step.depth + 1, step.top && at != kChildAt});
    }
  }
}

uint8_t Checker::CheckEntry(uint32_t id,
                            std::span<const uint8_t> entry) const {
  const uint8_t type = entry[kTypeAt];
  if (type != kStorage && type != kStream && type != kRoot) {
    Damaged("запись каталога " + Num(id) + " неизвестного вида " + Num(type));
  }
  // libgsf reads a name of 1 to 64 bytes as UTF-8 up to its first zero
  // byte, which must therefore be in the name's field.
  const uint16_t name_length = ReadU16Le(entry, kNameLengthAt);
  const std::span<const uint8_t> name = entry.first(kNameBytes);
  if (name_length > 0 && name_length <= kNameBytes &&
      std::find(name.begin(), name.end(), 0) == name.end()) {
    Damaged("имя записи каталога " + Num(id) +
            " не заканчивается нулевым символом");
  }
  return type;
}

}  // namespace

void CheckCompoundFile(const std::string& path, uint64_t size,
                       const ReadAtFunction& read_at) {
  Checker(path, size, read_at).Run();
}

void CheckCompoundFile(const std::string& path,
                       std::span<const uint8_t> bytes) {
  CheckCompoundFile(
      path, bytes.size(), [bytes](uint64_t offset, std::span<uint8_t> into) {
        if (offset > bytes.size() || into.size() > bytes.size() - offset) {
          return false;
        }
        std::memcpy(into.data(), bytes.data() + offset, into.size());
        return true;
      });
}

}  // namespace io
