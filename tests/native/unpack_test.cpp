// The unpack routine over real archives, written by minizip's zip half, into a
// scratch folder of the host file system.

#include "unpack/unpack.h"

#include <gtest/gtest.h>

#include <ostream>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/temp_folder.h"
#include "tests/support/pe_builder.h"
#include "tests/support/zip_builder.h"
#include "unpack/archive_file_posix.h"
#include "unpack/output_posix.h"

namespace fs = std::filesystem;

namespace {

// One call to the overall-progress callback, with the name and percent exactly as passed.
struct Report {
  std::string name;
  float percent;
};
// The progress callback is a free function with no context argument, so what it records has to
// live in a global; SetUp clears it before each test.
std::vector<Report> g_reports;

int RecordReport(const char* name, float percent) {
  g_reports.push_back({name, percent});
  return 7;  // ignored
}

// Fails every write to files whose path ends with `failing_suffix`.
class FailingWriteOutput final : public UnpackOutput {
 public:
  // Wraps a real PosixOutput and lets only the file picked by its name's suffix fail. Folder
  // creation, creation, close, stamping and removal still pass through, so the unpacker meets a
  // file that exists but cannot be filled and must remove it itself.
  explicit FailingWriteOutput(std::string failing_suffix) : suffix_(std::move(failing_suffix)) {}
  bool MakeFolders(const OutputPath& path) override { return inner_.MakeFolders(path); }
  bool Create(const OutputPath& path, bool replace) override {
    // Decided afresh at every Create, so a match affects only the file just opened; the files
    // after it write normally again.
    failing_ = path.name.ends_with(suffix_);
    return inner_.Create(path, replace);
  }
  bool Write(const void* data, std::uint32_t length) override {
    // Nothing reaches the inner output while failing, so none of the failing file's data lands on
    // disk.
    return !failing_ && inner_.Write(data, length);
  }
  // Flush fails as well, so neither the writes nor the final push of buffered data let the failing
  // file's content through.
  bool Flush() override { return !failing_ && inner_.Flush(); }
  void Stamp(DateValue date) override { inner_.Stamp(date); }
  bool Close() override { return inner_.Close(); }
  void Remove(const OutputPath& path) override { inner_.Remove(path); }

 private:
  PosixOutput inner_;
  std::string suffix_;
  bool failing_ = false;
};

// Each test gets its own scratch folder holding payload.exe as the archive and out as the
// destination. The progress callback is installed in SetUp and removed in TearDown, so a test's
// recording never leaks into the next one.
class UnpackTest : public testing::Test {
 protected:
  void SetUp() override {
    archive_ = root_ + "/payload.exe";
    destination_ = root_ + "/out";
    g_reports.clear();
    SetOverallProgressCallback(RecordReport);
  }
  void TearDown() override { SetOverallProgressCallback(nullptr); }

  void MakeArchive(const std::vector<ZipEntry>& entries) {
    // Bytes standing for the executable image the payload is appended to.
    ASSERT_TRUE(WriteZip(archive_, entries, "MZ" + NoiseBytes(3000)));
  }
  // Each call destroys the previous PosixArchiveFile and opens the archive again. The open file
  // therefore sees the bytes on disk at the moment of the call, which is why tests may rewrite
  // archive_ after MakeArchive. A reference from an earlier call must not be used after a later
  // one.
  PosixArchiveFile& archive_file() {
    file_.emplace(archive_.c_str());
    return *file_;
  }
  // Defaults to every entry in flat mode and returns UnpackArchiveTo's count of files written.
  int Unpack(const char* pattern = "*.*", int mode = UnpackFlat) {
    PosixOutput output;
    return UnpackArchiveTo(output, archive_file(), pattern, destination_.c_str(), mode);
  }

  // Every file and folder below the destination: relative path to content
  // ("/" for a folder).
  std::map<std::string, std::string> Unpacked() const {
    std::map<std::string, std::string> tree;
    // A destination that was never created yields an empty tree, which is how tests check that
    // nothing was even begun.
    if (!fs::exists(destination_)) return tree;
    for (const auto& item : fs::recursive_directory_iterator(destination_)) {
      const std::string relative = fs::relative(item.path(), destination_).string();
      tree[relative] = item.is_directory() ? "/" : ReadFileBytes(item.path().string());
    }
    return tree;
  }
  std::vector<std::string> ReportedNames() const {
    std::vector<std::string> names;
    for (const Report& r : g_reports) names.push_back(r.name);
    return names;
  }
  std::vector<float> ReportedPercents() const {
    std::vector<float> percents;
    for (const Report& r : g_reports) percents.push_back(r.percent);
    return percents;
  }

