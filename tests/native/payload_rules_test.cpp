// What the packing tool requires of a payload archive and of a stub, checked
// on archives and images built in memory.

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/pe_builder.h"
#include "tests/support/zip_builder.h"
#include "tools/pack/payload/payload_rules.h"
#include "tools/pack/payload/stub_image.h"
#include "unpack/archive_file_memory.h"
#include "unpack/pe_image.h"

namespace {

PayloadVerdict Check(const std::string& bytes) {
  MemoryArchiveFile file(bytes.data(), bytes.size());
  return CheckPayload(file);
}

// Builds a two-entry list: a root mrv.exe whose data starts with "MZ", then the given name holding
// "x". Because a valid setup entry is always present, a case built on it can only be refused for
// its second name.
std::vector<ZipEntry> SetupAnd(const std::string& name) { return {{"mrv.exe", "MZ setup"}, {name, "x"}}; }

// Each case builds its archive lazily, when the test runs. The refusal must name entry exactly,
// and its rule text must contain rule_part. An empty entry stands for a refusal of the whole
// archive, or for the entry whose name is empty.
struct RuleCase {
  const char* title;
  std::function<std::string()> archive;
  std::string entry;
  std::string rule_part;
};

// Lets gtest print a failing case by its title instead of dumping the archive bytes.
void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.title; }

class PayloadRuleTest : public testing::TestWithParam<RuleCase> {};

// Passes when any one refusal matches both the entry and the rule text. Other refusals in the same
// verdict are allowed, so a case only pins the rule it names.
TEST_P(PayloadRuleTest, RefusesWithTheEntryAndTheRule) {
  const PayloadVerdict verdict = Check(GetParam().archive());
  bool found = false;
  for (const PayloadFinding& r : verdict.refusals)
    found = found || (r.entry == GetParam().entry && r.rule.find(GetParam().rule_part) != std::string::npos);
  EXPECT_TRUE(found) << "no refusal of '" << GetParam().entry << "' mentioning '" << GetParam().rule_part << "'";
}

