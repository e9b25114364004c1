// The packing tool as its users run it, on folders and archives of a scratch
// folder.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <regex>
#include <set>
#include <tuple>
#include <string>
#include <vector>

#include "tests/support/pe_builder.h"
#include "tests/support/temp_folder.h"
#include "tests/support/zip_builder.h"
#include "tools/pack/payload/payload_rules.h"
#include "unpack/archive_file_memory.h"
#include "unpack/pe_image.h"
#include "unpack/settings_record.h"
#include "unpack/zip_format.h"

// Handed to posix_spawn so that the tool started there inherits the test's own environment, the
// same one the shell inherits in Tool().
extern char** environ;

namespace fs = std::filesystem;

namespace {


// The command itself, on folders and archives of a scratch folder.
// A stub image that reads its release's choices: it holds the settings
// record's magic, as the stub of this release does.
std::string StubThatReadsSettings() {
  // Starts from a 4096-byte image from the PE builder and writes the settings magic over it at
  // offset 0x400. A plain PeImage(4096) without the magic is what
  // RefusesAStubThatWouldIgnoreWhatItIsGiven uses as the stub of an earlier release. Every packed
  // output therefore begins with these 4096 bytes, which is why several tests look for the archive
  // at offset 4096.
  std::string stub = PeImage(4096);
  stub.replace(0x400, kSettingsMagicSize, reinterpret_cast<const char*>(kSettingsMagic), kSettingsMagicSize);
  return stub;
}

class PackToolTest : public testing::Test {
 protected:
  // Runs after the members are built, so root already names the scratch folder. A failed write of
  // the stub aborts the test before any packing.
  void SetUp() override {
    fs::create_directories(root / "payload");
    ASSERT_TRUE(WriteFileBytes(root / "stub.exe", StubThatReadsSettings()));
  }

  // Runs the tool with `arguments` (each quoted), standard error to err.txt.
  int Tool(const std::vector<std::string>& arguments, const std::string& environment = "") {
    // The environment text goes in front as shell assignments, for example "TZ=UTC
    // SOURCE_DATE_EPOCH=1700000000", so that they reach the tool alone. An empty one leaves only a
    // leading space, which the shell ignores.
    std::string command = environment + " " + MRV_PACK_TOOL;
    // Single quotes pass spaces, dollar signs and non-ASCII bytes through literally. An argument
    // must therefore hold no single quote of its own.
    for (const std::string& argument : arguments) command += " '" + argument + "'";
    // Both streams are overwritten on every call, so Errors() and Output() only ever show the run
    // just made.
    command += " >'" + (root / "out.txt").string() + "' 2>'" + (root / "err.txt").string() + "'";
    // std::system returns a wait status, and WEXITSTATUS takes the exit code out of it. The tests
    // expect 0 for success, 1 for a refusal or a failed check, and 2 for a usage error.
    return WEXITSTATUS(std::system(command.c_str()));
  }
  // An empty output means the default out.exe in the scratch folder. Either way the stub is the
  // fixture's stub.exe.
  int Pack(const std::string& payload, const std::string& output = "") {
    return Tool({"--stub", (root / "stub.exe").string(), payload, "-o", output.empty() ? (root / "out.exe").string() : output});
  }
  // Reads what the last Tool call wrote to standard error.
  std::string Errors() const { return ReadFileBytes(root / "err.txt"); }
  // Reads what the last Tool call wrote to standard output.
  std::string Output() const { return ReadFileBytes(root / "out.txt"); }
  // Three entries chosen to differ in how they pack: a 50000-byte image that deflates, 40000 bytes
  // of noise that does not shrink and so must be stored, and 3000 bytes of text.
  void MakeSetupFolder() {
    ASSERT_TRUE(WriteFileBytes(root / "payload/mrv.exe", PeImage(50000)));
    ASSERT_TRUE(WriteFileBytes(root / "payload/mrv.cab", NoiseBytes(40000)));
    ASSERT_TRUE(WriteFileBytes(root / "payload/mrv.cfg", TextBytes(3000, 5)));
  }
  // Everything in the scratch folder but the named inputs.
  std::vector<std::string> Leftovers() const {
    // Collects every name in the scratch root except the fixed inputs and the two capture files.
    // After a refusal it must come back empty, so neither out.exe nor any partial file was left. A
    // list.txt written earlier in the same test would also count here.
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(root)) {
      const std::string name = item.path().filename().string();
      if (name != "payload" && name != "stub.exe" && name != "err.txt" && name != "out.txt" && name != "payload.zip")
        names.push_back(name);
    }
    return names;
  }
  // Declared before root, because root is initialized from it. Members are built in declaration
  // order, so swapping the two would read the path of an unbuilt folder.
  TempFolder scratch{"pack-tool"};
  fs::path root = scratch.path();
};

// A plain folder payload must come out as the stub followed by a zip that standard tools accept
// whole, with each entry deflated or stored by whichever is smaller.
TEST_F(PackToolTest, PacksAFolderDeflatingWhatShrinksAndStoringTheRest) {
  MakeSetupFolder();
  ASSERT_EQ(Pack((root / "payload").string()), 0) << Errors();
  const std::string out = ReadFileBytes(root / "out.exe");
  // The stub must be copied unchanged as the first 4096 bytes.
  EXPECT_EQ(out.compare(0, 4096, ReadFileBytes(root / "stub.exe")), 0);
  // The whole output must fit under the stub plus half of the image plus the other two files at
  // full size. The 50000-byte image therefore has to deflate by more than the headers add.
  EXPECT_LT(out.size(), 4096 + 25000 + 40000 + 3000);
  // Info-ZIP's unzip reads it back and checks every CRC-32, without a warning
  // of the stub in front: the offsets count from the file's start.
  const std::string out_path = (root / "out.exe").string(), list_path = (root / "list.txt").string();
  // unzip -t exits 0 only when every entry's CRC-32 checks out. Its listing is kept so that a
  // failure shows it.
  EXPECT_EQ(std::system(("unzip -t '" + out_path + "' > '" + list_path + "' 2>&1").c_str()), 0) << ReadFileBytes(list_path);
  EXPECT_NE(ReadFileBytes(list_path).find("No errors detected"), std::string::npos) << ReadFileBytes(list_path);
  EXPECT_EQ(ReadFileBytes(list_path).find("warning"), std::string::npos) << ReadFileBytes(list_path);
  // In unzip -v's listing, each row shows the length, the method and the compressed size of an
  // entry.
  std::system(("unzip -v '" + out_path + "' > '" + list_path + "' 2>&1").c_str());
  const std::string list = ReadFileBytes(list_path);
  // The noise file is listed as 40000 bytes stored as 40000.
  EXPECT_NE(list.find("40000  Stored    40000"), std::string::npos) << list;
  // The image is listed as deflated at normal strength ("Defl:N").
  EXPECT_NE(list.find("50000  Defl:N"), std::string::npos) << list;
  // The output must exist with some permission bits set, rather than none.
  EXPECT_TRUE(fs::status(root / "out.exe").permissions() != fs::perms::none);
}

// What unzip -v lists of the self-extractor at `path`.
std::string ZipListing(const fs::path& path, const fs::path& list) {
  // unzip's exit status is ignored. Callers only search the listing text, and an unreadable file
  // simply lists nothing they look for.
  std::system(("unzip -v '" + path.string() + "' > '" + list.string() + "' 2>&1").c_str());
  return ReadFileBytes(list.string());
}

// Levels as zip has them: -0 stores every entry, -1 to -9 deflate better and
// better, --best best of all; the default is -6. unzip reads each back.
TEST_F(PackToolTest, CompressesAtTheLevelAsked) {
  // 3 << 20 is 3145728 bytes, the number that the listing checks below look for.
  ASSERT_TRUE(WriteFileBytes(root / "payload/mrv.exe", PeImage(3 << 20)));
  ASSERT_TRUE(WriteFileBytes(root / "payload/mrv.cab", NoiseBytes(40000)));
  const std::string stub = (root / "stub.exe").string(), payload = (root / "payload").string();
  std::map<std::string, std::size_t> sizes;
  for (const char* level : {"-0", "-1", "-6", "-9", "--best", ""}) {
    SCOPED_TRACE(level);
    // A fixed --mtime makes runs comparable byte for byte, because entry dates no longer follow
    // the clock.
    std::vector<std::string> arguments = {"--stub", stub, "--mtime=1700000000", payload, "-o",
                                          (root / (std::string("out") + level + ".exe")).string()};
    // An empty level is false at its first character, so no option is inserted and the tool uses
    // its default.
    if (*level) arguments.insert(arguments.begin(), level);
    ASSERT_EQ(Tool(arguments), 0) << Errors();
    // The output path is always the last argument, whether or not a level was put in front.
    const fs::path out = arguments.back();
    // Sizes are keyed by the level text, so the default run is stored under "".
    sizes[level] = fs::file_size(out);
    EXPECT_EQ(std::system(("unzip -tq '" + out.string() + "' > /dev/null 2>&1").c_str()), 0);
    const std::string listing = ZipListing(out, root / "list.txt");
    // Noise stays stored at every level, -0 included.
    EXPECT_NE(listing.find("40000  Stored    40000"), std::string::npos) << listing;
    // Only -0 stores the 3 MiB image. Every other level must list it as deflated, whatever the
    // strength suffix.
    if (std::string(level) == "-0") EXPECT_NE(listing.find("3145728  Stored  3145728"), std::string::npos) << listing;
    else EXPECT_NE(listing.find("3145728  Defl:"), std::string::npos) << listing;
  }
  EXPECT_EQ(ReadFileBytes(root / "out.exe"), ReadFileBytes(root / "out-6.exe")) << "the default is not -6";
  // Strictly smaller for --best than for -9 and for -6 than for -1. Between -9 and -6 equal sizes
  // are allowed.
  EXPECT_LT(sizes["--best"], sizes["-9"]);
  EXPECT_LE(sizes["-9"], sizes["-6"]);
  EXPECT_LT(sizes["-6"], sizes["-1"]);
  EXPECT_LT(sizes["-1"], sizes["-0"]);
}

