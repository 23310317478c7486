// The structure of an OLE2 compound file (the container of an .xls), checked
// before a library that trusts it opens the file.
//
// libgsf walks the directory recursively, one stack frame for every link
// it follows, and sizes its tables and a scratch bitmap on the stack from
// the header's counts: a file of a few megabytes can make it overflow the
// stack. The check reads the header, the list of allocation table sectors
// (the DIFAT), the allocation table as far as the chains of the directory
// and of the mini stream's table need it, and the directory; it follows
// each chain with loop detection and walks the directory's trees (left,
// right, child) without recursion. Stream contents are not read, and the
// streams' own chains are left to libgsf, which reads them without
// recursion, stops at a loop, and sizes nothing on the stack by them
// beyond what the header's count allows.
//
// Refused as damaged: a header libgsf would misread (no signature, a
// sector size other than the format's 512 or 4096 bytes, more allocation
// table sectors than the file could need), a DIFAT, directory or mini
// stream table chain that loops, breaks off or leaves the file, a directory
// larger or a tree deeper than the bounds below, a mini stream table over
// 1 MB (what 4096 entries could need), a link to an entry that is not
// there, an entry reached twice (a cycle), an entry of no known kind, and a
// name without its terminating null character (libgsf reads such a name on
// past its entry).
//
// Every refusal raises FileError with DamagedFileText(path, WHY); WHY is
// Russian, for the user. Bytes the reading function cannot give raise
// FileError with UnopenedFileText.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace io {

// Directory entries in the whole directory, used or not. Excel writes a
// handful (the Workbook stream, two property sets, a VBA project of a few
// dozen modules, a storage for each embedded object); 4096 entries is a
// directory of 512 KB. The bound also keeps libgsf's sorted lists of a
// storage's children, which it builds in quadratic time, quick.
inline constexpr uint32_t kMaxCompoundEntries = 4096;

// Links on the way from the root to any entry, each left, right and child
// link counted: the depth of libgsf's recursion. A red-black tree of 4096
// siblings is 24 links deep, but some writers (libgsf itself) chain a
// storage's children as a list, one link each, so the bound leaves room
// for a list of a thousand; libgsf's frames for it take about 300 KB of
// stack (measured on x86-64), of the 8 MB a Linux main thread usually
// has.
inline constexpr uint32_t kMaxCompoundTreeDepth = 1024;

// Fills `into` with the file's bytes at `offset`; false when the file does
// not hold them all.
using ReadAtFunction =
    std::function<bool(uint64_t offset, std::span<uint8_t> into)>;

// Checks the compound file of `size` bytes that `read_at` reads; `path`
// names it in the message.
void CheckCompoundFile(const std::string& path, uint64_t size,
                       const ReadAtFunction& read_at);

// The same for a file already in memory.
void CheckCompoundFile(const std::string& path,
                       std::span<const uint8_t> bytes);

}  // namespace io
