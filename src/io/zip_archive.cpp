/*
 * Opens a workbook's zip archive through libgsf and hands out its parts as byte streams under size
 * limits. The constructor checks the leading signature, runs CheckZipDirectory, and only then lets
 * libgsf read the archive, with libgsf's logging captured. Find walks a slash-separated name one
 * folder level at a time, matching names without regard to ASCII case. Contains, ClaimedSize and
 * Open are built on Find. Sizes claimed in the archive are checked up front by CheckClaims and
 * Open. Each Member::Read then checks the bytes actually read against the per-part limit and
 * against total_read_, which all members of the archive share.
 */
#include "io/zip_archive.h"

#include <gsf/gsf.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "base/gsf.h"
#include "io/file_error.h"
#include "zip_directory.h"

namespace io {

namespace {

// libgsf tells of a damaged archive on standard error, which would stand
// beside the program's own message; while a call into it runs, a
// GsfLogCatcher keeps what it logs instead, to end up in that message as
// what the system said: " (what libgsf said)" when it said anything.
std::string GsfSaid() {
  const std::string& said = base::GsfLogCatcher::LastMessage();
  return said.empty() ? std::string() : " (" + said + ")";
}

// Compares ASCII letters without regard to case and leaves other bytes as they are. b must end
// exactly where a ends, so "Xl" matches "xl", but "xl" does not match "xls".
bool SameNameIgnoringCase(std::string_view a, const char* b) {
  size_t i = 0;
  for (; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (y == '\0') return false;
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return b[i] == '\0';
}

std::string SizeText(uint64_t bytes) {
  // A whole number of megabytes is shown in MB, so 4194304 gives "4 МБ". Any other count is shown
  // in bytes, so 1000 gives "1000 байт".
  if (bytes % (1 << 20) == 0) return std::to_string(bytes >> 20) + " МБ";
  return std::to_string(bytes) + " байт";
}

// The first bytes of a zip archive: a local file header, or the end record
// of an empty archive.
bool LooksLikeZip(const std::string& path) {
  // A file that cannot be opened raises an error with the system's reason, instead of being
  // reported as not a zip.
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    int err = errno;
    throw FileError("Не удалось открыть файл \"" + path +
                               "\": " + std::strerror(err));
  }
  unsigned char head[4] = {0, 0, 0, 0};
  size_t got = std::fread(head, 1, sizeof head, f);
  std::fclose(f);
  return got == 4 && head[0] == 'P' && head[1] == 'K' &&
         ((head[2] == 3 && head[3] == 4) || (head[2] == 5 && head[3] == 6));
}

}  // namespace

ZipArchive::ZipArchive(std::string path, uint64_t part_limit,
                       uint64_t total_limit)
    : path_(std::move(path)),
      part_limit_(part_limit),
      total_limit_(total_limit) {
  // The cheap signature check comes first. The directory check follows, before libgsf builds its
  // tree of entries.
  if (!LooksLikeZip(path_)) {
    throw FileError(NotAWorkbookText(path_));
  }
  CheckZipDirectory(path_);
  base::GsfLogCatcher quiet;
  GError* err = nullptr;
  // The archive takes its own reference to the file.
  base::GObjectPtr<GsfInput> input(gsf_input_stdio_new(path_.c_str(), &err));
  if (input == nullptr) {
    throw FileError("Не удалось открыть файл \"" + path_ +
                    "\": " + base::TakeGErrorText(err));
  }
  GsfInfile* zip = gsf_infile_zip_new(input.get(), &err);
  if (zip == nullptr) {
    Fail("архив zip не читается (" + base::TakeGErrorText(err) + ")");
  }
  zip_ = zip;
}

ZipArchive::~ZipArchive() { base::GObjectUnref()(zip_); }

void ZipArchive::Fail(const std::string& detail) const {
  throw FileError(DamagedFileText(path_, detail));
}

void ZipArchive::PartTooBig(const std::string& name) const {
  throw FileError(UnopenedFileText(
      path_, "часть \"" + name + "\" после распаковки больше " +
                 SizeText(part_limit_) +
                 " (так сжимаются только бессмысленные данные)"));
}

void ZipArchive::TotalTooBig() const {
  throw FileError(UnopenedFileText(
      path_, "части архива после распаковки занимают больше " +
                 SizeText(total_limit_)));
}

void ZipArchive::CheckClaims(const std::vector<std::string>& names) const {
  // The sum starts from the bytes already read, so earlier parts count too. Example: with a 100 MB
  // total limit and 30 MB already read, names claiming 40 MB and 50 MB bring the sum to 70 MB and
  // then 120 MB, which raises TotalTooBig. A missing name claims 0.
  uint64_t sum = total_read_;
  for (const std::string& name : names) {
    uint64_t size = ClaimedSize(name);
    if (size > part_limit_) PartTooBig(name);
    sum += size;
    if (sum > total_limit_) TotalTooBig();
  }
}

void* ZipArchive::Find(std::string_view name) const {
  GsfInfile* dir = static_cast<GsfInfile*>(zip_);
  // Each level releases dir once it is done with it, and on the first level dir is the archive
  // itself. This extra reference keeps zip_ alive through that release.
  g_object_ref(dir);
  const std::string full(name);
  while (true) {
    // The name is taken one folder at a time, so "xl/worksheets/sheet1.xml" is matched as "xl",
    // then "worksheets", then "sheet1.xml".
    size_t slash = name.find('/');
    std::string_view part = name.substr(0, slash);
    GsfInput* found = nullptr;
    int n = gsf_infile_num_children(dir);
    for (int i = 0; i < n; ++i) {
      const char* child = gsf_infile_name_by_index(dir, i);
      if (child != nullptr && SameNameIgnoringCase(part, child)) {
        base::GsfLogCatcher quiet;
        found = gsf_infile_child_by_index(dir, i);
        if (found == nullptr) {
          g_object_unref(dir);
          Fail("часть \"" + full + "\" не читается" + GsfSaid());
        }
        break;
      }
    }
    g_object_unref(dir);
    // found carries a reference from gsf_infile_child_by_index, and the caller must release it.
    if (found == nullptr || slash == std::string_view::npos) return found;
    // A middle component that is not a folder means the name is not in the archive.
    if (!GSF_IS_INFILE(found)) {
      g_object_unref(found);
      return nullptr;
    }
    dir = GSF_INFILE(found);
    name.remove_prefix(slash + 1);
  }
}

bool ZipArchive::Contains(std::string_view name) const {
  void* input = Find(name);
  if (input == nullptr) return false;
  g_object_unref(static_cast<GsfInput*>(input));
  return true;
}

uint64_t ZipArchive::ClaimedSize(std::string_view name) const {
  void* input = Find(name);
  if (input == nullptr) return 0;
  gsf_off_t size = gsf_input_size(static_cast<GsfInput*>(input));
  g_object_unref(static_cast<GsfInput*>(input));
  return size > 0 ? static_cast<uint64_t>(size) : 0;
}

ZipArchive::Member ZipArchive::Open(std::string_view name) {
  void* input = Find(name);
  if (input == nullptr) {
    Fail("в архиве нет части \"" + std::string(name) + "\"");
  }
  Member member(*this, input, std::string(name));
  if (member.claimed_ > part_limit_) PartTooBig(member.name_);
  // Written as a subtraction so that a huge claimed size is not added to total_read_.
  if (member.claimed_ > total_limit_ - total_read_) TotalTooBig();
  return member;
}

ZipArchive::Member::Member(ZipArchive& archive, void* input, std::string name)
    : archive_(&archive), input_(input), name_(std::move(name)) {
  gsf_off_t size = gsf_input_size(static_cast<GsfInput*>(input_));
  claimed_ = size > 0 ? static_cast<uint64_t>(size) : 0;
}

// The moved-from member loses its input, so only one of the two destructors releases it.
ZipArchive::Member::Member(Member&& other) noexcept
    : archive_(other.archive_),
      input_(std::exchange(other.input_, nullptr)),
      name_(std::move(other.name_)),
      claimed_(other.claimed_),
      read_(other.read_) {}

ZipArchive::Member::~Member() {
  if (input_ != nullptr) g_object_unref(static_cast<GsfInput*>(input_));
}

size_t ZipArchive::Member::Read(char* buffer, size_t capacity) {
  GsfInput* in = static_cast<GsfInput*>(input_);
  gsf_off_t remaining = gsf_input_remaining(in);
  // Returning 0 at the end of the part, or when capacity is 0, is what a reader such as the XML
  // feed takes as the end of input.
  if (remaining <= 0 || capacity == 0) return 0;
  size_t want = capacity;
  if (static_cast<uint64_t>(remaining) < want) {
    want = static_cast<size_t>(remaining);
  }
  // The archive's sizes are only claims; the count decides.
  if (read_ + want > archive_->part_limit_) archive_->PartTooBig(name_);
  if (archive_->total_read_ + want > archive_->total_limit_) {
    archive_->TotalTooBig();
  }
  bool ok;
  {
    base::GsfLogCatcher quiet;
    ok = gsf_input_read(in, want, reinterpret_cast<guint8*>(buffer)) !=
         nullptr;
  }
  if (!ok) {
    archive_->Fail("часть \"" + name_ + "\" не распаковывается" + GsfSaid());
  }
  // The counters move only after a successful read, so a failed read does not count against the
  // limits.
  read_ += want;
  archive_->total_read_ += want;
  return want;
}

}  // namespace io
