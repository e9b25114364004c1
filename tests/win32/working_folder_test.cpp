// Choosing and claiming the working folder, on the real file system.

#include "driver/working_folder.h"
#include "driver/working_folder_win32.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "base/handles_win32.h"
#include "host/folder_access_win32.h"
#include "tests/win32/scratch.h"

#include <sddl.h>

namespace {

// What sits at a candidate number before the claim: a folder holding a file, a plain file, or a
// read-only file.
enum class Kind { Folder, File, ReadOnlyFile };

struct Existing {
  int number;
  Kind kind;
};

// `existing` is laid out before the claim, and `claimed` is the number whose folder the claim must
// end up with.
struct ClaimCase {
  const char* title;
  std::vector<Existing> existing;
  int claimed;
};

void PrintTo(const ClaimCase& c, std::ostream* os) { *os << c.title; }

class ClaimWorkingFolderTest : public testing::TestWithParam<ClaimCase> {
 protected:
  // The candidate path for a number, written without leading zeros: 3 gives `_MrvSfx3` in the
  // scratch folder.
  std::string Candidate(int number) const { return scratch / ("_MrvSfx" + std::to_string(number)); }
  ScratchFolder scratch;
};

// Lays out the case, claims in the scratch folder, then checks the claimed path, that it is an
// empty folder, and that folders and read-only files already there kept their contents.
TEST_P(ClaimWorkingFolderTest, TakesTheFirstFreeNumber) {
  for (const Existing& e : GetParam().existing) {
    if (e.kind == Kind::Folder) {
      ASSERT_TRUE(MakeFolder(Candidate(e.number)));
      ASSERT_TRUE(MakeFile(Candidate(e.number) + "\\keep.txt", "keep"));
    } else {
      ASSERT_TRUE(MakeFile(Candidate(e.number), "old", e.kind == Kind::ReadOnlyFile ? FILE_ATTRIBUTE_READONLY : 0));
    }
  }
  Win32WorkingFolderHost host;
  WorkingFolder folder(host);
  // The temp folder is given with its trailing backslash, and the candidate name is appended
  // straight after it, as LastCandidateIsOneThousand shows with "C:\\TEMP\\".
  ASSERT_TRUE(folder.Claim(scratch.path() + "\\"));
  EXPECT_STREQ(folder.path().c_str(), Candidate(GetParam().claimed).c_str());
  EXPECT_TRUE(IsFolder(folder.path().c_str()));
  EXPECT_TRUE(Names(folder.path().c_str()).empty());
  for (const Existing& e : GetParam().existing) {
    // Plain files are not checked here, because a case such as PlainFileIsReplaced expects its
    // file to be gone.
    if (e.kind == Kind::Folder) EXPECT_EQ(FileBytes(Candidate(e.number) + "\\keep.txt"), "keep");
    if (e.kind == Kind::ReadOnlyFile) EXPECT_EQ(FileBytes(Candidate(e.number)), "old");
  }
}

// GapsCount shows that the first free number is taken, not the one after the highest; in
// NoLeadingZeros, 0 to 9 are taken, so the claim ends up with `_MrvSfx10`.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClaimWorkingFolderTest,
    testing::Values(
        ClaimCase{"NothingThere", {}, 0},
        ClaimCase{"FiveFolders",
                  {{0, Kind::Folder}, {1, Kind::Folder}, {2, Kind::Folder}, {3, Kind::Folder}, {4, Kind::Folder}}, 5},
        ClaimCase{"GapsCount", {{0, Kind::Folder}, {2, Kind::Folder}}, 1},
        ClaimCase{"PlainFileIsReplaced", {{0, Kind::File}}, 0},
        ClaimCase{"FileAfterAFolder", {{0, Kind::Folder}, {1, Kind::File}}, 1},
        ClaimCase{"FileThatCannotBeDeletedIsPassedOver", {{0, Kind::ReadOnlyFile}}, 1},
        ClaimCase{"NoLeadingZeros",
                  {{0, Kind::Folder}, {1, Kind::Folder}, {2, Kind::Folder}, {3, Kind::Folder}, {4, Kind::Folder},
                   {5, Kind::Folder}, {6, Kind::Folder}, {7, Kind::Folder}, {8, Kind::Folder}, {9, Kind::Folder}},
                  10}),
    [](const testing::TestParamInfo<ClaimCase>& info) { return std::string(info.param.title); });

