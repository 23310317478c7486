#include "xlsx/writer_exact_numbers.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string_view>

#include "model/cell_address.h"
#include "xlsx/written_zip_copy.h"

namespace sheetapp::xlsx {
namespace {

// libxlsxwriter's "%.16G"; std::to_chars with a precision is printf's %g
// in the C locale, whatever the process's locale.
std::string SixteenDigitText(double number) {
  char text[40];
  const auto end = std::to_chars(text, text + sizeof text, number,
                                 std::chars_format::general, 16).ptr;
  std::string upper(text, end);
  std::replace(upper.begin(), upper.end(), 'e', 'E');
  return upper;
}

// The double a decimal text reads back as; false when it is none.
bool ReadBack(std::string_view text, double& number) {
  const auto [end, ec] =
      std::from_chars(text.data(), text.data() + text.size(), number);
  return ec == std::errc() && end == text.data() + text.size();
}

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The sheet a part name belongs to: "xl/worksheets/sheet3.xml" is the
// third (2); -1 for any other part.
long SheetOfPart(std::string_view name) {
  constexpr std::string_view kHead = "xl/worksheets/sheet", kTail = ".xml";
  if (name.size() <= kHead.size() + kTail.size() || !name.starts_with(kHead) ||
      !name.ends_with(kTail)) {
    return -1;
  }
  const std::string_view digits =
      name.substr(kHead.size(), name.size() - kHead.size() - kTail.size());
  long n = 0;
  const auto [end, ec] =
      std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (ec != std::errc() || end != digits.data() + digits.size() || n < 1) {
    return -1;
  }
  return n - 1;
}

}  // namespace

bool NeedsSeventeenDigits(double number) {
  double back = 0;
  return !ReadBack(SixteenDigitText(number), back) || !SameBits(back, number);
}

std::string ExactNumberText(double number) {
  char text[40];
  const auto end = std::to_chars(text, text + sizeof text, number).ptr;
  return std::string(text, end);
}

void InexactNumbers::Note(size_t sheet, int row, int col, double number) {
  if (!NeedsSeventeenDigits(number)) return;
  if (sheet >= sheets_.size()) sheets_.resize(sheet + 1);
  sheets_[sheet].push_back({row, col, number});
}

namespace {

// Copies one worksheet part to `out`, putting each noted cell's exact
// text in place of its 16 digits. The cells are looked for by reference
// in the order they were written; each must be a number cell whose value
// is the number's 16 digits, or already reads back as the number.
class SheetMender {
 public:
  SheetMender(const std::vector<NotedCell>& cells, const TakeBytes& out)
      : cells_(cells), out_(out) {
    Aim();
  }

  // Takes the next piece of the part; false once something went wrong.
  bool Take(const char* data, size_t n) {
    pending_.append(data, n);
    Advance(false);
    return problem_.empty();
  }
  // After the part's last piece: what went wrong, or empty.
  std::string Finish() {
    Advance(true);
    if (problem_.empty() && next_ < cells_.size()) {
      problem_ = "нет числа ячейки " + Where();
    }
    return problem_;
  }

 private:
  void Aim() {
    if (next_ < cells_.size()) {
      needle_ = "<c r=\"" + CellAddress(cells_[next_].row, cells_[next_].col) +
                "\"";
    }
  }
  std::string Where() const {
    return CellAddress(cells_[next_].row, cells_[next_].col);
  }

  // Hands on what is settled and keeps what the next cell's reference or
  // value may still span.
  void Advance(bool at_end) {
    size_t written = 0;             // pending_ is out up to here
    size_t keep = pending_.size();  // and stays from here on
    while (next_ < cells_.size() && problem_.empty()) {
      const size_t at = pending_.find(needle_, written);
      if (at == std::string::npos) {
        // The reference may begin in the last bytes.
        const size_t tail = std::min(pending_.size(), needle_.size() - 1);
        if (!at_end) keep = std::max(written, pending_.size() - tail);
        break;
      }
      const size_t value = ValueOf(at, at_end);
      if (value == std::string::npos) {
        keep = at;
        break;
      }
      if (!Mend(written, value)) return;
      written = pending_.find('<', value);
      ++next_;
      Aim();
    }
    Put(std::string_view(pending_).substr(written, keep - written));
    pending_.erase(0, keep);
  }

