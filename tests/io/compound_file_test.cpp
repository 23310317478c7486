// The compound-file check that runs before libgsf opens an .xls: files the
// format allows are taken, right up to the bounds; damage that would send
// libgsf's recursive walk, its stack bitmap or its name reading astray is
// refused in the user's words, naming the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "io/compound_file.h"
#include "io/file_error.h"
#include "testing/compound_file_builder.h"

namespace {

using namespace testing_support;
using Bytes = std::vector<uint8_t>;

// Every expected refusal text is built around this name, so it must be the same name that Refusal
// passes to the check.
const std::string kName = "книга.xls";

// The check's message for `file`; empty when it takes the file.
std::string Refusal(const Bytes& file) {
  // Only io::FileError is caught, so any other exception fails the test as an error instead of
  // counting as a refusal.
  try {
    io::CheckCompoundFile(kName, file);
  } catch (const io::FileError& e) {
    return e.what();
  }
  return "";
}

CfbEntry Stream(const std::u16string& name, size_t bytes = 4096) {
  return {name, kCfbStream, Bytes(bytes, 0x5A)};
}

// The root holding `streams` streams as a balanced tree.
CompoundFileBuilder Streams(size_t streams, uint16_t shift = 9) {
  // `shift` is the sector size as a power of two: 9 gives 512-byte sectors, 12 gives 4096, and 10
  // or 20 give the sizes the damaged cases refuse.
  CompoundFileBuilder b(shift);
  std::vector<uint32_t> ids;
  for (size_t i = 0; i < streams; ++i) {
    // Names cycle through 26 letters, so past 26 streams they repeat; the sound case with 4095
    // streams shows the check takes repeated names.
    const char16_t letter = static_cast<char16_t>(u'a' + i % 26);
    ids.push_back(b.Add({std::u16string{u's', letter}, kCfbStream}));
  }
  // LinkChildren lays the ids out as a balanced tree under entry 0, the root.
  b.LinkChildren(0, ids);
  return b;
}

// `storages` storages, each the only child of the one before.
CompoundFileBuilder Chain(uint32_t storages) {
  CompoundFileBuilder b;
  uint32_t parent = 0;
  // Each new storage becomes the only child of the previous one, starting at the root, so
  // `storages` storages make a path that many links deep.
  for (uint32_t i = 0; i < storages; ++i) {
    const uint32_t id = b.Add({u"d", kCfbStorage});
    b.entries[parent].child = id;
    parent = id;
  }
  return b;
}

// The root and a Workbook stream of `bytes` bytes, its layout in `l`.
Bytes OneStream(CfbLayout& l, size_t bytes = 4096) {
  CompoundFileBuilder b;
  // Entry 0 is the root; the Workbook stream becomes its only child.
  b.entries[0].child = b.Add(Stream(u"Workbook", bytes));
  return b.Build(&l);
}

// Root -> A -> B, two storages, with `tweak` applied to the entries.
Bytes Tree(const std::function<void(std::vector<CfbEntry>&)>& tweak) {
  CompoundFileBuilder b;
  // Entries are numbered in the order added: root 0, A 1, B 2. The damaged cases index e[1] and
  // e[2] by these numbers.
  const uint32_t a = b.Add({u"A", kCfbStorage});
  const uint32_t s = b.Add({u"B", kCfbStorage});
  b.entries[0].child = a;
  b.entries[a].child = s;
  tweak(b.entries);
  return b.Build();
}

// Eight entries, so that the directory takes two sectors.
Bytes TwoDirectorySectors(
    const std::function<void(Bytes&, const CfbLayout&)>& tweak) {
  CfbLayout l;
  // Seven streams plus the root make eight entries. At 128 bytes an entry, a 512-byte sector holds
  // four, so the directory needs two sectors and has a chain link the tweaks can bend.
  Bytes file = Streams(7).Build(&l);
  tweak(file, l);
  return file;
}

// Over 109 allocation table sectors: the rest are listed in a DIFAT
// sector. Built once, as it takes 7 MB.
const Bytes& ManyFatSectors(CfbLayout& l) {
  // Both statics are filled by the one lambda call, so later callers get the same layout copied
  // into `l` without building the file again.
  static CfbLayout layout;
  static const Bytes file = [] {
    CompoundFileBuilder b;
    // 110 × 128 × 512 bytes is 110 × 128 sectors. At 128 links per allocation table sector that
    // needs at least 110 table sectors, one more than the 109 the header lists, and about 7 MB in
    // all.
    b.entries[0].child = b.Add(Stream(u"Workbook", 110 * 128 * 512));
    return b.Build(&layout);
  }();
  l = layout;
  return file;
}

struct Case {
  const char* name;
  std::function<Bytes()> make;
  const char* refusal;  // a part of the reason; empty when taken
};

std::vector<Case> SoundCases() {
  return {
      {"one stream", [] { CfbLayout l; return OneStream(l); }, ""},
      {"4096-byte sectors", [] { return Streams(3, 12).Build(); }, ""},
      {"as many entries as the bound", [] {
         // With the root, 4095 streams make exactly 4096 entries, the count the
         // one-more-than-the-bound refusal names.
         return Streams(io::kMaxCompoundEntries - 1).Build();
       }, ""},
      {"as deep as the bound",
       [] { return Chain(io::kMaxCompoundTreeDepth).Build(); }, ""},
      {"siblings chained as a list, as libgsf writes them", [] {
         CompoundFileBuilder b;
         uint32_t prev = 0;
         // The first stream becomes the root's child and each later one the right sibling of the
         // one before, so the 1000 siblings form a tree with no left links.
         for (int i = 0; i < 1000; ++i) {
           const uint32_t id = b.Add({u"s", kCfbStream});
           (prev == 0 ? b.entries[0].child : b.entries[prev].right) = id;
           prev = id;
         }
         return b.Build();
       }, ""},
      {"a stream's child link, which libgsf ignores", [] {
         return Tree([](auto& e) {
           // Entry 2 becomes a stream whose child link names entry 0. The check must take it
           // rather than count a second link to the root.
           e[2].type = kCfbStream;
           e[2].child = 0;
         });
       }, ""},
      {"no mini stream, said with a free sector", [] {
         CfbLayout l;
         Bytes f = OneStream(l);
         // Offset 0x3C holds the mini stream table's first sector; a free mark there is taken as
         // no table.
         SetU32(f, 0x3C, kCfbFreeSector);
         return f;
       }, ""},
      {"a mini stream table as long as the bound", [] {
         CfbLayout l;
         Bytes f = OneStream(l, 1 << 20);
         // Pointing the mini stream table at the Workbook stream's first sector makes its chain
         // that stream's 2048 sectors of 512 bytes, exactly 1 MB.
         SetU32(f, 0x3C, l.stream_start[1]);
         return f;
       }, ""},
      {"allocation table sectors listed in a DIFAT sector", [] {
         CfbLayout l;
         Bytes file = ManyFatSectors(l);
         // Guards the case itself: without more than 109 table sectors, no DIFAT sector would be
         // read.
         EXPECT_GT(l.fat_sectors, 109u);
         return file;
       }, ""},
  };
}

std::vector<Case> DamagedCases() {
  return {
      {"shorter than a header", [] { return Bytes(100, 0); },
       "короче заголовка"},
      {"no signature", [] {
         CfbLayout l;
         Bytes f = OneStream(l);
         // Changing any byte of the leading signature is enough.
         f[0] = 'P';
         return f;
       }, "нет подписи"},
      {"1 KB sectors", [] { return Streams(1, 10).Build(); }, "размер сектора"},
      {"1 MB sectors", [] { return Streams(1, 20).Build(); }, "размер сектора"},
      {"allocation table larger than the file could need", [] {
         CfbLayout l;
         Bytes f = OneStream(l);
         // Offset 0x2C holds the allocation table sector count. 1000 is far more than a file this
         // small could use, and the refusal quotes that count.
         SetU32(f, 0x2C, 1000);
         return f;
       }, "1000 секторов таблицы размещения"},
      {"DIFAT chain looping", [] {
         CfbLayout l;
         Bytes f = ManyFatSectors(l);
         // The DIFAT sector is taken to be the sector numbered fat_sectors in the builder's
         // layout.
         const uint32_t difat = l.fat_sectors;
         // Claiming 300 table sectors makes the check follow the DIFAT chain beyond the header's
         // 109 entries.
         SetU32(f, 0x2C, 300);
         // The last four bytes of a 512-byte DIFAT sector link to the next one; linking the sector
         // to itself makes the chain loop.
         SetU32(f, l.OffsetOf(difat) + 508, difat);
         return f;
       }, "цепочка секторов DIFAT зациклена"},
      {"DIFAT chain ending early", [] {
         CfbLayout l;
         Bytes f = ManyFatSectors(l);
         // With 300 sectors claimed, the chain ends after the real ones, before the count is met.
         SetU32(f, 0x2C, 300);
         return f;
       }, "(DIFAT) обрывается"},
      {"allocation table sector past the file", [] {
         CfbLayout l;
         Bytes f = OneStream(l);
         // 0x4C is the header's first allocation table sector entry. 0x00FFFF00 is 16776960, the
         // sector number the refusal quotes.
         SetU32(f, 0x4C, 0x00FFFF00);
         return f;
       }, "сектор таблицы размещения 16776960 за концом файла"},
      {"no directory", [] {
         CfbLayout l;
         Bytes f = OneStream(l);
         // Offset 0x30 holds the directory's first sector; ending the chain there leaves no
         // directory.
         SetU32(f, 0x30, kCfbEndOfChain);
         return f;
       }, "нет каталога"},
      {"directory chain back to its start",
       [] {
         return TwoDirectorySectors([](Bytes& f, const CfbLayout& l) {
           // The second directory sector links back to the first, closing a two-sector loop.
           SetFatLink(f, l, l.first_directory + 1, l.first_directory);
         });
       },
       "цепочка секторов каталога зациклена"},
      {"directory sector linked to itself",
       [] {
         return TwoDirectorySectors([](Bytes& f, const CfbLayout& l) {
           // A one-sector loop: the first directory sector's link names itself.
           SetFatLink(f, l, l.first_directory, l.first_directory);
         });
       },
       "цепочка секторов каталога зациклена"},
      {"directory chain leaving the file",
       [] {
         return TwoDirectorySectors([](Bytes& f, const CfbLayout& l) {
           // 0x00FFFFF0 is 16777200, the sector number the refusal quotes.
           SetFatLink(f, l, l.first_directory, 0x00FFFFF0);
         });
       },
       "указывает на сектор 16777200 за концом файла"},
      {"directory chain freed",
       [] {
         return TwoDirectorySectors([](Bytes& f, const CfbLayout& l) {
           // A free mark where a link should be cuts the chain after its first sector.
           SetFatLink(f, l, l.first_directory, kCfbFreeSector);
         });
       },
       "цепочка секторов каталога обрывается"},
      {"directory sector the table does not map", [] {
         CfbLayout l;
         Bytes f = OneStream(l, 200 * 512);
         // 200 stream sectors plus the rest need two table sectors of 128 links each.
         EXPECT_EQ(l.fat_sectors, 2u);
         // One claimed table sector maps only sectors 0 to 127. The directory start, 150 sectors
         // past the stream's start, lies beyond that.
         SetU32(f, 0x2C, 1);
         SetU32(f, 0x30, l.stream_start[1] + 150);
         return f;
       }, "не описан в таблице размещения"},
      {"a mini stream table one sector longer than the bound", [] {
         CfbLayout l;
         // One 512-byte sector more than the sound case's 1 MB.
         Bytes f = OneStream(l, (1 << 20) + 512);
         SetU32(f, 0x3C, l.stream_start[1]);
         return f;
       }, "таблица мини-потока длиннее 1 МБ"},
      {"a mini stream table chained in a loop", [] {
         CfbLayout l;
         Bytes f = OneStream(l, 8192);
         SetU32(f, 0x3C, l.stream_start[1]);
         // The stream's 16th sector (start + 15) links back to its 4th, so the mini stream table
         // chain loops.
         SetFatLink(f, l, l.stream_start[1] + 15, l.stream_start[1] + 3);
         return f;
       }, "цепочка секторов таблицы мини-потока зациклена (сектор"},
      {"one entry more than the bound",
       [] { return Streams(io::kMaxCompoundEntries).Build(); },
       "больше 4096 записей"},
      {"one link deeper than the bound",
       [] { return Chain(io::kMaxCompoundTreeDepth + 1).Build(); },
       "глубже 1024 уровней"},
      {"child pointing back to its parent",
       [] { return Tree([](auto& e) { e[2].child = 1; }); },
       "на запись каталога 1 ведут две ссылки"},
      {"siblings pointing at each other", [] {
         return Tree([](auto& e) {
           // B becomes A's right sibling and A loses its child, while B's left link points back at
           // A, so A is reached twice.
           e[1].right = 2;
           e[1].child = kCfbNoEntry;
           e[2].left = 1;
         });
       }, "ведут две ссылки"},
      {"an entry its own child",
       [] { return Tree([](auto& e) { e[2].child = 2; }); },
       "на запись каталога 2 ведут две ссылки"},
      {"a link back to the root",
       [] { return Tree([](auto& e) { e[2].left = 0; }); },
       "на запись каталога 0 ведут две ссылки"},
      {"a link past the directory",
       [] { return Tree([](auto& e) { e[2].right = 99; }); },
       "запись каталога 2 ссылается на запись 99 за концом каталога "
       "(записей в нём: 4)"},
      {"an entry of no kind",
       [] { return Tree([](auto& e) { e[2].type = 0; }); },
       "запись каталога 2 неизвестного вида 0"},
      {"a name without its null character", [] {
         CfbLayout l;
         Bytes f = OneStream(l);
         // EntryOffset gives the byte offset of entry 1, the Workbook stream.
         const uint64_t at = EntryOffset(l, 1);
         for (int i = 0; i < 64; ++i) f[at + i] = 'A';
         // 64 'A' bytes fill the whole name field, and the length at 0x40 claims all 64, leaving
         // no terminating null.
         f[at + 0x40] = 64;
         return f;
       }, "имя записи каталога 1 не заканчивается нулевым символом"},
      {"a stream beside the root, walked as libgsf walks a storage", [] {
         return Tree([](auto& e) {
           // B hangs off the root's right link and, though a stream, still has its child link
           // walked. Pointing that link at itself reaches entry 2 twice.
           e[0].right = 2;
           e[1].child = kCfbNoEntry;
           e[2].type = kCfbStream;
           e[2].child = 2;
         });
       }, "на запись каталога 2 ведут две ссылки"},
  };
}

TEST(CompoundFileCheck, TakesWhatTheFormatAllowsUpToTheBounds) {
  for (const Case& c : SoundCases()) {
    SCOPED_TRACE(c.name);
    // An empty result means no FileError was raised.
    EXPECT_EQ(Refusal(c.make()), "");
  }
}

TEST(CompoundFileCheck, RefusesDamageNamingTheFileAndTheReason) {
  // Every refusal must begin with this prefix, which names the file.
  const std::string prefix = "Файл \"" + kName + "\" повреждён: ";
  for (const Case& c : DamagedCases()) {
    SCOPED_TRACE(c.name);
    const std::string refusal = Refusal(c.make());
    // rfind from position 0 only matches the prefix at the very start.
    EXPECT_EQ(refusal.rfind(prefix, 0), 0u) << refusal;
    // Each case gives only part of the reason, matched anywhere in the text.
    EXPECT_NE(refusal.find(c.refusal), std::string::npos) << refusal;
  }
}

// What the reading function cannot give is a file that was not opened,
// not a damaged one.
TEST(CompoundFileCheck, AFailedReadIsNoDamage) {
  CfbLayout l;
  const Bytes file = OneStream(l);
  // The byte offset of the directory's first sector; the reader below fails there and only there.
  const uint64_t directory = l.OffsetOf(l.first_directory);
  try {
    // This form takes the size and a reader that gets an offset and a buffer to fill and returns
    // false when it cannot.
    io::CheckCompoundFile(kName, file.size(),
                          [&](uint64_t offset, std::span<uint8_t> into) {
                            if (offset == directory) return false;
                            std::copy_n(file.begin() + offset, into.size(),
                                        into.begin());
                            return true;
                          });
    // Reached only if the check took the file despite the failed read.
    ADD_FAILURE() << "the failed read went unnoticed";
  } catch (const io::FileError& e) {
    // The text says "не открыт" instead of "повреждён" and quotes the offset of the failed read.
    EXPECT_EQ(std::string(e.what()),
              "Файл \"" + kName +
                  "\" не открыт: не удалось прочитать составной файл по "
                  "смещению " + std::to_string(directory));
  }
}

// Every .xls the project keeps, from Excel, LibreOffice, libgsf and
// xlwt, passes.
TEST(CompoundFileCheck, TakesEveryWorkbookOfTheTestData) {
  namespace fs = std::filesystem;
  // The second folder lies two levels above the data folder.
  const fs::path data(Z347_TEST_DATA_DIR);
  int checked = 0;
  for (const fs::path& dir :
       {data / "xls", data.parent_path().parent_path() / "fuzz" / "corpus" /
                          "workbook"}) {
    for (const auto& f : fs::directory_iterator(dir)) {
      // Files with any other extension are skipped.
      if (f.path().extension() != ".xls") continue;
      SCOPED_TRACE(f.path().string());
      std::ifstream in(f.path(), std::ios::binary);
      const Bytes bytes(std::istreambuf_iterator<char>(in), {});
      EXPECT_EQ(Refusal(bytes), "");
      ++checked;
    }
  }
  // At least five workbooks must be found, so an empty folder cannot pass with nothing checked.
  EXPECT_GE(checked, 5);
}

}  // namespace