  TempFolder scratch_{"unpack"};
  // Members initialise in declaration order: scratch_ comes first so that root_ can read its path.
  // archive_ and destination_ stay empty until SetUp fills them.
  std::string root_ = scratch_.path().string(), archive_, destination_;
  // Empty until archive_file() opens the archive, so a test may create or rewrite the file first.
  std::optional<PosixArchiveFile> file_;
};

using Tree = std::map<std::string, std::string>;
using Names = std::vector<std::string>;

TEST_F(UnpackTest, UnpacksThePayloadBehindAnExecutableImage) {
  const std::string setup = TextBytes(300000), cab = NoiseBytes(250000), cfg = "[setup]\nlang=de\n";
  MakeArchive({{"mrv.exe", setup}, {"mrv.cab", cab, 0}, {"mrv.cfg", cfg}});
  // The three reports come after each entry, followed by a final empty name at 100. Each entry's
  // percent is its position over the count as a float: 1/3 of 100 is 33.333332f, 2/3 is
  // 66.666664f. mrv.cab is stored with method 0; the others use the builder's default.
  EXPECT_EQ(Unpack(), 3);
  EXPECT_EQ(Unpacked(), (Tree{{"mrv.exe", setup}, {"mrv.cab", cab}, {"mrv.cfg", cfg}}));
  EXPECT_EQ(ReportedNames(), (Names{"mrv.exe", "mrv.cab", "mrv.cfg", ""}));
  EXPECT_EQ(ReportedPercents(), (std::vector<float>{33.333332f, 66.666664f, 100.0f, 100.0f}));
}

// A signed self-extractor: image, payload, then the certificate table that
// signing appends, with `table` as its content.
std::string SignedSelfExtractor(const std::string& archive_path, const std::vector<ZipEntry>& payload,
                                const std::string& table) {
  // The zip is written behind a 4096-byte image and read back. The certificate table is then
  // declared to start at the zip's end (bytes.size()) with the table's length. The caller writes
  // the returned bytes over archive_path.
  EXPECT_TRUE(WriteZip(archive_path, payload, PeImage(4096)));
  std::string bytes = ReadFileBytes(archive_path);
  SetCertificateTable(bytes, static_cast<std::uint32_t>(bytes.size()), static_cast<std::uint32_t>(table.size()));
  return bytes + table;
}

TEST_F(UnpackTest, OnlyThePayloadTheSignatureCoversIsUnpacked) {
  // A second archive hidden in the certificate table's padding, which the
  // signature does not cover, comes last in the file: it must not be the one read.
  const std::string smuggled_path = root_ + "/smuggled.zip";
  ASSERT_TRUE(WriteZip(smuggled_path, {{"mrv.exe", "not signed"}}));
  // The table begins with eight fixed bytes and noise, and ends with a whole second zip. Its end
  // record is therefore the last one in the file, yet only the single entry holding "signed" may
  // come out.
  const std::string table = std::string("\x08\x02\x00\x00\x00\x02\x02\x00", 8) + NoiseBytes(3000) +
                            ReadFileBytes(smuggled_path);
  ASSERT_TRUE(WriteFileBytes(archive_, SignedSelfExtractor(archive_, {{"mrv.exe", "signed"}}, table)));
  EXPECT_EQ(Unpack(), 1);
  EXPECT_EQ(Unpacked(), (Tree{{"mrv.exe", "signed"}}));
}

TEST_F(UnpackTest, PayloadBeforeASignatureBlockOfOver64KiBIsFound) {
  // A 150,000-byte table puts the payload's end record further than 64 KiB from the end of the
  // file.
  ASSERT_TRUE(WriteFileBytes(archive_, SignedSelfExtractor(archive_, {{"mrv.exe", "signed"}}, NoiseBytes(150000))));
  EXPECT_EQ(Unpack(), 1);
  EXPECT_EQ(Unpacked(), (Tree{{"mrv.exe", "signed"}}));
}

TEST_F(UnpackTest, MissingOrUnreadableArchiveGivesNothing) {
  // No file exists at archive_ yet. The second run reads an image with no zip behind it. Neither
  // run reports progress or creates the destination.
  EXPECT_EQ(Unpack(), 0);
  ASSERT_TRUE(WriteFileBytes(archive_, "MZ" + NoiseBytes(70000)));
  EXPECT_EQ(Unpack(), 0);
  EXPECT_TRUE(g_reports.empty());
  EXPECT_FALSE(fs::exists(destination_));
}

TEST_F(UnpackTest, ArchiveWithoutEntriesReportsOnlyTheEnd) {
  // A zip with no entries still sends the final empty-name report at 100. The destination is not
  // created, so it is made only for an entry.
  MakeArchive({});
  EXPECT_EQ(Unpack(), 0);
  EXPECT_EQ(ReportedNames(), (Names{""}));
  EXPECT_EQ(ReportedPercents(), (std::vector<float>{100.0f}));
  EXPECT_FALSE(fs::exists(destination_));
}

TEST_F(UnpackTest, EmptyPatternAndTrailingBackslashChangeNothing) {
  MakeArchive({{"a.txt", "A"}, {"README", "R"}});
  for (const char* pattern : {"", "*.*"}) {
    for (const std::string& destination : {destination_, destination_ + "\\"}) {
      // Cleared before every one of the four runs, so no run can pass on files left by the one
      // before.
      fs::remove_all(destination_);
      PosixOutput output;
      EXPECT_EQ(UnpackArchiveTo(output, archive_file(), pattern, destination.c_str(), UnpackFlat), 2);
      EXPECT_EQ(Unpacked(), (Tree{{"a.txt", "A"}, {"README", "R"}}));
    }
  }
}

TEST_F(UnpackTest, PatternSelectsByFilePart) {
  MakeArchive({{"docs/a.txt", "A"}, {"b.doc", "B"}, {"c.bin", "C"}});
  // "|" separates alternatives, matched against the file part: docs/a.txt is taken and lands flat
  // as a.txt. c.bin is skipped and reported with an empty name, hence two empty names: c.bin's,
  // then the final one.
  EXPECT_EQ(Unpack("*.txt|*.doc"), 2);
  EXPECT_EQ(Unpacked(), (Tree{{"a.txt", "A"}, {"b.doc", "B"}}));
  EXPECT_EQ(ReportedNames(), (Names{"a.txt", "b.doc", "", ""}));
}

// `reports` lists the name reported for each entry in order; the test appends the final empty name
// itself.
struct ModeCase {
  const char* title;
  int mode;
  const char* pattern;
  std::vector<ZipEntry> entries;
  int written;
  Tree tree;
  Names reports;
};

void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.title; }