  // Where the value of the cell element starting at `at` begins, its
  // whole text being in pending_; npos when more is to be read first, or
  // when the element is no number cell with a value (problem_ says so).
  size_t ValueOf(size_t at, bool at_end) {
    // No attribute, tag or number is longer.
    constexpr size_t kLongest = 64;
    const size_t open = pending_.find('>', at);
    const size_t value = open == std::string::npos ? open : open + 1 + 3;
    const size_t close =
        value > pending_.size() ? std::string::npos : pending_.find('<', value);
    // The end tag, "</v>", must be in as well.
    if (close == std::string::npos || close + 4 > pending_.size()) {
      if (at_end || pending_.size() - at > kLongest) NotANumber();
      return std::string::npos;
    }
    const std::string_view head(pending_.data() + at, open + 1 - at);
    if (head.find(" t=\"") != std::string::npos || head.back() != '>' ||
        pending_.compare(open + 1, 3, "<v>") != 0 ||
        pending_.compare(close, 4, "</v>") != 0) {
      NotANumber();
      return std::string::npos;
    }
    return value;
  }

  void NotANumber() {
    problem_ = "ячейка " + Where() + " записана не как число " +
               ExactNumberText(cells_[next_].number);
  }

  // Writes pending_ from `written` up to the value at `value`, then the
  // number's exact text in place of the 16 digits (or of a text that
  // already reads back as the number).
  bool Mend(size_t written, size_t value) {
    const size_t close = pending_.find('<', value);
    const std::string_view text(pending_.data() + value, close - value);
    const double number = cells_[next_].number;
    double seen = 0;
    if (text != SixteenDigitText(number) &&
        !(ReadBack(text, seen) && SameBits(seen, number))) {
      NotANumber();
      return false;
    }
    Put(std::string_view(pending_).substr(written, value - written));
    Put(ExactNumberText(number));
    return problem_.empty();
  }

  void Put(std::string_view bytes) {
    if (bytes.empty() || !problem_.empty()) return;
    if (!out_(reinterpret_cast<const unsigned char*>(bytes.data()),
              bytes.size())) {
      problem_ = "не удалось записать";
    }
  }

  const std::vector<NotedCell>& cells_;
  const TakeBytes& out_;
  std::string pending_;  // read, not yet written
  size_t next_ = 0;      // the cell looked for
  std::string needle_;   // its element's start: <c r="B7"
  std::string problem_;
};

}  // namespace

std::string InexactNumbers::Mend(const std::string& path) const {
  if (empty()) return {};
  size_t noted = 0, found = 0;
  for (const auto& cells : sheets_) noted += cells.empty() ? 0 : 1;
  return RewriteZip(
      path,
      [&](const ZipEntry& entry) -> NewContents {
        const long sheet = SheetOfPart(entry.name);
        if (sheet < 0 || static_cast<size_t>(sheet) >= sheets_.size() ||
            sheets_[sheet].empty()) {
          return {};
        }
        ++found;
        return [&cells = sheets_[sheet]](const ReadContents& read,
                                         const TakeBytes& put) {
          SheetMender mender(cells, put);
          const std::string problem =
              read([&](const unsigned char* data, size_t n) {
                return mender.Take(reinterpret_cast<const char*>(data), n);
              });
          const std::string left = mender.Finish();
          return problem.empty() ? left : problem;
        };
      },
      [&]() -> std::string {
        return found == noted ? "" : "в пакете нет листа с уточняемыми числами";
      });
}

}  // namespace sheetapp::xlsx
