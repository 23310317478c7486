// The shared string table: every text of the book kept once, in one block
// of characters, so a million cells of text cost no million allocations
// while the sheets are read.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "xlsx/reader_parts.h"
#include "io/xml_stream.h"
#include "base/utf8.h"

namespace sheetapp::xlsx {

namespace {

// "_xHHHH_" at text[i]: the code unit, or -1.
long EscapeAt(const std::string& text, size_t i) {
  // The escape takes seven characters: an underscore, 'x', four hex digits and an underscore. The
  // bounds test comes first so that text[i + 6] is never read past the end. For example, "_x0041_"
  // gives 0x41.
  if (i + 7 > text.size() || text[i] != '_' || text[i + 1] != 'x' ||
      text[i + 6] != '_') {
    return -1;
  }
  long v = 0;
  for (size_t k = i + 2; k < i + 6; ++k) {
    int d = HexDigit(text[k]);
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}

// Collects one string per si element by joining the text of its t elements. Text inside rPh is
// left out, so several rich-text runs become one item.
class SharedStringsHandler : public XmlHandler {
 public:
  SharedStringsHandler(ReadBudget& budget, const std::string& place)
      : budget_(budget), place_(place) {}
  SharedStrings TakeTable() { return std::move(table_); }

  void StartElement(std::string_view name, const char**) override {
    if (name == "si") {
      in_item_ = true;
      text_.clear();
    } else if (name == "t") {
      // A t outside si, or inside the phonetic rPh run, is not collected.
      collecting_ = in_item_ && !in_phonetic_;
    } else if (name == "rPh") {
      in_phonetic_ = true;
    }
  }

  void EndElement(std::string_view name) override {
    if (name == "t") {
      collecting_ = false;
    } else if (name == "rPh") {
      in_phonetic_ = false;
    } else if (name == "si") {
      in_item_ = false;
      // The count passed in is what the table will hold once this item is added.
      budget_.CheckSharedStrings(table_.size() + 1);
      // Decoding happens before measuring, so the budget is charged for the stored length and not
      // the escaped one.
      DecodeEscapes(text_);
      // Only the growth is charged: a new block, a new index piece, both or neither.
      budget_.AddBookBytes(table_.BytesWith(text_) - table_.bytes(),
                           {"таблицы строк", place_});
      table_.Append(text_);
    }
  }

  void Characters(const char* s, size_t n) override {
    if (!collecting_) return;
    // The check uses the raw, undecoded length on every chunk. An oversized item therefore throws
    // before all of its text is held.
    if (text_.size() + n > kMaxCellTextBytes) {
      throw XmlContentError("строка таблицы строк №" +
                            std::to_string(table_.size()) +
                            " " + TooLongTextWords());
    }
    text_.append(s, n);
  }

 private:
  ReadBudget& budget_;
  const std::string& place_;
  SharedStrings table_;
  bool in_item_ = false;
  bool in_phonetic_ = false;
  bool collecting_ = false;
  std::string text_;
};

}  // namespace

bool IsTrue(const char* value) {
  return value != nullptr &&
         (std::strcmp(value, "1") == 0 || std::strcmp(value, "true") == 0);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void DecodeEscapes(std::string& text) {
  // Text with no "_x" is left as it is, without a copy.
  size_t i = text.find("_x");
  if (i == std::string::npos) return;
  std::string out(text, 0, i);
  while (i < text.size()) {
    long unit = EscapeAt(text, i);
    if (unit < 0) {
      // A character that starts no escape is copied unchanged, one byte at a time.
      out += text[i++];
      continue;
    }
    i += 7;
    unsigned long cp = static_cast<unsigned long>(unit);
    // A high surrogate joins a following low one. For example, _xD83D__xDE00_ gives 0x10000 +
    // (0x3D << 10) + 0x200 = 0x1F600.
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      long low = EscapeAt(text, i);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        cp = 0x10000 + ((cp - 0xD800) << 10) +
             (static_cast<unsigned long>(low) - 0xDC00);
        i += 7;
      } else {
        // A lone high surrogate becomes U+FFFD, and any escape after it is decoded on its own.
        cp = 0xFFFD;
      }
    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    base::AppendUtf8(out, static_cast<char32_t>(cp));
  }
  text.swap(out);
}

uint64_t SharedStrings::BytesWith(std::string_view text) const {
  uint64_t more = 0;
  // This must match Append's conditions exactly, or the charged bytes drift from the real ones.
  if (!FitsInBlock(text.size())) more += kBlockBytes;
  if (size_ % kIndexPiece == 0) more += kIndexPiece * sizeof(uint64_t);
  return bytes() + more;
}

void SharedStrings::Append(std::string_view text) {
  if (!FitsInBlock(text.size())) {
    // Left uninitialised: every byte is written before it is read.
    blocks_.push_back(std::unique_ptr<char[]>(new char[kBlockBytes]));
    used_ = 0;
  }
  if (size_ % kIndexPiece == 0) {
    index_.push_back(std::unique_ptr<uint64_t[]>(new uint64_t[kIndexPiece]));
  }
  // The offset counts across all blocks. A string that does not fit starts a new block and leaves
  // the rest of the old block unused.
  const uint64_t begin = (blocks_.size() - 1) * kBlockBytes + used_;
  std::memcpy(blocks_.back().get() + used_, text.data(), text.size());
  used_ += text.size();
  // Offset and length share one word: the offset is shifted up by kLengthBits, and the length sits
  // in the low bits.
  index_.back()[size_ % kIndexPiece] = begin << kLengthBits | text.size();
  ++size_;
}

SharedStrings ReadSharedStrings(ZipArchive& zip, const std::string& part,
                                ReadBudget& budget) {
  ZipArchive::Member member = zip.Open(part);
  const std::string place = "часть " + part;
  SharedStringsHandler handler(budget, place);
  ParseXmlMember(member, handler, budget.elements(), zip.path(), place);
  return handler.TakeTable();
}

}  // namespace sheetapp::xlsx
