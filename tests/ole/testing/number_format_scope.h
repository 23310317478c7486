// Sets the user's number format for the length of a scope, so that a test
// does not depend on the environment it runs in.
#pragma once

#include "ole/variant_conv.h"

namespace testing_support {

class NumberFormatScope {
 public:
  explicit NumberFormatScope(const ole::NumberFormat& format)
      : old_(ole::SetUserNumberFormat(format)) {}
  ~NumberFormatScope() { ole::SetUserNumberFormat(old_); }
  NumberFormatScope(const NumberFormatScope&) = delete;
  NumberFormatScope& operator=(const NumberFormatScope&) = delete;

 private:
  ole::NumberFormat old_;
};

inline ole::NumberFormat CFormat() { return ole::NumberFormat{".", ""}; }

}  // namespace testing_support
