// Sets the user's date order for the length of a scope, so that a test
// does not depend on the environment it runs in.
#pragma once

#include "ole/variant_conv.h"

namespace testing_support {

class DateFormatScope {
 public:
  explicit DateFormatScope(const ole::DateFormat& format)
      : old_(ole::SetUserDateFormat(format)) {}
  ~DateFormatScope() { ole::SetUserDateFormat(old_); }
  DateFormatScope(const DateFormatScope&) = delete;
  DateFormatScope& operator=(const DateFormatScope&) = delete;

 private:
  ole::DateFormat old_;
};

// Day, month and year with a dot between them, as under uk_UA and ru_RU.
inline ole::DateFormat DayMonthYear() {
  return ole::DateFormat{ole::DateOrder::DayMonthYear, '.'};
}

}  // namespace testing_support
