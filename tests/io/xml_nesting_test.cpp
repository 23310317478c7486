// Nesting of XML elements is bounded, since expat keeps memory for every
// element open at once: a part nested as deep as the bound reads, one level
// more is refused as damage with its line, whatever the handler does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "io/file_error.h"
#include "io/xml_stream.h"

namespace {

class CountingHandler : public io::XmlHandler {
 public:
  int deepest = 0;
  void StartElement(std::string_view, const char**) override {
    deepest = std::max(deepest, ++open_);
  }
  void EndElement(std::string_view) override { --open_; }
  void Characters(const char*, size_t) override {}

 private:
  int open_ = 0;
};

std::string Nested(uint32_t levels, bool closed) {
  std::string xml = "<?xml version=\"1.0\"?>\n";
  for (uint32_t i = 0; i < levels; ++i) xml += "<a>";
  if (closed) {
    for (uint32_t i = 0; i < levels; ++i) xml += "</a>";
  }
  return xml;
}

TEST(XmlNesting, UpToTheBoundReadsOneMoreIsRefused) {
  const uint32_t bound = io::kMaxXmlNesting;
  io::XmlElementAllowance elements;
  {
    CountingHandler handler;
    io::ParseXmlText(Nested(bound, true), handler, elements, "f.xlsx",
                     "часть p");
    EXPECT_EQ(handler.deepest, static_cast<int>(bound));
  }
  // Siblings after deep nesting count from their own level again.
  {
    CountingHandler handler;
    const std::string twice =
        "<r>" + Nested(bound - 1, true).substr(22) +
        Nested(bound - 1, true).substr(22) + "</r>";
    io::ParseXmlText(twice, handler, elements, "f.xlsx", "часть p");
    EXPECT_EQ(handler.deepest, static_cast<int>(bound));
  }
  for (bool closed : {true, false}) {
    SCOPED_TRACE(closed ? "closed" : "left open");
    CountingHandler handler;
    try {
      io::ParseXmlText(Nested(bound + 1, closed), handler, elements,
                       "f.xlsx",
                       "часть p");
      ADD_FAILURE() << "no error";
    } catch (const io::FileError& e) {
      EXPECT_EQ(std::string(e.what()),
                "Файл \"f.xlsx\" повреждён: часть p, строка 2: элементы "
                "вложены глубже 256 уровней");
    }
    EXPECT_EQ(handler.deepest, static_cast<int>(bound));
  }
}

}  // namespace
