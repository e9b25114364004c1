// The unpack routine with the stub's own Win32 output, on real files.

#include "unpack/unpack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/zip_builder.h"
#include "base/system_time_win32.h"
#include "tests/win32/scratch.h"
#include "unpack/file_time_win32.h"
#include "unpack/archive_file_win32.h"

namespace {

class Win32UnpackTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(MakeFolder(destination)); }
  void MakeArchive(const std::vector<ZipEntry>& entries) {
    ASSERT_TRUE(WriteZip(archive, entries, "MZ" + NoiseBytes(4096)));
  }
  int Unpack(int mode = UnpackFlat) {
    // The "*.*" pattern and flat mode are the defaults; each test compares the returned count with
    // the files it expects written.
    return UnpackArchive(archive.c_str(), "*.*", destination.c_str(), mode);
  }
  ScratchFolder scratch;
  std::string archive = scratch / "setup.exe";
  std::string destination = scratch / "out";
};

TEST_F(Win32UnpackTest, WritesAndStampsEveryFile) {
  const std::string setup = TextBytes(700000), cab = NoiseBytes(300000);
  MakeArchive({{"mrv.exe", setup}, {"mrv.cab", cab, 0}, {"mrv.cfg", "cfg", 8, 0x356973DD}});
  EXPECT_EQ(Unpack(), 3);
  EXPECT_EQ(Names(destination), (std::vector<std::string>{"mrv.cab", "mrv.cfg", "mrv.exe"}));
  EXPECT_EQ(FileBytes(destination + "\\mrv.exe"), setup);
  EXPECT_EQ(FileBytes(destination + "\\mrv.cab"), cab);
  FILETIME expected;
  // The expected stamp goes through the same DateValueToFileTime conversion as the unpack, so the
  // check holds in every zone ctest uses.
  ASSERT_TRUE(DateValueToFileTime(MakeDateValue(2006, 11, 9, 14, 30, 0), expected));
  EXPECT_EQ(WriteTime(destination + "\\mrv.cfg"),
            TicksOf(expected));
}

TEST_F(Win32UnpackTest, MakesTheFoldersOfTheNamesInFolderMode) {
  MakeArchive({{"docs/", ""}, {"docs/deep/readme.txt", "R"}, {"C:\\tmp\\a.txt", "A"}});
  const std::string nested = scratch / "made\\by\\unpack";
  // The count is 2: the "docs/" entry is a folder and is not counted, and the drive of
  // "C:\tmp\a.txt" is dropped, so that file lands under nested\tmp. None of nested's folders exist
  // beforehand.
  EXPECT_EQ(UnpackArchive(archive.c_str(), "", nested.c_str(), UnpackWithFolders), 2);
  EXPECT_EQ(FileBytes(nested + "\\docs\\deep\\readme.txt"), "R");
  EXPECT_EQ(FileBytes(nested + "\\tmp\\a.txt"), "A");
}

TEST_F(Win32UnpackTest, ReplacesAFileOfTheSameNameWhole) {
  // A longer file stays no longer than the entry, a hidden one as well. On
  // Windows CREATE_ALWAYS refuses the hidden file, which is then emptied and
  // written anew; Wine replaces it, so the fallback itself is tested natively
  // against Windows' rules (FileCreationTest).
  for (DWORD attributes : {DWORD{FILE_ATTRIBUTE_NORMAL}, DWORD{FILE_ATTRIBUTE_HIDDEN}}) {
    SCOPED_TRACE(attributes);
    // Each pass puts back an 11-byte file, so reading exactly "new" shows the old tail was cut off
    // and not left after the 3 new bytes.
    ASSERT_TRUE(MakeFile(destination + "\\mrv.cfg", "old old old", attributes));
    MakeArchive({{"mrv.cfg", "new"}});
    EXPECT_EQ(Unpack(), 1);
    EXPECT_EQ(FileBytes(destination + "\\mrv.cfg"), "new");
  }
}