class UnpackModeTest : public UnpackTest, public testing::WithParamInterface<ModeCase> {};

TEST_P(UnpackModeTest, WritesWhereTheModeSays) {
  const ModeCase& c = GetParam();
  MakeArchive(c.entries);
  EXPECT_EQ(Unpack(c.pattern, c.mode), c.written);
  EXPECT_EQ(Unpacked(), c.tree);
  Names expected = c.reports;
  expected.push_back("");
  EXPECT_EQ(ReportedNames(), expected);
}

// Mode 2 is a value other than the two named modes. A folder entry in flat mode is reported empty
// and not counted. Under UnpackWithFolders empty entries come through a "*.txt" pattern while
// full.bin does not. Tree-mode reports use backslashes. The long name is 120 'n' plus ".txt", 124
// bytes; its first 100 bytes are all 'n', so the extension is lost.
INSTANTIATE_TEST_SUITE_P(
    Modes, UnpackModeTest,
    testing::Values(
        ModeCase{"FlatTakesTheFilePart", UnpackFlat, "*.*", {{"docs/readme.txt", "R"}}, 1,
                 {{"readme.txt", "R"}}, {"readme.txt"}},
        ModeCase{"FoldersKeepThePath", UnpackWithFolders, "*.*", {{"docs/readme.txt", "R"}}, 1,
                 {{"docs", "/"}, {"docs/readme.txt", "R"}}, {"docs\\readme.txt"}},
        ModeCase{"FlatLaterSameNameReplaces", UnpackFlat, "*.*", {{"a/x.txt", "first"}, {"b/x.txt", "second"}}, 2,
                 {{"x.txt", "second"}}, {"x.txt", "x.txt"}},
        ModeCase{"FoldersDropTheDrive", UnpackWithFolders, "*.*", {{"C:\\tmp\\a.txt", "A"}}, 1,
                 {{"tmp", "/"}, {"tmp/a.txt", "A"}}, {"tmp\\a.txt"}},
        ModeCase{"FlatDropsTheDriveWithTheFolders", UnpackFlat, "*.*", {{"C:\\tmp\\a.txt", "A"}}, 1,
                 {{"a.txt", "A"}}, {"a.txt"}},
        ModeCase{"FlatFolderEntryFailsAsAFile", UnpackFlat, "*.*", {{"sub/", ""}, {"f.txt", "F"}}, 1,
                 {{"f.txt", "F"}}, {"", "f.txt"}},
        ModeCase{"FoldersMakeAFolderEntry", UnpackWithFolders, "*.*", {{"sub/", ""}}, 0,
                 {{"sub", "/"}}, {"sub\\"}},
        ModeCase{"FoldersTakeEmptyEntriesWhateverThePattern", UnpackWithFolders, "*.txt",
                 {{"sub/", ""}, {"empty.bin", ""}, {"full.bin", "x"}}, 1,
                 {{"sub", "/"}, {"empty.bin", ""}}, {"sub\\", "empty.bin", ""}},
        ModeCase{"OtherModesNeedThePatternForEmptyEntries", 2, "*.txt",
                 {{"sub/", ""}, {"empty.bin", ""}, {"d/e.txt", "E"}}, 1,
                 {{"d", "/"}, {"d/e.txt", "E"}}, {"", "", "d\\e.txt"}},
        ModeCase{"OtherModesMakeAFolderEntryThenFailAtTheFile", 2, "*.*", {{"sub/", ""}}, 0,
                 {{"sub", "/"}}, {"sub\\"}},
        ModeCase{"EmptyEntryGivesAnEmptyFile", UnpackFlat, "*.*", {{"zero.dat", ""}}, 1,
                 {{"zero.dat", ""}}, {"zero.dat"}},
        ModeCase{"SpacesAroundANameAreCut", UnpackFlat, "*.*", {{"  spaced.txt  ", "S"}}, 1,
                 {{"spaced.txt", "S"}}, {"spaced.txt"}},
        ModeCase{"LongNamesUseTheirFirstHundredBytes", UnpackFlat, "*.*",
                 {{std::string(120, 'n') + ".txt", "L"}, {"short.txt", "S"}}, 2,
                 {{std::string(100, 'n'), "L"}, {"short.txt", "S"}}, {std::string(100, 'n'), "short.txt"}}),
    [](const testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.title); });

