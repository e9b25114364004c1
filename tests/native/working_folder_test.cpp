// The working folder's wait and clean-up policies against a fake system: a
// Windows-like file system whose files programs may hold, a clock that moves
// only in the pauses, and running programs that may hand over to others.

#include "driver/working_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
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
  std::wstring long_form;  // of the working folder, where Windows would give one
  bool access_list = true;  // whether one can be built

  bool PrepareAccess() override { return access_list; }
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
  void OtherForms(FolderForms& forms) override { forms.long_form.Assign(long_form); }
  void FoldCase(WideText& text) override {
    for (std::size_t i = 0; i < text.size(); ++i) {
      wchar_t& c = text.buffer()[i];
      if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - 0x20);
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

constexpr std::uint64_t kNever = ~std::uint64_t{0};

// A program as the fake reports it, and what it does on the fake's clock.
struct Program {
  std::uint64_t created = 100;
  std::wstring image, current_folder, command_line;
  std::uint64_t ends_at = 500;       // ms
  std::uint64_t leaves_at = kNever;  // when its current folder moves elsewhere
  std::function<void()> on_end;      // runs when the program ends (a hand-over)
  bool running = true;
};

// The running programs on a clock that moves only while the wait waits.
class FakePrograms final : public RunningPrograms {
 public:
  std::vector<Program> programs;
  std::vector<std::size_t> ended_while_held;  // indexes, in the order they ended
  std::uint32_t joined = 0;
  std::function<void()> after_snapshot;  // runs once, between taking the list and looking at it
  std::uint64_t now = 0;                 // ms
  int looks = 0;
  std::vector<unsigned> waits;  // what each wait for an end was given
  int judged_again = 0;

  std::uint32_t Joined() override { return joined; }

  bool Look(ProgramJudge& judge) override {
    ++looks;
    held_.clear();
    std::vector<std::size_t> listed;
    for (std::size_t i = 0; i < programs.size(); ++i) {
      if (programs[i].running) listed.push_back(i);
    }
    if (after_snapshot) std::exchange(after_snapshot, nullptr)();
    for (std::size_t i : listed) {
      if (!programs[i].running || !judge.MayWaitFor(programs[i].created)) continue;
      ProgramFacts facts;
      Read(i, facts);
      if (const Hold hold = judge.Judge(facts); hold != Hold::kNot) held_.push_back({i, hold});
    }
    return !held_.empty();
  }

  // Moves the clock on by `ms`, or to the end of the first held program to
  // end before; every program ends and leaves on time meanwhile.
  void WaitForAnEnd(unsigned ms) override {
    waits.push_back(ms);
    std::uint64_t until = now + ms;
    for (const auto& [index, hold] : held_) until = std::min(until, std::max(now, programs[index].ends_at));
    now = until;
    if (now > 600000) now = kNever - 1;  // a wait that would never end: end everything
    for (std::size_t i = 0; i < programs.size(); ++i) {
      if (programs[i].leaves_at <= now) programs[i].current_folder = L"C:\\Users\\me";
      if (!programs[i].running || programs[i].ends_at > now) continue;
      programs[i].running = false;
      const bool held = std::any_of(held_.begin(), held_.end(), [&](const auto& h) { return h.first == i; });
      if (held) ended_while_held.push_back(i);
      // A copy: the hand-over adds programs, which may move the list.
      if (const std::function<void()> on_end = programs[i].on_end) on_end();
    }
    std::erase_if(held_, [&](const auto& h) { return !programs[h.first].running; });
  }

  bool JudgeAgain(ProgramJudge& judge) override {
    ++judged_again;
    for (auto& [index, hold] : held_) {
      if (hold != Hold::kWhileItWorks) continue;
      ProgramFacts facts;
      Read(index, facts);
      hold = judge.Judge(facts);
    }
    std::erase_if(held_, [](const auto& h) { return h.second == Hold::kNot; });
    return !held_.empty();
  }

  // Starts a program that joins the setup's job, as a look would find it now.
  void Start(Program program) {
    program.created = std::max<std::uint64_t>(program.created, 100);
    if (program.ends_at != kNever) program.ends_at += now;
    programs.push_back(std::move(program));
    ++joined;
  }

 private:
  void Read(std::size_t i, ProgramFacts& facts) const {
    facts.image.Assign(programs[i].image);
    facts.current_folder.Assign(programs[i].current_folder);
    facts.command_line.Assign(programs[i].command_line);
  }

  std::vector<std::pair<std::size_t, Hold>> held_;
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

constexpr std::uint64_t kSince = 50;

Program Image(const wchar_t* image) { return {100, image, L"C:\\Users\\me", L"\"" + std::wstring(image) + L"\""}; }
Program Folder(const wchar_t* folder) { return {100, L"C:\\Windows\\system32\\tool.exe", folder, L"tool.exe"}; }

// The judge is held to its table in folder_judge_test.cpp; here the wait
// takes the folder's forms from the host and looks at the programs a look
// may wait for.
TEST_F(WorkingFolderTest, JudgesByTheFormsTheHostGivesAndTheStartOfTheSetup) {
  host.long_form = L"C:\\Users\\Jürgen\\AppData\\Local\\Temp\\_MrvSfx0";
  FakePrograms programs;
  programs.Start(Image(L"C:\\USERS\\JüRGEN\\APPDATA\\LOCAL\\TEMP\\_MRVSFX0\\MRV.EXE"));
  programs.Start(Image(L"C:\\Temp\\_MrvSfx0\\before.exe"));
  programs.programs.back().created = kSince - 1;
  programs.Start(Image(L"c:\\temp\\_mrvsfx0\\with.exe"));
  programs.programs.back().created = kSince;
  folder.WaitForProgramsIn(programs, kSince);
  EXPECT_EQ(programs.ended_while_held, (std::vector<std::size_t>{0, 2}));
}

TEST_F(WorkingFolderTest, WaitsForEveryProgramAHandOverStarts) {
  FakePrograms programs;
  // mrv.exe hands over to a copy of itself, which hands over to a helper.
  programs.Start(Image(L"C:\\Temp\\_MrvSfx0\\copy.exe"));
  programs.programs[0].on_end = [&] {
    programs.Start(Image(L"C:\\Temp\\_MrvSfx0\\helper.exe"));
    programs.programs.back().on_end = [&] { programs.Start(Folder(L"C:\\Temp\\_MrvSfx0")); };
  };
  folder.WaitForProgramsIn(programs, kSince);
  EXPECT_EQ(programs.ended_while_held, (std::vector<std::size_t>{0, 1, 2}));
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
  EXPECT_EQ(programs.ended_while_held, (std::vector<std::size_t>{1}));
}

TEST_F(WorkingFolderTest, ProgramsFromElsewhereEndTheWaitAtOnce) {
  FakePrograms programs;
  programs.Start(Image(L"C:\\Program Files\\Morvel\\morvel.exe"));
  programs.Start(Folder(L"C:\\Users\\me"));
  folder.WaitForProgramsIn(programs, kSince);
  EXPECT_TRUE(programs.ended_while_held.empty());
  EXPECT_EQ(programs.looks, 1);
  EXPECT_EQ(programs.now, 0u);
}

// A program that only passes through the folder: once it works elsewhere it
// is let go within about a second, though it runs on.
TEST_F(WorkingFolderTest, LetsGoOfAProgramThatMovesOn) {
  FakePrograms programs;
  Program passing = Folder(L"C:\\Temp\\_MrvSfx0");
  passing.ends_at = kNever;
  passing.leaves_at = 1500;
  programs.Start(passing);
  folder.WaitForProgramsIn(programs, kSince);
  EXPECT_GE(programs.now, 1500u);
  EXPECT_LE(programs.now, 1500u + WorkingFolder::kJudgeAgainMs);
  EXPECT_TRUE(programs.programs[0].running);
  // Judged again about every second, never in a busy loop.
  for (const unsigned ms : programs.waits) EXPECT_EQ(ms, WorkingFolder::kJudgeAgainMs);
  EXPECT_GE(programs.judged_again, 2);
}

// One that runs from the folder is held to its end, wherever it works.
TEST_F(WorkingFolderTest, HoldsAProgramRunningFromTheFolderToItsEnd) {
  FakePrograms programs;
  Program copy = Image(L"C:\\Temp\\_MrvSfx0\\copy.exe");
  copy.current_folder = L"C:\\Temp\\_MrvSfx0";
  copy.leaves_at = 1500;
  copy.ends_at = 25000;
  programs.Start(copy);
  folder.WaitForProgramsIn(programs, kSince);
  EXPECT_EQ(programs.now, 25000u);
  EXPECT_EQ(programs.ended_while_held, (std::vector<std::size_t>{0}));
}

// One that works in the folder until it ends is held until then, and the
// wait ends with it.
TEST_F(WorkingFolderTest, HoldsAProgramWorkingInTheFolderUntilItEnds) {
  FakePrograms programs;
  Program installer = Folder(L"C:\\Temp\\_MrvSfx0");
  installer.ends_at = 4200;
  programs.Start(installer);
  folder.WaitForProgramsIn(programs, kSince);
  EXPECT_EQ(programs.now, 4200u);
  EXPECT_EQ(programs.ended_while_held, (std::vector<std::size_t>{0}));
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

// Without its access list no folder is made, and nothing else is touched.
TEST(WorkingFolderClaimTest, MakesNothingWithoutItsAccessList) {
  FakeHost host;
  host.files.nodes = {{L"C:\\Temp", kFolder}, {L"C:\\Temp\\_MrvSfx0", kFile}};
  host.access_list = false;
  WorkingFolder folder(host);
  EXPECT_FALSE(folder.Claim("C:\\Temp\\"));
  EXPECT_TRUE(folder.path().empty());
  EXPECT_EQ(host.files.Paths(), (std::vector<std::wstring>{L"C:\\Temp", L"C:\\Temp\\_MrvSfx0"}));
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
