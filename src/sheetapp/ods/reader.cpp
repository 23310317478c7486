// Opening an OpenDocument spreadsheet: the package says what it is in its
// mimetype member, and its manifest whether a password encrypted it;
// styles.xml holds the named styles and their data
// styles, content.xml the automatic styles and the tables, settings.xml
// which sheet was active.
#include <cstring>
#include <string>

#include "file_errors.h"
#include "io/file_error.h"
#include "ods/reader_parts.h"
#include "ole/automation_error.h"
#include "workbook_files.h"

namespace sheetapp {

namespace {

using io::ZipArchive;

constexpr std::string_view kSpreadsheetType =
    "application/vnd.oasis.opendocument.spreadsheet";
// A mimetype member is one short line; more is read only to be refused.
constexpr size_t kMaxTypeBytes = 128;
// A sheet name in settings.xml is at most some hundreds of bytes.
constexpr size_t kMaxActiveNameBytes = 4096;

[[noreturn]] void NotAWorkbook(const std::string& path,
                               const std::string& why) {
  throw ole::AutomationError(io::NotAWorkbookText(path, why));
}

std::string MediaTypeOf(ZipArchive& zip) {
  ZipArchive::Member member = zip.Open("mimetype");
  std::string type(kMaxTypeBytes, '\0');
  size_t got = 0;
  while (got < type.size()) {
    const size_t n = member.Read(type.data() + got, type.size() - got);
    if (n == 0) break;
    got += n;
  }
  type.resize(got);
  return type;
}

bool IsPrintableAscii(std::string_view s) {
  for (char c : s) {
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

// Other OpenDocument files (texts, presentations, drawings) share the
// package; only a spreadsheet or its template is a workbook.
void CheckSpreadsheet(ZipArchive& zip) {
  if (!zip.Contains("mimetype")) {
    NotAWorkbook(zip.path(), "в пакете OpenDocument нет части mimetype");
  }
  const std::string type = MediaTypeOf(zip);
  if (type == kSpreadsheetType ||
      type == std::string(kSpreadsheetType) + "-template") {
    return;
  }
  NotAWorkbook(zip.path(),
               IsPrintableAscii(type)
                   ? "это документ OpenDocument вида \"" + type +
                         "\", а не электронная таблица"
                   : std::string("это документ OpenDocument, а не "
                                 "электронная таблица"));
}

// The manifest of a package saved with a password lists an encryption
// for each part it encrypted; those parts are not XML as they stand, and
// reading on would call the file damaged.
class ManifestHandler : public io::XmlHandler {
 public:
  explicit ManifestHandler(const std::string& path) : path_(path) {}

  void StartElement(std::string_view name, const char**) override {
    if (name == "encryption-data") {
      throw ole::AutomationError(io::PasswordProtectedText(path_));
    }
  }
  void EndElement(std::string_view) override {}
  void Characters(const char*, size_t) override {}

 private:
  const std::string& path_;
};

// The manifest only explains what comes next: one that cannot be read,
// or is larger than any LibreOffice writes, says nothing, and the parts
// are read as they are.
void CheckNotEncrypted(ZipArchive& zip, ReadBudget& budget) {
  static constexpr std::string_view kManifest = "META-INF/manifest.xml";
  constexpr size_t kMaxManifestBytes = 1 << 20;
  if (!zip.Contains(kManifest)) return;
  std::string text;
  try {
    ZipArchive::Member member = zip.Open(kManifest);
    char buffer[16384];
    while (text.size() < kMaxManifestBytes) {
      const size_t n = member.Read(buffer, sizeof buffer);
      if (n == 0) break;
      text.append(buffer, n);
    }
  } catch (const io::FileError&) {
    return;
  }
  ManifestHandler handler(zip.path());
  try {
    io::ParseXmlText(text, handler, budget.elements(), zip.path(),
                     "часть META-INF/manifest.xml");
  } catch (const io::FileError&) {
  }
}

// settings.xml: the name of the sheet that was active when the file was
// saved (the view's ActiveTable item).
class SettingsHandler : public io::XmlHandler {
 public:
  std::string active;

  void StartElement(std::string_view name, const char** attrs) override {
    if (name != "config-item" || found_) return;
    const char* item = io::XmlAttr(attrs, "name");
    collecting_ = item != nullptr && std::strcmp(item, "ActiveTable") == 0;
  }
  void EndElement(std::string_view) override {
    if (collecting_) found_ = true;
    collecting_ = false;
  }
  void Characters(const char* text, size_t length) override {
    if (!collecting_) return;
    if (active.size() + length > kMaxActiveNameBytes) {
      throw io::XmlContentError("имя активного листа слишком длинное");
    }
    active.append(text, length);
  }

 private:
  bool collecting_ = false;
  bool found_ = false;
};

void SetActiveSheet(ZipArchive& zip, Book& book, ReadBudget& budget) {
  if (!zip.Contains("settings.xml")) return;
  ZipArchive::Member member = zip.Open("settings.xml");
  SettingsHandler handler;
  io::ParseXmlMember(member, handler, budget.elements(), zip.path(),
                     "часть settings.xml");
  for (size_t i = 0; i < book.sheets().size(); ++i) {
    if (book.sheets()[i].name() == handler.active) {
      book.active_sheet = static_cast<int>(i);
    }
  }
}

void CheckHasSheets(const Book& book, const std::string& path) {
  if (book.sheets().empty()) NotAWorkbook(path, "в книге нет ни одного листа");
}

// The package, the styles and the sheets' names are read now; each
// sheet's cells as they are asked for.
Book OpenPackageAt(const std::string& path, const ReadLimits& limits) {
  auto package = std::make_shared<ods::OpenPackage>(path, limits);
  ZipArchive& zip = package->zip;
  CheckSpreadsheet(zip);
  CheckNotEncrypted(zip, package->budget);
  if (!zip.Contains("content.xml")) {
    NotAWorkbook(path, "в пакете OpenDocument нет части content.xml");
  }
  // What the archive claims for the parts decides before anything is
  // inflated; the counting while reading holds it to its claims.
  zip.CheckClaims({"styles.xml", "content.xml", "settings.xml"});
  if (zip.Contains("styles.xml")) {
    ods::ReadStylesPart(zip, "styles.xml", package->styles);
  }
  Book book;
  ods::ContentContext ctx{package->styles, book, package->budget, path};
  ods::ContentIndex index;
  ods::IndexContentPart(zip, "content.xml", ctx, index);
  CheckHasSheets(book, path);
  SetActiveSheet(zip, book, package->budget);
  package->root_end = index.root_end;
  for (size_t i = 0; i < book.sheets().size(); ++i) {
    book.sheets()[i].StreamFrom(ods::StreamTable(package, index.tables[i]));
  }
  return book;
}

}  // namespace

Book ReadOds(const std::string& path) {
  return ods::OpenOdsWithin(path, ReadLimits{});
}

Book ods::OpenOdsWithin(const std::string& path, const ReadLimits& limits) {
  return WithFileErrors([&] { return OpenPackageAt(path, limits); });
}

Book ods::ReadOdsWithin(const std::string& path, const ReadLimits& limits) {
  return WithFileErrors([&] {
    Book book = OpenPackageAt(path, limits);
    // In order: the budget counts the sheets one after the other, as a
    // book read at Open is counted.
    for (SheetData& sheet : book.sheets()) sheet.PrepareAll(book);
    return book;
  });
}

Book ods::ReadOdsXml(std::string_view content_xml, std::string_view styles_xml,
                     const std::string& file, const ReadLimits& limits) {
  return WithFileErrors([&] {
    ReadBudget budget(file, limits);
    Styles styles(file, budget);
    if (!styles_xml.empty()) ReadStylesText(styles_xml, styles, file);
    Book book;
    ContentContext ctx{styles, book, budget, file};
    ReadContentText(content_xml, ctx);
    CheckHasSheets(book, file);
    return book;
  });
}

}  // namespace sheetapp