TEST_F(UnpackTest, StampsTheEntryDateWithoutItsSeconds) {
  // The fourth field is the entry's date and time.
  MakeArchive({{"mrv.cfg", "c", 8, 0x356973DD}});  // 2006-11-09 14:30:58
  ASSERT_EQ(Unpack(), 1);
  struct stat info;
  ASSERT_EQ(stat((destination_ + "/mrv.cfg").c_str(), &info), 0);
  // Compared with seconds set to 0: the stamp keeps the minute and drops the 58 seconds.
  EXPECT_EQ(info.st_mtime, MakeDateValue(2006, 11, 9, 14, 30, 0));
}

TEST_F(UnpackTest, InvalidEntryDateLeavesTheTimeOfWriting) {
  MakeArchive({{"bad.txt", "b", 8, 0x00000000}});  // month 0, day 0
  const time_t before = time(nullptr);
  ASSERT_EQ(Unpack(), 1);
  struct stat info;
  ASSERT_EQ(stat((destination_ + "/bad.txt").c_str(), &info), 0);
  // A date with month and day 0 is not applied, so the file keeps the time it was written. The
  // one-second margin absorbs the clock ticking between time() and the write.
  EXPECT_GE(info.st_mtime, before - 1);
}

struct DamageCase {
  const char* title;
  ZipEntry damaged;
};

void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.title; }

class DamagedEntryTest : public UnpackTest, public testing::WithParamInterface<DamageCase> {};

// The damaged entry comes first, so the good one after it shows that unpacking carries on. Both
// names are reported; two entries give 50 then 100 for the percents, then the final 100.
TEST_P(DamagedEntryTest, LeavesNoFileAndGoesOn) {
  const std::string good = TextBytes(5000, 2);
  MakeArchive({GetParam().damaged, {"after.txt", good}});
  EXPECT_EQ(Unpack(), 1);
  EXPECT_EQ(Unpacked(), (Tree{{"after.txt", good}}));
  EXPECT_EQ(ReportedNames(), (Names{GetParam().damaged.name, "after.txt", ""}));
  EXPECT_EQ(ReportedPercents(), (std::vector<float>{50.0f, 100.0f, 100.0f}));
}

ZipEntry Damaged(const char* name, std::string data, int method) {
  ZipEntry entry;
  entry.name = name;
  entry.data = std::move(data);
  entry.method = method;
  return entry;
}

// Each helper takes and returns a copy, so they chain around Damaged.
ZipEntry WithCrc(ZipEntry entry, std::uint32_t crc) { entry.crc = crc; return entry; }
ZipEntry WithSize(ZipEntry entry, std::uint32_t size) { entry.declared_size = size; return entry; }
ZipEntry CutTo(ZipEntry entry, std::size_t bytes) { entry.cut_compressed_to = bytes; return entry; }

// A CRC xor 1 flips its lowest bit, xor 0x80000000 its highest. WithSize declares more bytes than
// the data holds. CutTo ends the deflated data after 2000 bytes.
INSTANTIATE_TEST_SUITE_P(
    Damage, DamagedEntryTest,
    testing::Values(
        DamageCase{"DeflateDataBreaksOff", CutTo(Damaged("broken.bin", TextBytes(400000), 8), 2000)},
        DamageCase{"FlippedCrcDeflated",
                   WithCrc(Damaged("crc.bin", TextBytes(300000), 8), Crc32(TextBytes(300000)) ^ 1)},
        DamageCase{"FlippedCrcStored",
                   WithCrc(Damaged("crc.cab", NoiseBytes(200000), 0), Crc32(NoiseBytes(200000)) ^ 0x80000000u)},
        DamageCase{"StreamEndsBeforeTheDeclaredSize",
                   WithSize(Damaged("short.bin", TextBytes(10000), 8), 20000)},
        DamageCase{"StoredDataShorterThanDeclared",
                   WithSize(Damaged("short.cab", NoiseBytes(1000), 0), 1500)}),
    [](const testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.title); });

// Archives whose entries do or do not each have bytes of their own; each
// holds three entries of the same 200,000 bytes (so that their central
// records differ only in their names, as in a zip bomb).
struct LayoutCase {
  const char* title;
  // Edits the archive's bytes in place, given where each entry's local and central records start.
  std::function<void(std::string& bytes, const ZipLayout& layout)> change;
  // Whether the archive must be refused as a whole.
  bool hostile;
};

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.title; }

