// A damaged part is refused in the user's words: expat's error, whatever
// it is, reads in Russian after the file, the part and the line, never in
// expat's English.
#include <expat.h>
#include <gtest/gtest.h>

#include <string>

#include "io/file_error.h"
#include "io/xml_stream.h"
#include "xml_error_text.h"

namespace {

// Ignores every callback, so each refusal in these tests comes from the parsing itself and not
// from anything a handler does.
class IgnoringHandler : public io::XmlHandler {
 public:
  void StartElement(std::string_view, const char**) override {}
  void EndElement(std::string_view) override {}
  void Characters(const char*, size_t) override {}
};

// Parses the text as part "xl/workbook.xml" of "book.xlsx" under a fresh default allowance and
// returns the FileError text. When the parse goes through it returns "(no error)", which matches
// neither the expected opening nor the expected words, so a case that parses fails both checks
// below.
std::string RefusalOf(const std::string& xml) {
  IgnoringHandler handler;
  io::XmlElementAllowance elements;
  try {
    io::ParseXmlText(xml, handler, elements, "book.xlsx",
                     "часть xl/workbook.xml");
  } catch (const io::FileError& e) {
    return e.what();
  }
  return "(no error)";
}

// Returns true at the first lead byte found and false for an empty text.
bool HasCyrillic(const std::string& text) {
  // Cyrillic letters are U+0400..U+04FF: lead bytes 0xD0..0xD3.
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0xD0 && b <= 0xD3) return true;
  }
  return false;
}

TEST(XmlErrors, DamagedPartsAreToldInRussianWithThePartAndTheLine) {
  // Each case holds a name for the trace, the damaged part, the line its refusal must name and
  // words the refusal must contain.
  struct Case {
    const char* name;
    std::string xml;
    const char* line;
    const char* words;
  };
  const Case cases[] = {
      {"binary bytes", "\x01\x02\x03", "строка 1", "недопустимый знак"},
      {"tags crossed", "<a>\n<b>\n</a></b>", "строка 3",
       "закрывающий тег не соответствует открывающему"},
      {"cut short", "<a>\n<b>text", "строка 2", "часть пуста или оборвана"},
      {"cut inside a tag", "<a>\n<b x=\"1", "строка 2",
       "разметка XML оборвана"},
      {"empty part", "", "строка 1", "часть пуста или оборвана"},
      {"attribute twice", "<a x=\"1\" x=\"2\"/>", "строка 1",
       "атрибут указан в элементе дважды"},
      {"two roots", "<a/>\n<b/>", "строка 2", "после корневого элемента"},
      {"unknown entity", "<a>&nbsp;</a>", "строка 1", "неизвестную сущность"},
      {"bad character reference", "<a>&#1;</a>", "строка 1",
       "ссылка на знак, недопустимый в XML"},
      {"declaration not first", "<a><?xml version=\"1.0\"?></a>", "строка 1",
       "объявление XML стоит не в начале"},
      {"unknown encoding", "<?xml version=\"1.0\" encoding=\"KOI-9\"?><a/>",
       "строка 1", "кодировка части неизвестна"},
      {"cdata left open", "<a><![CDATA[x", "строка 1",
       "раздел CDATA не закрыт"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string refusal = RefusalOf(c.xml);
    EXPECT_EQ(refusal.rfind("Файл \"book.xlsx\" повреждён: часть "
                            "xl/workbook.xml, " +
                                std::string(c.line) + ": ",
                            0),
              0u)
        << refusal;
    // The words only have to occur somewhere in the message, after that opening.
    EXPECT_NE(refusal.find(c.words), std::string::npos) << refusal;
  }
}

TEST(XmlErrors, EveryCodeOfExpatHasRussianWords) {
  // Walks every expat code from XML_ERROR_NO_MEMORY to XML_ERROR_AMPLIFICATION_LIMIT_BREACH. Each
  // code's text must contain a Cyrillic letter and must not contain expat's own English string for
  // that code.
  for (int code = XML_ERROR_NO_MEMORY;
       code <= XML_ERROR_AMPLIFICATION_LIMIT_BREACH; ++code) {
    SCOPED_TRACE(code);
    const std::string text = io::XmlErrorText(code);
    EXPECT_TRUE(HasCyrillic(text)) << text;
    const XML_LChar* english = XML_ErrorString(static_cast<XML_Error>(code));
    // When expat gives no string for a code, there is no English text to compare against.
    if (english != nullptr) {
      EXPECT_EQ(text.find(english), std::string::npos) << text;
    }
  }
  // A code of a newer expat still reads in Russian, with its number.
  EXPECT_EQ(io::XmlErrorText(999), "ошибка разбора разметки XML №999");
}

}  // namespace