// Every piece of a large file after the first is deflated with the 32 KiB
// before it as its dictionary: a file that repeats a 20 KiB block costs the
// block once, however many pieces of 1 MiB it spans, where pieces that start
// afresh would each cost it again.
TEST_F(PackToolTest, PiecesAfterTheFirstLookBackIntoTheOneBefore) {
  // A 20 KiB block of noise that deflate cannot shrink on its own. Only back-references to an
  // earlier copy of it can save space, and such references are what this test measures.
  const std::string block = NoiseBytes(20 << 10, 3);
  const std::string stub = (root / "stub.exe").string(), payload = (root / "payload").string();
  // A minimal setup, so that the payload is accepted while data.bin is absent for the baseline
  // run.
  ASSERT_TRUE(WriteFileBytes(root / "payload/mrv.exe", PeImage(512)));
  for (const char* level : {"-1", "-6", "-9", "--best"}) {
    SCOPED_TRACE(level);
    // What the file costs: the output with it, less the output without it.
    ASSERT_EQ(Tool({level, "--stub", stub, "--mtime=1700000000", payload, "-o", (root / "out.exe").string()}), 0) << Errors();
    // The baseline size, without data.bin. Each later size minus this one is what data.bin alone
    // costs.
    const std::uint64_t without = fs::file_size(root / "out.exe");
    // Indexed by the MiB count, so only packed[1] and packed[3] are filled in.
    std::uint64_t packed[4] = {};
    for (const int mib : {1, 3}) {
      std::string repeated;
      while (repeated.size() < (static_cast<std::size_t>(mib) << 20)) repeated += block;
      repeated.resize(static_cast<std::size_t>(mib) << 20);
      ASSERT_TRUE(WriteFileBytes(root / "payload/data.bin", repeated));
      ASSERT_EQ(Tool({level, "--stub", stub, "--mtime=1700000000", payload, "-o", (root / "out.exe").string()}), 0)
          << Errors();
      // The cost of data.bin at this size and level.
      packed[mib] = fs::file_size(root / "out.exe") - without;
    }
    // Removed so that the next level's baseline run packs without it.
    fs::remove(root / "payload/data.bin");
    // If each 1 MiB piece started afresh, 3 MiB would cost about three times as much as 1 MiB.
    // With a dictionary carried over, pieces two and three find the block in the 32 KiB before
    // them, so only the first pays for it. The check therefore passes only if the three-piece file
    // costs less than three one-piece files by more than one block, 20480 bytes.
    EXPECT_LT(packed[3] + block.size(), 3 * packed[1]) << "1 MiB packs to " << packed[1] << ", 3 MiB to " << packed[3];
  }
}

// The output does not depend on how many threads made it, at any level.
TEST_F(PackToolTest, GivesTheSameBytesOnOneThreadAndOnMany) {
  // (5 << 20) + 333 is 5243213 bytes: more than five 1 MiB pieces plus a short tail. Alongside it
  // come 1.5 MB of noise and twelve small texts, so that threads have several pieces and several
  // files to share out.
  ASSERT_TRUE(WriteFileBytes(root / "payload/mrv.exe", PeImage((5 << 20) + 333)));
  ASSERT_TRUE(WriteFileBytes(root / "payload/mrv.cab", NoiseBytes(1500000)));
  // f0.txt to f11.txt, each of a different length and content.
  for (int i = 0; i < 12; ++i) ASSERT_TRUE(WriteFileBytes(root / "payload" / ("f" + std::to_string(i) + ".txt"), TextBytes(5000 + i, i)));
  const std::string stub = (root / "stub.exe").string(), payload = (root / "payload").string();
  // -0 is included so that storing must also come out the same on any number of threads.
  for (const char* level : {"-6", "--best", "-0"}) {
    SCOPED_TRACE(level);
    std::string first;
    // The one-thread run comes first and sets the bytes that the runs on two and four threads must
    // match.
    for (const char* threads : {"1", "2", "4"}) {
      ASSERT_EQ(Tool({level, "--threads", threads, "--stub", stub, "--mtime=1700000000", payload, "-o",
                      (root / "out.exe").string()}), 0) << Errors();
      const std::string bytes = ReadFileBytes(root / "out.exe");
      // The first output is kept as the reference. It is never empty, because a successful pack
      // always writes at least the stub.
      if (first.empty()) first = bytes;
      else EXPECT_EQ(bytes, first) << threads << " threads";
    }
  }
}

TEST_F(PackToolTest, OutputEndsWithTheEndRecord) {
  // The last entry does not shrink: it is stored over its longer deflated
  // form, whose tail must not stay behind the end record.
  MakeSetupFolder();
  // 2 MiB of noise that deflate cannot shrink, so this entry is stored after a longer deflated
  // form of it was produced.
  ASSERT_TRUE(WriteFileBytes(root / "payload/zz.bin", NoiseBytes(2 << 20, 9)));
  ASSERT_EQ(Pack((root / "payload").string()), 0) << Errors();
  const std::string out = ReadFileBytes(root / "out.exe");
  // 22 bytes is the fixed size of a zip end-of-central-directory record when it has no comment.
  ASSERT_GE(out.size(), 22u);
  // The last end record sitting exactly 22 bytes before the end means that nothing follows it.
  EXPECT_EQ(zip::FindLastEndRecord(out), out.size() - 22) << "bytes follow the end record";
  // The record's final two bytes are its comment length, which must be zero.
  EXPECT_EQ(out.substr(out.size() - 2), std::string(2, '\0')) << "the end record carries a comment";
}

TEST_F(PackToolTest, RefusalLeavesNoOutput) {
  // The payload holds no mrv.exe, which the tool must refuse with exit 1.
  ASSERT_TRUE(WriteFileBytes(root / "payload/readme.txt", "no setup here"));
  EXPECT_EQ(Pack((root / "payload").string()), 1);
  EXPECT_NE(Errors().find("no mrv.exe"), std::string::npos) << Errors();
  // A refusal must leave nothing behind, neither the output nor anything temporary.
  EXPECT_TRUE(Leftovers().empty());
}

TEST_F(PackToolTest, TakesAnExistingArchiveCountingItsOffsetsFromTheFileStart) {
  // An archive whose offsets count from its own start, and one with bytes
  // before it whose offsets count from its file's start (as `zip -A` leaves them).
  const std::string archive = ZipBytes(SmallPayload());
  const std::string stub = ReadFileBytes(root / "stub.exe");
  // And one with bytes before it whose offsets count from its own start
  // still (what `cat prefix a.zip` makes).
  for (const auto& [prefix, counted_from_file] :
       {std::pair{std::string(), true}, std::pair{std::string(777, 'p'), true}, std::pair{std::string(555, 'q'), false}}) {
    // With an empty prefix the archive is the whole file, and its offsets count from byte 0 either
    // way.
    std::string payload = prefix + archive;
    // Only the 777-byte case is shifted. Each central entry's local header offset and the end
    // record's directory offset grow by 777, so they count from the start of the file. The
    // 555-byte case keeps offsets that count from where the archive begins.
    if (!prefix.empty() && counted_from_file) {
      const ZipLayout layout = LayoutOf(payload);
      for (std::size_t central : layout.central) {
        const std::size_t offset = central + zip::central::kLocalHeaderOffset;
        PutLittleEndian(payload, offset, GetLittleEndian(payload, offset, 4) + 777, 4);
      }
      // The end record is found from the back, past the prefix, so its directory offset can be
      // moved as well.
      const std::size_t end = zip::FindLastEndRecord(payload);
      const std::size_t offset = end + zip::end::kDirectoryOffset;
      PutLittleEndian(payload, offset, GetLittleEndian(payload, offset, 4) + 777, 4);
    }
    ASSERT_TRUE(WriteFileBytes(root / "payload.zip", payload));
    // The tool must accept all three layouts without any hint of which one it has.
    ASSERT_EQ(Pack((root / "payload.zip").string()), 0) << Errors();
    const std::string out = ReadFileBytes(root / "out.exe");
    EXPECT_EQ(out.compare(0, stub.size(), stub), 0);
    // The payload file is appended whole, prefix included, so the output grows by exactly its
    // size.
    EXPECT_EQ(out.size(), stub.size() + payload.size());
    const ZipLayout layout = LayoutOf(out);
    ASSERT_EQ(layout.local.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
      // Whatever the input's convention, each central entry must point at the real position of its
      // local header in the output. For example, with the empty prefix and the 4096-byte stub, the
      // first local header sits at 4096 and its stored offset must be 4096.
      EXPECT_EQ(GetLittleEndian(out, layout.central[i] + zip::central::kLocalHeaderOffset, 4), layout.local[i]) << "not counted from the file's start";
      // "PK\x03\x04" is the zip local file header signature, so the offset really lands on a
      // header.
      EXPECT_EQ(out.compare(layout.local[i], 4, "PK\x03\x04"), 0);
    }
    const std::string out_path = (root / "out.exe").string(), list_path = (root / "list.txt").string();
    // unzip prints a warning when offsets are off by a prefix. None may appear.
    EXPECT_EQ(std::system(("unzip -t '" + out_path + "' > '" + list_path + "' 2>&1").c_str()), 0) << ReadFileBytes(list_path);
    EXPECT_EQ(ReadFileBytes(list_path).find("warning"), std::string::npos) << ReadFileBytes(list_path);
  }
}

