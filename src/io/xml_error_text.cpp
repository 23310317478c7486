/*
 * Turns an expat error code into a Russian sentence that explains to the user why a damaged
 * workbook part was refused. The code is cast to expat's own enum and matched case by case. Each
 * code named here gets a fixed text, and the three reserved-name errors share one text. Any code
 * without a case, including ones a newer expat may add, gets a generic text that carries the
 * number.
 */
#include "xml_error_text.h"

#include <expat.h>

namespace io {

std::string XmlErrorText(int code) {
  // The int is cast to expat's enum so each case can name an expat error. A value with no case
  // still reaches this switch and goes to the default.
  switch (static_cast<XML_Error>(code)) {
    case XML_ERROR_NO_MEMORY:
      return "не хватило памяти для разбора разметки XML";
    case XML_ERROR_SYNTAX:
      return "синтаксическая ошибка в разметке XML";
    case XML_ERROR_NO_ELEMENTS:
      // Expat says so of an empty part and of one cut inside its root.
      return "часть пуста или оборвана: её элементы XML не закрыты до конца";
    case XML_ERROR_INVALID_TOKEN:
      return "недопустимый знак в разметке XML (это не XML или файл "
             "повреждён)";
    // UNCLOSED_TOKEN and PARTIAL_CHAR both come from input that stops in the middle of a token or
    // a character. Their texts say the markup is cut off, not that it is wrong.
    case XML_ERROR_UNCLOSED_TOKEN:
      return "разметка XML оборвана: тег, текст или комментарий не закрыт";
    case XML_ERROR_PARTIAL_CHAR:
      return "разметка XML оборвана посреди знака";
    case XML_ERROR_TAG_MISMATCH:
      return "закрывающий тег не соответствует открывающему";
    case XML_ERROR_DUPLICATE_ATTRIBUTE:
      return "атрибут указан в элементе дважды";
    case XML_ERROR_JUNK_AFTER_DOC_ELEMENT:
      return "после корневого элемента XML идёт что-то ещё";
    case XML_ERROR_PARAM_ENTITY_REF:
      return "ссылка на параметрическую сущность недопустима";
    case XML_ERROR_UNDEFINED_ENTITY:
      return "ссылка на неизвестную сущность (&...;)";
    case XML_ERROR_RECURSIVE_ENTITY_REF:
      return "сущность ссылается сама на себя";
    case XML_ERROR_ASYNC_ENTITY:
      return "сущность нарушает вложенность элементов";
    case XML_ERROR_BAD_CHAR_REF:
      return "ссылка на знак, недопустимый в XML (&#...;)";
    case XML_ERROR_BINARY_ENTITY_REF:
      return "ссылка на двоичную сущность недопустима";
    case XML_ERROR_ATTRIBUTE_EXTERNAL_ENTITY_REF:
      return "ссылка на внешнюю сущность в значении атрибута недопустима";
    case XML_ERROR_MISPLACED_XML_PI:
      return "объявление XML стоит не в начале части";
    case XML_ERROR_UNKNOWN_ENCODING:
      return "кодировка части неизвестна";
    case XML_ERROR_INCORRECT_ENCODING:
      return "текст части не соответствует объявленной кодировке";
    case XML_ERROR_UNCLOSED_CDATA_SECTION:
      return "раздел CDATA не закрыт";
    case XML_ERROR_EXTERNAL_ENTITY_HANDLING:
      return "внешние сущности не читаются";
    case XML_ERROR_NOT_STANDALONE:
      return "часть ссылается на внешнее определение типа документа";
    case XML_ERROR_ENTITY_DECLARED_IN_PE:
      return "сущность объявлена внутри параметрической сущности";
    case XML_ERROR_UNBOUND_PREFIX:
      return "префикс пространства имён не объявлен";
    case XML_ERROR_UNDECLARING_PREFIX:
      return "объявление префикса пространства имён отменено";
    case XML_ERROR_INCOMPLETE_PE:
      return "параметрическая сущность не завершена";
    case XML_ERROR_XML_DECL:
      return "объявление XML записано неверно";
    case XML_ERROR_TEXT_DECL:
      return "текстовое объявление записано неверно";
    case XML_ERROR_PUBLICID:
      return "недопустимый знак в публичном идентификаторе";
    // The errors about misuse of the reserved xml and xmlns prefixes, and of their namespace
    // names, fall through to one shared text.
    case XML_ERROR_RESERVED_PREFIX_XML:
    case XML_ERROR_RESERVED_PREFIX_XMLNS:
    case XML_ERROR_RESERVED_NAMESPACE_URI:
      return "зарезервированный префикс или пространство имён использован "
             "не по назначению";
    case XML_ERROR_AMPLIFICATION_LIMIT_BREACH:
      return "разметка XML разрастается несоразмерно своему объёму";
    // Any code without a case gets a generic text with the code attached, so code 99 reads "ошибка
    // разбора разметки XML №99".
    default:
      return "ошибка разбора разметки XML №" + std::to_string(code);
  }
}

}  // namespace io
