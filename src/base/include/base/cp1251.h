// Windows-1251, the single-byte code page of the register's texts: the
// conversion to and from the Unicode (UTF-8) texts of the spreadsheet
// application, and the upper-casing used to match cell texts.
//
// The tables are fixed; nothing here depends on the process locale.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace base::cp1251 {

// The Unicode code point of a Windows-1251 byte; 0xFFFFFFFF for 0x98, the
// one byte that the code page leaves undefined.
uint32_t ToUnicode(uint8_t byte);

// The Windows-1251 byte of a code point, or false when it has none.
bool FromUnicode(uint32_t codePoint, uint8_t& byte);

// Every byte becomes its character; the undefined 0x98 becomes "?".
std::string ToUtf8(std::string_view text);

// Whether the Windows-1251 text reads as the UTF-8 one, as ToUtf8 would
// make it, without building it.
bool SameText(std::string_view cp1251, std::string_view utf8);

// Every character becomes its byte; a character the code page lacks, and
// each byte of a malformed UTF-8 sequence, becomes "?". A U+0000 inside the
// text is kept as a zero byte.
std::string FromUtf8(std::string_view utf8);

// The capital of a letter (ASCII and the Cyrillic letters of the code
// page); any other byte is returned unchanged.
uint8_t ToUpper(uint8_t byte);
std::string ToUpper(std::string_view text);

}  // namespace base::cp1251