// Folders fill every number below kLastCandidate, so only the last one is free. The first claim
// takes it, and a second claim then finds nothing and must leave everything as it was.
TEST(ClaimWorkingFolderAllTakenTest, ClaimsTheLastNumberAndThenNothing) {
  ScratchFolder scratch;
  for (int n = 0; n < kLastCandidate; ++n)
    ASSERT_TRUE(MakeFolder(scratch / ("_MrvSfx" + std::to_string(n))));
  // The unrelated file makes the count at 179 exact: kLastCandidate folders, plus `_MrvSfx1000`,
  // plus this file, gives kLastCandidate + 2.
  ASSERT_TRUE(MakeFile(scratch / "other.txt", "x"));
  Win32WorkingFolderHost host;
  WorkingFolder folder(host);
  ASSERT_TRUE(folder.Claim(scratch.path() + "\\"));
  EXPECT_EQ(std::string(folder.path().c_str()), scratch / "_MrvSfx1000");

  // Now every number is taken.
  WorkingFolder second(host);
  EXPECT_FALSE(second.Claim(scratch.path() + "\\"));
  EXPECT_TRUE(second.path().empty());
  EXPECT_EQ(Names(scratch.path()).size(), static_cast<std::size_t>(kLastCandidate + 2));
  // The failed second claim must not have put anything into the folder the first claim holds.
  EXPECT_TRUE(Names(scratch / "_MrvSfx1000").empty());
}

TEST(ClaimWorkingFolderAllTakenTest, LastCandidateIsOneThousand) {
  PathText name;
  ASSERT_TRUE(CandidateName("C:\\TEMP\\", kLastCandidate, name));
  EXPECT_STREQ(name.c_str(), "C:\\TEMP\\_MrvSfx1000");
  // With an empty temp folder, the candidate is the bare relative name.
  ASSERT_TRUE(CandidateName("", 0, name));
  EXPECT_STREQ(name.c_str(), "_MrvSfx0");
}

TEST(ClaimWorkingFolderRelativeTest, EmptyTempFolderMeansTheCurrentFolder) {
  ScratchFolder scratch;
  char previous[MAX_PATH + 1];
  GetCurrentDirectoryA(sizeof(previous), previous);
  ASSERT_TRUE(SetCurrentDirectoryA(scratch.path().c_str()));
  Win32WorkingFolderHost host;
  WorkingFolder folder(host);
  const bool claimed = folder.Claim("");
  // The previous current directory is restored before any assertion, so a failure does not leave
  // later tests running inside the scratch folder.
  SetCurrentDirectoryA(previous);
  ASSERT_TRUE(claimed);
  EXPECT_STREQ(folder.path().c_str(), "_MrvSfx0");
  EXPECT_TRUE(IsFolder(scratch / "_MrvSfx0"));
}

TEST(ClaimWorkingFolderRelativeTest, TemporaryFolderTooLongClaimsNothing) {
  Win32WorkingFolderHost host;
  WorkingFolder folder(host);
  // A temp folder of 255 letters plus a backslash leaves no room for a candidate name, so the
  // claim must fail.
  EXPECT_FALSE(folder.Claim(std::string(255, 'x') + "\\"));
}