class EntryLayoutTest : public UnpackTest, public testing::WithParamInterface<LayoutCase> {};

TEST_P(EntryLayoutTest, OverlappingEntriesWriteNothing) {
  const std::string data = TextBytes(200000, 4);
  MakeArchive({{"a.bin", data}, {"b.bin", data}, {"c.bin", data}});
  std::string bytes = ReadFileBytes(archive_);
  GetParam().change(bytes, LayoutOf(bytes));
  ASSERT_TRUE(WriteFileBytes(archive_, bytes));
  if (GetParam().hostile) {
    // Zero files, not merely fewer: the overlap check runs before the first file is written.
    EXPECT_EQ(Unpack(), 0);
    EXPECT_EQ(Unpacked(), Tree{});
  } else {
    EXPECT_EQ(Unpack(), 3);
    EXPECT_EQ(Unpacked(), (Tree{{"a.bin", data}, {"b.bin", data}, {"c.bin", data}}));
  }
}

// Points the central record of entry `entry` at the local header at `at` (counted from the file's start).
void PointAt(std::string& bytes, const ZipLayout& layout, std::size_t entry, std::size_t at) {
  const std::size_t offset = layout.central[entry] + zip::central::kLocalHeaderOffset;
  // Shifts the stored offset by the distance between the current local header and `at`. The result
  // stays right whether that offset counts from the file's start or from the zip's: if entry 1's
  // header lies 1958 bytes after entry 0's, its stored offset drops by 1958.
  PutLittleEndian(bytes, offset, GetLittleEndian(bytes, offset, 4) - static_cast<std::uint32_t>(layout.local[entry] - at), 4);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, EntryLayoutTest,
    testing::Values(
        LayoutCase{"AdjacentRecords", [](std::string&, const ZipLayout&) {}, false},
        LayoutCase{"DirectoryInAnotherOrderThanTheData",
                   [](std::string& b, const ZipLayout&) { b = WithDirectoryInOrder(b, {2, 0, 1}); }, false},
        LayoutCase{"FirstTwoRecordsShared", [](std::string& b, const ZipLayout& l) { PointAt(b, l, 1, l.local[0]); },
                   true},
        LayoutCase{"ExtraFieldRunsIntoTheNextRecord",
                   [](std::string& b, const ZipLayout& l) {
                     // Declares a 40-byte extra field for entry 0, so its data appears to start 40
                     // bytes later and its span ends inside the next record.
                     PutLittleEndian(b, l.local[0] + zip::local::kExtraLength, 40, 2);
                   },
                   true},
        LayoutCase{"DataDescriptors", [](std::string& b, const ZipLayout&) { b = WithDataDescriptors(b); }, false},
        LayoutCase{"OneSharedLocalRecord",
                   [](std::string& b, const ZipLayout& l) {
                     // Entries 1 and 2 both point at entry 0's local record: three names share one
                     // body of data.
                     PointAt(b, l, 1, l.local[0]);
                     PointAt(b, l, 2, l.local[0]);
                   },
                   true},
        LayoutCase{"PartialOverlap", [](std::string& b, const ZipLayout& l) { PointAt(b, l, 2, l.local[1] + 40); }, true},
        LayoutCase{"RecordRunningIntoTheCentralDirectory",
                   [](std::string& b, const ZipLayout& l) {
                     // One byte more packed size for the last entry makes its span reach the next
                     // structure after it.
                     const std::size_t packed = l.central[2] + zip::central::kPackedSize;
                     PutLittleEndian(b, packed, GetLittleEndian(b, packed, 4) + 1, 4);
                   },
                   true}),
    [](const testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.title); });

TEST_F(UnpackTest, FailingWriteLeavesNoFile) {
  const std::string data = TextBytes(250000);
  MakeArchive({{"mrv.exe", data}, {"mrv.cfg", "c"}});
  FailingWriteOutput output("mrv.exe");
  // The failing mrv.exe is created and then removed. mrv.cfg after it is still written, so one
  // failed file does not end the run.
  EXPECT_EQ(UnpackArchiveTo(output, archive_file(), "*.*", destination_.c_str(), UnpackFlat), 1);
  EXPECT_EQ(Unpacked(), (Tree{{"mrv.cfg", "c"}}));
}

TEST_F(UnpackTest, FailingFlushAtCloseLeavesNoFile) {
  // A short file reaches the disk only at close.
  MakeArchive({{"mrv.cfg", "short"}});
  FailingWriteOutput output("mrv.cfg");
  // The file's only chance to reach disk fails, so nothing is counted and nothing stays.
  EXPECT_EQ(UnpackArchiveTo(output, archive_file(), "*.*", destination_.c_str(), UnpackFlat), 0);
  EXPECT_EQ(Unpacked(), Tree{});
}