// Builds a well-formed archive first and then damages it in place. Each case thus differs from a
// valid archive in exactly the bytes its patch writes.
std::string Patched(std::vector<ZipEntry> entries, std::function<void(std::string&)> patch) {
  std::string bytes = ZipBytes(entries);
  patch(bytes);
  return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Rules, PayloadRuleTest,
    testing::Values(
        RuleCase{"NoSetup", [] { return ZipBytes({{"mrv.cfg", "x"}}); }, "", "no mrv.exe at the root"},
        RuleCase{"SetupInAFolder", [] { return ZipBytes({{"bin/mrv.exe", "x"}}); }, "", "no mrv.exe"},
        RuleCase{"Empty", [] { return ZipBytes({}); }, "", "no entries"},
        RuleCase{"NotAZip", [] { return std::string("MZ plain executable"); }, "", "not a ZIP"},
        RuleCase{"Encrypted",
                 [] {
                   // Sets bit 0 of the general-purpose flags in the first central directory
                   // record, the ZIP encryption bit. The name stays readable, so the refusal can
                   // still name mrv.exe.
                   return Patched(SmallPayload(), [](std::string& b) { b[LayoutOf(b).central[0] + zip::central::kFlags] |= 1; });
                 },
                 "mrv.exe",
                 "encrypted"},
        RuleCase{"OtherMethod",
                 [] {
                   // Overwrites the low byte of the first central record's method field. The
                   // refusal is expected to quote the number it found.
                   return Patched(SmallPayload(), [](std::string& b) { b[LayoutOf(b).central[0] + zip::central::kMethod] = 12; });
                 },
                 "mrv.exe",
                 "method 12"},
        RuleCase{"OverlongComment",
                 [] {
                   // The end record's comment length is set to its maximum and that many bytes are
                   // appended. With the record's fixed 22 bytes the end record then starts 65,557
                   // bytes before the end, outside the last 65,535 bytes.
                   return Patched(SmallPayload(), [](std::string& b) {
                     PutLittleEndian(b, zip::FindLastEndRecord(b) + zip::end::kCommentLength, 0xFFFF, 2);
                     b += std::string(65535, 'c');
                   });
                 },
                 "", "last 65,535 bytes"},
        RuleCase{"SecondDisk",
                 [] {
                   // Only the end record's disk number changes; the central directory itself is
                   // left untouched.
                   return Patched(SmallPayload(), [](std::string& b) { b[zip::FindLastEndRecord(b) + zip::end::kDisk] = 1; });
                 },
                 "", "more than one disk"},
        RuleCase{"UnequalCounts",
                 [] {
                   // Only the low byte of the end record's this-disk count is rewritten, leaving
                   // the total count as built.
                   return Patched(SmallPayload(),
                                  [](std::string& b) { b[zip::FindLastEndRecord(b) + zip::end::kCountHere] = 1; });
                 },
                 "", "counts differ"},
        RuleCase{"Zip64Entry",
                 [] {
                   // Both 32-bit sizes get the all-ones value that ZIP uses to defer to a ZIP64
                   // extra field, and no such field is added.
                   return Patched(SmallPayload(), [](std::string& b) {
                     const std::size_t central = LayoutOf(b).central[0];
                     PutLittleEndian(b, central + zip::central::kPackedSize, 0xFFFFFFFF, 4);
                     PutLittleEndian(b, central + zip::central::kSize32, 0xFFFFFFFF, 4);
                   });
                 },
                 "mrv.exe", "ZIP64"},
        RuleCase{"Zip64Locator",
                 [] {
                   // Places a zero-filled block that starts with the ZIP64 locator signature just
                   // before the last end record. Nothing ahead of it moves, so the central
                   // directory offsets stay valid and only the ZIP64 rule can fire.
                   return Patched(SmallPayload(), [](std::string& b) {
                     std::string locator;
                     AppendLittleEndian(locator, zip::kZip64LocatorSignature, 4);
                     locator.resize(zip::kZip64LocatorSize, '\0');
                     b.insert(zip::FindLastEndRecord(b), locator);
                   });
                 },
                 "", "ZIP64"},
        RuleCase{"SharedData",
                 [] {
                   // Copies the first central record's local-header offset into the second, so two
                   // entries point at one local header. SmallPayload must therefore hold at least
                   // two entries.
                   return Patched(SmallPayload(), [](std::string& b) {
                     const ZipLayout layout = LayoutOf(b);
                     const std::size_t offset = zip::central::kLocalHeaderOffset;
                     PutLittleEndian(b, layout.central[1] + offset, GetLittleEndian(b, layout.central[0] + offset, 4), 4);
                   });
                 },
                 "", "share their data"},
        RuleCase{"LongName", [] { return ZipBytes(SetupAnd(std::string(101, 'n'))); }, std::string(101, 'n'), "longer than 100"},
        RuleCase{"SpacedName", [] { return ZipBytes(SetupAnd(" mrv.cfg")); }, " mrv.cfg", "spaces"},
        RuleCase{"EmptyName", [] { return ZipBytes(SetupAnd("")); }, "", "empty name"},
        RuleCase{"TrailingDot", [] { return ZipBytes(SetupAnd("setup.ini.")); }, "setup.ini.", "trailing dot"},
        RuleCase{"NotAsciiNorMarkedUtf8", [] { return ZipBytes(SetupAnd("Gr\xC3\xBC\xC3\x9F" "e.cfg")); },
                 "Gr\xC3\xBC\xC3\x9F" "e.cfg", "does not mark as UTF-8"},
        RuleCase{"MarkedUtf8AndNone", [] { return ZipBytes({{"mrv.exe", "x"}, {"a\xC0\xAE.txt", "x", 8, 0x356973DD, zip::kFlagUtf8}}); },
                 "a\xC0\xAE.txt", "marked as UTF-8 and is none"},
        RuleCase{"DeviceNameInUtf8", [] { return ZipBytes({{"mrv.exe", "x"}, {"COM\xC2\xB9.txt", "x", 8, 0x356973DD, zip::kFlagUtf8}}); },
                 "COM\xC2\xB9.txt", "unsafe"},
        RuleCase{"ControlCharacter", [] { return ZipBytes(SetupAnd("a\x1b[31m.txt")); }, "a\x1b[31m.txt", "control characters"},
        RuleCase{"DeviceName", [] { return ZipBytes(SetupAnd("nul.txt")); }, "nul.txt", "unsafe"},
        RuleCase{"ConsoleInput", [] { return ZipBytes(SetupAnd("CONIN$")); }, "CONIN$", "unsafe"},
        RuleCase{"ConsoleOutput", [] { return ZipBytes(SetupAnd("conout$.log")); }, "conout$.log", "unsafe"},
        RuleCase{"ParentFolder", [] { return ZipBytes(SetupAnd("../x.txt")); }, "../x.txt", "unsafe"},
        RuleCase{"FolderEntryWithData", [] { return ZipBytes({{"mrv.exe", "x"}, {"sub/", "x"}}); }, "sub/", "holds data"},
        RuleCase{"EmptyFolderName", [] { return ZipBytes(SetupAnd("data//x.txt")); }, "data//x.txt", "empty folder name"},
        RuleCase{"FolderEndingInADot", [] { return ZipBytes(SetupAnd("data./x.txt")); }, "data./x.txt", "ends in a dot"},
        RuleCase{"DeviceNameFolder", [] { return ZipBytes(SetupAnd("aux/x.txt")); }, "aux/x.txt", "unsafe"},
        RuleCase{"ComponentTooLong", [] { return ZipBytes(SetupAnd("d/" + std::string(256, 'n'))); },
                 "d/" + std::string(256, 'n'), "longer than 255"},
        RuleCase{"SameNameInOtherCase", [] { return ZipBytes(SetupAnd("MRV.EXE")); }, "MRV.EXE", "same file as 'mrv.exe'"},
        RuleCase{"SameFolderInOtherCase", [] { return ZipBytes({{"mrv.exe", "x"}, {"Data/a.txt", "a"}, {"data/b.txt", "b"}}); },
                 "data/b.txt", "its folder 'data' lands on the same folder as 'Data'"},
        RuleCase{"SameFileInOtherScriptsCase",
                 [] { return ZipBytes({{"mrv.exe", "x"}, {"\xCE\xB1.txt", "a", 8, 0x356973DD, zip::kFlagUtf8},
                                       {"\xCE\x91.txt", "b", 8, 0x356973DD, zip::kFlagUtf8}}); },
                 "\xCE\x91.txt", "lands on the same file as"},
        RuleCase{"FileWhereAFolderIs", [] { return ZipBytes({{"mrv.exe", "x"}, {"data", "a"}, {"data/x.txt", "b"}}); },
                 "data/x.txt", "lies in what is the file 'data'"},
        RuleCase{"FolderWhereAFileIs", [] { return ZipBytes({{"mrv.exe", "x"}, {"data/x.txt", "b"}, {"data", "a"}}); },
                 "data", "same folder as 'data'"}),
    [](const testing::TestParamInfo<RuleCase>& info) { return std::string(info.param.title); });