// The parameter damages one entry before ZipBytes builds the archive from it, so each instance
// brings its own kind of damage.
class CorruptArchiveTest : public PackToolTest, public testing::WithParamInterface<std::function<void(ZipEntry&)>> {};

TEST_P(CorruptArchiveTest, IsRefusedByTheReadBack) {
  // A 20000-byte image, which passes every check except the one that reads the data back.
  ZipEntry broken{"mrv.exe", PeImage(20000)};
  GetParam()(broken);
  ASSERT_TRUE(WriteFileBytes(root / "payload.zip", ZipBytes({broken})));
  EXPECT_EQ(Pack((root / "payload.zip").string()), 1);
  // The refusal must name the damaged entry, and it comes from reading the archive back.
  EXPECT_NE(Errors().find("verification failed: entry 'mrv.exe'"), std::string::npos) << Errors();
  EXPECT_TRUE(Leftovers().empty());
}

// Three kinds of damage: a CRC with its lowest bit flipped, a declared size one byte too large,
// and cut_compressed_to set to 100. Each must be found only when the data is read back.
INSTANTIATE_TEST_SUITE_P(Damage, CorruptArchiveTest,
                         testing::Values([](ZipEntry& e) { e.crc = Crc32(e.data) ^ 1; },
                                         [](ZipEntry& e) { e.declared_size = e.data.size() + 1; },
                                         [](ZipEntry& e) { e.cut_compressed_to = 100; }));

// One bad payload folder: title names the test case, make adds the offending entry to the folder
// it is given, and message_part must appear in the refusal.
struct FolderCase {
  const char* title;
  std::function<void(const fs::path& folder)> make;
  std::string message_part;
};

// Lets GoogleTest print a case as its title rather than dumping the raw bytes of the struct.
void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.title; }

class PayloadFolderTest : public PackToolTest, public testing::WithParamInterface<FolderCase> {};

TEST_P(PayloadFolderTest, IsRefusedNamingTheEntry) {
  // A valid setup is present, so the only cause of the refusal is the entry that make adds.
  ASSERT_TRUE(WriteFileBytes(root / "payload/mrv.exe", PeImage(512)));
  GetParam().make(root / "payload");
  EXPECT_EQ(Pack((root / "payload").string()), 1);
  EXPECT_NE(Errors().find(GetParam().message_part), std::string::npos) << Errors();
  // A name holding an escape byte must be reported in escaped form, as "\x1b", never as the byte
  // itself.
  EXPECT_EQ(Errors().find('\x1b'), std::string::npos) << "raw control characters reached the terminal";
  // As for every refusal, the scratch folder must hold nothing new.
  EXPECT_TRUE(Leftovers().empty());
}

// The last argument names each instance after its title, so that failures read as, for example,
// Folders/PayloadFolderTest.IsRefusedNamingTheEntry/FoldedCase.
INSTANTIATE_TEST_SUITE_P(
    Folders, PayloadFolderTest,
    testing::Values(
        FolderCase{"LinkOutOfTheFolder", [](const fs::path& f) { fs::create_symlink("/etc/hostname", f / "hosts.txt"); },
                   "entry 'hosts.txt': a symbolic link"},
        FolderCase{"DeviceNameFolder",
                   [](const fs::path& f) {
                     // The refusal names the folder entry 'aux/', with the trailing slash that
                     // folder entries carry, rather than the file inside it.
                     fs::create_directory(f / "aux");
                     WriteFileBytes(f / "aux/x.txt", "a");
                   },
                   "entry 'aux/': the self-extractor passes this name over as unsafe"},
        FolderCase{"FolderEndingInADot",
                   [](const fs::path& f) {
                     // The folder is refused as an entry, and the message quotes its bare name
                     // without the slash.
                     fs::create_directory(f / "data.");
                     WriteFileBytes(f / "data./x.txt", "a");
                   },
                   "entry 'data./': 'data.' ends in a dot"},
        FolderCase{"TrailingDot",
                   [](const fs::path& f) {
                     // Both names are written, and the refusal picks the one whose trailing dot
                     // Windows would drop, landing it on the other file.
                     WriteFileBytes(f / "setup.ini", "a");
                     WriteFileBytes(f / "setup.ini.", "b");
                   },
                   "entry 'setup.ini.': Windows drops the trailing dot"},
        FolderCase{"FoldedCase",
                   [](const fs::path& f) {
                     // Two names that differ only in letter case, which a case-insensitive file
                     // system would put in one file.
                     WriteFileBytes(f / "Setup.ini", "a");
                     WriteFileBytes(f / "setup.INI", "b");
                   },
                   "lands on the same file"},
        FolderCase{"NotUtf8", [](const fs::path& f) { WriteFileBytes(f / "Gr\xFC\xDF" "e.cfg", "a"); },
                   "entry 'Gr\\xfc\\xdfe.cfg': its name is no UTF-8"},
        FolderCase{"Backslash", [](const fs::path& f) { WriteFileBytes(f / "a\\b.txt", "a"); },
                   "a backslash in its name"},
        FolderCase{"EscapeSequence", [](const fs::path& f) { WriteFileBytes(f / "a\x1b[31m.txt", "a"); },
                   "entry 'a\\x1b[31m.txt'"},
        FolderCase{"ConsoleDevice", [](const fs::path& f) { WriteFileBytes(f / "CONOUT$", "a"); }, "entry 'CONOUT$'"}),
    [](const testing::TestParamInfo<FolderCase>& info) { return std::string(info.param.title); });

// The names a tree payload is checked with: German, Greek, Cyrillic, Hebrew,
// Arabic, Chinese, Japanese, an emoji beyond the BMP, a decomposed name, and
// full-width and look-alike separators and dots that stay themselves.
const std::vector<std::string> kNamesInEveryScript = {
    "\xC3\x9C" "berblick.txt", "Lizenz f\xC3\xBCr Anwender.pdf", "\xCE\xB1\xCE\xB2\xCE\xB3.txt",
    "\xD1\x84\xD0\xB0\xD0\xB9\xD0\xBB.txt", "\xD7\xA7\xD7\x95\xD7\x91\xD7\xA5.txt", "\xD9\x85\xD9\x84\xD9\x81.txt",
    "\xE8\xAF\xB4\xE6\x98\x8E.txt", "\xE3\x81\x82\xE3\x82\x8A.txt", "\xF0\x9F\x93\xA6.dat", "U\xCC\x88" "ber.txt",
    "\xEF\xBC\x8E\xEF\xBC\x8E\xEF\xBC\x8F\xEF\xBC\xBC\xE2\x88\x95\xE2\x80\xA4x.txt"};

// A payload as products ship it: the setup, a folder with files in every
// script, a settings file six folders deep, and an empty folder.
void MakeTree(const fs::path& payload) {
  // The setup comes first, so that only the tree's shape and names are under test.
  WriteFileBytes(payload / "mrv.exe", PeImage(4096));
  // One call makes data/ and five nested folders, each of which becomes its own entry ending in a
  // slash.
  fs::create_directories(payload / "data/a/b/c/d/e");
  // Left empty on purpose: an empty folder must still be packed, as the entry "empty/".
  fs::create_directories(payload / "empty");
  // Each file holds its own name as content. The returned success is not checked here.
  for (const std::string& name : kNamesInEveryScript) WriteFileBytes(payload / "data" / name, name);
  WriteFileBytes(payload / "data/a/b/c/d/e/settings.ini", "[deep]\n");
}

// Every entry name of the archive at `path` as Python's zipfile lists it.
std::set<std::string> PythonNames(const fs::path& path, const fs::path& list) {
  // Python's zipfile prints one name per line. Its exit status is ignored, and a failure simply
  // yields an empty set that cannot match.
  std::system(("python3 -c 'import sys, zipfile; print(\"\\n\".join(zipfile.ZipFile(sys.argv[1]).namelist()))' '" +
               path.string() + "' > '" + list.string() + "'").c_str());
  std::set<std::string> names;
  std::string text = ReadFileBytes(list.string());
  // Splits the listing at each newline. The text after the last newline is not taken, which is
  // nothing here because print ends its output with a newline.
  for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
    names.insert(text.substr(at, end - at));
  return names;
}

