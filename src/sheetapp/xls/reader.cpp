// Opening Excel 97-2003 workbooks: the "Workbook" stream of an OLE2
// compound file, read record by record (BIFF8).
//
// Open reads the globals substream (the number formats, the cell formats
// (XF), the shared strings, the date system, the active tab and where each
// sheet's substream starts) and walks each worksheet's records once
// without parsing its cells: that finds a sheet cut short or listed twice,
// tells dialog sheets from worksheets, and gathers the column settings and
// whether the cells come in row order. The cells are parsed as their rows
// are asked for (xls/reader_sheet.cpp). Charts, macro and dialog sheets
// are left out, and the active tab is counted among the worksheets kept.
//
// A workbook encrypted with the format's default password (its structure
// protected, no password to open it) is read decrypted, record by record
// (xls/decryption.h); one that needs another password is refused as
// protected by it.
//
// Anything the format does not allow ends in AutomationError naming the
// file; memory stays bounded by the engine's limits whatever the file
// claims, since nothing is allocated from a count before the data is there.
#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-stdio.h>
#include <gsf/gsf-input.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/bytes.h"
#include "base/gsf.h"
#include "formats/cell_format_table.h"
#include "io/compound_file.h"
#include "io/file_error.h"
#include "io/file_kind.h"
#include "ole/automation_error.h"
#include "store/read_budget.h"
#include "workbook_files.h"
#include "xls/biff_records.h"
#include "xls/reader.h"
#include "xls/reader_parts.h"
#include "xls/record_reader.h"

namespace sheetapp {

namespace {

using base::ReadU16Le;
using base::ReadU32Le;
using biff::ContinuedReader;
using biff::OpenStream;
using biff::Record;
using biff::SheetPlan;
using biff::StreamError;

constexpr uint8_t kSheetTypeWorksheet = 0x00;  // BOUNDSHEET8 dt
// More sheets than a tab index can name make no workbook.
constexpr size_t kMaxSheets = 65535;
// Where the book's tables are read from, as a refusal names it.
constexpr std::string_view kWorkbookStream = "поток книги";
// Cells name XFs by a 16-bit index; more are never used.
constexpr size_t kMaxCellXfs = 0x10000;
constexpr size_t kCompoundHeaderBytes = 512;
// BOF ids of BIFF2, BIFF3 and BIFF4 (BIFF5 and later use 0x0809).
constexpr uint16_t kOlderBofIds[] = {0x0009, 0x0209, 0x0409};

// Where a compound file keeps an Open XML package encrypted with a
// password (beside its "EncryptionInfo").
constexpr const char* kEncryptedPackageStream = "EncryptedPackage";

constexpr const char* kBiff5Refusal =
    "старый формат Excel 5.0/95 не поддерживается; сохраните книгу в Excel в "
    "формате Excel 97-2003 или .xlsx";

bool SameName(const char* a, const char* b) {
  if (a == nullptr) return false;
  for (; *a != 0 && *b != 0; ++a, ++b) {
    char x = *a >= 'a' && *a <= 'z' ? static_cast<char>(*a - 32) : *a;
    char y = *b >= 'a' && *b <= 'z' ? static_cast<char>(*b - 32) : *b;
    if (x != y) return false;
  }
  return *a == *b;
}

[[noreturn]] void Refuse(const std::string& path, const std::string& why) {
  throw ole::AutomationError(io::UnopenedFileText(path, why));
}

[[noreturn]] void Damaged(const std::string& path, const std::string& what) {
  throw ole::AutomationError(io::DamagedFileText(path, what));
}

struct SheetEntry {
  std::string name;
  uint32_t offset = 0;
  uint8_t type = 0;
  size_t tab = 0;  // position among all sheets of the workbook
};

// Reads the globals into the OpenStream it is given and plans the book's
// worksheets, each left to read its cells from that stream.
class XlsReader {
 public:
  explicit XlsReader(std::shared_ptr<OpenStream> open)
      : open_(std::move(open)), path_(open_->path),
        reader_(open_->stream.get()) {}

  Book Open();

