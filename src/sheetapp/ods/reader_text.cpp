// A cell's text from its paragraphs. OpenDocument keeps white space in
// the XML for the eye only: a run of spaces, tabs and line ends is one
// space, and none at a paragraph's start or end; spaces that count are
// written as text:s. A space that ends a run is held back until something
// follows it in the paragraph.
#include "ods/reader_parts.h"

namespace sheetapp::ods {

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

void CellText::Clear() {
  text_.clear();
  any_paragraph_ = false;
  paragraph_has_text_ = false;
  pending_space_ = false;
  too_long_ = false;
}

void CellText::BeginParagraph() {
  if (any_paragraph_) Append("\n");
  any_paragraph_ = true;
  paragraph_has_text_ = false;
  pending_space_ = false;
}

void CellText::EndParagraph() { pending_space_ = false; }

void CellText::Literal(std::string_view text) {
  while (!text.empty()) {
    size_t word = 0;
    while (word < text.size() && !IsSpace(text[word])) ++word;
    if (word > 0) {
      Special(text.substr(0, word));
      text.remove_prefix(word);
    }
    size_t blank = 0;
    while (blank < text.size() && IsSpace(text[blank])) ++blank;
    if (blank > 0) {
      pending_space_ = paragraph_has_text_;
      text.remove_prefix(blank);
    }
  }
}

void CellText::Spaces(uint64_t count) {
  if (pending_space_) Append(" ");
  pending_space_ = false;
  paragraph_has_text_ = true;
  // A count past the longest text only needs to be known as too long.
  if (count > kMaxCellTextBytes) count = kMaxCellTextBytes + 1;
  if (text_.size() + count > kMaxCellTextBytes) {
    too_long_ = true;
    return;
  }
  text_.append(static_cast<size_t>(count), ' ');
}

void CellText::Special(std::string_view chars) {
  if (pending_space_) Append(" ");
  pending_space_ = false;
  paragraph_has_text_ = true;
  Append(chars);
}

void CellText::Append(std::string_view chars) {
  if (too_long_ || text_.size() + chars.size() > kMaxCellTextBytes) {
    too_long_ = true;
    return;
  }
  text_.append(chars);
}

}  // namespace sheetapp::ods
