// Expat's errors in the user's words. Expat names its errors in English
// (XML_ErrorString); a refusal of a damaged part gives this text instead,
// after the part and the line.
#pragma once

#include <string>

namespace io {

// What expat error `code` (an XML_Error) means, in Russian. Codes that
// only a misuse of the parser gives, and codes of newer expat releases,
// read as an error of the parser with its number.
std::string XmlErrorText(int code);

}  // namespace io