 private:
  // --- globals ---
  void ReadGlobals();
  void CheckGlobalsBof();
  // False at the globals' EOF.
  bool ReadGlobalRecord(const Record& rec);
  // FILEPASS: the records after it are read decrypted when the default
  // password opens them; any other password is the user's to remove.
  void StartDecryption(const Record& rec);
  void ReadWindow1(const Record& rec);
  void ReadFormat(const Record& rec);
  void ReadXf(const Record& rec);
  void ReadSharedStrings();
  void ReadBoundSheet(const Record& rec);

  // --- worksheets, as far as Open needs them ---
  // Walks the sheet's substream to its EOF into `plan`; false for a
  // dialog sheet, which the workbook's worksheets leave out.
  bool PlanSheet(const SheetEntry& entry, SheetPlan& plan);
  void CheckSheetBof(const SheetEntry& entry);
  // Counts the sheet just walked, up to its EOF; damage once the sheets
  // together take more than the stream holds.
  void CountSheetBytes(const SheetEntry& entry);
  void ReadColumnInfo(const Record& rec, SheetPlan& plan);

  void CheckLength(const Record& rec, size_t need) const;
  [[noreturn]] void SheetDamaged(const std::string& what) const {
    biff::SheetDamaged(path_, sheet_name_, what);
  }

  std::shared_ptr<OpenStream> open_;
  const std::string& path_;
  biff::RecordReader reader_;
  Book book_;

  size_t active_tab_ = 0;
  bool have_window_ = false;
  std::vector<SheetEntry> entries_;