// A security descriptor as SDDL, its access list alone.
std::wstring Sddl(const void* descriptor) {
  // Only the DACL is converted, so owner and group are left out and the text starts with "D:". A
  // failed conversion gives a marker that never equals an expected list.
  wchar_t* text = nullptr;
  if (!ConvertSecurityDescriptorToStringSecurityDescriptorW(const_cast<void*>(descriptor), SDDL_REVISION_1,
                                                            DACL_SECURITY_INFORMATION, &text, nullptr))
    return L"(unreadable)";
  const std::wstring sddl = text;
  // The conversion allocates the text; it is released with LocalFree once copied.
  LocalFree(text);
  return sddl;
}

// A user of a domain, S-1-5-21-1-2-3-1001, as Windows lays the identifier out.
constexpr unsigned char kUser[] = {1, 5, 0, 0, 0, 0, 0, 5, 21, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 0xE9, 3, 0, 0};
constexpr unsigned char kSystem[] = {1, 1, 0, 0, 0, 0, 0, 5, 18, 0, 0, 0};

// `sid` and `sid_size` give a raw identifier as bytes, `elevation` says how the run's token is
// known, and `sddl` is the access list expected for them.
struct AccessCase {
  const char* title;
  const unsigned char* sid;
  std::size_t sid_size;
  Elevation elevation;
  const wchar_t* sddl;
};

void PrintTo(const AccessCase& c, std::ostream* os) { *os << c.title; }

class FolderAccessTest : public testing::TestWithParam<AccessCase> {};

// The access list for each user a run may belong to, read back by Windows'
// own parser (Wine keeps no access list given to CreateDirectory, so it is
// read from what the call is given).
TEST_P(FolderAccessTest, LetsOnlyTheRunAndTheSystemWrite) {
  FolderAccess access;
  ASSERT_TRUE(access.PrepareFor({{reinterpret_cast<const char*>(GetParam().sid), GetParam().sid_size},
                                 GetParam().elevation}));
  ASSERT_NE(access.attributes(), nullptr);
  // The attributes must not make a handle inheritable; they only carry the folder's descriptor.
  EXPECT_FALSE(access.attributes()->bInheritHandle);
  EXPECT_EQ(Sddl(access.attributes()->lpSecurityDescriptor), GetParam().sddl);
}

// In every case the list is protected (P) and SY and BA get full access. Unelevated and unknown
// elevation both give the user full access; elevated gives the user and OW the narrower mask. The
// kSystem case has no entry for its own identifier.
INSTANTIATE_TEST_SUITE_P(
    Users, FolderAccessTest,
    testing::Values(
        AccessCase{"UnelevatedUser", kUser, sizeof(kUser), Elevation::kUnelevated,
                   L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;S-1-5-21-1-2-3-1001)"},
        AccessCase{"ElevatedAdministrator", kUser, sizeof(kUser), Elevation::kElevated,
                   L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;S-1-5-21-1-2-3-1001)(A;OICI;0x1200a9;;;OW)"},
        AccessCase{"TheSystem", kSystem, sizeof(kSystem), Elevation::kElevated,
                   L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;OW)"},
        AccessCase{"NoElevationKnown", kUser, sizeof(kUser), Elevation::kUnknown,
                   L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;S-1-5-21-1-2-3-1001)"}),
    [](const testing::TestParamInfo<AccessCase>& info) { return std::string(info.param.title); });

// Written by RecordingCreateDirectory with the access list the folder was made with; cleared
// before the claim, so a stale value cannot pass.
std::wstring g_made_with;

// Given to the host as its way of making folders: it records the DACL it is handed, or "(none)"
// when no attributes are given, then makes the folder as CreateDirectoryA does.
BOOL WINAPI RecordingCreateDirectory(LPCSTR path, LPSECURITY_ATTRIBUTES attributes) {
  g_made_with = attributes ? Sddl(attributes->lpSecurityDescriptor) : L"(none)";
  return CreateDirectoryA(path, attributes);
}

// The working folder is made with the access list of the user this process
// runs as, in the call that makes it.
TEST(FolderAccessClaimTest, MakesTheWorkingFolderWithIt) {
  HANDLE opened = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &opened));
  const KernelHandle token(opened);
  // The buffer is read as TOKEN_USER, which holds a pointer, hence the alignment; 256 bytes holds
  // the structure and the SID after it.
  alignas(8) unsigned char user[256];
  DWORD size = 0;
  ASSERT_TRUE(GetTokenInformation(token.get(), TokenUser, user, sizeof(user), &size));
  wchar_t* sid = nullptr;
  ASSERT_TRUE(ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user)->User.Sid, &sid));
  const std::wstring user_sid = sid;
  LocalFree(sid);
  TOKEN_ELEVATION elevation = {};
  ASSERT_TRUE(GetTokenInformation(token.get(), TokenElevation, &elevation, sizeof(elevation), &size));
  // The same two lists as FolderAccessTest expects, built from this process's own SID and
  // elevation.
  const std::wstring expected =
      elevation.TokenIsElevated  // Wine's token says so
          ? L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;" + user_sid + L")(A;OICI;0x1200a9;;;OW)"
          : L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;" + user_sid + L")";

  ScratchFolder scratch;
  g_made_with.clear();
  Win32WorkingFolderHost host(RecordingCreateDirectory);
  WorkingFolder folder(host);
  ASSERT_TRUE(folder.Claim(scratch.path() + "\\"));
  EXPECT_TRUE(IsFolder(folder.path().c_str()));
  EXPECT_EQ(g_made_with, expected);
}

