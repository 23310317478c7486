// A cell's text from its paragraphs, as LibreOffice reads it: character
// data as it stands, blanks at a paragraph's start and end and runs of
// them included (LibreOffice writes a single trailing blank as it is and
// reads it back so, though OpenDocument would collapse it), text:s as its
// count of spaces, text:tab and text:line-break as a tab and a line feed,
// and a line feed between paragraphs. Dropping a blank the sheet shows
// would give the register a name that nobody typed.
#include "ods/reader_parts.h"

namespace sheetapp::ods {

void CellText::Clear() {
  text_.clear();
  any_paragraph_ = false;
  too_long_ = false;
}

void CellText::BeginParagraph() {
  if (any_paragraph_) Append("\n");
  any_paragraph_ = true;
}

void CellText::Spaces(uint64_t count) {
  // A count past the longest text only needs to be known as too long.
  if (count > kMaxCellTextBytes) count = kMaxCellTextBytes + 1;
  if (text_.size() + count > kMaxCellTextBytes) {
    too_long_ = true;
    return;
  }
  text_.append(static_cast<size_t>(count), ' ');
}

void CellText::Append(std::string_view chars) {
  if (too_long_ || text_.size() + chars.size() > kMaxCellTextBytes) {
    too_long_ = true;
    return;
  }
  text_.append(chars);
}

}  // namespace sheetapp::ods