struct HostileCase {
  std::string name;
  int mode;
  std::uint16_t flags = 0;  // zip::kFlagUtf8: the name claims to be UTF-8
};

// The cases carry no title and the instantiation gives no name generator, so gtest numbers them.
// This printer shows the name and mode on failure.
void PrintTo(const HostileCase& c, std::ostream* os) { *os << "'" << c.name << "' mode " << c.mode; }

class HostileNameTest : public UnpackTest, public testing::WithParamInterface<HostileCase> {};

TEST_P(HostileNameTest, WritesNothingAndIsReportedWhole) {
  MakeArchive({{GetParam().name, "evil", 8, 0x356973DD, GetParam().flags}, {"mrv.exe", "ok"}});
  // Made beforehand, so the listing below is exactly out and payload.exe whatever the run does.
  // Anything else in root_ was written beside the destination.
  fs::create_directories(destination_);
  EXPECT_EQ(Unpack("*.*", GetParam().mode), 1);
  EXPECT_EQ(Unpacked(), (Tree{{"mrv.exe", "ok"}}));
  // Nothing beside the destination either.
  std::vector<std::string> beside;
  for (const auto& item : fs::directory_iterator(root_)) beside.push_back(item.path().filename().string());
  std::sort(beside.begin(), beside.end());
  EXPECT_EQ(beside, (std::vector<std::string>{"out", "payload.exe"}));
  std::string whole = GetParam().name;
  // The expected report is the whole name with every '/' turned into '\', not a cut-down part.
  for (char& c : whole) if (c == '/') c = '\\';
  EXPECT_EQ(ReportedNames(), (Names{whole, "mrv.exe", ""}));
}

// Groups: climbing out of or past the destination, absolute and drive-qualified paths, stream
// syntax, device names with or without extension, control and reserved characters, names marked
// UTF-8 that are not valid UTF-8, and tree components that would change on the way to disk.
INSTANTIATE_TEST_SUITE_P(
    Names, HostileNameTest,
    testing::Values(HostileCase{"../evil.txt", UnpackWithFolders}, HostileCase{"a/../../evil.txt", UnpackWithFolders},
                    HostileCase{"/abs/evil.txt", UnpackWithFolders}, HostileCase{"\\abs\\evil.txt", UnpackWithFolders},
                    HostileCase{"C:/x/../../evil.txt", UnpackWithFolders},
                    HostileCase{"d:evil.txt", UnpackFlat}, HostileCase{"file.txt:stream", UnpackFlat},
                    HostileCase{"sub/..", UnpackFlat}, HostileCase{"x/CON", UnpackFlat},
                    HostileCase{"nul.txt", UnpackWithFolders}, HostileCase{"dir/com1.log", UnpackWithFolders},
                    HostileCase{"a\x01" "b", UnpackFlat}, HostileCase{"a<b", UnpackFlat},
                    HostileCase{"a|b.txt", UnpackFlat}, HostileCase{"what?.txt", UnpackFlat},
                    // Names that claim UTF-8 and are none: an overlong "..", an
                    // overlong U+0000, half a surrogate pair, a cut sequence.
                    HostileCase{"\xC0\xAE\xC0\xAE/evil.txt", UnpackWithFolders, zip::kFlagUtf8},
                    HostileCase{"evil\xC0\x80.txt", UnpackFlat, zip::kFlagUtf8},
                    HostileCase{"\xED\xA0\x80.txt", UnpackFlat, zip::kFlagUtf8},
                    HostileCase{"evil.tx\xE8\xAF", UnpackWithFolders, zip::kFlagUtf8},
                    // A device with a superscript digit, in UTF-8.
                    HostileCase{"COM\xC2\xB9.log", UnpackFlat, zip::kFlagUtf8},
                    HostileCase{"dir/lpt\xC2\xB3", UnpackWithFolders, zip::kFlagUtf8},
                    // In a tree every component stands as written: none ends
                    // in a dot or a space, none is empty.
                    HostileCase{"dir./evil.txt", UnpackWithFolders}, HostileCase{"dir /evil.txt", UnpackWithFolders},
                    HostileCase{"dir//evil.txt", UnpackWithFolders}));

