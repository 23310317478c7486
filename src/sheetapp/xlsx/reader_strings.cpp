// The shared string table: every text of the book kept once, in one block
// of characters, so a million cells of text cost no million allocations
// while the sheets are read.
#include <cstdlib>
#include <cstring>
#include <utility>

#include "xlsx/reader_parts.h"
#include "io/xml_stream.h"
#include "base/utf8.h"

namespace sheetapp::xlsx {

namespace {

// A table's own claim of its size is only a hint for the first allocation.
constexpr unsigned long kMaxReserve = 1 << 16;

// "_xHHHH_" at text[i]: the code unit, or -1.
long EscapeAt(const std::string& text, size_t i) {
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

class SharedStringsHandler : public XmlHandler {
 public:
  explicit SharedStringsHandler(ReadBudget& budget) : budget_(budget) {}
  SharedStrings TakeTable() { return std::move(table_); }

  void StartElement(std::string_view name, const char** attrs) override {
    if (name == "si") {
      in_item_ = true;
      text_.clear();
    } else if (name == "t") {
      collecting_ = in_item_ && !in_phonetic_;
    } else if (name == "rPh") {
      in_phonetic_ = true;
    } else if (name == "sst") {
      if (const char* n = XmlAttr(attrs, "uniqueCount")) {
        unsigned long claimed = std::strtoul(n, nullptr, 10);
        table_.Reserve(claimed < kMaxReserve ? claimed : kMaxReserve);
      }
    }
  }

  void EndElement(std::string_view name) override {
    if (name == "t") {
      collecting_ = false;
    } else if (name == "rPh") {
      in_phonetic_ = false;
    } else if (name == "si") {
      in_item_ = false;
      budget_.CheckSharedStrings(table_.size() + 1);
      DecodeEscapes(text_);
      const size_t before = table_.bytes();
      table_.Append(text_);
      budget_.AddBookBytes(table_.bytes() - before);
    }
  }

  void Characters(const char* s, size_t n) override {
    if (!collecting_) return;
    if (text_.size() + n > kMaxCellTextBytes) {
      throw XmlContentError("строка таблицы строк №" +
                            std::to_string(table_.size()) +
                            " " + TooLongTextWords());
    }
    text_.append(s, n);
  }

 private:
  ReadBudget& budget_;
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
  size_t i = text.find("_x");
  if (i == std::string::npos) return;
  std::string out(text, 0, i);
  while (i < text.size()) {
    long unit = EscapeAt(text, i);
    if (unit < 0) {
      out += text[i++];
      continue;
    }
    i += 7;
    unsigned long cp = static_cast<unsigned long>(unit);
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      long low = EscapeAt(text, i);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        cp = 0x10000 + ((cp - 0xD800) << 10) +
             (static_cast<unsigned long>(low) - 0xDC00);
        i += 7;
      } else {
        cp = 0xFFFD;
      }
    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    base::AppendUtf8(out, static_cast<char32_t>(cp));
  }
  text.swap(out);
}

void SharedStrings::Append(std::string_view text) {
  chars_.append(text);
  ends_.push_back(chars_.size());
}

SharedStrings ReadSharedStrings(ZipArchive& zip, const std::string& part,
                                ReadBudget& budget) {
  ZipArchive::Member member = zip.Open(part);
  SharedStringsHandler handler(budget);
  ParseXmlMember(member, handler, zip.path(), "часть " + part);
  return handler.TakeTable();
}

}  // namespace sheetapp::xlsx
