// Dates and times typed as text, read as the dates they show: in the
// user's own order (ole::UserDateFormat) or as ISO 8601. The rules are
// those of ole::VarToDateTime, which reads a text with this.
#pragma once

#include <string>
#include <string_view>

#include "ole/variant_conv.h"

namespace ole::date_text {

// `text` as a date-and-time serial (days since 1899-12-30, the fraction
// the time of day); false when it is no date or time in `format`'s order
// nor in ISO 8601, or names a day that does not exist.
bool Parse(std::string_view text, const DateFormat& format, double& serial);

// How a date and time are typed in `format`, for a message:
// "ДД.ММ.ГГГГ чч:мм".
std::string Pattern(const DateFormat& format);

}  // namespace ole::date_text