// Names in any script, marked UTF-8 or carried by a Unicode Path field for
// exactly their stored name, land under those names, in a tree as deep and
// as long as ZIP holds one; entries with extra fields read as any other.
TEST_F(UnpackTest, WritesNamesInAnyScriptWhereTheyBelong) {
  // 5 + 150 + 4 = 159 bytes. Tree mode keeps it whole; in flat mode the first 100 bytes, "data/"
  // and 95 'n', are kept before the folder is dropped, leaving the 95 'n' checked at the end.
  const std::string long_name = "data/" + std::string(150, 'n') + ".txt";
  std::string unicode_path;
  const std::string stored = "legacy-name.txt", unicode = "\xC3\x9C" "bersicht.txt";
  // Laid out as the Info-ZIP Unicode Path extra field: tag, data length, version 1, the CRC-32 of
  // the stored name, then the UTF-8 name.
  AppendLittleEndian(unicode_path, zip::kExtraUnicodePath, 2);
  AppendLittleEndian(unicode_path, static_cast<std::uint32_t>(zip::kUnicodePathHeader + unicode.size()), 2);
  unicode_path += '\x01';
  AppendLittleEndian(unicode_path, Crc32(stored), 4);
  unicode_path += unicode;
  std::string other_path = unicode_path;
  // Offset 5 is past the tag, the length and the version byte. Replacing the CRC makes the field
  // not match "kept.txt", so the stored name is used.
  PutLittleEndian(other_path, 5, Crc32("some other name"), 4);
  const std::string timestamp("UT\x05\x00\x03\x00\x00\x00\x40", 9);  // as zip writes it
  MakeArchive({{"mrv.exe", "setup", 8, 0x356973DD, 0, timestamp},
               {"data/", ""},
               {"data/\xE8\xAF\xB4\xE6\x98\x8E.txt", "zh", 8, 0x356973DD, zip::kFlagUtf8},
               {"\xCE\xB1\xCE\xB2/\xF0\x9F\x93\xA6.dat", "box", 8, 0x356973DD, zip::kFlagUtf8},
               {stored, "unicode path", 8, 0x356973DD, 0, unicode_path},
               {"kept.txt", "stored name", 8, 0x356973DD, 0, other_path},
               {long_name, "long"},
               {"empty/", ""}});
  // Eight entries minus the two folder entries, which make folders without being counted, gives 6.
  EXPECT_EQ(Unpack("*.*", UnpackWithFolders), 6);
  EXPECT_EQ(Unpacked(), (Tree{{"mrv.exe", "setup"},
                              {"data", "/"},
                              {"data/\xE8\xAF\xB4\xE6\x98\x8E.txt", "zh"},
                              {"\xCE\xB1\xCE\xB2", "/"},
                              {"\xCE\xB1\xCE\xB2/\xF0\x9F\x93\xA6.dat", "box"},
                              {unicode, "unicode path"},
                              {"kept.txt", "stored name"},
                              {long_name, "long"},
                              {"empty", "/"}}));
  // Flat, a name keeps its first 100 bytes, as ever.
  fs::remove_all(destination_);
  Unpack("*.*", UnpackFlat);
  EXPECT_EQ(Unpacked().count(long_name.substr(5, 95)), 1u);
}

// In a tree the first of two names that land on one file stays, a file
// stands where a later name wants a folder, and a link standing in the
// destination is never followed.
TEST_F(UnpackTest, TreeKeepsTheFirstOfTwoAndFollowsNoLink) {
  fs::create_directories(destination_);
  fs::create_directories(root_ + "/elsewhere");
  fs::create_directory_symlink(root_ + "/elsewhere", destination_ + "/link");
  MakeArchive({{"mrv.exe", "setup"},
               {"a/x.txt", "first"},
               {"a/x.txt", "second"},
               {"data", "file"},
               {"data/y.txt", "under a file"},
               {"link/z.txt", "through a link"}});
  // Counted: mrv.exe, the first a/x.txt and the file "data". Not counted: the second a/x.txt,
  // data/y.txt below a file, and link/z.txt behind the link.
  EXPECT_EQ(Unpack("*.*", UnpackWithFolders), 3);
  Tree tree = Unpacked();
  tree.erase("../elsewhere");  // the link itself, as the listing resolves it
  EXPECT_EQ(tree, (Tree{{"mrv.exe", "setup"}, {"a", "/"}, {"a/x.txt", "first"}, {"data", "file"}}));
  EXPECT_TRUE(fs::is_empty(root_ + "/elsewhere")) << "written through the link";
}

// Patches the end-of-central-directory record's two entry counts to 0.
void ZeroEntryCounts(const std::string& path) {
  // Both the count on this disk and the total count are zeroed, so no count in the end record can
  // be trusted.
  std::string bytes = ReadFileBytes(path);
  const std::size_t eocd = zip::FindLastEndRecord(bytes);
  ASSERT_NE(eocd, std::string::npos);
  PutLittleEndian(bytes, eocd + zip::end::kCountHere, 0, 2);
  PutLittleEndian(bytes, eocd + zip::end::kCount, 0, 2);
  ASSERT_TRUE(WriteFileBytes(path, bytes));
}

// An archive on a slow medium (a network share, a disc): every read takes
// 4 ms of a clock that only the reads move.
class SlowArchiveFile final : public ArchiveFile {
 public:
  explicit SlowArchiveFile(ArchiveFile& inner) : inner_(inner) {}
  std::uint64_t Size() override { return inner_.Size(); }
  std::uint32_t ReadAt(std::uint64_t offset, void* data, std::uint32_t length) override {
    clock += 4;
    ++reads;
    return inner_.ReadAt(offset, data, length);
  }
  std::uint64_t clock = 0, reads = 0;

 private:
  ArchiveFile& inner_;
};