// The settings record the self-extractor at `path` carries (its texts kept
// in `bytes`).
SettingsFound RecordOf(const fs::path& path, Settings& settings, std::vector<unsigned char>& bytes) {
  // Reads the whole self-extractor into memory and lets ReadSettings look for the record through a
  // memory-backed archive, the same way the stub reads it.
  const std::string file = ReadFileBytes(path.string());
  MemoryArchiveFile archive(file.data(), file.size());
  // Sized to the longest record possible, since the record's texts are placed into bytes and the
  // caller must keep bytes alive while it uses settings.
  bytes.resize(kLongestSettingsRecord);
  return ReadSettings(archive, bytes.data(), settings);
}

// A folder with sub-folders, an empty folder and names in every script packs
// into a tree the zip tools list alike, recorded to be kept; `check` says so.
TEST_F(PackToolTest, PacksATreeWithNamesInEveryScript) {
  MakeTree(root / "payload");
  ASSERT_EQ(Pack((root / "payload").string()), 0) << Errors();
  // Every folder on the way to settings.ini gets an entry of its own, as does empty/. Each of the
  // script names is added under data/ just below.
  std::set<std::string> expected = {"mrv.exe", "data/", "data/a/", "data/a/b/", "data/a/b/c/", "data/a/b/c/d/",
                                    "data/a/b/c/d/e/", "data/a/b/c/d/e/settings.ini", "empty/"};
  for (const std::string& name : kNamesInEveryScript) expected.insert("data/" + name);
  EXPECT_EQ(PythonNames(root / "out.exe", root / "list.txt"), expected);
  // Two other listers must show each name too. They run under a UTF-8 locale, so that names are
  // printed as UTF-8 rather than replaced.
  for (const char* lister : {"unzip -l", "7zz l"}) {
    std::system(("LC_ALL=C.UTF-8 " + std::string(lister) + " '" + (root / "out.exe").string() + "' > '" + (root / "list.txt").string() +
                 "' 2>&1").c_str());
    const std::string listing = ReadFileBytes(root / "list.txt");
    for (const std::string& name : expected) {
      std::string shown = name;
      if (shown.back() == '/' && std::string(lister) == "7zz l") shown.pop_back();  // 7-Zip shows folders bare
      EXPECT_NE(listing.find(shown), std::string::npos) << lister << " lists no " << Escaped(name) << "\n" << listing;
    }
  }
  // unzip -tq must also read every entry back without error.
  EXPECT_EQ(std::system(("unzip -tq '" + (root / "out.exe").string() + "' > /dev/null 2>&1").c_str()), 0);
  Settings settings;
  std::vector<unsigned char> bytes;
  // A tree with folders or non-ASCII names must carry a settings record, and this one must say
  // that folders are kept.
  ASSERT_EQ(RecordOf(root / "out.exe", settings, bytes), SettingsFound::kRead);
  EXPECT_TRUE(settings.keep_folders);
  // check lists the entries itself. It must state that folders are kept, show a Chinese name as
  // UTF-8, and report all entries intact.
  EXPECT_EQ(Tool({"check", (root / "out.exe").string()}), 0) << Errors();
  EXPECT_NE(Output().find("keeps the payload's folders"), std::string::npos) << Output();
  EXPECT_NE(Output().find("data/\xE8\xAF\xB4\xE6\x98\x8E.txt"), std::string::npos) << "names shown in UTF-8\n" << Output();
  EXPECT_NE(Output().find("all intact"), std::string::npos) << Output();
}

// What packed before packs as before: a flat payload of ASCII names gets no
// record and no UTF-8 mark, the archive following the stub at once.
TEST_F(PackToolTest, FlatAsciiPayloadCarriesNoRecord) {
  // Three entries with ASCII names and no folders, which needs nothing new.
  MakeSetupFolder();
  ASSERT_EQ(Pack((root / "payload").string()), 0) << Errors();
  const std::string out = ReadFileBytes(root / "out.exe");
  // The local header signature must sit at 4096, right where the stub ends, with no record in
  // between.
  EXPECT_EQ(GetLittleEndian(out, 4096, 4), zip::kLocalHeaderSignature) << "something stands between stub and archive";
  const ZipLayout layout = LayoutOf(out);
  // Every central entry's general-purpose flags must be zero, so in particular the UTF-8 name flag
  // is not set.
  for (const std::size_t central : layout.central) EXPECT_EQ(GetLittleEndian(out, central + zip::central::kFlags, 2), 0u);
  Settings settings;
  std::vector<unsigned char> bytes;
  // No record may be found at all, and check then reports "settings: none".
  EXPECT_EQ(RecordOf(root / "out.exe", settings, bytes), SettingsFound::kNone);
  EXPECT_EQ(Tool({"check", (root / "out.exe").string()}), 0) << Errors();
  EXPECT_NE(Output().find("settings: none"), std::string::npos) << Output();
}

// Every choice a release may make, recorded, read back as the stub reads it,
// and shown by `check`.
TEST_F(PackToolTest, RecordsTheReleasesChoicesAndCheckShowsThem) {
  // Every choice is given at once, with non-ASCII texts in both the title and the messages, so
  // that each one must survive the trip through the record.
  MakeSetupFolder();
  ASSERT_EQ(Tool({"--stub", (root / "stub.exe").string(), "--title", "Fabrikam \xE2\x80\x93 Setup", "--german-title",
                  "Fabrikam Einrichtung", "--message", "Unpacking\xE2\x80\xA6", "--german-message",
                  "\xC3\x9C" "bertrage Dateien", "--pass-arguments", "--pass-exit-code", "--self-path",
                  (root / "payload").string(), "-o", (root / "out.exe").string()}),
            0) << Errors();
  Settings settings;
  std::vector<unsigned char> bytes;
  // The record is read back the way the stub reads it, and every field must come out as it was
  // given.
  ASSERT_EQ(RecordOf(root / "out.exe", settings, bytes), SettingsFound::kRead);
  // A flat folder keeps keep_folders false even when other choices are made.
  EXPECT_FALSE(settings.keep_folders);
  EXPECT_EQ(settings.title, "Fabrikam \xE2\x80\x93 Setup");
  EXPECT_EQ(settings.german_title, "Fabrikam Einrichtung");
  EXPECT_EQ(settings.message, "Unpacking\xE2\x80\xA6");
  EXPECT_EQ(settings.german_message, "\xC3\x9C" "bertrage Dateien");
  EXPECT_TRUE(settings.pass_arguments && settings.pass_exit_code && settings.self_path);
  ASSERT_EQ(Tool({"check", (root / "out.exe").string()}), 0) << Errors();
  // check must describe each choice in words; for the exit code it names 1603 in its explanation.
  for (const char* line : {"title 'Fabrikam \xE2\x80\x93 Setup'", "wait message in German '\xC3\x9C" "bertrage Dateien'",
                           "passes its command line on to mrv.exe", "ends with mrv.exe's exit code (1603",
                           "its own path in %MRVSFX_PATH%"})
    EXPECT_NE(Output().find(line), std::string::npos) << line << "\n" << Output();
  // A text that is no UTF-8, or longer than the stub takes, is a usage error.
  EXPECT_EQ(Tool({"--title", "\xFF", (root / "payload").string(), "-o", (root / "x.exe").string()}), 2);
  // A 1025-byte message is too long for the stub and is refused as a usage error, exit 2, before
  // anything is packed.
  EXPECT_EQ(Tool({"--message", std::string(1025, 'm'), (root / "payload").string(), "-o", (root / "x.exe").string()}), 2);
  // A record that does not read back whole fails the check: the stub would unpack nothing.
  std::string damaged = ReadFileBytes(root / "out.exe");
  // Flips the lowest bit of one byte of the record, which starts right after the 4096-byte stub
  // and its magic. The record then no longer reads back whole.
  damaged[4096 + kSettingsMagicSize + 8] ^= 1;
  ASSERT_TRUE(WriteFileBytes(root / "damaged.exe", damaged));
  // check must fail such a file with exit 1, since the stub would unpack nothing from it.
  EXPECT_EQ(Tool({"check", (root / "damaged.exe").string()}), 1);
  EXPECT_NE(Errors().find("settings do not read back whole"), std::string::npos) << Errors();
}

// A stub of an earlier release would ignore the record and spell UTF-8 names
// in the code page: it is refused for them, and takes what it always took.
TEST_F(PackToolTest, RefusesAStubThatWouldIgnoreWhatItIsGiven) {
  // A plain image without the settings magic stands for a stub of an earlier release.
  ASSERT_TRUE(WriteFileBytes(root / "old.exe", PeImage(4096)));
  const std::string old = (root / "old.exe").string(), out = (root / "out.exe").string();
  MakeSetupFolder();
  // With no choices and only ASCII names, the old stub is still taken.
  EXPECT_EQ(Tool({"--stub", old, (root / "payload").string(), "-o", out}), 0) << Errors();
  // A choice that needs the record is refused for the old stub, with exit 1.
  EXPECT_EQ(Tool({"--stub", old, "--pass-exit-code", (root / "payload").string(), "-o", out}), 1);
  EXPECT_NE(Errors().find("is older than this tool: it would ignore the choices"), std::string::npos) << Errors();
  // A single non-ASCII name is enough for the old stub to be refused, since it would spell the
  // name in the code page.
  WriteFileBytes(root / "payload/\xC3\x9C" "berblick.txt", "u");
  EXPECT_EQ(Tool({"--stub", old, (root / "payload").string(), "-o", out}), 1);
  EXPECT_NE(Errors().find("it would ignore the names in UTF-8"), std::string::npos) << Errors();
}

