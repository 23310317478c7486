// A zip archive read one member at a time, as the parts of an Open XML
// package are read.
//
// Member names are looked up without regard to ASCII letter case, since
// package part names are case-insensitive. The inflated bytes are counted
// as they stream out: one member may give at most `part_limit` bytes and
// all members read through one archive together at most `total_limit`;
// reaching either limit raises FileError before the bytes are
// handed over, whatever the archive's headers claim. An archive of more
// entries, or with an entry in more folders, than the bounds below is
// refused before libgsf files its entries. Every failure raises
// io::FileError with a Russian text naming the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace io {

// A workbook package holds a few parts for each sheet (the sheet, its
// relationships, drawings, comments) and a few more for the book, and the
// .xlsx reader takes at most 4096 sheets. libgsf compares each folder name
// of an entry with every sibling before it, so the count also bounds that
// quadratic work.
inline constexpr uint64_t kMaxZipEntries = 16384;
// Folders in an entry's name: "xl/worksheets/_rels/sheet1.xml.rels" is in
// three. libgsf keeps a node for each, whatever the name's length.
inline constexpr size_t kMaxZipNameFolders = 16;

class ZipArchive {
 public:
  // Opens `path`; a file that is no zip archive raises an error saying it
  // is no Excel workbook.
  ZipArchive(std::string path, uint64_t part_limit, uint64_t total_limit);
  ~ZipArchive();
  ZipArchive(const ZipArchive&) = delete;
  ZipArchive& operator=(const ZipArchive&) = delete;

  const std::string& path() const { return path_; }

  class Member {
   public:
    ~Member();
    Member(Member&& other) noexcept;
    Member(const Member&) = delete;
    Member& operator=(const Member&) = delete;
    Member& operator=(Member&&) = delete;

    // Reads up to `capacity` bytes into `buffer`; 0 at the member's end;
    // never more than the inflated size the archive claims.
    size_t Read(char* buffer, size_t capacity);

   private:
    friend class ZipArchive;
    Member(ZipArchive& archive, void* input, std::string name);
    ZipArchive* archive_;
    void* input_;  // GsfInput*
    std::string name_;
    uint64_t claimed_ = 0;  // the inflated size the archive claims
    uint64_t read_ = 0;
  };

  // Whether a member of that name (a path with "/" separators, no leading
  // "/") exists.
  bool Contains(std::string_view name) const;
  // Opens a member; raises when there is none, or when its claimed size
  // alone breaks a limit.
  Member Open(std::string_view name);
  // Raises, before anything is inflated, when the members' claimed sizes
  // break a limit: one of them, or all together with what was read so far.
  // A name may come more than once; missing members count nothing.
  void CheckClaims(const std::vector<std::string>& names) const;

 private:
  // The member's claimed inflated size; 0 when there is no such member.
  uint64_t ClaimedSize(std::string_view name) const;
  void* Find(std::string_view name) const;  // new reference or nullptr
  [[noreturn]] void Fail(const std::string& detail) const;
  [[noreturn]] void PartTooBig(const std::string& name) const;
  [[noreturn]] void TotalTooBig() const;

  std::string path_;
  uint64_t part_limit_;
  uint64_t total_limit_;
  uint64_t total_read_ = 0;
  void* zip_ = nullptr;  // GsfInfile*
};

}  // namespace io
