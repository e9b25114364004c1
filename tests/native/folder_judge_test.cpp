// Which programs work in the working folder: every spelling Windows and
// programs use for it, and the near misses that are never taken for it.
// Each case gives one fact of the program, so that no other fact covers for it.

#include "driver/folder_judge.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

// Windows folds more than ASCII; so does the fake, for the Latin-1 letters
// the tests use (the C library's folding depends on the locale).
class LatinFolding final : public CaseFolding {
 public:
  // Upper-cases a to z and the Latin-1 small letters 0xE0 to 0xFE by subtracting 0x20, skipping
  // 0xF7, which is not a letter. 0xDF lies below that range and stays, so the all-capitals
  // spelling in ReportedInLongFormWithOtherLetters keeps it.
  void FoldCase(WideText& text) override {
    for (std::size_t i = 0; i < text.size(); ++i) {
      wchar_t& c = text.buffer()[i];
      if ((c >= L'a' && c <= L'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) c = static_cast<wchar_t>(c - 0x20);
    }
  }
};

// The named form of the working folder that most cases judge against.
constexpr wchar_t kFolder[] = L"C:\\Temp\\_MrvSfx0";
// A long form with spaces and letters outside ASCII, used where a short or final spelling must be
// matched against it.
constexpr wchar_t kLongFolder[] = L"C:\\Users\\Jürgen Groß\\AppData\\Local\\Temp\\_MrvSfx0";

// The four spellings of the working folder handed to the judge, in the order a case's braces fill
// them; all but the named one are empty by default.
struct Forms {
  // Every case judges against kFolder unless its braces name another form first.
  const wchar_t* named = kFolder;
  const wchar_t* long_form = L"";
  const wchar_t* short_form = L"";
  const wchar_t* final_form = L"";
};

// What is read of one program; NothingReadable shows that a program whose facts are all empty is
// not held.
struct Facts {
  const wchar_t* image = L"";
  const wchar_t* current_folder = L"";
  const wchar_t* command_line = L"";
  // A starting program is held while it works even with nothing in the folder, and held to its end
  // when its image is there.
  bool starting = false;
};

struct JudgeCase {
  const char* title;
  Facts facts;
  Hold hold;
  Forms forms = {};
};

void PrintTo(const JudgeCase& c, std::ostream* os) { *os << c.title; }

// Image, Folder and Line each build Facts with starting left false.
Facts Image(const wchar_t* image) { return {image, L"", L""}; }
Facts Folder(const wchar_t* folder) { return {L"", folder, L""}; }
// Line also takes the current folder, against which relative paths in the command line are
// resolved.
Facts Line(const wchar_t* line, const wchar_t* folder = L"") { return {L"", folder, line}; }

class FolderJudgeTest : public testing::TestWithParam<JudgeCase> {};

// Copies the case's texts into FolderForms and ProgramFacts and judges with the fake folding; the
// judge's third argument is the bound MayWaitFor checks, as FolderJudgeStartTest shows.
TEST_P(FolderJudgeTest, HoldsWhatWorksInTheFolderAndNothingElse) {
  const JudgeCase& c = GetParam();
  FolderForms forms;
  // The named form comes from the case, kFolder by default; the other forms arrive empty unless
  // the case sets them.
  forms.named.Assign(c.forms.named);
  forms.long_form.Assign(c.forms.long_form);
  forms.short_form.Assign(c.forms.short_form);
  forms.final_form.Assign(c.forms.final_form);
  LatinFolding folding;
  FolderJudge judge(forms, folding, 0);
  ProgramFacts facts;
  facts.image.Assign(c.facts.image);
  facts.current_folder.Assign(c.facts.current_folder);
  facts.command_line.Assign(c.facts.command_line);
  facts.starting = c.facts.starting;
  // The hold must match exactly, so kWhileItWorks where kToItsEnd is due fails as well.
  EXPECT_EQ(judge.Judge(facts), c.hold);
}

// Short names for the three holds keep the case table readable.
constexpr Hold kToItsEnd = Hold::kToItsEnd, kWhileItWorks = Hold::kWhileItWorks, kNot = Hold::kNot;

INSTANTIATE_TEST_SUITE_P(
    Spellings, FolderJudgeTest,
    testing::Values(
        // The program's image.
        JudgeCase{"RunsFromTheFolder", Image(L"C:\\Temp\\_MrvSfx0\\mrv.exe"), kToItsEnd},
        JudgeCase{"RunsFromASubFolder", Image(L"C:\\Temp\\_MrvSfx0\\bin\\helper.exe"), kToItsEnd},
        JudgeCase{"RunsFromAFolderWhoseNameGoesOn", Image(L"C:\\Temp\\_MrvSfx01\\mrv.exe"), kNot},
        JudgeCase{"RunsFromTheTemporaryFolder", Image(L"C:\\Temp\\mrv.exe"), kNot},
        JudgeCase{"ReportedInOtherLetters", Image(L"c:\\temp\\_mrvsfx0\\MRV.EXE"), kToItsEnd},
        JudgeCase{"ReportedWithForwardSlashes", Image(L"C:/Temp/_MrvSfx0/mrv.exe"), kToItsEnd},
        JudgeCase{"ReportedInLongForm", Image(L"C:\\Users\\Jürgen Groß\\AppData\\Local\\Temp\\_MrvSfx0\\mrv.exe"),
                  kToItsEnd, {L"C:\\Users\\JRGENG~1\\AppData\\Local\\Temp\\_MrvSfx0", kLongFolder}},
        JudgeCase{"ReportedInLongFormWithOtherLetters",
                  Image(L"C:\\USERS\\JÜRGEN GROß\\APPDATA\\LOCAL\\TEMP\\_MRVSFX0\\MRV.EXE"), kToItsEnd,
                  {L"C:\\Users\\JRGENG~1\\AppData\\Local\\Temp\\_MrvSfx0", kLongFolder}},
        JudgeCase{"ReportedInShortForm", Image(L"C:\\Users\\JRGENG~1\\AppData\\Local\\Temp\\_MrvSfx0\\mrv.exe"),
                  kToItsEnd, {kLongFolder, L"", L"C:\\Users\\JRGENG~1\\AppData\\Local\\Temp\\_MrvSfx0"}},
        JudgeCase{"ReportedInFinalForm", Image(L"D:\\Profiles\\me\\Temp\\_MrvSfx0\\mrv.exe"), kToItsEnd,
                  {kFolder, L"", L"", L"\\\\?\\D:\\Profiles\\me\\Temp\\_MrvSfx0"}},
        JudgeCase{"ReportedOnANetworkShare", Image(L"\\\\server\\home\\Temp\\_MrvSfx0\\mrv.exe"), kToItsEnd,
                  {kFolder, L"", L"", L"\\\\?\\UNC\\server\\home\\Temp\\_MrvSfx0"}},
        JudgeCase{"ReportedOnAnotherShare", Image(L"\\\\server\\homes\\Temp\\_MrvSfx0\\mrv.exe"), kNot,
                  {kFolder, L"", L"", L"\\\\?\\UNC\\server\\home\\Temp\\_MrvSfx0"}},
        JudgeCase{"ReportedAsTakenVerbatim", Image(L"\\\\?\\C:\\Temp\\_MrvSfx0\\mrv.exe"), kToItsEnd},
        JudgeCase{"ReportedOnAShareAsTakenVerbatim", Image(L"\\\\?\\UNC\\server\\home\\Temp\\_MrvSfx0\\mrv.exe"),
                  kToItsEnd, {L"\\\\server\\home\\Temp\\_MrvSfx0"}},
        // The program's current folder.
        JudgeCase{"WorksInTheFolder", Folder(L"C:\\Temp\\_MrvSfx0\\"), kWhileItWorks},
        JudgeCase{"WorksInASubFolder", Folder(L"C:\\Temp\\_MrvSfx0\\data\\"), kWhileItWorks},
        JudgeCase{"WorksInTheFolderWithForwardSlashes", Folder(L"C:/Temp/_MrvSfx0/"), kWhileItWorks},
        JudgeCase{"WorksInTheFolderByItsShortForm", Folder(L"C:\\Temp\\R5_L~JGT\\_MrvSfx0\\"), kWhileItWorks,
                  {L"C:\\Temp\\R5 Long Name\\_MrvSfx0", L"", L"C:\\Temp\\R5_L~JGT\\_MrvSfx0"}},
        JudgeCase{"WorksInAFolderWhoseNameGoesOn", Folder(L"C:\\Temp\\_MrvSfx00\\"), kNot},
        JudgeCase{"WorksBesideTheFolder", Folder(L"C:\\Temp\\"), kNot},
        // The program's command line.
        JudgeCase{"NamesAPackageInTheFolder", Line(L"msiexec /i \"C:\\Temp\\_MrvSfx0\\product.msi\" /qn"),
                  kWhileItWorks},
        JudgeCase{"NamesADllUnquoted", Line(L"rundll32 C:\\Temp\\_MrvSfx0\\x.dll,Entry"), kWhileItWorks},
        JudgeCase{"NamesTheFolderLast", Line(L"setup.exe /dir=C:\\Temp\\_MrvSfx0"), kWhileItWorks},
        JudgeCase{"NamesTheFolderInQuotesInAList", Line(L"tool.exe /paths=\"C:\\Temp\\_MrvSfx0\";D:\\More"),
                  kWhileItWorks},
        JudgeCase{"NamesTheFolderAfterANearMiss",
                  Line(L"tool.exe /paths=C:\\Temp\\_MrvSfx01;C:\\Temp\\_MrvSfx0.old;C:\\Temp\\_MrvSfx0"),
                  kWhileItWorks},
        JudgeCase{"NamesTheFolderInOtherLetters", Line(L"msiexec /i c:\\temp\\_mrvsfx0\\product.msi"), kWhileItWorks},
        JudgeCase{"NamesAFileWithForwardSlashes", Line(L"java -jar x.jar \"C:/Temp/_MrvSfx0/data.bin\""),
                  kWhileItWorks},
        JudgeCase{"NamesAFileAsAFileUrl", Line(L"viewer.exe file:///C:/Temp/_MrvSfx0/data.bin"), kWhileItWorks},
        JudgeCase{"NamesAFileAsAPercentEncodedFileUrl",
                  Line(L"viewer.exe file:///C:/Users/J%C3%BCrgen%20Gro%C3%9F/AppData/Local/Temp/_MrvSfx0/data.bin"),
                  kWhileItWorks, {kLongFolder}},
        JudgeCase{"NamesAFileInTheShortForm", Line(L"tool.exe C:\\Temp\\R5_L~JGT\\_MrvSfx0\\data.bin"), kWhileItWorks,
                  {L"C:\\Temp\\R5 Long Name\\_MrvSfx0", L"", L"C:\\Temp\\R5_L~JGT\\_MrvSfx0"}},
        JudgeCase{"NamesAFileRelativeToItsCurrentFolder", Line(L"tool.exe _MrvSfx0\\data.bin", L"C:\\Temp\\"),
                  kWhileItWorks},
        JudgeCase{"NamesAFileRelativeWithSlashes", Line(L"tool.exe ./_MrvSfx0/data.bin", L"C:\\Temp"),
                  kWhileItWorks},
        JudgeCase{"NamesAFileRelativeThroughDots", Line(L"tool.exe ..\\_MrvSfx0\\data.bin", L"C:\\Temp\\other"),
                  kWhileItWorks},
        JudgeCase{"NamesAFileRelativeAfterASwitch", Line(L"tool.exe /log=_MrvSfx0\\x.log", L"C:\\Temp"),
                  kWhileItWorks},
        JudgeCase{"NamesARelativePathThatDotsLeadOut", Line(L"tool.exe _MrvSfx0\\..\\readme.txt", L"C:\\Temp"), kNot},
        JudgeCase{"NamesANearMissRelative", Line(L"tool.exe _MrvSfx0.log", L"C:\\Temp"), kNot},
        JudgeCase{"NamesTheTemporaryFolder", Line(L"tool.exe C:\\Temp . \"C:\\Temp\\\"", L"C:\\Temp"), kNot},
        JudgeCase{"NamesALogBesideTheFolder", Line(L"tool.exe /log=C:\\Temp\\_MrvSfx0.log"), kNot},
        JudgeCase{"NamesAFolderWhoseNameGoesOn", Line(L"msiexec /i C:\\Temp\\_MrvSfx0.old\\product.msi"), kNot},
        JudgeCase{"NamesANearMissByItsNumber", Line(L"tool.exe C:\\Temp\\_MrvSfx1\\a", L"C:\\Temp"), kNot,
                  {L"C:\\Temp\\_MrvSfx10"}},
        JudgeCase{"NamesNothingThere", Line(L"notepad C:\\Temp\\readme.txt"), kNot},
        JudgeCase{"NothingReadable", Facts{}, kNot},
        JudgeCase{"JustStarting", Facts{L"C:\\Program Files\\x.exe", L"", L"", true}, kWhileItWorks},
        JudgeCase{"JustStartingFromTheFolder", Facts{L"C:\\Temp\\_MrvSfx0\\x.exe", L"", L"", true}, kToItsEnd}),
    [](const testing::TestParamInfo<JudgeCase>& info) { return std::string(info.param.title); });

// The judge is given 50: MayWaitFor refuses 49 and accepts 50 and 51, so the bound itself counts.
TEST(FolderJudgeStartTest, LooksOnlyAtProgramsStartedWithTheSetupOrLater) {
  FolderForms forms;
  forms.named.Assign(kFolder);
  LatinFolding folding;
  FolderJudge judge(forms, folding, 50);
  EXPECT_FALSE(judge.MayWaitFor(49));
  EXPECT_TRUE(judge.MayWaitFor(50));
  EXPECT_TRUE(judge.MayWaitFor(51));
}

}  // namespace