// mrv.exe must be a program Windows starts: x64 with a warning that 32-bit
// Windows cannot; a DLL, another processor's or no program at all refused.
TEST_F(PackToolTest, TakesOnlyAProgramAsTheSetup) {
  // Machine and characteristics offsets are taken from here, 4 bytes past kPeImageHeader, where
  // the file header follows the PE signature.
  const std::size_t file_header = kPeImageHeader + 4;
  const struct {
    const char* title;
    std::string setup;
    int status;
    const char* said;
  } cases[] = {
      {"x86", PeImage(600), 0, ""},
      {"x64", [&] { std::string b = PeImage(600); PutLittleEndian(b, file_header + pe::kMachine, pe::kMachineAmd64, 2); return b; }(),
       0, "warning: entry 'mrv.exe': it is a 64-bit (x64) program: 32-bit Windows cannot start it"},
      {"arm64", [&] { std::string b = PeImage(600); PutLittleEndian(b, file_header + pe::kMachine, 0xAA64, 2); return b; }(),
       1, "refused: entry 'mrv.exe': it is a program for another processor (machine 0xaa64)"},
      {"dll", [&] { std::string b = PeImage(600); PutLittleEndian(b, file_header + pe::kCharacteristics, pe::kExecutableImage | pe::kDll, 2); return b; }(),
       1, "refused: entry 'mrv.exe': it is a DLL, not a program"},
      {"text", "echo not a program", 1, "refused: entry 'mrv.exe': it is no Windows program (no MZ and PE headers)"}};
  // Each setup is tried twice: loose in the payload folder and inside a .zip payload. Both must
  // give the same status and the same message, the .zip one found when the data is read back.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    ASSERT_TRUE(WriteFileBytes(root / "payload/mrv.exe", c.setup));
    EXPECT_EQ(Pack((root / "payload").string()), c.status) << Errors();
    EXPECT_NE(Errors().find(c.said), std::string::npos) << Errors();
    // In a .zip payload, found by the read-back.
    ASSERT_TRUE(WriteFileBytes(root / "payload.zip", ZipBytes({{"mrv.exe", c.setup}})));
    EXPECT_EQ(Pack((root / "payload.zip").string()), c.status) << Errors();
    EXPECT_NE(Errors().find(c.said), std::string::npos) << Errors();
  }
}

// A .zip payload takes --mtime and SOURCE_DATE_EPOCH: every entry is re-dated,
// the times of its extra fields too; a compression level, which would need
// its entries compressed anew, is refused.
TEST_F(PackToolTest, DatesAZipPayloadAndRefusesALevelForIt) {
  MakeSetupFolder();
  // Info-ZIP's zip builds the .zip payload from the three files. It writes extended timestamp
  // extra fields, which are checked below.
  ASSERT_EQ(std::system(("cd '" + (root / "payload").string() + "' && zip -q -r '" + (root / "payload.zip").string() +
                         "' . 2>&1").c_str()), 0);
  const std::string stub = (root / "stub.exe").string(), zip_path = (root / "payload.zip").string(),
                    out = (root / "out.exe").string();
  // Changing the level would mean compressing the archive's entries anew, so -9 with a .zip
  // payload is refused with exit 1.
  EXPECT_EQ(Tool({"--stub", stub, "-9", zip_path, "-o", out}), 1);
  EXPECT_NE(Errors().find("refused: a compression level for the .zip payload"), std::string::npos) << Errors();
  // The date is given once as --mtime=@1000000000 and once through SOURCE_DATE_EPOCH=1000000000.
  // Both must date every entry the same.
  for (const std::string& environment : {std::string(), std::string("SOURCE_DATE_EPOCH=1000000000")}) {
    SCOPED_TRACE(environment);
    std::vector<std::string> arguments = {"--stub", stub, zip_path, "-o", out};
    if (environment.empty()) arguments.insert(arguments.begin(), "--mtime=@1000000000");
    ASSERT_EQ(Tool(arguments, environment), 0) << Errors();
    const std::string bytes = ReadFileBytes(out);
    const ZipLayout layout = LayoutOf(bytes);
    // The three files from MakeSetupFolder, with no folder entries, because zip -r was run inside
    // the folder.
    ASSERT_EQ(layout.central.size(), 3u);
    for (std::size_t i = 0; i < layout.central.size(); ++i) {
      const std::size_t central = layout.central[i], local = layout.local[i];
      // 1000000000 seconds since 1970 is 2001-09-09 01:46:40 UTC. Both the central and the local
      // copy of the DOS date and time must hold it.
      const std::uint32_t dos = zip::EncodeDosTime({2001, 9, 9, 1, 46, 40});
      EXPECT_EQ(GetLittleEndian(bytes, central + zip::central::kDosTime, 4), dos);
      EXPECT_EQ(GetLittleEndian(bytes, local + zip::local::kDosTime, 4), dos);
      // zip writes extended timestamps (0x5455): each holds the instant.
      for (const auto& [at, name_field, extra_field, size] :
           {std::tuple{central, zip::central::kNameLength, zip::central::kExtraLength, zip::central::kSize},
            std::tuple{local, zip::local::kNameLength, zip::local::kExtraLength, zip::local::kSize}}) {
        // The extra field follows the fixed header and the name. Its length is read from the
        // header's own extra length field.
        const std::size_t extra = at + size + GetLittleEndian(bytes, at + name_field, 2);
        const std::size_t extra_end = extra + GetLittleEndian(bytes, at + extra_field, 2);
        bool timestamp = false;
        // Each extra field is a 2-byte id and a 2-byte data size followed by that data, so the
        // next one starts 4 + size bytes further on. The loop stops before any field header that
        // would not fit.
        for (std::size_t e = extra; e + 4 <= extra_end; e += 4 + GetLittleEndian(bytes, e + 2, 2)) {
          if (GetLittleEndian(bytes, e, 2) != 0x5455) continue;
          timestamp = true;
          // In an extended timestamp, a one-byte flags field precedes the modification time, so
          // the time sits at e + 5.
          EXPECT_EQ(GetLittleEndian(bytes, e + 5, 4), 1000000000u);
        }
        // Each header, central and local, must carry at least one such field.
        EXPECT_TRUE(timestamp);
      }
    }
    EXPECT_EQ(std::system(("unzip -tq '" + out + "' > /dev/null 2>&1").c_str()), 0);
  }
}

// zip's order, the output first, gets a hint.
TEST_F(PackToolTest, HintsAtTheOutputsOptionForZipsOrder) {
  MakeSetupFolder();
  // Output first and payload second is how zip orders its arguments. Without -o this is a usage
  // error, exit 2.
  EXPECT_EQ(Tool({"setup.exe", (root / "payload").string()}), 2);
  // The hint quotes the command in this tool's order, with the payload first and the output after
  // -o.
  EXPECT_NE(Errors().find("missing -o OUTPUT: the output comes after -o (mrvsfx-pack '"), std::string::npos) << Errors();
  EXPECT_NE(Errors().find("' -o 'setup.exe' takes them in zip's order)"), std::string::npos) << Errors();
}

// The output may land nowhere in the payload's tree.
TEST_F(PackToolTest, RefusesAnOutputInsideThePayloadsTree) {
  MakeTree(root / "payload");
  // The output sits three folders deep inside the payload tree. It is refused there as well, not
  // just at the top of the payload folder.
  EXPECT_EQ(Pack((root / "payload").string(), (root / "payload/data/a/out.exe").string()), 1);
  EXPECT_NE(Errors().find("would land in the payload folder"), std::string::npos) << Errors();
}

TEST_F(PackToolTest, RefusesAnOutputThatIsAnInput) {
  MakeSetupFolder();
  const std::string archive = ZipBytes(SmallPayload());
  ASSERT_TRUE(WriteFileBytes(root / "payload.zip", archive));
  const std::string stub = ReadFileBytes(root / "stub.exe");
  // Writing over the payload archive itself is refused.
  EXPECT_EQ(Pack((root / "payload.zip").string(), (root / "payload.zip").string()), 1);
  EXPECT_NE(Errors().find("is an input"), std::string::npos) << Errors();
  // Writing over the stub is refused too.
  EXPECT_EQ(Pack((root / "payload.zip").string(), (root / "stub.exe").string()), 1);
  EXPECT_EQ(Pack((root / "payload").string(), (root / "payload/out.exe").string()), 1);
  EXPECT_NE(Errors().find("payload folder"), std::string::npos) << Errors();
  // The refusals must leave both inputs byte for byte as they were, and create nothing inside the
  // payload folder.
  EXPECT_EQ(ReadFileBytes(root / "payload.zip"), archive);
  EXPECT_EQ(ReadFileBytes(root / "stub.exe"), stub);
  EXPECT_FALSE(fs::exists(root / "payload/out.exe"));
}

