// Cell styles as far as values need them: the number format of each, which
// decides whether a number is a date, and which the book keeps for saving.
#include <cstdlib>

#include "xlsx/reader_parts.h"
#include "io/xml_stream.h"

namespace sheetapp::xlsx {

namespace {

// Excel allows some 64,000 cell styles; the bound leaves room and keeps a
// hostile part small.
constexpr size_t kMaxCellStyles = 1 << 20;

uint32_t ParseId(const char* v) {
  if (v == nullptr) return 0;
  unsigned long id = std::strtoul(v, nullptr, 10);
  return id > 0xFFFFFFFFul ? 0xFFFFFFFFu : static_cast<uint32_t>(id);
}

class StylesHandler : public XmlHandler {
 public:
  StylesHandler(const std::string& file, ReadBudget& budget,
                const std::string& place)
      : file_(file), budget_(budget), place_(place) {}
  Styles styles;

  void StartElement(std::string_view name, const char** attrs) override {
    if (name == "numFmts") {
      in_formats_ = true;
    } else if (name == "cellXfs") {
      in_cell_xfs_ = true;
    } else if (name == "numFmt" && in_formats_) {
      const char* code = XmlAttr(attrs, "formatCode");
      if (code == nullptr) code = "";
      budget_.AddBookBytes(
          CellFormatTable::FormatBytes(KeptValueLength(code, "формат числа")),
          {"форматов чисел", place_});
      styles.table.DefineFormat(ParseId(XmlAttr(attrs, "numFmtId")), code,
                                file_);
    } else if (name == "xf" && in_cell_xfs_) {
      if (styles.table.style_count() >= kMaxCellStyles) {
        ThrowTooBig(file_, "в книге больше " + std::to_string(kMaxCellStyles) +
                               " стилей ячеек");
      }
      budget_.AddBookBytes(CellFormatTable::kStyleBytes,
                           {"стилей ячеек", place_});
      styles.table.AddStyle(ParseId(XmlAttr(attrs, "numFmtId")));
    }
  }

  void EndElement(std::string_view name) override {
    if (name == "numFmts") in_formats_ = false;
    if (name == "cellXfs") in_cell_xfs_ = false;
  }

  void Characters(const char*, size_t) override {}

 private:
  const std::string& file_;
  ReadBudget& budget_;
  const std::string& place_;
  bool in_formats_ = false;
  bool in_cell_xfs_ = false;
};

}  // namespace

Styles ReadStyles(ZipArchive& zip, const std::string& part,
                  ReadBudget& budget) {
  ZipArchive::Member member = zip.Open(part);
  const std::string place = "часть " + part;
  StylesHandler handler(zip.path(), budget, place);
  ParseXmlMember(member, handler, budget.elements(), zip.path(), place);
  return std::move(handler.styles);
}

}  // namespace sheetapp::xlsx
