// The parts of an OpenDocument spreadsheet that the .ods writer makes,
// and the value texts its cells carry.
#pragma once

#include <string>
#include <string_view>

#include "ods/writer_styles.h"
#include "ods/writer_xml.h"
#include "store/book.h"

namespace sheetapp::ods {

// The namespaces the parts use, as attributes of a root element.
void DeclareNamespaces(XmlOut& out);

// content.xml: the column and cell styles, then every sheet. Raises
// ole::AutomationError naming `path`, the sheet and the cell for a text or
// sheet name that XML cannot carry (UnwritableCharAt).
void WriteContent(XmlOut& out, const Book& book, const OdsStyles& styles,
                  const std::string& path);

// Value texts as office:value, office:date-value and office:time-value
// take them, whatever the locale. `serial` counts days since 30 December
// 1899, the fraction being the time of day; times keep microseconds, as
// many as a serial near today holds.
//
// The shortest text that reads back as exactly `x` ("0.1", "1e+20"); `x`
// is finite.
std::string FloatText(double x);
// "2024-05-01T13:05:00", with ".5" or more digits for a fraction of a
// second; nothing for a serial outside the years 1 to 9999, which the
// caller writes as a number.
std::string DateText(double serial);
// "PT13H05M00S" for 13:05, "PT36H00M00S" for a day and a half, "-PT..."
// below zero; nothing beyond ten million days.
std::string TimeText(double days);

}  // namespace sheetapp::ods