TEST_F(PackToolTest, RefusesAStubThatIsNone) {
  MakeSetupFolder();
  // "MZ" followed by 17 bytes: 19 bytes in all, which is no image the tool will take as a stub.
  ASSERT_TRUE(WriteFileBytes(root / "stub.exe", "MZ" + std::string(17, 'x')));
  EXPECT_EQ(Pack((root / "payload").string()), 1);
  EXPECT_NE(Errors().find("the stub"), std::string::npos) << Errors();
  EXPECT_TRUE(Leftovers().empty());
}

TEST_F(PackToolTest, SameFolderGivesTheSameBytesWithAFixedDate) {
  MakeSetupFolder();
  const std::string payload = (root / "payload").string();
  // The reference run uses a date from the environment, in UTC.
  ASSERT_EQ(Tool({"--stub", (root / "stub.exe").string(), payload, "-o", (root / "a.exe").string()},
                 "TZ=UTC SOURCE_DATE_EPOCH=1700000000"), 0) << Errors();
  // Other file times and another zone change nothing.
  for (const char* name : {"mrv.exe", "mrv.cab", "mrv.cfg"})
    fs::last_write_time(root / "payload" / name, fs::file_time_type::clock::now() - std::chrono::hours(900));
  // A different zone and changed file times, with the same SOURCE_DATE_EPOCH.
  ASSERT_EQ(Tool({"--stub", (root / "stub.exe").string(), payload, "-o", (root / "b.exe").string()},
                 "TZ=America/New_York SOURCE_DATE_EPOCH=1700000000"), 0) << Errors();
  // The same instant given as --mtime, in a third zone and with nothing in the environment.
  ASSERT_EQ(Tool({"--stub", (root / "stub.exe").string(), "--mtime", "1700000000", payload, "-o", (root / "c.exe").string()},
                 "TZ=Asia/Tokyo"), 0) << Errors();
  EXPECT_EQ(ReadFileBytes(root / "a.exe"), ReadFileBytes(root / "b.exe"));
  EXPECT_EQ(ReadFileBytes(root / "a.exe"), ReadFileBytes(root / "c.exe"));
  // 2023-11-14 22:13:20 UTC in every entry.
  std::system(("unzip -Z -T '" + (root / "a.exe").string() + "' > '" + (root / "list.txt").string() + "' 2>&1").c_str());
  // unzip -Z -T prints each entry's time as yyyymmdd.hhmmss.
  EXPECT_NE(ReadFileBytes(root / "list.txt").find("20231114.221320 mrv.cab"), std::string::npos) << ReadFileBytes(root / "list.txt");
}

TEST_F(PackToolTest, WithoutAFixedDateEntriesKeepTheirFilesTimes) {
  MakeSetupFolder();
  // 2021-03-04 05:06:08 local time.
  const std::string command = "TZ=Europe/Berlin touch -t 202103040506.08 '" + (root / "payload/mrv.cfg").string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  // The tool runs in the same zone as touch, so the entry must keep the wall-clock time touch set,
  // 05:06:08.
  ASSERT_EQ(Tool({"--stub", (root / "stub.exe").string(), (root / "payload").string(), "-o", (root / "out.exe").string()},
                 "TZ=Europe/Berlin"), 0) << Errors();
  std::system(("unzip -Z -T '" + (root / "out.exe").string() + "' > '" + (root / "list.txt").string() + "' 2>&1").c_str());
  EXPECT_NE(ReadFileBytes(root / "list.txt").find("20210304.050608 mrv.cfg"), std::string::npos) << ReadFileBytes(root / "list.txt");
}

