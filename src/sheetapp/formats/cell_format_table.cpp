/*
 * Collects a file's format codes and its styles, where each style is a format id. On a style's
 * first lookup, it enters the style's code into the book's table and works out a date flag, then
 * keeps that answer. An id from kFirstCustomFormatId up that the file never defined resolves to
 * nothing.
 */
#include "formats/cell_format_table.h"

#include <utility>

#include "formats/number_formats.h"
#include "store/read_budget.h"

namespace sheetapp {

void CellFormatTable::DefineFormat(uint32_t id, std::string code,
                                   const std::string& file) {
  // An id that is already defined passes even at the limit, and emplace keeps its first code.
  if (codes_.size() >= kMaxCustomFormats && !codes_.contains(id)) {
    ThrowTooBig(file, "в книге больше " + std::to_string(kMaxCustomFormats) +
                          " форматов чисел");
  }
  codes_.emplace(id, std::move(code));
}

void CellFormatTable::AddStyle(uint32_t format_id) {
  style_formats_.push_back(format_id);
  resolved_.emplace_back();
}

std::optional<CellFormat> CellFormatTable::Resolve(size_t style, Book& book) {
  if (style >= style_formats_.size()) return std::nullopt;
  Resolved& r = resolved_[style];
  if (!r.done) {
    const uint32_t id = style_formats_[style];
    auto own = codes_.find(id);
    // A built-in id gets its fixed code, or an empty code that FormatIndex takes as General. For
    // example, id 14 resolves to "mm-dd-yy", a date.
    r.defined = own != codes_.end() || id < kFirstCustomFormatId;
    const std::string_view code = own != codes_.end()
                                      ? std::string_view(own->second)
                                      : BuiltinFormatCode(id);
    r.format.format = book.FormatIndex(code);
    r.format.is_date = IsBuiltinDateFormat(id) || IsDateFormat(code);
    r.done = true;
  }
  if (!r.defined) return std::nullopt;
  return r.format;
}

}  // namespace sheetapp