  // The sheet being walked, for messages.
  std::string sheet_name_;
  // Bytes of the worksheets walked so far. Each sheet's records are its
  // own, so they add up to less than the stream; a book that lists one
  // large sheet 65,535 times would otherwise have it read as many times,
  // and every reading of its rows after Open goes over these bytes again.
  uint64_t sheet_bytes_ = 0;
};

void XlsReader::CheckLength(const Record& rec, size_t need) const {
  if (rec.body.size() < need) {
    std::string what = biff::DescribeRecord(rec.id, rec.offset) + " короче " +
                       std::to_string(need) + " байт";
    if (sheet_name_.empty()) Damaged(path_, what);
    SheetDamaged(what);
  }
}

Book XlsReader::Open() {
  ReadGlobals();
  size_t kept = 0;
  int active = 0;
  for (const SheetEntry& entry : entries_) {
    if (entry.type != kSheetTypeWorksheet) continue;
    SheetPlan plan;
    plan.name = entry.name;
    plan.begin = entry.offset;
    bool worksheet = false;
    try {
      worksheet = PlanSheet(entry, plan);
    } catch (const StreamError& e) {
      SheetDamaged(e.what());
    }
    sheet_name_.clear();
    if (!worksheet) continue;
    SheetData& sheet = book_.sheets().emplace_back(entry.name);
    sheet.column_widths() = plan.column_widths;
    sheet.column_formats() = plan.column_formats;
    sheet.StreamFrom(biff::StreamSheet(open_, std::move(plan)));
    if (entry.tab == active_tab_) active = static_cast<int>(kept);
    ++kept;
  }
  if (kept == 0) Refuse(path_, "в книге нет ни одного рабочего листа");
  book_.active_sheet = active;
  return std::move(book_);
}

// --- globals ---

void XlsReader::ReadGlobals() {
  CheckGlobalsBof();
  for (;;) {
    if (!reader_.Next()) {
      Damaged(path_, "описание книги обрывается (нет записи EOF)");
    }
    if (!ReadGlobalRecord(reader_.record())) return;
  }
}

void XlsReader::CheckGlobalsBof() {
  if (!reader_.Next()) Damaged(path_, "поток книги пуст");
  const Record& bof = reader_.record();
  if (std::find(std::begin(kOlderBofIds), std::end(kOlderBofIds), bof.id) !=
      std::end(kOlderBofIds)) {
    Refuse(path_, "старый формат Excel (2.x-4.0) не поддерживается");
  }
  if (bof.id != biff::kBof) {
    Damaged(path_, "поток книги не начинается с записи BOF");
  }
  CheckLength(bof, 4);
  const uint16_t version = ReadU16Le(bof.body, 0);
  if (version < biff::kBiff8Version) Refuse(path_, kBiff5Refusal);
  if (version != biff::kBiff8Version) {
    Damaged(path_,
            "неизвестная версия формата BIFF " + std::to_string(version));
  }
  if (ReadU16Le(bof.body, 2) != biff::kSubstreamGlobals) {
    Damaged(path_, "поток книги не начинается с описания книги");
  }
}

bool XlsReader::ReadGlobalRecord(const Record& rec) {
  switch (rec.id) {
    case biff::kEof:
      return false;
    case biff::kFilePass:
      StartDecryption(rec);
      break;
    case biff::kDate1904:
      CheckLength(rec, 2);
      open_->date1904 = ReadU16Le(rec.body, 0) == 1;
      break;
    case biff::kWindow1:
      ReadWindow1(rec);
      break;
    case biff::kFormat:
      ReadFormat(rec);
      break;
    case biff::kXf:
      ReadXf(rec);
      break;
    case biff::kSst:
      ReadSharedStrings();
      break;
    case biff::kBoundSheet8:
      ReadBoundSheet(rec);
      break;
    default:
      // CODEPAGE among others: BIFF8 texts are Unicode, so the code page
      // would matter only for the byte strings of older files.
      break;
  }
  return true;
}

void XlsReader::StartDecryption(const Record& rec) {
  if (open_->key) {
    Damaged(path_, "запись FILEPASS повторяется (" +
                       biff::DescribeRecord(rec.id, rec.offset) + ")");
  }
  std::shared_ptr<const biff::StreamKey> key;
  try {
    key = biff::KeyOfFilePass(rec.body, biff::kDefaultPassword);
  } catch (const biff::UnknownEncryption& e) {
    Refuse(path_, e.what());
  }
  if (key == nullptr) {
    throw ole::AutomationError(io::PasswordProtectedText(path_));
  }
  open_->key = key;
  reader_.Decrypt(key->NewDecryptor());
}

void XlsReader::ReadWindow1(const Record& rec) {
  // The first window is the one Excel shows.
  if (have_window_) return;
  CheckLength(rec, 12);
  active_tab_ = ReadU16Le(rec.body, 10);
  have_window_ = true;
}

void XlsReader::ReadFormat(const Record& rec) {
  CheckLength(rec, 2);
  const uint16_t id = ReadU16Le(rec.body, 0);
  ContinuedReader in(reader_, 2);
  std::string code = in.UnicodeString();
  open_->budget.AddBookBytes(CellFormatTable::FormatBytes(code.size()),
                             {"форматов чисел", kWorkbookStream});
  open_->formats.DefineFormat(id, std::move(code), path_);
}

void XlsReader::ReadXf(const Record& rec) {
  CheckLength(rec, 4);
  if (open_->formats.style_count() < kMaxCellXfs) {
    open_->formats.AddStyle(ReadU16Le(rec.body, 2));
  }
}

void XlsReader::ReadSharedStrings() {
  CheckLength(reader_.record(), 8);
  const uint32_t unique = ReadU32Le(reader_.record().body, 4);
  ReadBudget& budget = open_->budget;
  const uint64_t wanted =
      std::min<uint64_t>(unique, budget.limits().shared_strings);
  ContinuedReader in(reader_, 8);
  // The count is only a claim: the table grows as strings are read, so a
  // file cannot make us reserve more than its own bytes hold.
  std::vector<std::string>& strings = open_->shared_strings;
  strings.reserve(static_cast<size_t>(std::min<uint64_t>(wanted, 4096)));
  while (strings.size() < wanted && !in.AtEnd()) {
    std::string s = in.UnicodeString();
    // The table's own growth is counted with its strings: it doubles.
    const uint64_t growth =
        strings.size() == strings.capacity()
            ? std::max<size_t>(strings.capacity(), 1) * sizeof(std::string)
            : 0;
    budget.AddBookBytes(s.size() + growth,
                        {"таблицы строк", kWorkbookStream});
    strings.push_back(std::move(s));
  }
}

void XlsReader::ReadBoundSheet(const Record& rec) {
  CheckLength(rec, 6);
  if (entries_.size() >= kMaxSheets) {
    Refuse(path_, "в книге больше " + std::to_string(kMaxSheets) + " листов");
  }
  SheetEntry e;
  e.offset = ReadU32Le(rec.body, 0);
  e.type = rec.body[5];
  e.tab = entries_.size();
  ContinuedReader in(reader_, 6);
  e.name = in.UnicodeString(/*short_count=*/true);
  open_->budget.AddBookBytes(e.name.size() + sizeof(SheetEntry),
                             {"имён листов", kWorkbookStream});
  entries_.push_back(std::move(e));
}

// --- worksheets ---

bool XlsReader::PlanSheet(const SheetEntry& entry, SheetPlan& plan) {
  sheet_name_ = entry.name;
  CheckSheetBof(entry);
  bool dialog = false;
  int depth = 0;        // substreams (charts) embedded in the sheet
  int highest_row = 0;  // 0-based, of the cell records so far
  for (;;) {
    if (!reader_.Next()) SheetDamaged("лист обрывается (нет записи EOF)");
    const Record& rec = reader_.record();
    if (rec.id == biff::kBof) {
      ++depth;
    } else if (rec.id == biff::kEof) {
      if (depth == 0) break;
      --depth;
    } else if (depth > 0) {
      continue;
    } else if (rec.id == biff::kWsBool) {
      if (!rec.body.empty() && (rec.body[0] & biff::kWsBoolDialog)) {
        dialog = true;
      }
    } else if (rec.id == biff::kColInfo) {
      ReadColumnInfo(rec, plan);
    } else if (const std::optional<int> row = biff::CellRecordRow(rec)) {
      if (*row < highest_row) plan.in_order = false;
      highest_row = std::max(highest_row, *row);
    }
  }
  CountSheetBytes(entry);
  return !dialog;
}

void XlsReader::CountSheetBytes(const SheetEntry& entry) {
  sheet_bytes_ += reader_.record().offset - entry.offset;
  if (sheet_bytes_ > reader_.size()) {
    SheetDamaged("записи листа прочитаны уже для другого листа (начала "
                 "листов в описании книги указаны неверно)");
  }
}

void XlsReader::CheckSheetBof(const SheetEntry& entry) {
  const std::string at = "по смещению " + std::to_string(entry.offset);
  if (entry.offset >= reader_.size()) {
    SheetDamaged("начало листа (смещение " + std::to_string(entry.offset) +
                 ") за концом потока книги");
  }
  reader_.Seek(entry.offset);
  if (!reader_.Next() || reader_.record().id != biff::kBof) {
    SheetDamaged(at + " нет начала листа (записи BOF)");
  }
  const Record& bof = reader_.record();
  CheckLength(bof, 4);
  if (ReadU16Le(bof.body, 0) != biff::kBiff8Version ||
      ReadU16Le(bof.body, 2) != biff::kSubstreamWorksheet) {
    SheetDamaged(at + " начинается не рабочий лист");
  }
}

void XlsReader::ReadColumnInfo(const Record& rec, SheetPlan& plan) {
  CheckLength(rec, 10);
  const int first = ReadU16Le(rec.body, 0);
  // Some writers close the last range at column 256.
  const int last = std::min<int>(ReadU16Le(rec.body, 2), biff::kMaxCols - 1);
  const uint16_t width = ReadU16Le(rec.body, 4);
  const uint16_t xf = ReadU16Le(rec.body, 6);
  const bool hidden = (ReadU16Le(rec.body, 8) & biff::kColInfoHidden) != 0;
  if (first > last) return;
  CellFormat format;
  try {
    format = biff::FormatOfXf(*open_, book_, xf);
  } catch (const StreamError& e) {
    SheetDamaged("столбцы " + std::to_string(first + 1) + "-" +
                 std::to_string(last + 1) + ": " + e.what());
  }
  const double chars = hidden ? 0 : biff::ColumnWidthFromBiff(width);
  const std::string& code = book_.FormatCode(format.format);
  for (int c = first; c <= last; ++c) {
    plan.column_widths[c + 1] = chars;
    if (format.format != 0) plan.column_formats[c + 1] = code;
  }
}

// Each sheet read whole, in order: the budget counts the sheets one after
// the other, as when the book was read at Open.
void ReadAllSheets(Book& book) {
  for (SheetData& sheet : book.sheets()) sheet.PrepareAll(book);
}

// The book of `open`'s stream, its sheets left to read their cells.
Book OpenStreamBook(std::shared_ptr<OpenStream> open) {
  const std::string path = open->path;
  try {
    XlsReader reader(std::move(open));
    return reader.Open();
  } catch (const StreamError& e) {
    Damaged(path, e.what());
  }
}

// --- the compound file ---

// libgsf trusts the compound file's structure: it walks the directory
// recursively and sizes its tables from the header's counts. io checks
// that structure first, so that a file made to exhaust the stack or memory
// ends as a damaged file.
void CheckCompoundStructure(const std::string& path, GsfInput* file) {
  const gsf_off_t size = gsf_input_size(file);
  uint8_t signature[8];
  static_assert(sizeof signature == io::kCompoundFileSignature.size());
  if (size < static_cast<gsf_off_t>(kCompoundHeaderBytes) ||
      gsf_input_seek(file, 0, G_SEEK_SET) ||
      gsf_input_read(file, sizeof signature, signature) == nullptr ||
      std::memcmp(signature, io::kCompoundFileSignature.data(),
                  sizeof signature) != 0) {
    Refuse(path, "это не книга Excel 97-2003 (.xls) и не книга .xlsx");
  }
  auto read_at = [file](uint64_t offset, std::span<uint8_t> into) {
    return !gsf_input_seek(file, static_cast<gsf_off_t>(offset), G_SEEK_SET) &&
           gsf_input_read(file, into.size(), into.data()) != nullptr;
  };
  try {
    io::CheckCompoundFile(path, static_cast<uint64_t>(size), read_at);
  } catch (const io::FileError& e) {
    throw ole::AutomationError(e.what());
  }
  gsf_input_seek(file, 0, G_SEEK_SET);
}

base::GObjectPtr<GsfInfile> OpenCompoundFile(const std::string& path,
                                             GsfInput* file) {
  GError* err = nullptr;
  base::GObjectPtr<GsfInfile> ole(gsf_infile_msole_new(file, &err));
  if (ole == nullptr) {
    Damaged(path,
            "составной файл OLE2 не читается (" + base::TakeGErrorText(err) +
                ")");
  }
  return ole;
}

// The "Workbook" stream, found whatever the case of its name.
base::GObjectPtr<GsfInput> OpenWorkbookStream(const std::string& path,
                                              GsfInfile* ole) {
  int workbook = -1;
  bool old_book = false;
  bool encrypted_package = false;
  const int children = gsf_infile_num_children(ole);
  for (int i = 0; i < children; ++i) {
    const char* name = gsf_infile_name_by_index(ole, i);
    if (SameName(name, biff::kWorkbookStream)) workbook = i;
    if (SameName(name, biff::kBookStream)) old_book = true;
    if (SameName(name, kEncryptedPackageStream)) encrypted_package = true;
  }
  if (workbook < 0) {
    if (old_book) Refuse(path, kBiff5Refusal);
    // An .xlsx saved with a password is kept, encrypted, in a compound
    // file of its own.
    if (encrypted_package) {
      throw ole::AutomationError(io::PasswordProtectedText(path));
    }
    Refuse(path, "в составном файле нет книги Excel (потока Workbook)");
  }
  base::GObjectPtr<GsfInput> stream(gsf_infile_child_by_index(ole, workbook));
  if (stream == nullptr) {
    Damaged(path,
            "поток книги не читается (повреждена цепочка секторов "
            "составного файла)");
  }
  return stream;
}

}  // namespace

Book OpenXls(const std::string& path) {
  // libgsf also tells on standard error what it finds wrong in a compound
  // file; the messages below say it for the user.
  base::GsfLogCatcher quiet;
  auto open = std::make_shared<OpenStream>(path, ReadLimits{});
  GError* err = nullptr;
  open->file.reset(gsf_input_stdio_new(path.c_str(), &err));
  if (open->file == nullptr) {
    throw ole::AutomationError("Не удалось открыть файл \"" + path +
                               "\": " + base::TakeGErrorText(err));
  }
  CheckCompoundStructure(path, open->file.get());
  open->ole = OpenCompoundFile(path, open->file.get());
  open->stream = OpenWorkbookStream(path, open->ole.get());
  return OpenStreamBook(std::move(open));
}

Book ReadXls(const std::string& path) {
  Book book = OpenXls(path);
  ReadAllSheets(book);
  return book;
}

Book biff::ReadWorkbookStream(const std::string& path, GsfInput* stream) {
  auto open = std::make_shared<OpenStream>(path, ReadLimits{});
  g_object_ref(stream);
  open->stream.reset(stream);
  Book book = OpenStreamBook(std::move(open));
  ReadAllSheets(book);
  return book;
}

}  // namespace sheetapp
