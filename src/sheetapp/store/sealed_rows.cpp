// Sealed rows: a row well behind the last one written is packed into one
// run of bytes, so a sheet of a million goods holds about 70 bytes a row
// instead of 16 a cell plus its text.
//
// A packed row, only ever read back by this process (host byte order):
//   the length of what follows, as a varint, then each of the row's
//   `size` cells from column 1:
//   - a tag byte: the VarType in bits 0-3, kHasFormat, and the form of
//     the value in bits 5-6;
//   - with kHasFormat, the format index (2 bytes);
//   - Bool, Error: the one byte; UI1 .. I8: a zigzag varint;
//   - R8, Date: the 8 bytes of the double, or, when that gives back the
//     same bits, a zigzag varint of the number, of its hundredths or of
//     its thousandths (a price, a stock, a date without a time);
//   - Str: its length as a varint, its bytes and a '\0', so a text is
//     read in place as a C string; or, for a short text met before (a
//     tax group, a kind of goods), a varint index into the sheet's table
//     of short texts.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "store/book.h"

namespace sheetapp {

namespace {

// Rows this far behind the last one written stay cells: a row is often
// written again soon after (a format after its values), rarely much later.
constexpr int kOpenRows = 256;
// The room that sealed or unsealed rows leave behind is given back once
// it takes this much and more than the rows still there.
constexpr size_t kDeadBytesWorthRepacking = size_t{1} << 20;

constexpr uint8_t kTypeMask = 0x0F;
constexpr uint8_t kHasFormat = 0x10;
constexpr uint8_t kFormShift = 5;
constexpr uint8_t kFormMask = 0x60;
// Forms of a number, by the divisor of the varint stored (0: the double).
constexpr double kFormDivisors[4] = {0, 1, 100, 1000};
// A text in the table of short texts.
constexpr uint8_t kShortTextForm = 1;
// Texts up to this long are worth a table entry; the table stops growing
// at kMaxShortTexts, after which texts are kept inline.
constexpr size_t kMaxShortTextBytes = 24;
constexpr size_t kMaxShortTexts = 4096;
// A double holds every whole number up to 2^53 exactly.
constexpr double kExactWholes = 9007199254740992.0;

void PutVarint(std::vector<std::byte>& out, uint64_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<std::byte>((v & 0x7F) | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<std::byte>(v));
}

uint64_t GetVarint(const std::byte*& p) {
  uint64_t v = 0;
  for (int shift = 0;; shift += 7) {
    const auto b = static_cast<uint8_t>(*p++);
    v |= static_cast<uint64_t>(b & 0x7F) << shift;
    if ((b & 0x80) == 0) return v;
  }
}

uint64_t ZigZag(int64_t v) {
  return (static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63);
}

int64_t UnZigZag(uint64_t v) {
  return static_cast<int64_t>(v >> 1) ^ -static_cast<int64_t>(v & 1);
}

template <typename T>
void PutRaw(std::vector<std::byte>& out, const T& v) {
  const auto* bytes = reinterpret_cast<const std::byte*>(&v);
  out.insert(out.end(), bytes, bytes + sizeof v);
}

template <typename T>
T GetRaw(const std::byte*& p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  p += sizeof v;
  return v;
}

// The first form whose varint gives `d` back bit for bit, or 0 for none.
// Dividing the whole number of hundredths by 100 gives the double nearest
// to the decimal, which is what 12.34 is read as anywhere.
uint8_t NumberForm(double d, int64_t& scaled) {
  if (d == 0 && std::signbit(d)) return 0;
  for (uint8_t form = 1; form < 4; ++form) {
    const double s = d * kFormDivisors[form];
    if (!(std::fabs(s) < kExactWholes)) return 0;
    scaled = static_cast<int64_t>(std::nearbyint(s));
    if (static_cast<double>(scaled) / kFormDivisors[form] == d) return form;
  }
  return 0;
}

}  // namespace

void SheetData::SealBehind(int row) {
  if (row > sealed_through_ + 2 * kOpenRows) SealRowsThrough(row - kOpenRows);
  while (reopened_.size() >= static_cast<size_t>(kOpenRows)) {
    if (Row* r = StoredRow(reopened_.front()); r != nullptr && !IsSealed(*r)) Seal(*r);
    reopened_.pop_front();
  }
  if (dead_cell_bytes_ > kDeadBytesWorthRepacking && dead_cell_bytes_ * 2 > cells_.bytes()) {
    RepackOpenRows();
  }
  CompactTextsIfWorthIt();
  CompactPackedIfWorthIt();
}

void SheetData::SealRowsThrough(int last) {
  last = std::min(last, MaxRow());
  for (int row = std::max(sealed_through_, row_base_) + 1; row <= last; ++row) {
    Row& r = rows_[static_cast<size_t>(row - row_base_ - 1)];
    if (r.size != 0) Seal(r);
  }
  sealed_through_ = std::max(sealed_through_, last);
}

uint8_t SheetData::FormOf(const Cell& c, uint64_t& varint) {
  switch (c.type) {
    case ole::VarType::R8:
    case ole::VarType::Date: {
      int64_t scaled = 0;
      const uint8_t form = NumberForm(c.number, scaled);
      varint = ZigZag(scaled);
      return form;
    }
    case ole::VarType::Str: {
      if (c.length > kMaxShortTextBytes) return 0;
      const std::string_view text(c.chars, c.length);
      if (auto at = short_text_index_.find(text); at != short_text_index_.end()) {
        varint = at->second;
        return kShortTextForm;
      }
      if (short_texts_.size() >= kMaxShortTexts) return 0;
      auto* room = static_cast<char*>(short_text_room_.Allocate(text.size() + 1, 1));
      std::memcpy(room, text.data(), text.size());
      varint = short_texts_.size();
      short_texts_.emplace_back(room, text.size());
      short_text_index_.emplace(short_texts_.back(), static_cast<uint32_t>(varint));
      return kShortTextForm;
    }
    default: return 0;
  }
}

void SheetData::Seal(Row& r) {
  std::vector<std::byte>& out = pack_buffer_;
  out.clear();
  for (uint32_t i = 0; i < r.size; ++i) {
    Cell& c = r.cells[i];
    uint64_t varint = 0;
    const uint8_t form = FormOf(c, varint);
    out.push_back(static_cast<std::byte>(static_cast<uint8_t>(c.type) |
                                         (c.format != 0 ? kHasFormat : 0) |
                                         (form << kFormShift)));
    if (c.format != 0) PutRaw(out, c.format);
    switch (c.type) {
      case ole::VarType::Bool:
      case ole::VarType::Error: out.push_back(static_cast<std::byte>(c.small)); break;
      case ole::VarType::UI1:
      case ole::VarType::I2:
      case ole::VarType::I4:
      case ole::VarType::UI4:
      case ole::VarType::I8: PutVarint(out, ZigZag(c.whole)); break;
      case ole::VarType::R8:
      case ole::VarType::Date:
        if (form != 0) {
          PutVarint(out, varint);
        } else {
          PutRaw(out, c.number);
        }
        break;
      case ole::VarType::Str:
        if (form != 0) {
          PutVarint(out, varint);
        } else {
          PutVarint(out, c.length);
          out.insert(out.end(), reinterpret_cast<const std::byte*>(c.chars),
                     reinterpret_cast<const std::byte*>(c.chars) + c.length + 1);
        }
        ReleaseText(c);
        break;
      default: break;
    }
  }
  const size_t body = out.size();
  PutVarint(out, body);
  const size_t head = out.size() - body;
  auto* room = static_cast<std::byte*>(packed_.Allocate(out.size(), 1));
  // The length goes first, though it is known last.
  std::memcpy(room, out.data() + body, head);
  std::memcpy(room + head, out.data(), body);
  live_packed_bytes_ += out.size();
  dead_cell_bytes_ += size_t{r.capacity} * sizeof(Cell);
  r.packed = room;
  r.capacity = kSealed;
}

const SheetData::Cell* SheetData::Unpacked(const Row& r) const {
  if (unpacked_from_ == r.packed) return unpacked_.data();
  unpacked_.assign(r.size, Cell());
  const std::byte* p = r.packed;
  GetVarint(p);
  for (Cell& c : unpacked_) {
    const auto tag = static_cast<uint8_t>(*p++);
    const auto form = static_cast<uint8_t>((tag & kFormMask) >> kFormShift);
    c.type = static_cast<ole::VarType>(tag & kTypeMask);
    if ((tag & kHasFormat) != 0) c.format = GetRaw<uint16_t>(p);
    switch (c.type) {
      case ole::VarType::Bool:
      case ole::VarType::Error: c.small = static_cast<uint8_t>(*p++); break;
      case ole::VarType::UI1:
      case ole::VarType::I2:
      case ole::VarType::I4:
      case ole::VarType::UI4:
      case ole::VarType::I8: c.whole = UnZigZag(GetVarint(p)); break;
      case ole::VarType::R8:
      case ole::VarType::Date:
        c.number = form != 0 ? static_cast<double>(UnZigZag(GetVarint(p))) / kFormDivisors[form]
                             : GetRaw<double>(p);
        break;
      case ole::VarType::Str:
        if (form != 0) {
          const std::string_view text = short_texts_[GetVarint(p)];
          c.length = static_cast<uint32_t>(text.size());
          c.chars = text.data();
        } else {
          c.length = static_cast<uint32_t>(GetVarint(p));
          c.chars = reinterpret_cast<const char*>(p);
          p += c.length + 1;
        }
        break;
      default: break;
    }
  }
  unpacked_from_ = r.packed;
  return unpacked_.data();
}

void SheetData::Unseal(Row& r) {
  const std::byte* p = r.packed;
  const size_t body = GetVarint(p);
  const auto packed_size = static_cast<size_t>(p - r.packed) + body;
  const Cell* cells = Unpacked(r);
  auto* room = static_cast<Cell*>(cells_.Allocate(r.size * sizeof(Cell), alignof(Cell)));
  std::memcpy(room, cells, r.size * sizeof(Cell));
  // The texts still point into the packed bytes, which are about to die.
  for (uint32_t i = 0; i < r.size; ++i) {
    if (room[i].type == ole::VarType::Str) {
      StoreText(room[i], std::string_view(room[i].chars, room[i].length));
    }
  }
  live_packed_bytes_ -= packed_size;
  dead_packed_bytes_ += packed_size;
  unpacked_from_ = nullptr;
  r.cells = room;
  r.capacity = r.size;
}

void SheetData::CompactPackedIfWorthIt() {
  if (dead_packed_bytes_ <= kDeadBytesWorthRepacking || dead_packed_bytes_ <= live_packed_bytes_) {
    return;
  }
  Arena old = std::move(packed_);
  packed_ = Arena();
  live_packed_bytes_ = 0;
  dead_packed_bytes_ = 0;
  unpacked_from_ = nullptr;
  for (Row& r : rows_) {
    if (!IsSealed(r)) continue;
    const std::byte* p = r.packed;
    const size_t size = static_cast<size_t>(GetVarint(p) + static_cast<size_t>(p - r.packed));
    auto* room = static_cast<std::byte*>(packed_.Allocate(size, 1));
    std::memcpy(room, r.packed, size);
    r.packed = room;
    live_packed_bytes_ += size;
  }
}

void SheetData::ForgetSealed() {
  // A streamed window empties at every row: nothing was ever sealed there.
  if (sealed_through_ == 0 && packed_.bytes() == 0 && short_texts_.empty()) return;
  sealed_through_ = 0;
  reopened_.clear();
  packed_ = Arena();
  live_packed_bytes_ = 0;
  dead_packed_bytes_ = 0;
  dead_cell_bytes_ = 0;
  unpacked_from_ = nullptr;
  short_text_index_.clear();
  short_texts_.clear();
  short_text_room_ = Arena();
}

}  // namespace sheetapp
