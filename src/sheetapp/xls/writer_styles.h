// The number formats and cell formats (XF records) of an .xls workbook.
//
// The globals carry the standard set every Excel 97-2003 file has: five
// fonts, 15 style XFs, the default cell XF (index 15) and the five style
// XFs of the built-in styles, with their STYLE records. On top of that
// this table gives each distinct number format code one cell XF; codes
// Excel shows alike in every locale use their built-in number (General,
// "0", "0.00", "@" ...: SameEverywhereBuiltinId), other codes get FORMAT
// records numbered from kFirstCustomFormatId.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "xls/record_writer.h"

namespace sheetapp::biff {

inline constexpr uint16_t kDefaultCellXf = 15;
inline constexpr size_t kStandardXfCount = 21;
// Excel 97-2003 keeps at most about 4,000 cell formats in a workbook.
inline constexpr size_t kMaxXfCount = 4000;

class XfTable {
 public:
  // The XF of cells shown with `code`, added on first use; "General" and
  // the empty code give the default cell XF.
  uint16_t Add(const std::string& code);
  size_t size() const { return kStandardXfCount + cell_formats_.size(); }

  // Fonts, FORMATs, XFs and STYLEs, in the order the globals need them.
  void Write(RecordWriter& out) const;

 private:
  std::unordered_map<std::string, uint16_t> xf_of_code_;
  std::vector<uint16_t> cell_formats_;  // number format of XF 21 + i
  std::vector<std::pair<uint16_t, std::string>> custom_;
};

}  // namespace sheetapp::biff
