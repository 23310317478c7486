// Cell styles as far as values need them: the number format of each, which
// decides whether a number is a date, and which the book keeps for saving.
#include <algorithm>
#include <cstdlib>

#include "xlsx/reader_parts.h"
#include "io/xml_stream.h"

namespace sheetapp::xlsx {

namespace {

// Excel allows some 250 custom number formats and 64,000 cell styles;
// these bounds leave room and keep a hostile part small.
constexpr size_t kMaxCustomFormats = 4096;
constexpr size_t kMaxCellStyles = 1 << 20;

uint32_t ParseId(const char* v) {
  if (v == nullptr) return 0;
  unsigned long id = std::strtoul(v, nullptr, 10);
  return id > 0xFFFFFFFFul ? 0xFFFFFFFFu : static_cast<uint32_t>(id);
}

class StylesHandler : public XmlHandler {
 public:
  explicit StylesHandler(const std::string& file) : file_(file) {}
  Styles styles;

  void StartElement(std::string_view name, const char** attrs) override {
    if (name == "numFmts") {
      in_formats_ = true;
    } else if (name == "cellXfs") {
      in_cell_xfs_ = true;
    } else if (name == "numFmt" && in_formats_) {
      if (styles.custom_formats.size() >= kMaxCustomFormats) {
        ThrowTooBig(file_, "в книге больше " +
                               std::to_string(kMaxCustomFormats) +
                               " форматов чисел");
      }
      const char* code = XmlAttr(attrs, "formatCode");
      styles.custom_formats.emplace_back(ParseId(XmlAttr(attrs, "numFmtId")),
                                         code != nullptr ? code : "");
    } else if (name == "xf" && in_cell_xfs_) {
      if (styles.xf_formats.size() >= kMaxCellStyles) {
        ThrowTooBig(file_, "в книге больше " + std::to_string(kMaxCellStyles) +
                               " стилей ячеек");
      }
      styles.xf_formats.push_back(ParseId(XmlAttr(attrs, "numFmtId")));
    }
  }

  void EndElement(std::string_view name) override {
    if (name == "numFmts") in_formats_ = false;
    if (name == "cellXfs") in_cell_xfs_ = false;
  }

  void Characters(const char*, size_t) override {}

 private:
  const std::string& file_;
  bool in_formats_ = false;
  bool in_cell_xfs_ = false;
};

}  // namespace

std::string_view Styles::CodeOf(uint32_t id) const {
  auto it = std::lower_bound(
      custom_formats.begin(), custom_formats.end(), id,
      [](const std::pair<uint32_t, std::string>& f, uint32_t v) {
        return f.first < v;
      });
  if (it != custom_formats.end() && it->first == id) return it->second;
  return BuiltinFormatCode(id);
}

CellStyle Styles::Resolve(uint32_t xf, Book& book) {
  if (xf >= xf_formats.size()) return {};
  if (resolved_.size() != xf_formats.size()) {
    resolved_.assign(xf_formats.size(), CellStyle{});
    done_.assign(xf_formats.size(), false);
  }
  if (!done_[xf]) {
    uint32_t id = xf_formats[xf];
    std::string_view code = CodeOf(id);
    resolved_[xf].format = book.FormatIndex(code);
    resolved_[xf].is_date = IsBuiltinDateFormat(id) || IsDateFormat(code);
    done_[xf] = true;
  }
  return resolved_[xf];
}

Styles ReadStyles(ZipArchive& zip, const std::string& part) {
  ZipArchive::Member member = zip.Open(part);
  StylesHandler handler(zip.path());
  ParseXmlMember(member, handler, zip.path(), "часть " + part);
  // Later lookups search by id; the first definition of an id wins.
  std::stable_sort(handler.styles.custom_formats.begin(),
                   handler.styles.custom_formats.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  return std::move(handler.styles);
}

}  // namespace sheetapp::xlsx