// The callbacks are captureless lambdas, so the clock they read and the times they record must be
// globals.
SlowArchiveFile* g_slow = nullptr;
std::vector<std::uint64_t> g_serviced;  // the slow clock at each callback

void NoteService() { g_serviced.push_back(g_slow->clock); }

struct SlowCase {
  const char* title;
  int entries;
  std::size_t size;
  int method;
  // Upper bound on the reads the whole run may take.
  std::uint64_t most_reads;
};

void PrintTo(const SlowCase& c, std::ostream* os) { *os << c.title; }

class SlowMediumTest : public UnpackTest, public testing::WithParamInterface<SlowCase> {};

// The caller's window is serviced through the callbacks: no phase of the
// unpacking, the check for shared data included, goes long without one; and
// the reads of the central directory and of the entries do not take turns
// refilling one read-ahead.
TEST_P(SlowMediumTest, ServicesTheCallerOftenAndReadsLittle) {
  std::vector<ZipEntry> entries;
  for (int i = 0; i < GetParam().entries; ++i)
    entries.push_back({"f" + std::to_string(i) + ".dat", NoiseBytes(GetParam().size, i), GetParam().method});
  MakeArchive(entries);
  SlowArchiveFile slow(archive_file());
  g_slow = &slow;
  g_serviced.clear();
  // Returning true lets the run go on; only the overall callback is reset by TearDown, so this one
  // is cleared after the run.
  SetChunkCallback([] {
    NoteService();
    return true;
  });
  SetOverallProgressCallback([](const char*, float) {
    NoteService();
    return 0;
  });
  PosixOutput output;
  const int written = UnpackArchiveTo(output, slow, "*.*", destination_.c_str(), UnpackFlat);
  SetChunkCallback(nullptr);
  EXPECT_EQ(written, GetParam().entries);
  std::uint64_t longest = 0, last = 0;
  for (std::uint64_t at : g_serviced) {
    // The first gap is measured from clock 0. A limit of 100 allows at most 25 reads of 4 between
    // services.
    longest = std::max(longest, at - last);
    last = at;
  }
  EXPECT_LE(longest, 100u) << "ms of reads without servicing the caller";
  EXPECT_LE(slow.reads, GetParam().most_reads);
}

// 2000 entries within 200 reads means one read on average covers ten entries of 300 bytes. For 300
// stored entries of 70,000 bytes, 1200 reads allow four per entry.
INSTANTIATE_TEST_SUITE_P(Shapes, SlowMediumTest,
                         testing::Values(SlowCase{"ManySmallEntries", 2000, 300, 8, 200},
                                         // Every local header in a block of its own.
                                         SlowCase{"LargeEntries", 300, 70000, 0, 1200}),
                         [](const testing::TestParamInfo<SlowCase>& info) { return std::string(info.param.title); });

// The caller asks for a stop (the session ends) at its n-th service: the file
// being written goes, and no file after it is begun.
TEST_F(UnpackTest, StopsAtOnceWhenTheCallerAsksAndLeavesNoPartFile) {
  const std::string large = NoiseBytes(350000);  // four chunks
  MakeArchive({{"a.txt", "A"}, {"b.bin", large, 0}, {"c.txt", "C"}});
  // Static so that the captureless lambda can reach them. The callback answers false at call
  // number stop_at, which asks for the stop.
  static int calls, stop_at;
  SetChunkCallback([] { return ++calls < stop_at; });
  // The check for shared data services once an entry (1 to 3); then before
  // each entry and after each chunk: a (4), its chunk (5), b (6), b's chunks
  // (7 to 10), c (11), its chunk (12).
  const struct {
    int stop_at;
    Names left;
  } cases[] = {{1, {}}, {4, {}}, {6, {"a.txt"}}, {8, {"a.txt"}}, {11, {"a.txt", "b.bin"}}, {13, {"a.txt", "b.bin", "c.txt"}}};
  for (const auto& c : cases) {
    fs::remove_all(destination_);
    calls = 0;
    stop_at = c.stop_at;
    Unpack();
    const Tree tree = Unpacked();
    Names left;
    for (const auto& [name, bytes] : tree) left.push_back(name);
    EXPECT_EQ(left, c.left) << "stopped at call " << c.stop_at;
    // b.bin may only be whole or absent: a stop during its chunks removes the part written.
    if (tree.count("b.bin")) EXPECT_TRUE(tree.at("b.bin") == large) << "a part of b.bin stayed";
  }
  SetChunkCallback(nullptr);
}

TEST_F(UnpackTest, EntryCountOfZeroReportsEveryEntryAsTheWhole) {
  MakeArchive({{"a.txt", "A"}, {"b.txt", "B"}});
  ZeroEntryCounts(archive_);
  EXPECT_EQ(Unpack(), 2);
  // Every report, each entry's and the final one, is 100.
  EXPECT_EQ(ReportedPercents(), (std::vector<float>{100.0f, 100.0f, 100.0f}));
}

}  // namespace