TEST_F(Win32UnpackTest, ALaterEntryOfTheSameNameReplacesTheEarlier) {
  // Flat mode drops "sub/", and names match without regard to case, so the second entry overwrites
  // the first; the listing keeps the single lower-case name.
  MakeArchive({{"mrv.cfg", TextBytes(9000)}, {"sub/MRV.CFG", "second"}});
  EXPECT_EQ(Unpack(), 2);
  EXPECT_EQ(Names(destination), (std::vector<std::string>{"mrv.cfg"}));
  EXPECT_EQ(FileBytes(destination + "\\mrv.cfg"), "second");
}

TEST_F(Win32UnpackTest, ArchiveFileReadsAtAnyOffsetInAnyOrder) {
  const std::string bytes = NoiseBytes(300000, 7);
  ASSERT_TRUE(MakeFile(archive, bytes));
  Win32ArchiveFile file(Widen(archive).c_str());
  ASSERT_TRUE(file);
  EXPECT_EQ(file.Size(), bytes.size());
  struct Read {
    std::uint64_t offset;
    std::uint32_t length;
  };
  // On from the last read, back, again, far ahead, across the end, past it.
  const Read reads[] = {{0, 10},      {10, 70000},      {70010, 3},      {5, 3},   {5, 3},
                        {250000, 64}, {299990, 100},    {300000, 10},    {0, 1},   {400000, 8}};
  for (const Read& read : reads) {
    SCOPED_TRACE(read.offset);
    std::string got(read.length, '\0');
    const std::uint32_t count = file.ReadAt(read.offset, got.data(), read.length);
    // The start is clamped to the size, because substr throws when its position is past the end;
    // at or past the end this gives an empty expectation.
    const std::size_t start = std::min<std::size_t>(read.offset, bytes.size());
    EXPECT_EQ(got.substr(0, count), bytes.substr(start, read.length));
  }
}

TEST_F(Win32UnpackTest, CorruptEntryLeavesNoFile) {
  ZipEntry broken{"mrv.exe", TextBytes(500000)};
  // Flipping bit 4 of the stored CRC fails the check after a full inflate; the next entry instead
  // has its compressed data cut to 5000 bytes.
  broken.crc = Crc32(broken.data) ^ 0x10;
  ZipEntry cut{"mrv.cab", TextBytes(800000, 3)};
  cut.cut_compressed_to = 5000;
  MakeArchive({broken, cut, {"mrv.cfg", "ok"}});
  EXPECT_EQ(Unpack(), 1);
  EXPECT_EQ(Names(destination), (std::vector<std::string>{"mrv.cfg"}));
}

// Tested here because only where minizip's `unsigned long` is 32 bits wide
// does it read a ZIP64 block's sizes, as the stub's build does.
TEST_F(Win32UnpackTest, Zip64SizeWrappingPast2To64WritesNothing) {
  MakeArchive({{"mrv.exe", TextBytes(20000)}, {"mrv.cab", TextBytes(20000, 2)}, {"mrv.cfg", "cfg"}});
  // The packed size becomes 2^64 - 21, so offset plus size wraps past 2^64; the whole unpack then
  // writes nothing, not even the intact entries.
  ASSERT_TRUE(WriteFileBytes(archive, WithZip64PackedSize(ReadFileBytes(archive), 2, ~std::uint64_t{0} - 20)));
  EXPECT_EQ(Unpack(), 0);
  EXPECT_EQ(Names(destination), std::vector<std::string>{});
}

TEST_F(Win32UnpackTest, HostileNamesWriteNothingOutside) {
  // These names climb out of the destination, start at a root, name a device, or name an alternate
  // stream; only "mrv.exe" may be written.
  MakeArchive({{"../evil.txt", "e"}, {"..\\..\\evil2.txt", "e"}, {"\\evil3.txt", "e"}, {"CON", "c"},
               {"x/nul.txt", "n"}, {"a.txt:hidden", "s"}, {"mrv.exe", "MZ"}});
  EXPECT_EQ(Unpack(UnpackWithFolders), 1);
  EXPECT_EQ(Names(destination), (std::vector<std::string>{"mrv.exe"}));
  // The scratch folder holds just the destination and the archive, so nothing escaped one level
  // up.
  EXPECT_EQ(Names(scratch.path()), (std::vector<std::string>{"out", "setup.exe"}));
  EXPECT_FALSE(Exists("C:\\evil3.txt"));
}

}  // namespace
