// The working folder's wait and clean-up policies against a fake system: a
// Windows-like file system whose files programs may hold, a clock that moves
// only in the pauses, and running programs that may hand over to others.

#include "driver/working_folder.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "host/file_system.h"
#include "tests/support/windows_like_files.h"

namespace {

std::wstring Wide(std::string_view text) { return std::wstring(text.begin(), text.end()); }

class FakeHost final : public WorkingFolderHost {
 public:
  WindowsLikeFiles files;
  RestartListRecorder restart_list{files};
  std::vector<unsigned> pauses;
  std::wstring long_form, final_form;  // of the working folder, where Windows would give one

  std::int64_t ProbePath(const char* path) override {
    const auto found = files.nodes.find(WindowsLikeFiles::Resolved(Wide(path).c_str()));
    if (found == files.nodes.end()) return ProbeAbsent;
    return found->second.folder ? ProbeFolder : 0;
  }
  int DeleteFileAt(const char* path) override { return files.RemoveFile(Wide(path).c_str()); }
  int CreateFolder(const char* path) override {
    const std::wstring folder = WindowsLikeFiles::Resolved(Wide(path).c_str());
    const auto parent = files.nodes.find(folder.substr(0, folder.rfind(L'\\')));
    if (files.nodes.count(folder) || parent == files.nodes.end() || !parent->second.folder) return 0;
    files.nodes[folder] = kFolder;
    return 1;
  }
  bool Widen(std::string_view path, WideText& wide) override { return wide.Assign(Wide(path)); }
  void OtherForms(const WideText&, WideText& long_out, WideText& final_out) override {
    long_out.Assign(long_form);
    final_out.Assign(final_form);
  }
  // Windows folds more than ASCII; so does the fake, for the Latin-1 letters
  // the tests use (the C library's folding depends on the locale).
  void FoldCase(WideText& text) override {
    for (std::size_t i = 0; i < text.size(); ++i) {
      wchar_t& c = text.buffer()[i];
      if ((c >= L'a' && c <= L'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) c = static_cast<wchar_t>(c - 0x20);
    }
  }
  TreeFiles& Files() override { return files; }
  TreeFiles& RestartList() override { return restart_list; }
  void Pause(unsigned ms) override {
    pauses.push_back(ms);
    files.now += ms;
  }

  unsigned Paused() const {
    unsigned total = 0;
    for (unsigned ms : pauses) total += ms;
    return total;
  }
};

// A program as the fake reports it, and what it does when it is waited for.
struct Program {
  std::uint64_t created = 100;
  std::wstring image, current_folder, command_line;
  bool running = true;
  std::function<void()> on_end;  // runs when the program ends (a hand-over)
};

class FakePrograms final : public RunningPrograms {
 public:
  std::vector<Program> programs;
  std::vector<std::size_t> waited;  // indexes, in the order waited for
  std::uint32_t joined = 0;
  std::function<void()> after_snapshot;  // runs once, between taking the list and looking at it
  int looks = 0;

  std::uint32_t Joined() override { return joined; }
  bool WaitOnce(ProgramJudge& judge) override {
    ++looks;
    std::vector<std::size_t> listed;
    for (std::size_t i = 0; i < programs.size(); ++i) {
      if (programs[i].running) listed.push_back(i);
    }
    if (after_snapshot) std::exchange(after_snapshot, nullptr)();
    bool any = false;
    for (std::size_t i : listed) {
      if (looks > 100) break;  // a wait that never ends
      if (!programs[i].running || !judge.MayWaitFor(programs[i].created)) continue;
      ProgramFacts facts;
      facts.image.Assign(programs[i].image);
      facts.current_folder.Assign(programs[i].current_folder);
      facts.command_line.Assign(programs[i].command_line);
      if (!judge.MustWaitFor(facts)) continue;
      waited.push_back(i);
      programs[i].running = false;
      // A copy: the hand-over adds programs, which may move the list.
      if (const std::function<void()> on_end = programs[i].on_end) on_end();
      any = true;
    }
    return any;
  }

  // Starts a program that joins the setup's job.
  void Start(Program program) {
    programs.push_back(std::move(program));
    ++joined;
  }
};

class WorkingFolderTest : public testing::Test {
 protected:
  void SetUp() override {
    host.files.nodes = {{L"C:\\Temp", kFolder}};
    ASSERT_TRUE(folder.Claim("C:\\Temp\\"));
    ASSERT_STREQ(folder.path().c_str(), "C:\\Temp\\_MrvSfx0");
  }

  FakeHost host;
  WorkingFolder folder{host};
};

// Which programs the wait waits for, program by program.
struct WaitCase {
  const char* title;
  Program program;
  bool waited;
  std::wstring long_form, final_form;  // of the folder, "C:\Temp\_MrvSfx0" as the run names it
};

void PrintTo(const WaitCase& c, std::ostream* os) { *os << c.title; }

class WaitForProgramsTest : public WorkingFolderTest, public testing::WithParamInterface<WaitCase> {};

constexpr std::uint64_t kSince = 50;

Program Image(const wchar_t* image) { return {100, image, L"C:\\Users\\me", L"\"" + std::wstring(image) + L"\""}; }
Program Folder(const wchar_t* folder) { return {100, L"C:\\Windows\\system32\\tool.exe", folder, L"tool.exe"}; }
Program Line(const wchar_t* line) { return {100, L"C:\\Windows\\system32\\tool.exe", L"C:\\Users\\me", line}; }

TEST_P(WaitForProgramsTest, WaitsForWhatWorksInTheFolderAndNothingElse) {
  host.long_form = GetParam().long_form;
  host.final_form = GetParam().final_form;
  FakePrograms programs;
  programs.programs.push_back(GetParam().program);
  folder.WaitForProgramsIn(programs, kSince);
  EXPECT_EQ(programs.waited.size(), GetParam().waited ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Programs, WaitForProgramsTest,
    testing::Values(
        WaitCase{"RunsFromTheFolder", Image(L"C:\\Temp\\_MrvSfx0\\mrv.exe"), true},
        WaitCase{"RunsFromASubFolder", Image(L"C:\\Temp\\_MrvSfx0\\bin\\helper.exe"), true},
        WaitCase{"RunsFromAFolderWhoseNameGoesOn", Image(L"C:\\Temp\\_MrvSfx01\\mrv.exe"), false},
        WaitCase{"ReportedInOtherLetters", Image(L"c:\\temp\\_mrvsfx0\\MRV.EXE"), true},
        WaitCase{"ReportedInLongForm", Image(L"C:\\Users\\Jürgen Groß\\AppData\\Local\\Temp\\_MrvSfx0\\mrv.exe"), true,
                 L"C:\\Users\\Jürgen Groß\\AppData\\Local\\Temp\\_MrvSfx0"},
        WaitCase{"ReportedInLongFormWithOtherLetters",
                 Image(L"C:\\USERS\\JÜRGEN GROß\\APPDATA\\LOCAL\\TEMP\\_MRVSFX0\\MRV.EXE"), true,
                 L"C:\\Users\\Jürgen Groß\\AppData\\Local\\Temp\\_MrvSfx0"},
        WaitCase{"ReportedInFinalForm", Image(L"D:\\Profiles\\me\\Temp\\_MrvSfx0\\mrv.exe"), true, L"",
                 L"\\\\?\\D:\\Profiles\\me\\Temp\\_MrvSfx0"},
        WaitCase{"ReportedOnANetworkShare", Image(L"\\\\server\\home\\Temp\\_MrvSfx0\\mrv.exe"), true, L"",
                 L"\\\\?\\UNC\\server\\home\\Temp\\_MrvSfx0"},
        WaitCase{"ReportedAsTakenVerbatim", Image(L"\\\\?\\C:\\Temp\\_MrvSfx0\\mrv.exe"), true},
        WaitCase{"WorksInTheFolder", Folder(L"C:\\Temp\\_MrvSfx0\\"), true},
        WaitCase{"WorksInASubFolder", Folder(L"C:\\Temp\\_MrvSfx0\\data\\"), true},
        WaitCase{"WorksInAFolderWhoseNameGoesOn", Folder(L"C:\\Temp\\_MrvSfx00\\"), false},
        WaitCase{"WorksBesideTheFolder", Folder(L"C:\\Temp\\"), false},
        WaitCase{"NamesAPackageInTheFolder", Line(L"msiexec /i \"C:\\Temp\\_MrvSfx0\\product.msi\" /qn"), true},
        WaitCase{"NamesADllUnquoted", Line(L"rundll32 C:\\Temp\\_MrvSfx0\\x.dll,Entry"), true},
        WaitCase{"NamesTheFolderLast", Line(L"setup.exe /dir=C:\\Temp\\_MrvSfx0"), true},
        WaitCase{"NamesTheFolderInOtherLetters", Line(L"msiexec /i c:\\temp\\_mrvsfx0\\product.msi"), true},
        WaitCase{"NamesAFolderWhoseNameGoesOn", Line(L"msiexec /i C:\\Temp\\_MrvSfx0.old\\product.msi"), false},
        WaitCase{"NamesNothingThere", Line(L"notepad C:\\Temp\\readme.txt"), false},
        WaitCase{"StartedBeforeTheSetup", {kSince - 1, L"C:\\Temp\\_MrvSfx0\\mrv.exe", L"", L""}, false},
        WaitCase{"StartedWithTheSetup", {kSince, L"C:\\Temp\\_MrvSfx0\\mrv.exe", L"", L""}, true},
        WaitCase{"NothingReadable", {100, L"", L"", L""}, false}),
    [](const testing::TestParamInfo<WaitCase>& info) { return std::string(info.param.title); });

TEST_F(WorkingFolderTest, WaitsForEveryProgramAHandOverStarts) {
  FakePrograms programs;
  // mrv.exe hands over to a copy of itself, which hands over to a helper.
  programs.Start(Image(L"C:\\Temp\\_MrvSfx0\\copy.exe"));
  programs.programs[0].on_end = [&] {
    programs.Start(Image(L"C:\\Temp\\_MrvSfx0\\helper.exe"));
    programs.programs.back().on_end = [&] { programs.Start(Folder(L"C:\\Temp\\_MrvSfx0")); };
  };
  folder.WaitForProgramsIn(programs, kSince);
  EXPECT_EQ(programs.waited, (std::vector<std::size_t>{0, 1, 2}));
}

// A program that ends right after the list was taken, having started another
// that the list does not hold yet: the look finds nothing, but the job counted
// the newcomer.
TEST_F(WorkingFolderTest, LooksAgainWhenAProgramJoinedDuringALookThatFoundNone) {
  FakePrograms programs;
  programs.Start(Image(L"C:\\Temp\\_MrvSfx0\\a.exe"));
  programs.after_snapshot = [&] {
    programs.programs[0].running = false;
    programs.Start(Image(L"C:\\Temp\\_MrvSfx0\\b.exe"));
  };
  folder.WaitForProgramsIn(programs, kSince);
  EXPECT_EQ(programs.waited, (std::vector<std::size_t>{1}));
}

TEST_F(WorkingFolderTest, ProgramsFromElsewhereEndTheWaitAtOnce) {
  FakePrograms programs;
  programs.Start(Image(L"C:\\Program Files\\Morvel\\morvel.exe"));
  programs.Start(Folder(L"C:\\Users\\me"));
  folder.WaitForProgramsIn(programs, kSince);
  EXPECT_TRUE(programs.waited.empty());
  EXPECT_EQ(programs.looks, 1);
}

// The folder as the setup leaves it: files in nested folders, some read-only.
void Fill(WindowsLikeFiles& files) {
  files.nodes.insert({{L"C:\\Temp\\_MrvSfx0\\mrv.exe", kFile},
                      {L"C:\\Temp\\_MrvSfx0\\mrv.cab", kReadOnlyFile},
                      {L"C:\\Temp\\_MrvSfx0\\left", kReadOnlyFolder},
                      {L"C:\\Temp\\_MrvSfx0\\left\\deeper", kFolder},
                      {L"C:\\Temp\\_MrvSfx0\\left\\deeper\\log.txt", kFile},
                      {L"C:\\Temp\\other.txt", kFile}});
}

TEST_F(WorkingFolderTest, ReleaseRemovesEverythingAtOnceWhenNothingHoldsIt) {
  Fill(host.files);
  EXPECT_TRUE(folder.Release());
  EXPECT_EQ(host.files.Paths(), (std::vector<std::wstring>{L"C:\\Temp", L"C:\\Temp\\other.txt"}));
  EXPECT_TRUE(host.pauses.empty());
  EXPECT_TRUE(host.restart_list.scheduled.empty());
}

TEST_F(WorkingFolderTest, ReleaseWaitsAboutTwoSecondsForAFileHeldAMoment) {
  Fill(host.files);
  host.files.nodes[L"C:\\Temp\\_MrvSfx0\\left\\deeper\\log.txt"].held_until = 1900;
  EXPECT_TRUE(folder.Release());
  EXPECT_EQ(host.files.Paths(), (std::vector<std::wstring>{L"C:\\Temp", L"C:\\Temp\\other.txt"}));
  EXPECT_TRUE(host.restart_list.scheduled.empty());
  // Growing pauses: the first tries come soon after.
  ASSERT_GE(host.pauses.size(), 3u);
  EXPECT_LE(host.pauses[0], 100u);
  EXPECT_LT(host.pauses[0], host.pauses[1]);
}

TEST_F(WorkingFolderTest, ReleaseLeavesWhatStaysHeldForTheRestartDeepestFirst) {
  Fill(host.files);
  host.files.nodes[L"C:\\Temp\\_MrvSfx0\\left\\deeper\\log.txt"].held_until = 1000000;
  EXPECT_FALSE(folder.Release());
  EXPECT_GE(host.Paused(), 1900u);
  EXPECT_LE(host.Paused(), 2500u);
  EXPECT_EQ(host.restart_list.scheduled,
            (std::vector<std::wstring>{L"C:\\Temp\\_MrvSfx0\\left\\deeper\\log.txt", L"C:\\Temp\\_MrvSfx0\\left\\deeper",
                                       L"C:\\Temp\\_MrvSfx0\\left", L"C:\\Temp\\_MrvSfx0"}));
}

TEST_F(WorkingFolderTest, ReleaseSchedulesALinkNeverWhatItLeadsTo) {
  host.files.nodes.insert({{L"C:\\Temp\\_MrvSfx0\\held.txt", {false, false, false, 1000000}},
                           {L"C:\\Temp\\_MrvSfx0\\link", kLink},
                           {L"C:\\Data", kFolder},
                           {L"C:\\Data\\keep.txt", kFile}});
  host.files.nodes[L"C:\\Temp\\_MrvSfx0\\link"].held_until = 1000000;  // a link that will not go
  EXPECT_FALSE(folder.Release());
  for (const std::wstring& path : host.restart_list.scheduled)
    EXPECT_EQ(path.rfind(L"C:\\Temp\\_MrvSfx0", 0), 0u) << "scheduled outside the working folder";
  EXPECT_EQ(host.files.nodes.count(L"C:\\Data\\keep.txt"), 1u);
}

TEST_F(WorkingFolderTest, ReleaseOfAFolderThatIsGoneAlreadyIsDone) {
  host.files.nodes.erase(L"C:\\Temp\\_MrvSfx0");
  EXPECT_TRUE(folder.Release());
  EXPECT_TRUE(host.pauses.empty());
  EXPECT_TRUE(host.restart_list.scheduled.empty());
}

}  // namespace
