// Saving a book as an OpenDocument spreadsheet (.ods): a zip package
// written by libgsf, its XML parts streamed by ods/writer_xml.h.
//
// The package holds what LibreOffice needs and no more: "mimetype" first
// and stored, so that a program can tell the kind from the file's first
// bytes; the manifest; content.xml with the sheets and their automatic
// styles; styles.xml with the default cell style those styles derive
// from; settings.xml naming the active sheet.
#include <gsf/gsf.h>

#include <string>
#include <string_view>

#include "base/gsf.h"
#include "ods/writer_parts.h"
#include "ods/writer_styles.h"
#include "ods/writer_xml.h"
#include "ole/automation_error.h"
#include "workbook_files.h"

namespace sheetapp {
namespace {

using ods::XmlOut;

constexpr std::string_view kMediaType =
    "application/vnd.oasis.opendocument.spreadsheet";

[[noreturn]] void WriteFailed(const std::string& path, const std::string& why) {
  throw ole::AutomationError("Не удалось записать файл \"" + path + "\": " + why);
}

// The zip archive at `path`. libgsf writes the file under a name of its
// own and puts it in place on closing; one not committed is abandoned,
// which leaves no file.
class Package {
 public:
  explicit Package(const std::string& path) : path_(path) {
    GError* err = nullptr;
    file_.reset(gsf_output_stdio_new(path.c_str(), &err));
    if (file_ == nullptr) WriteFailed(path, base::TakeGErrorText(err));
    zip_.reset(gsf_outfile_zip_new(file_.get(), &err));
    if (zip_ == nullptr) {
      const std::string why = base::TakeGErrorText(err);
      Abandon();
      WriteFailed(path, why);
    }
  }
  ~Package() {
    if (!closed_) Abandon();
  }
  Package(const Package&) = delete;
  Package& operator=(const Package&) = delete;

  // A member written by `write` into an XmlOut, deflated unless `stored`.
  template <class Write>
  void Member(GsfOutfile* folder, const char* name, bool stored, Write&& write) {
    base::GObjectPtr<GsfOutput> member(
        stored ? gsf_outfile_new_child_full(folder, name, FALSE,
                                            "compression-level", GSF_ZIP_STORED,
                                            nullptr)
               : gsf_outfile_new_child(folder, name, FALSE));
    if (member == nullptr) WriteFailed(path_, "не удалось создать часть " + std::string(name));
    try {
      XmlOut out(member.get(), path_);
      write(out);
      out.Flush();
    } catch (...) {
      // libgsf cannot close an archive with a member still open.
      gsf_output_close(member.get());
      throw;
    }
    if (!gsf_output_close(member.get())) {
      WriteFailed(path_, base::GErrorText(gsf_output_error(member.get())));
    }
  }

  GsfOutfile* root() const { return zip_.get(); }

  // A folder inside the archive, kept until the package is committed.
  GsfOutfile* Folder(const char* name) {
    folder_.reset(GSF_OUTFILE(gsf_outfile_new_child(zip_.get(), name, TRUE)));
    if (folder_ == nullptr) WriteFailed(path_, "не удалось создать папку " + std::string(name));
    return folder_.get();
  }

  // Closes the archive and the file, which report what went wrong on the
  // disk (a full disk often shows only now).
  void Commit() {
    closed_ = true;
    bool ok = folder_ == nullptr || gsf_output_close(GSF_OUTPUT(folder_.get()));
    ok = gsf_output_close(GSF_OUTPUT(zip_.get())) && ok;
    if (!gsf_output_is_closed(file_.get())) {
      if (!ok) gsf_output_set_error(file_.get(), 0, "write failed");
      ok = gsf_output_close(file_.get()) && ok;
    }
    const GError* e = gsf_output_error(file_.get());
    if (e == nullptr) e = gsf_output_error(GSF_OUTPUT(zip_.get()));
    if (!ok || e != nullptr) WriteFailed(path_, base::GErrorText(e));
  }

 private:
  // A file marked failed is discarded when it closes.
  void Abandon() {
    closed_ = true;
    gsf_output_set_error(file_.get(), 0, "write failed");
    if (folder_ != nullptr) gsf_output_close(GSF_OUTPUT(folder_.get()));
    if (zip_ != nullptr) gsf_output_close(GSF_OUTPUT(zip_.get()));
    if (!gsf_output_is_closed(file_.get())) gsf_output_close(file_.get());
  }

  const std::string& path_;
  base::GObjectPtr<GsfOutput> file_;
  base::GObjectPtr<GsfOutfile> zip_;
  base::GObjectPtr<GsfOutfile> folder_;
  bool closed_ = false;
};

void WriteManifest(XmlOut& out) {
  static const char* const kParts[] = {"content.xml", "styles.xml", "settings.xml"};
  out.Declaration();
  out.Start("manifest:manifest");
  out.Attr("xmlns:manifest", "urn:oasis:names:tc:opendocument:xmlns:manifest:1.0");
  out.Attr("manifest:version", "1.2");
  out.Start("manifest:file-entry");
  out.Attr("manifest:full-path", "/");
  out.Attr("manifest:version", "1.2");
  out.Attr("manifest:media-type", kMediaType);
  out.End();
  for (const char* part : kParts) {
    out.Start("manifest:file-entry");
    out.Attr("manifest:full-path", part);
    out.Attr("manifest:media-type", "text/xml");
    out.End();
  }
  out.End();
}

void WriteStyles(XmlOut& out) {
  out.Declaration();
  out.Start("office:document-styles");
  ods::DeclareNamespaces(out);
  out.Start("office:styles");
  out.Start("style:style");
  out.Attr("style:name", "Default");
  out.Attr("style:family", "table-cell");
  out.End();
  out.End();
  out.End();
}

void ConfigItem(XmlOut& out, const char* name, std::string_view value) {
  out.Start("config:config-item");
  out.Attr("config:name", name);
  out.Attr("config:type", "string");
  out.Text(value);
  out.End();
}

// The view LibreOffice opens with: the book's active sheet in front.
void WriteSettings(XmlOut& out, const Book& book) {
  const auto& sheets = book.sheets();
  const int count = static_cast<int>(sheets.size());
  const int active = book.active_sheet >= 0 && book.active_sheet < count
                         ? book.active_sheet : 0;
  out.Declaration();
  out.Start("office:document-settings");
  ods::DeclareNamespaces(out);
  out.Start("office:settings");
  out.Start("config:config-item-set");
  out.Attr("config:name", "ooo:view-settings");
  out.Start("config:config-item-map-indexed");
  out.Attr("config:name", "Views");
  out.Start("config:config-item-map-entry");
  ConfigItem(out, "ViewId", "view1");
  // Sheet names were checked when content.xml was written.
  if (count > 0) ConfigItem(out, "ActiveTable", sheets[active].name());
  out.End();
  out.End();
  out.End();
  out.End();
  out.End();
}

}  // namespace

void WriteOds(const Book& book, const std::string& path) {
  const ods::OdsStyles styles(book);
  Package package(path);
  package.Member(package.root(), "mimetype", true, [](XmlOut& out) {
    out.Text(kMediaType);
  });
  package.Member(package.root(), "content.xml", false, [&](XmlOut& out) {
    ods::WriteContent(out, book, styles, path);
  });
  package.Member(package.root(), "styles.xml", false, WriteStyles);
  package.Member(package.root(), "settings.xml", false,
                 [&](XmlOut& out) { WriteSettings(out, book); });
  package.Member(package.Folder("META-INF"), "manifest.xml", false, WriteManifest);
  package.Commit();
}

}  // namespace sheetapp
