// Dates and durations written the ISO 8601 way, as OpenDocument stores a
// cell's date and time values, turned into the engine's serials: days
// since 30 December 1899 (the 1900 system), the fraction being the time
// of day.
#pragma once

#include <optional>
#include <string_view>

namespace sheetapp {

// The serial of a civil date's midnight: days from 30 December 1899,
// negative before it, in the proleptic Gregorian calendar (any year; year
// 0 is 1 BC). `month` is 1 to 12, `day` 1 to 31.
long CivilDateSerial(long year, int month, int day);

// "2024-03-05", "2024-03-05T10:30:00" or "2024-03-05T10:30:00.25" (an
// xsd:date or xsd:dateTime; a year of more than four digits, a leading
// "-" for a year before 1, and a zone suffix "Z" or "+02:00", which is
// ignored so the value stays the wall-clock time written) as a serial.
// Nothing for any other text, a month or day out of its range, or a time
// past 24:00:00.
std::optional<double> IsoDateSerial(std::string_view text);

// An xsd:duration of days and times, "PT13H05M00S", "PT1234H", "P2DT3H",
// "PT0.5S", "-PT1H", as days (negative for a leading "-"). Any component
// may carry a fraction. Nothing for any other text, a duration with years
// or months (which have no fixed length), or one too long to be finite.
std::optional<double> IsoDurationDays(std::string_view text);

}  // namespace sheetapp