// The forms Windows may report the working folder in: long, short (8.3) and
// final, through a link (a Unix symbolic link, which Wine resolves as Windows
// resolves a junction or a substituted drive).
TEST(WorkingFolderFormsTest, AreTheLongShortAndFinalForms) {
  // Both paths come from the environment: a tree holding `link`, and the folder that link resolves
  // to.
  const char* tree = std::getenv("MRV_LINK_TREE");
  const char* target = std::getenv("MRV_LINK_TARGET");
  ASSERT_TRUE(tree && target) << "ctest names the link";
  const std::string long_form = std::string(tree) + "\\link\\Long Folder Name";
  ASSERT_TRUE(MakeFolder(long_form));
  wchar_t short_form[MAX_PATH] = {};
  ASSERT_GT(GetShortPathNameW(Widen(long_form).c_str(), short_form, MAX_PATH), 0u);
  // A volume that makes no short name would leave nothing to derive the other forms from, so the
  // test stops here.
  ASSERT_NE(std::wstring(short_form), Widen(long_form)) << "no short name to be named by";

  Win32WorkingFolderHost host;
  FolderForms forms;
  // The host is given only the short form and must work out the long and final forms from it.
  forms.named.Assign(short_form);
  host.OtherForms(forms);
  // The folder is removed before the checks, so a failed expectation leaves nothing behind; the
  // forms are already filled in.
  RemoveDirectoryA(long_form.c_str());
  EXPECT_EQ(std::wstring(forms.long_form.view()), Widen(long_form));
  EXPECT_EQ(std::wstring(forms.short_form.view()), short_form);
  EXPECT_EQ(std::wstring(forms.final_form.view()), L"\\\\?\\" + Widen(target) + L"\\Long Folder Name");
}

// Letters folded as the file system folds them, beyond ASCII.
TEST(WorkingFolderFormsTest, FoldsTheLettersOfEveryScript) {
  Win32WorkingFolderHost host;
  WideText text;
  text.Assign(L"c:\\temp\\_mrvsfx0\\J\u00fcrgen \u03b1\u03b2\u03b3 \u0444\u0430\u0439\u043b.txt");
  // Lowercase letters outside ASCII must be uppercased as well, not only a to z.
  host.FoldCase(text);
  EXPECT_EQ(std::wstring(text.view()),
            L"C:\\TEMP\\_MRVSFX0\\J\u00dcRGEN \u0391\u0392\u0393 \u0424\u0410\u0419\u041b.TXT");
}

}  // namespace