TEST_F(PackToolTest, InterruptedPackLeavesNothing) {
  ASSERT_TRUE(WriteFileBytes(root / "payload/mrv.exe", PeImage(512)));
  // 300 MiB of text takes long enough to pack that the signal arrives while the work is still
  // going.
  ASSERT_TRUE(WriteFileBytes(root / "payload/mrv.cab", TextBytes(300 << 20)));
  // The output deep in a folder, its path far longer than 255 bytes.
  const fs::path deep = root / std::string(120, 'd') / std::string(120, 'e') / std::string(120, 'f');
  fs::create_directories(deep);
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    const std::string stub = (root / "stub.exe").string(), payload = (root / "payload").string(),
                      output = (deep / "out.exe").string();
    // Started without a shell, so that the signal reaches the tool itself rather than a shell in
    // front of it.
    const char* argv[] = {MRV_PACK_TOOL, "--stub", stub.c_str(), payload.c_str(), "-o", output.c_str(), nullptr};
    pid_t pid;
    ASSERT_EQ(posix_spawn(&pid, MRV_PACK_TOOL, nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    // Until the partial output is there, then a little longer.
    for (int i = 0; i < 200 && !fs::exists(output + ".partial"); ++i) usleep(10000);
    usleep(200000);
    kill(pid, signal_number);
    int status = 0;
    waitpid(pid, &status, 0);
    // The tool must end by the very signal it was sent, not with an exit code. An exit would mean
    // it finished, and then nothing would have been interrupted.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << "the tool finished before the signal";
    // No partial file or output may remain. The path in the message is evaluated only when the
    // check fails, and then the folder is not empty.
    EXPECT_TRUE(fs::is_empty(deep)) << fs::directory_iterator(deep)->path();
  }
}

TEST_F(PackToolTest, CheckReadsAFinishedSelfExtractorAsTheStubDoes) {
  MakeSetupFolder();
  ASSERT_EQ(Pack((root / "payload").string()), 0) << Errors();
  // A freshly packed file must pass check with all three entries intact.
  EXPECT_EQ(Tool({"check", (root / "out.exe").string()}), 0) << Errors();
  EXPECT_NE(Output().find("mrv.cab"), std::string::npos) << Output();
  EXPECT_NE(Output().find("3 entries: all intact"), std::string::npos) << Output();

  // One byte of the stored cabinet changed.
  std::string bytes = ReadFileBytes(root / "out.exe");
  const std::string cab = ReadFileBytes(root / "payload/mrv.cab");
  // The cabinet is noise and stored, so its first 64 bytes appear verbatim in the output and
  // locate it.
  const std::size_t at = bytes.find(cab.substr(0, 64));
  ASSERT_NE(at, std::string::npos);
  // Flips a bit 1000 bytes into the stored data, which leaves the CRC wrong for that entry alone.
  bytes[at + 1000] ^= 1;
  ASSERT_TRUE(WriteFileBytes(root / "out.exe", bytes));
  // check now fails with exit 1, prints FAILED, and names the damaged entry in its error.
  EXPECT_EQ(Tool({"check", (root / "out.exe").string()}), 1);
  EXPECT_NE(Output().find("FAILED"), std::string::npos) << Output();
  EXPECT_NE(Errors().find("entry 'mrv.cab'"), std::string::npos) << Errors();
}

// What `check` says of files that are no good self-extractor.
TEST_F(PackToolTest, CheckFailsWhatIsNoSelfExtractor) {
  MakeSetupFolder();
  ASSERT_EQ(Pack((root / "payload").string()), 0) << Errors();
  const std::string packed = ReadFileBytes(root / "out.exe");
  std::string signed_bytes = packed;
  // Points the certificate table at the current end of the file with a size of 1000, and then
  // appends 1000 bytes. The result looks like a file signed after packing.
  SetCertificateTable(signed_bytes, static_cast<std::uint32_t>(packed.size()), 1000);
  signed_bytes += std::string(1000, '\x30');
  std::string overwritten = packed;
  // Overwrites the first byte and bytes 0x200 to 0x5FF, so that what remains is no longer the
  // stub.
  overwritten[0] = 'X';
  for (std::size_t i = 0x200; i < 0x600; ++i) overwritten[i] = '\xCC';
  const struct {
    const char* title;
    std::string bytes;
    const char* reason;
  } cases[] = {{"a plain archive", ZipBytes(SmallPayload()), "no self-extractor"},
               {"first byte and code overwritten", overwritten, "no self-extractor"},
               {"signed, then cut by 100 bytes", signed_bytes.substr(0, signed_bytes.size() - 100), "cut after signing"},
               {"signed, then grown", signed_bytes + "tail", "changed after signing"},
               {"the stub alone", ReadFileBytes(root / "stub.exe"), "nothing follows"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    ASSERT_TRUE(WriteFileBytes(root / "file.exe", c.bytes));
    EXPECT_EQ(Tool({"check", (root / "file.exe").string()}), 1);
    EXPECT_NE(Errors().find(c.reason), std::string::npos) << Errors();
  }
  // The whole signed file is accepted. check reports that the archive is read from the part before
  // the table.
  ASSERT_TRUE(WriteFileBytes(root / "file.exe", signed_bytes));
  EXPECT_EQ(Tool({"check", (root / "file.exe").string()}), 0) << Errors();
  EXPECT_NE(Output().find("signed: the archive is read from the first"), std::string::npos) << Output();
  // The unsigned original is reported as not signed.
  EXPECT_EQ(Tool({"check", (root / "out.exe").string()}), 0) << Errors();
  EXPECT_NE(Output().find("not signed"), std::string::npos) << Output();
}

// An archive the stub reads back whole may still break a rule (two names that
// land on one file): check fails it, and says nothing is intact as a whole.
TEST_F(PackToolTest, CheckNeverCallsAFileThatBreaksARuleIntact) {
  // The two support entries plus two names that differ only in case.
  std::vector<ZipEntry> entries = SmallPayload();
  entries.push_back({"Notes.txt", "upper"});
  entries.push_back({"notes.txt", "lower"});
  // WriteZip puts the stub in front directly, bypassing the tool's own refusals, so that a
  // rule-breaking file exists to be checked.
  ASSERT_TRUE(WriteZip((root / "file.exe").string(), entries, ReadFileBytes(root / "stub.exe")));
  EXPECT_EQ(Tool({"check", (root / "file.exe").string()}), 1);
  EXPECT_NE(Errors().find("lands on the same file as 'Notes.txt'"), std::string::npos) << Errors();
  // Even though every entry reads back, check must never print "all intact" when a rule is broken.
  EXPECT_EQ(Output().find("all intact"), std::string::npos) << Output();
  EXPECT_NE(Output().find("FAILED"), std::string::npos) << Output();
}

TEST_F(PackToolTest, RefusesAFinishedSelfExtractorAsThePayload) {
  MakeSetupFolder();
  ASSERT_EQ(Pack((root / "payload").string()), 0) << Errors();
  // Renamed, so that the name gives no hint. The content alone must show that it is a finished
  // self-extractor.
  fs::rename(root / "out.exe", root / "setup.exe");
  EXPECT_EQ(Pack((root / "setup.exe").string()), 1);
  EXPECT_NE(Errors().find("is a finished self-extractor: pack its folder or its archive"), std::string::npos) << Errors();
  // The refusal writes no output.
  EXPECT_FALSE(fs::exists(root / "out.exe"));
}

// Dates outside what a DOS date holds.
TEST_F(PackToolTest, ClampsEntryDatesAndRefusesFixedDatesOutsideTheDosRange) {
  MakeSetupFolder();
  const std::string stub = (root / "stub.exe").string(), payload = (root / "payload").string(),
                    out = (root / "out.exe").string();
  // A file dated 2110 must be stored as the latest DOS date, 2107-12-31 23:59:58, since DOS
  // seconds come in steps of two.
  ASSERT_EQ(std::system(("TZ=UTC touch -t 211001010000 '" + (root / "payload/mrv.cab").string() + "'").c_str()), 0);
  // A file dated in 1970 must be stored as the earliest DOS date, 1980-01-01 00:00:00.
  ASSERT_EQ(std::system(("TZ=UTC touch -t 197001020000 '" + (root / "payload/mrv.cfg").string() + "'").c_str()), 0);
  // 2040 fits a DOS date, so nothing is clamped. It only draws the note about dates after
  // 2038-01-19.
  ASSERT_EQ(std::system(("TZ=UTC touch -t 204001010000 '" + (root / "payload/mrv.exe").string() + "'").c_str()), 0);
  ASSERT_EQ(Tool({"--stub", stub, payload, "-o", out}, "TZ=UTC"), 0) << Errors();
  EXPECT_NE(Errors().find("entry 'mrv.cab': dated after 2107, stored as 2107-12-31"), std::string::npos) << Errors();
  EXPECT_NE(Errors().find("entry 'mrv.cfg': dated before 1980, stored as 1980-01-01"), std::string::npos) << Errors();
  EXPECT_NE(Errors().find("after 2038-01-19"), std::string::npos) << Errors();
  std::system(("unzip -Z -T '" + out + "' > '" + (root / "list.txt").string() + "' 2>&1").c_str());
  EXPECT_NE(ReadFileBytes(root / "list.txt").find("21071231.235958 mrv.cab"), std::string::npos) << ReadFileBytes(root / "list.txt");
  EXPECT_NE(ReadFileBytes(root / "list.txt").find("19800101.000000 mrv.cfg"), std::string::npos) << ReadFileBytes(root / "list.txt");

  // Given on the command line, a date outside the range, a string that is no date, or an empty
  // string is a usage error, exit 2, never clamped.
  for (const char* mtime : {"4386355200" /* 2109 */, "315532799" /* 1979 */, "2108-01-01", "12abc", ""}) {
    SCOPED_TRACE(mtime);
    EXPECT_EQ(Tool({"--stub", stub, "--mtime", mtime, payload, "-o", out}), 2);
    EXPECT_NE(Errors().find("is no date from 1980-01-01 to 2107-12-31 in one of the forms: seconds since 1970"),
              std::string::npos) << Errors();
    // The message must name the accepted forms, including the ISO form of 1700000000.
    EXPECT_NE(Errors().find("2023-11-14T22:13:20"), std::string::npos) << "the forms are named";
  }
  // From the environment a date outside the range is clamped, as a file's
  // is, with a warning; one that is no date stays refused.
  const struct {
    const char* epoch;
    const char* warning;
    const char* listed;
  } environment[] = {{"1", "is before 1980: entries are dated 1980-01-01 00:00:00", "19800101.000000 mrv.exe"},
                     {"2108-01-01", "is after 2107: entries are dated 2107-12-31 23:59:58", "21071231.235958 mrv.exe"}};
  for (const auto& e : environment) {
    SCOPED_TRACE(e.epoch);
    ASSERT_EQ(Tool({"--stub", stub, payload, "-o", out}, std::string("SOURCE_DATE_EPOCH=") + e.epoch), 0) << Errors();
    EXPECT_NE(Errors().find(std::string("warning: SOURCE_DATE_EPOCH '") + e.epoch + "' " + e.warning), std::string::npos)
        << Errors();
    std::system(("unzip -Z -T '" + out + "' > '" + (root / "list.txt").string() + "' 2>&1").c_str());
    EXPECT_NE(ReadFileBytes(root / "list.txt").find(e.listed), std::string::npos) << ReadFileBytes(root / "list.txt");
  }
  // Quoted, so that the empty case sets the variable to an empty value rather than leaving it
  // unset. Both values are refused with exit 2.
  for (const char* epoch : {"12abc", ""})
    EXPECT_EQ(Tool({"--stub", stub, payload, "-o", out}, std::string("SOURCE_DATE_EPOCH='") + epoch + "'"), 2) << epoch;
  // The first and last instants a DOS date holds.
  EXPECT_EQ(Tool({"--stub", stub, "--mtime=315532800", payload, "-o", out}), 0) << Errors();
  // The last instant a DOS date holds, which is taken as well.
  EXPECT_EQ(Tool({"--stub", stub, "--mtime=4354819199", payload, "-o", out}), 0) << Errors();
}

// A date in the last year a DOS date holds is no date after it, and the stub's
// limit is told of whichever entry passes it.
TEST_F(PackToolTest, WarnsOfEveryDateThatNeedsItAndOfNoOther) {
  ASSERT_TRUE(WriteFileBytes(root / "payload/mrv.exe", PeImage(512)));
  ASSERT_TRUE(WriteFileBytes(root / "payload/a.bin", "a"));
  ASSERT_TRUE(WriteFileBytes(root / "payload/z.bin", "z"));
  // June 2107 is still within the DOS range, so it must be neither clamped nor warned of as "after
  // 2107".
  ASSERT_EQ(std::system(("TZ=UTC touch -t 210706011200 '" + (root / "payload/mrv.exe").string() + "'").c_str()), 0);
  // 2040 passes the stub's limit of 2038-01-19, so this entry draws the note about the time of
  // unpacking.
  ASSERT_EQ(std::system(("TZ=UTC touch -t 204001010000 '" + (root / "payload/a.bin").string() + "'").c_str()), 0);
  // 2020 draws no warning at all.
  ASSERT_EQ(std::system(("TZ=UTC touch -t 202001010000 '" + (root / "payload/z.bin").string() + "'").c_str()), 0);
  ASSERT_EQ(Tool({"--stub", (root / "stub.exe").string(), (root / "payload").string(), "-o", (root / "out.exe").string()},
                 "TZ=UTC"), 0) << Errors();
  EXPECT_EQ(Errors().find("dated after 2107"), std::string::npos) << Errors();
  EXPECT_NE(Errors().find("entries dated after 2038-01-19 keep the time they are unpacked at"), std::string::npos)
      << Errors();
  std::system(("unzip -Z -T '" + (root / "out.exe").string() + "' > '" + (root / "list.txt").string() + "' 2>&1").c_str());
  // The date in June 2107 is stored as given.
  EXPECT_NE(ReadFileBytes(root / "list.txt").find("21070601.120000 mrv.exe"), std::string::npos) << ReadFileBytes(root / "list.txt");
}

// --mtime and SOURCE_DATE_EPOCH take the forms GNU tar's --mtime takes; a
// form without a zone is UTC, so that the output is the same anywhere.
TEST_F(PackToolTest, TakesDatesAsTarDoes) {
  MakeSetupFolder();
  const std::string stub = (root / "stub.exe").string(), payload = (root / "payload").string();
  // The reference output for 1700000000 seconds. Every other form of the same instant must give
  // the same bytes.
  ASSERT_EQ(Tool({"--stub", stub, "--mtime=1700000000", payload, "-o", (root / "seconds.exe").string()}), 0) << Errors();
  const std::string expected = ReadFileBytes(root / "seconds.exe");
  const struct {
    const char* variable;
    const char* date;
  } forms[] = {{"--mtime=", "@1700000000"}, {"--mtime=", "2023-11-14T22:13:20Z"}, {"--mtime=", "2023-11-14 22:13:20"},
               {"--mtime=", "2023-11-14T23:13:20+01:00"}, {"SOURCE_DATE_EPOCH=", "2023-11-14T22:13:20"}};
  for (const auto& form : forms) {
    SCOPED_TRACE(form.date);
    // Entries whose variable starts with '-' go on the command line; the others go into
    // SOURCE_DATE_EPOCH.
    const bool option = form.variable[0] == '-';
    std::vector<std::string> arguments = {"--stub", stub, payload, "-o", (root / "form.exe").string()};
    if (option) arguments.insert(arguments.begin(), std::string(form.variable) + form.date);
    // Every run takes place in Tokyo's zone, so any form that was read as local time would shift
    // the dates and change the bytes.
    ASSERT_EQ(Tool(arguments, option ? "TZ=Asia/Tokyo" : "TZ=Asia/Tokyo SOURCE_DATE_EPOCH='" + std::string(form.date) + "'"),
              0) << Errors();
    EXPECT_EQ(ReadFileBytes(root / "form.exe"), expected);
  }
  // As in tar, a date given on the command line wins over the environment's.
  ASSERT_EQ(Tool({"--stub", stub, "--mtime=1700000000", payload, "-o", (root / "form.exe").string()},
                 "SOURCE_DATE_EPOCH=1000000000"), 0) << Errors();
  EXPECT_EQ(ReadFileBytes(root / "form.exe"), expected) << "SOURCE_DATE_EPOCH won over --mtime";
}

TEST_F(PackToolTest, RefusesAnOutputThatIsNoRegularFile) {
  MakeSetupFolder();
  // A named pipe as the output must be refused without being opened for writing or replaced, so it
  // is still a FIFO afterwards.
  ASSERT_EQ(mkfifo((root / "fifo").c_str(), 0600), 0);
  EXPECT_EQ(Pack((root / "payload").string(), (root / "fifo").string()), 1);
  EXPECT_NE(Errors().find("exists and is no regular file"), std::string::npos) << Errors();
  EXPECT_TRUE(fs::is_fifo(root / "fifo"));
  fs::create_directory(root / "folder");
  // A folder as the output is refused and left empty.
  EXPECT_EQ(Pack((root / "payload").string(), (root / "folder").string()), 1);
  EXPECT_NE(Errors().find("refused: the output " + (root / "folder").string() + " exists and is no regular file"),
            std::string::npos) << Errors();
  EXPECT_TRUE(fs::is_empty(root / "folder"));
  // A parent folder that does not exist fails with the system's error text, exit 1.
  EXPECT_EQ(Pack((root / "payload").string(), (root / "no-such-folder/out.exe").string()), 1);
  EXPECT_NE(Errors().find("cannot write " + (root / "no-such-folder/out.exe").string() + ": No such file or directory"),
            std::string::npos) << Errors();
}

// Options and messages as getopt users expect them.
TEST_F(PackToolTest, ReadsOptionsAsGetoptDoes) {
  MakeSetupFolder();
  const std::string stub = (root / "stub.exe").string(), payload = (root / "payload").string(),
                    out = (root / "out.exe").string();
  const struct {
    std::vector<std::string> arguments;
    int status;
    const char* said;  // in standard error
  } cases[] = {
      {{"--stub=" + stub, "--mtime=1700000000", payload, "--output=" + out}, 0, "wrote"},
      {{"--stub", stub, "-o"}, 2, "option requires an argument"},
      {{"--stub", stub, "--frobnicate", payload, "-o", out}, 2, "unrecognized option"},
      {{"--stub", stub, payload}, 2, "missing -o OUTPUT"},
      {{"--stub", stub, payload, "extra", "-o", out}, 2, "one PAYLOAD only"},
      {{"check", out, out}, 2, "check: takes one FILE"},
      {{"check", "--mtime=1700000000", out}, 2, "check: takes no"},
      {{"check", "-9", out}, 2, "check: takes no"},
      {{"--stub", stub, "-T", "0", payload, "-o", out}, 2, "--threads: '0' is no count of threads"},
      {{"check"}, 2, "check: missing FILE"},
      {{"--stub", stub, "-o", out, "--", "-payload"}, 1, "cannot read the payload -payload: No such file or directory"},
      {{"--stub", stub, "/nope", "-o", out}, 1, "cannot read the payload /nope: No such file or directory"},
  };
  // Each case checks its status and a piece of standard error. Usage errors, status 2, must also
  // follow the getopt style checked below.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments[0] + " " + c.said);
    EXPECT_EQ(Tool(c.arguments), c.status) << Errors();
    EXPECT_NE(Errors().find(c.said), std::string::npos) << Errors();
    if (c.status == 2) {
      // rfind with position 0 finds the text only at the very start, so the message must begin
      // with the tool's name.
      EXPECT_EQ(Errors().rfind("mrvsfx-pack: ", 0), 0u) << "a message names the tool, not the path it was started by";
      EXPECT_NE(Errors().find("Try 'mrvsfx-pack --help' for more information."), std::string::npos);
      EXPECT_EQ(Errors().find("Usage:"), std::string::npos) << "a usage error printed the whole help";
    }
  }
  // --help succeeds and prints the full usage to standard output.
  EXPECT_EQ(Tool({"--help"}), 0);
  EXPECT_NE(Output().find("Usage: mrvsfx-pack"), std::string::npos);
}

TEST_F(PackToolTest, QuietVerboseAndProgress) {
  ASSERT_TRUE(WriteFileBytes(root / "payload/mrv.exe", PeImage(50000)));
  // 3 MiB of text, large enough for progress to be shown on a terminal.
  ASSERT_TRUE(WriteFileBytes(root / "payload/mrv.cab", TextBytes(3 << 20, 2)));
  const std::string stub = (root / "stub.exe").string(), payload = (root / "payload").string(),
                    out = (root / "out.exe").string();
  // -q silences standard error entirely on success.
  ASSERT_EQ(Tool({"-q", "--stub", stub, payload, "-o", out}), 0);
  EXPECT_EQ(Errors(), "");
  EXPECT_EQ(Tool({"--stub", stub, payload, "-o", out}), 0);
  // Without -q a summary is printed. Because standard error is a file here, no carriage-return
  // progress may appear.
  EXPECT_NE(Errors().find("2 entries, "), std::string::npos) << Errors();
  EXPECT_EQ(Errors().find('\r'), std::string::npos) << "progress shown where standard error is no terminal";
  // -v adds a line for each entry, for example "mrv.exe: deflated 50000 -> " followed by the
  // packed size.
  EXPECT_EQ(Tool({"-v", "--stub", stub, payload, "-o", out}), 0);
  EXPECT_NE(Errors().find("mrv.exe: deflated 50000 -> "), std::string::npos) << Errors();
  // check -q prints nothing on either stream when all is well.
  EXPECT_EQ(Tool({"check", "-q", out}), 0);
  EXPECT_EQ(Output() + Errors(), "");
  // On a terminal (script(1) gives the tool one) progress shows on one line,
  // of the payload's 3 MB. script reads no input of the test's.
  const std::string command = std::string(MRV_PACK_TOOL) + " --stub '" + stub + "' '" + payload + "' -o '" + out + "'";
  // script runs the tool on a pseudo-terminal and writes everything the tool prints, standard
  // error included, into tty.txt. Its input comes from /dev/null.
  std::system(("script -qec \"" + command + "\" /dev/null < /dev/null > '" + (root / "tty.txt").string() + "' 2>&1").c_str());
  const std::string tty = ReadFileBytes(root / "tty.txt");
  // A line redrawn after "\r" with one decimal place. The payload is 3145728 + 50000 = 3195728
  // bytes, about 3.05 MiB, which is shown as "3.0".
  EXPECT_TRUE(std::regex_search(tty, std::regex("\rmrvsfx-pack: [0-9]+\\.[0-9] of 3\\.0 MiB \\([0-9]+%\\)"))) << tty;
}

TEST_F(PackToolTest, CheckReadsOnlyWhatTheSignatureCovers) {
  MakeSetupFolder();
  ASSERT_EQ(Pack((root / "payload").string()), 0) << Errors();
  std::string bytes = ReadFileBytes(root / "out.exe");
  // Eight filler bytes followed by a second archive whose mrv.exe differs. All of it sits inside
  // the certificate table appended after the packed file.
  const std::string table = std::string(8, '\x08') + ZipBytes({{"mrv.exe", "smuggled"}});
  // The table starts where the packed bytes end and covers exactly the appended bytes.
  SetCertificateTable(bytes, static_cast<std::uint32_t>(bytes.size()), static_cast<std::uint32_t>(table.size()));
  ASSERT_TRUE(WriteFileBytes(root / "signed.exe", bytes + table));
  // check must read only the archive before the table. The second archive must not change what it
  // finds: the three original entries, all intact.
  EXPECT_EQ(Tool({"check", (root / "signed.exe").string()}), 0) << Errors();
  EXPECT_NE(Output().find("before the certificate table"), std::string::npos) << Output();
  EXPECT_NE(Output().find("3 entries: all intact"), std::string::npos) << Output();
}

}  // namespace