// An image of 5000 bytes sits ahead of the archive, and the second name is exactly 100 bytes long,
// one short of the LongName case. The streamed refusal text is only evaluated when the check
// fails, so refusals[0] exists whenever it is read.
TEST(PayloadRuleTest, AcceptsASetupPayloadBehindAnImage) {
  const PayloadVerdict verdict = Check(PeImage(5000) + ZipBytes(SetupAnd(std::string(100, 'n'))));
  EXPECT_TRUE(verdict.refusals.empty()) << verdict.refusals[0].rule;
  EXPECT_TRUE(verdict.warnings.empty());
  ASSERT_EQ(verdict.entries.size(), 2u);
  EXPECT_EQ(verdict.entries[1].name, std::string(100, 'n')) << "a name of exactly 100 bytes is whole";
  EXPECT_EQ(verdict.entries[1].crc, Crc32("x"));
}

// The only entry passes 0 where other entries pass 0x356973DD. That is expected to give one
// warning for mrv.exe and no refusal.
TEST(PayloadRuleTest, WarnsOfADateTheStubCannotStamp) {
  const PayloadVerdict verdict = Check(ZipBytes({{"mrv.exe", "x", 8, 0}}));
  EXPECT_TRUE(verdict.refusals.empty());
  ASSERT_EQ(verdict.warnings.size(), 1u);
  EXPECT_EQ(verdict.warnings[0].entry, "mrv.exe");
}

// UTF-8 shows as it is; what a terminal would take for control, or that
// turns the text's direction, and bytes that are no UTF-8, as their bytes.
TEST(PayloadRuleTest, EscapesWhatATerminalWouldTakeForControl) {
  // The backslash becomes \x5c, so a literal backslash can never be mistaken for an escape. ESC
  // becomes \x1b, while valid two-byte UTF-8 is kept.
  EXPECT_EQ(Escaped("a\x1b[31m\\b\xC3\xBC.txt"), "a\\x1b[31m\\x5cb\xC3\xBC.txt");
  EXPECT_EQ(Escaped("\xE8\xAF\xB4\xE6\x98\x8E \xF0\x9F\x93\xA6"), "\xE8\xAF\xB4\xE6\x98\x8E \xF0\x9F\x93\xA6");
  // Escapes are written byte by byte in lower-case hex, including a lone \xFF and a lead byte cut
  // off at the end of the string.
  EXPECT_EQ(Escaped("x\xC2\x85y\xE2\x80\xAEz\xFF\xC3"), "x\\xc2\\x85y\\xe2\\x80\\xaez\\xff\\xc3");
}

