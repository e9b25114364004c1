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

std::vector<ZipEntry> SetupAnd(const std::string& name) { return {{"mrv.exe", "MZ setup"}, {name, "x"}}; }

struct RuleCase {
  const char* title;
  std::function<std::string()> archive;
  std::string entry;
  std::string rule_part;
};

void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.title; }

class PayloadRuleTest : public testing::TestWithParam<RuleCase> {};

TEST_P(PayloadRuleTest, RefusesWithTheEntryAndTheRule) {
  const PayloadVerdict verdict = Check(GetParam().archive());
  bool found = false;
  for (const PayloadFinding& r : verdict.refusals)
    found = found || (r.entry == GetParam().entry && r.rule.find(GetParam().rule_part) != std::string::npos);
  EXPECT_TRUE(found) << "no refusal of '" << GetParam().entry << "' mentioning '" << GetParam().rule_part << "'";
}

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
                   return Patched(SmallPayload(), [](std::string& b) { b[LayoutOf(b).central[0] + zip::central::kFlags] |= 1; });
                 },
                 "mrv.exe",
                 "encrypted"},
        RuleCase{"OtherMethod",
                 [] {
                   return Patched(SmallPayload(), [](std::string& b) { b[LayoutOf(b).central[0] + zip::central::kMethod] = 12; });
                 },
                 "mrv.exe",
                 "method 12"},
        RuleCase{"OverlongComment",
                 [] {
                   return Patched(SmallPayload(), [](std::string& b) {
                     PutLittleEndian(b, zip::FindLastEndRecord(b) + zip::end::kCommentLength, 0xFFFF, 2);
                     b += std::string(65535, 'c');
                   });
                 },
                 "", "last 65,535 bytes"},
        RuleCase{"SecondDisk",
                 [] {
                   return Patched(SmallPayload(), [](std::string& b) { b[zip::FindLastEndRecord(b) + zip::end::kDisk] = 1; });
                 },
                 "", "more than one disk"},
        RuleCase{"UnequalCounts",
                 [] {
                   return Patched(SmallPayload(),
                                  [](std::string& b) { b[zip::FindLastEndRecord(b) + zip::end::kCountHere] = 1; });
                 },
                 "", "counts differ"},
        RuleCase{"Zip64Entry",
                 [] {
                   return Patched(SmallPayload(), [](std::string& b) {
                     const std::size_t central = LayoutOf(b).central[0];
                     PutLittleEndian(b, central + zip::central::kPackedSize, 0xFFFFFFFF, 4);
                     PutLittleEndian(b, central + zip::central::kSize32, 0xFFFFFFFF, 4);
                   });
                 },
                 "mrv.exe", "ZIP64"},
        RuleCase{"Zip64Locator",
                 [] {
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
        RuleCase{"NotAscii", [] { return ZipBytes(SetupAnd("Gr\xC3\xBC\xC3\x9F" "e.cfg")); }, "Gr\xC3\xBC\xC3\x9F" "e.cfg",
                 "printable ASCII"},
        RuleCase{"ControlCharacter", [] { return ZipBytes(SetupAnd("a\x1b[31m.txt")); }, "a\x1b[31m.txt", "printable ASCII"},
        RuleCase{"DeviceName", [] { return ZipBytes(SetupAnd("nul.txt")); }, "nul.txt", "unsafe"},
        RuleCase{"ConsoleInput", [] { return ZipBytes(SetupAnd("CONIN$")); }, "CONIN$", "unsafe"},
        RuleCase{"ConsoleOutput", [] { return ZipBytes(SetupAnd("conout$.log")); }, "conout$.log", "unsafe"},
        RuleCase{"ParentFolder", [] { return ZipBytes(SetupAnd("../x.txt")); }, "../x.txt", "flat"},
        RuleCase{"FolderEntry", [] { return ZipBytes({{"mrv.exe", "x"}, {"sub/", ""}}); }, "sub/", "folder entries"},
        RuleCase{"SameNameInOtherCase", [] { return ZipBytes(SetupAnd("MRV.EXE")); }, "MRV.EXE", "same file as 'mrv.exe'"}),
    [](const testing::TestParamInfo<RuleCase>& info) { return std::string(info.param.title); });

TEST(PayloadRuleTest, AcceptsASetupPayloadBehindAnImage) {
  const PayloadVerdict verdict = Check(PeImage(5000) + ZipBytes(SetupAnd(std::string(100, 'n'))));
  EXPECT_TRUE(verdict.refusals.empty()) << verdict.refusals[0].rule;
  EXPECT_TRUE(verdict.warnings.empty());
  ASSERT_EQ(verdict.entries.size(), 2u);
  EXPECT_EQ(verdict.entries[1].name, std::string(100, 'n')) << "a name of exactly 100 bytes is whole";
  EXPECT_EQ(verdict.entries[1].crc, Crc32("x"));
}

TEST(PayloadRuleTest, WarnsOfADateTheStubCannotStamp) {
  const PayloadVerdict verdict = Check(ZipBytes({{"mrv.exe", "x", 8, 0}}));
  EXPECT_TRUE(verdict.refusals.empty());
  ASSERT_EQ(verdict.warnings.size(), 1u);
  EXPECT_EQ(verdict.warnings[0].entry, "mrv.exe");
}

TEST(PayloadRuleTest, EscapesWhatATerminalWouldTakeForControl) {
  EXPECT_EQ(Escaped("a\x1b[31m\\b\xC3\xBC.txt"), "a\\x1b[31m\\x5cb\\xc3\\xbc.txt");
}

struct StubCase {
  const char* title;
  std::function<std::string()> stub;
  std::string rule_part;  // empty: accepted
};

void PrintTo(const StubCase& c, std::ostream* os) { *os << c.title; }

class StubImageTest : public testing::TestWithParam<StubCase> {};

TEST_P(StubImageTest, TakesOnlyABareGuiImage) {
  const std::string bytes = GetParam().stub();
  MemoryArchiveFile stub(bytes.data(), bytes.size());
  const std::string rule = StubRefusal(stub);
  if (GetParam().rule_part.empty()) EXPECT_EQ(rule, "");
  else EXPECT_NE(rule.find(GetParam().rule_part), std::string::npos) << rule;
}

std::string WithByte(std::string bytes, std::size_t at, char value) {
  bytes[at] = value;
  return bytes;
}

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
                               std::string bytes = PeImage(4096);
                               SetCertificateTable(bytes, 4096, 16);
                               return bytes + std::string(16, '\0');
                             },
                             "signed"},
                    StubCase{"CutShort", [] { return PeImage(4096).substr(0, 3000); }, "cut short"}),
    [](const testing::TestParamInfo<StubCase>& info) { return std::string(info.param.title); });

}  // namespace
