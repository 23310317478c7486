// Relationships and the workbook part: which parts make up the book, in
// which order its sheets come, and its book-wide settings.
#include <cstdlib>
#include <cstring>

#include "xlsx/reader_parts.h"
#include "io/xml_stream.h"

namespace sheetapp::xlsx {

namespace {

// Far beyond any real workbook; keeps a hostile part from growing the lists
// without end.
constexpr size_t kMaxRelationships = 65536;

// Decodes each %XX escape whose two following characters both pass HexDigit, and copies every
// other byte as it is. For example, "sheet%201.xml" becomes "sheet 1.xml" (2*16+0 = 32, a space),
// while a "%" near the end with fewer than two characters after it stays literal.
std::string PercentDecoded(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && HexDigit(s[i + 1]) >= 0 &&
        HexDigit(s[i + 2]) >= 0) {
      out += static_cast<char>(HexDigit(s[i + 1]) * 16 + HexDigit(s[i + 2]));
      // Skips the two hex digits just consumed.
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// The relationships part sits in a _rels folder beside its source. For example, "xl/workbook.xml"
// gives "xl/_rels/workbook.xml.rels", and the empty source gives the package root's "_rels/.rels".
std::string RelsPartOf(const std::string& source) {
  size_t slash = source.rfind('/');
  if (slash == std::string::npos) return "_rels/" + source + ".rels";
  return source.substr(0, slash + 1) + "_rels/" + source.substr(slash + 1) +
         ".rels";
}

// What a kept value's string takes beside its characters.
constexpr uint64_t kStringBytes = sizeof(std::string);

// Collects one Relationship per Relationship element, with internal targets already turned into
// part names relative to the source part.
class RelationshipsHandler : public XmlHandler {
 public:
  RelationshipsHandler(const std::string& source, ReadBudget& budget,
                       const std::string& place)
      : source_(source), budget_(budget), place_(place) {}
  std::vector<Relationship> rels;

  void StartElement(std::string_view name, const char** attrs) override {
    if (name != "Relationship") return;
    // The count is checked before anything is charged or stored, so the list stops at
    // kMaxRelationships entries.
    if (rels.size() >= kMaxRelationships) {
      throw XmlContentError("слишком много связей между частями");
    }
    const char* id = XmlAttr(attrs, "Id");
    const char* type = XmlAttr(attrs, "Type");
    const char* target = XmlAttr(attrs, "Target");
    const char* mode = XmlAttr(attrs, "TargetMode");
    // An element lacking Id, Type or Target is skipped rather than treated as an error.
    if (id == nullptr || type == nullptr || target == nullptr) return;
    // A resolved target is never longer than the attribute.
    const uint64_t bytes = KeptValueLength(id, "имя связи") +
                           KeptValueLength(type, "тип связи") +
                           KeptValueLength(target, "цель связи") +
                           sizeof(Relationship) + 2 * kStringBytes;
    // The bytes are charged to the budget before the strings are copied into the list.
    budget_.AddBookBytes(bytes, {"связей между частями", place_});
    Relationship r;
    r.id = id;
    r.type = type;
    // Only the exact value "External" marks a target as external; such targets are kept verbatim
    // because they name no part in the archive.
    r.external = mode != nullptr && std::strcmp(mode, "External") == 0;
    r.target = r.external ? std::string(target)
                          : ResolvePartName(source_, PercentDecoded(target));
    rels.push_back(std::move(r));
  }
  void EndElement(std::string_view) override {}
  void Characters(const char*, size_t) override {}

 private:
  // These are references, so the source and place strings must outlive the handler, as the locals
  // in ReadRelationships do.
  const std::string& source_;
  ReadBudget& budget_;
  const std::string& place_;
};

class WorkbookHandler : public XmlHandler {
 public:
  WorkbookHandler(ReadBudget& budget, const std::string& place)
      : budget_(budget), place_(place) {}
  WorkbookInfo info;

  void StartElement(std::string_view name, const char** attrs) override {
    if (name == "sheet") {
      // The sheet limit is checked before the entry is charged and stored.
      if (info.sheets.size() >= kMaxBookSheets) {
        throw XmlContentError(TooManySheetsWords());
      }
      const char* sheet_name = XmlAttr(attrs, "name");
      const char* id = XmlAttr(attrs, "id");
      if (sheet_name == nullptr || id == nullptr) {
        throw XmlContentError("у листа нет имени или ссылки на его часть");
      }
      budget_.AddBookBytes(KeptValueLength(sheet_name, "имя листа") +
                               KeptValueLength(id, "ссылка листа на часть") +
                               sizeof(SheetEntry),
                           {"имён листов", place_});
      info.sheets.push_back({sheet_name, id});
    } else if (name == "workbookPr") {
      // A later workbookPr overrides an earlier one.
      info.date1904 = IsTrue(XmlAttr(attrs, "date1904"));
    } else if (name == "workbookView" && !seen_view_) {
      seen_view_ = true;
      if (const char* tab = XmlAttr(attrs, "activeTab")) {
        // If the value parses outside 1 to kMaxBookSheets-1, the active tab is 0. For example, "3"
        // gives 3, while "-1", "0" or "abc" give 0. If the attribute is absent, active_tab keeps
        // its default.
        long v = std::strtol(tab, nullptr, 10);
        info.active_tab = v > 0 && v < static_cast<long>(kMaxBookSheets)
                              ? static_cast<int>(v)
                              : 0;
      }
    }
  }
  void EndElement(std::string_view) override {}
  void Characters(const char*, size_t) override {}

 private:
  ReadBudget& budget_;
  const std::string& place_;
  bool seen_view_ = false;
};

}  // namespace

// Matches only when the type is exactly one namespace followed by kind. For example, "styles"
// matches ".../relationships/styles" in the transitional or strict namespace, but not
// ".../relationships/stylesX".
bool RelTypeIs(std::string_view type, std::string_view kind) {
  static constexpr std::string_view kTransitional =
      "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
  static constexpr std::string_view kStrict =
      "http://purl.oclc.org/ooxml/officeDocument/relationships/";
  for (std::string_view ns : {kTransitional, kStrict}) {
    if (type.size() == ns.size() + kind.size() && type.starts_with(ns) &&
        type.ends_with(kind)) {
      return true;
    }
  }
  return false;
}

// An absolute target loses its leading slash; a relative one is joined to the source's folder.
// Empty and "." segments are then dropped and ".." removes the previous segment. For example,
// source "xl/workbook.xml" with "../docProps/app.xml" gives "docProps/app.xml", and
// "/xl/styles.xml" gives "xl/styles.xml".
std::string ResolvePartName(std::string_view source, std::string_view target) {
  std::string path;
  if (!target.empty() && target.front() == '/') {
    target.remove_prefix(1);
  } else {
    size_t slash = source.rfind('/');
    if (slash != std::string_view::npos) path = source.substr(0, slash + 1);
  }
  path += target;
  std::vector<std::string_view> parts;
  std::string_view rest = path;
  while (true) {
    size_t slash = rest.find('/');
    std::string_view seg = rest.substr(0, slash);
    if (seg == "..") {
      // A ".." with nothing left to remove escapes the package, so the whole name becomes empty.
      if (parts.empty()) return {};
      parts.pop_back();
    } else if (!seg.empty() && seg != ".") {
      parts.push_back(seg);
    }
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  std::string out;
  for (std::string_view seg : parts) {
    if (!out.empty()) out += '/';
    out += seg;
  }
  return out;
}

std::vector<Relationship> ReadRelationships(ZipArchive& zip,
                                            const std::string& source,
                                            ReadBudget& budget) {
  std::string part = RelsPartOf(source);
  // A source without a relationships part yields an empty list, so callers can fall back to a
  // fixed location.
  if (!zip.Contains(part)) return {};
  ZipArchive::Member member = zip.Open(part);
  const std::string place = "часть " + part;
  RelationshipsHandler handler(source, budget, place);
  ParseXmlMember(member, handler, budget.elements(), zip.path(), place);
  return std::move(handler.rels);
}

WorkbookInfo ReadWorkbookPart(ZipArchive& zip, const std::string& part,
                              ReadBudget& budget) {
  ZipArchive::Member member = zip.Open(part);
  const std::string place = "часть " + part;
  WorkbookHandler handler(budget, place);
  ParseXmlMember(member, handler, budget.elements(), zip.path(), place);
  return std::move(handler.info);
}

}  // namespace sheetapp::xlsx