// Names in any script, marked UTF-8, in folders as deep as a tree goes, are
// taken as they are: every peer's payload.
TEST(PayloadRuleTest, TakesATreeOfNamesInAnyScript) {
  // Folder entries carry empty data, one path is six folders deep, and two names are flagged as
  // UTF-8.
  const std::vector<ZipEntry> entries = {
      {"mrv.exe", "x"},
      {"data/", ""},
      {"data/\xC3\x9C" "berblick.txt", "x", 8, 0x356973DD, zip::kFlagUtf8},
      {"data/a/b/c/d/e/settings.ini", "x"},
      {"\xE8\xAF\xB4\xE6\x98\x8E/\xF0\x9F\x93\xA6.txt", "x", 8, 0x356973DD, zip::kFlagUtf8},
      {"empty/", ""}};
  const PayloadVerdict verdict = Check(ZipBytes(entries));
  // As above, the message indexes refusals[0] only when the list is not empty.
  EXPECT_TRUE(verdict.refusals.empty()) << verdict.refusals[0].entry << ": " << verdict.refusals[0].rule;
  EXPECT_TRUE(verdict.tree);
  EXPECT_TRUE(verdict.utf8_names);
  ASSERT_EQ(verdict.entries.size(), entries.size());
  // Index 4 holds the flagged name with a folder, showing that entries keep archive order and that
  // names pass through unchanged.
  EXPECT_EQ(verdict.entries[4].name, entries[4].name);
}

// A name carried by an Info-ZIP Unicode Path field for exactly its stored
// name is the entry's name; one for another stored name is not.
TEST(PayloadRuleTest, ReadsTheUnicodePathOfTheStoredName) {
  // The stored name is plain ASCII and is not flagged UTF-8. Only the extra field can supply the
  // other spelling.
  const std::string stored = "?berblick.txt", unicode = "\xC3\x9C" "berblick.txt";
  for (const bool matching : {true, false}) {
    std::string extra;
    AppendLittleEndian(extra, zip::kExtraUnicodePath, 2);
    // The field's length counts the fixed header plus the name. The header bytes follow: the
    // version byte 1 and the CRC-32 of the stored name, or of "other" when the two must not match.
    AppendLittleEndian(extra, static_cast<std::uint32_t>(zip::kUnicodePathHeader + unicode.size()), 2);
    extra += '\x01';
    AppendLittleEndian(extra, Crc32(matching ? stored : "other"), 4);
    extra += unicode;
    const PayloadVerdict verdict = Check(ZipBytes({{"mrv.exe", "x"}, {stored, "x", 8, 0x356973DD, 0, extra}}));
    ASSERT_EQ(verdict.entries.size(), 2u);
    EXPECT_EQ(verdict.entries[1].name, matching ? unicode : stored);
  }
}

// One stub image and the refusal text it must produce.
struct StubCase {
  const char* title;
  std::function<std::string()> stub;
  std::string rule_part;  // empty: accepted
};

void PrintTo(const StubCase& c, std::ostream* os) { *os << c.title; }

class StubImageTest : public testing::TestWithParam<StubCase> {};

// StubRefusal returns an empty string to accept a stub. Otherwise its text must contain rule_part.
TEST_P(StubImageTest, TakesOnlyABareGuiImage) {
  const std::string bytes = GetParam().stub();
  MemoryArchiveFile stub(bytes.data(), bytes.size());
  const std::string rule = StubRefusal(stub);
  if (GetParam().rule_part.empty()) EXPECT_EQ(rule, "");
  else EXPECT_NE(rule.find(GetParam().rule_part), std::string::npos) << rule;
}

// Takes the image by value and overwrites a single unchecked byte, so at must lie inside it.
std::string WithByte(std::string bytes, std::size_t at, char value) {
  bytes[at] = value;
  return bytes;
}

// Every case except NineteenBytesOfMz starts from a bare image of 4096 and changes one thing.
// CutShort drops that image to its first 3000 bytes, and PackedSelfExtractor appends a whole
// archive.
INSTANTIATE_TEST_SUITE_P(
    Stubs, StubImageTest,
    testing::Values(StubCase{"BareImage", [] { return PeImage(4096); }, ""},
                    StubCase{"NineteenBytesOfMz", [] { return std::string("MZ") + std::string(17, 'x'); }, "not a 32-bit"},
                    StubCase{"ConsoleProgram", [] { return WithByte(PeImage(4096), kPeImageOptionalHeader + pe::kSubsystem, 3); }, "not a 32-bit"},
                    StubCase{"OtherMachine", [] { return WithByte(PeImage(4096), kPeImageHeader + 4 + pe::kMachine, '\x64'); }, "not a 32-bit"},
                    StubCase{"PackedSelfExtractor", [] { return PeImage(4096) + ZipBytes(SmallPayload()); },
                             "already carries data"},
                    StubCase{"SignedStub",
                             [] {
                               // The header's certificate table entry is set to 4096 and 16, and
                               // 16 zero bytes are appended after the image.
                               std::string bytes = PeImage(4096);
                               SetCertificateTable(bytes, 4096, 16);
                               return bytes + std::string(16, '\0');
                             },
                             "signed"},
                    StubCase{"CutShort", [] { return PeImage(4096).substr(0, 3000); }, "cut short"}),
    [](const testing::TestParamInfo<StubCase>& info) { return std::string(info.param.title); });

}  // namespace
