// Elements are read within one allowance for every part of a file, grown
// by what the reading keeps: a part may hold as many elements as it is
// granted and one more is refused as damage with its line, whatever the
// handler does, however the elements are spread over the parts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "io/file_error.h"
#include "io/xml_stream.h"

namespace {

using ::testing::HasSubstr;

class CountingHandler : public io::XmlHandler {
 public:
  int elements = 0;
  void StartElement(std::string_view, const char**) override { ++elements; }
  void EndElement(std::string_view) override {}
  void Characters(const char*, size_t) override {}
};

// A root holding `empty` empty elements, one a line.
std::string Document(int empty) {
  std::string xml = "<r>\n";
  for (int i = 0; i < empty; ++i) xml += "<a/>\n";
  return xml + "</r>";
}

std::string RefusalOf(const std::string& xml,
                      io::XmlElementAllowance& elements) {
  CountingHandler handler;
  try {
    io::ParseXmlText(xml, handler, elements, "book.ods", "часть content.xml");
  } catch (const io::FileError& e) {
    return e.what();
  }
  return "";
}

TEST(XmlElementAllowance, ElementsUpToTheAllowanceReadOneMoreIsRefused) {
  {
    io::XmlElementAllowance elements(100);
    EXPECT_EQ(RefusalOf(Document(99), elements), "");
    EXPECT_EQ(elements.spent(), 100u);
  }
  io::XmlElementAllowance elements(100);
  const std::string refusal = RefusalOf(Document(100), elements);
  // The root is on line 1, the 100th element after it on line 101.
  EXPECT_THAT(refusal, HasSubstr("Файл \"book.ods\" повреждён: часть "
                                 "content.xml, строка 101: элементов "
                                 "разметки XML несоразмерно много: больше 100 "
                                 "на то, что хранит книга"));
}

TEST(XmlElementAllowance, ServesEveryPartOfTheFileAndGrowsWithItsContent) {
  io::XmlElementAllowance elements(100);
  EXPECT_EQ(RefusalOf(Document(59), elements), "");
  // The second part has what the first left.
  EXPECT_THAT(RefusalOf(Document(40), elements), HasSubstr("больше 100"));
  io::XmlElementAllowance granted(100);
  EXPECT_EQ(RefusalOf(Document(59), granted), "");
  granted.Grant(41);
  EXPECT_EQ(RefusalOf(Document(80), granted), "");
  EXPECT_THAT(RefusalOf(Document(0), granted), HasSubstr("больше 141"));
}

TEST(XmlElementAllowance, StartsWithAGenerousFreeAllowance) {
  // Sixteen million elements whatever the content, then what it grants.
  io::XmlElementAllowance elements;
  for (uint64_t i = 0; i < io::kFreeXmlElements; ++i) elements.Spend();
  EXPECT_THAT(RefusalOf("<r/>", elements),
              HasSubstr("больше " + std::to_string(io::kFreeXmlElements)));
}

}  // namespace
