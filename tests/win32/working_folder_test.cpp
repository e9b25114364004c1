// Choosing and claiming the working folder, on the real file system.

#include "driver/working_folder.h"
#include "driver/working_folder_win32.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "tests/win32/scratch.h"

namespace {

enum class Kind { Folder, File, ReadOnlyFile };

struct Existing {
  int number;
  Kind kind;
};

struct ClaimCase {
  const char* title;
  std::vector<Existing> existing;
  int claimed;
};

void PrintTo(const ClaimCase& c, std::ostream* os) { *os << c.title; }

class ClaimWorkingFolderTest : public testing::TestWithParam<ClaimCase> {
 protected:
  std::string Candidate(int number) const { return scratch / ("_MrvSfx" + std::to_string(number)); }
  ScratchFolder scratch;
};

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
  ASSERT_TRUE(folder.Claim(scratch.path() + "\\"));
  EXPECT_STREQ(folder.path().c_str(), Candidate(GetParam().claimed).c_str());
  EXPECT_TRUE(IsFolder(folder.path().c_str()));
  EXPECT_TRUE(Names(folder.path().c_str()).empty());
  for (const Existing& e : GetParam().existing) {
    if (e.kind == Kind::Folder) EXPECT_EQ(FileBytes(Candidate(e.number) + "\\keep.txt"), "keep");
    if (e.kind == Kind::ReadOnlyFile) EXPECT_EQ(FileBytes(Candidate(e.number)), "old");
  }
}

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

TEST(ClaimWorkingFolderAllTakenTest, ClaimsTheLastNumberAndThenNothing) {
  ScratchFolder scratch;
  for (int n = 0; n < kLastCandidate; ++n)
    ASSERT_TRUE(MakeFolder(scratch / ("_MrvSfx" + std::to_string(n))));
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
  EXPECT_TRUE(Names(scratch / "_MrvSfx1000").empty());
}

TEST(ClaimWorkingFolderAllTakenTest, LastCandidateIsOneThousand) {
  PathText name;
  ASSERT_TRUE(CandidateName("C:\\TEMP\\", kLastCandidate, name));
  EXPECT_STREQ(name.c_str(), "C:\\TEMP\\_MrvSfx1000");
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
  SetCurrentDirectoryA(previous);
  ASSERT_TRUE(claimed);
  EXPECT_STREQ(folder.path().c_str(), "_MrvSfx0");
  EXPECT_TRUE(IsFolder(scratch / "_MrvSfx0"));
}

TEST(ClaimWorkingFolderRelativeTest, TemporaryFolderTooLongClaimsNothing) {
  Win32WorkingFolderHost host;
  WorkingFolder folder(host);
  EXPECT_FALSE(folder.Claim(std::string(255, 'x') + "\\"));
}

// The forms Windows may report the working folder in: long, short (8.3) and
// final, through a link (a Unix symbolic link, which Wine resolves as Windows
// resolves a junction or a substituted drive).
TEST(WorkingFolderFormsTest, AreTheLongShortAndFinalForms) {
  const char* tree = std::getenv("MRV_LINK_TREE");
  const char* target = std::getenv("MRV_LINK_TARGET");
  ASSERT_TRUE(tree && target) << "ctest names the link";
  const std::string long_form = std::string(tree) + "\\link\\Long Folder Name";
  ASSERT_TRUE(MakeFolder(long_form));
  wchar_t short_form[MAX_PATH] = {};
  ASSERT_GT(GetShortPathNameW(Widen(long_form).c_str(), short_form, MAX_PATH), 0u);
  ASSERT_NE(std::wstring(short_form), Widen(long_form)) << "no short name to be named by";

  Win32WorkingFolderHost host;
  FolderForms forms;
  forms.named.Assign(short_form);
  host.OtherForms(forms);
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
  host.FoldCase(text);
  EXPECT_EQ(std::wstring(text.view()),
            L"C:\\TEMP\\_MRVSFX0\\J\u00dcRGEN \u0391\u0392\u0393 \u0424\u0410\u0419\u041b.TXT");
}

}  // namespace
