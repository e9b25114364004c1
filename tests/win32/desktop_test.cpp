// The self-extractor on a real desktop: it keeps its folder for every program
// that works in it after the setup program, and no longer; it answers what is
// sent to its hidden window while it waits; and what it cannot remove goes on
// the restart list.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/stub_identity.h"
#include "base/system_time_win32.h"
#include "tests/win32/helpers/utf8.h"
#include "tests/win32/self_extractor_run.h"

namespace {

// Wine's wineboot, which ends the session (--end-session --shutdown) or
// restarts the machine (-r) as Windows would.
std::wstring Wineboot() {
  wchar_t system[MAX_PATH] = {};
  GetSystemDirectoryW(system, MAX_PATH);
  return std::wstring(system) + L"\\wineboot.exe";
}

// Every removal on the restart list lies in `folder`.
void ExpectScheduledOnlyIn(const std::vector<std::wstring>& pending, const std::string& folder) {
  for (const std::wstring& path : pending)
    EXPECT_EQ(path.rfind(L"\\??\\" + Widen(folder), 0), 0u) << "scheduled outside the working folder";
}

TEST_F(SelfExtractorTest, SetupThatHandsOverKeepsItsFilesUntilTheCopyEnds) {
  // The copy holds mrv.cab open and looks at every file 2.5 s after the setup
  // program ended.
  SetEnvironmentVariableA("MRV_PROBE_HAND_OVER", "1");
  const std::vector<ZipEntry> payload = SetupPayload();
  ASSERT_TRUE(Run(Pack(payload)).finished);
  const Report seen = ReadReport(report);
  ASSERT_EQ(seen.values.count("role"), 1u) << "the copy never reported";
  CheckSetupSawThePayload(payload);
  EXPECT_TRUE(Names(temp).empty()) << "the working folder stayed";
}

// The setup program starts a copy of the probe from outside the working
// folder, which runs for `hold_ms` and, with `hold`, holds mrv.cab open.
class HeldFileTest : public SelfExtractorTest {
 protected:
  void TearDown() override {
    if (holder_) {
      TerminateProcess(holder_.get(), 0);
      WaitForSingleObject(holder_.get(), 10000);
    }
    // Nothing of a failed run waits for the next restart of the test prefix.
    ClearPendingRemovals();
    SelfExtractorTest::TearDown();
  }

  // Runs the self-extractor; how long it took, in ms.
  ULONGLONG RunWithHolder(bool hold, int hold_ms) {
    const std::string outside = scratch / "holder.exe";
    EXPECT_TRUE(CopyFileA(FromEnvironment("MRV_PROBE").c_str(), outside.c_str(), FALSE));
    SetEnvironmentVariableA("MRV_PROBE_HOLDER", outside.c_str());
    SetEnvironmentVariableA("MRV_PROBE_HOLD", hold ? "1" : nullptr);
    SetEnvironmentVariableA("MRV_PROBE_HOLD_MS", std::to_string(hold_ms).c_str());
    const ULONGLONG start = GetTickCount64();
    EXPECT_TRUE(Run(Pack(SetupPayload())).finished);
    const ULONGLONG took = GetTickCount64() - start;
    const std::string id = ReadReport(report).values["holder"];
    holder_.reset(OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, std::strtoul(id.c_str(), nullptr, 10)));
    EXPECT_TRUE(holder_) << "the holder did not start";
    return took;
  }

  KernelHandle holder_;
};

TEST_F(HeldFileTest, ProgramFromElsewhereIsNotWaitedFor) {
  const ULONGLONG took = RunWithHolder(false, 30000);
  EXPECT_LT(took, 20000u) << "waited for a program outside the working folder";
  EXPECT_EQ(WaitForSingleObject(holder_.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "the outside program ended early";
  EXPECT_TRUE(Names(temp).empty());
}

TEST_F(HeldFileTest, FileHeldForAMomentIsRemovedOnASecondTry) {
  RunWithHolder(true, 1000);
  EXPECT_TRUE(Names(temp).empty()) << "the clean-up gave up while a file was held for a second";
}

TEST_F(HeldFileTest, FileHeldThroughoutIsLeftForTheRestart) {
  RunWithHolder(true, 30000);
  const std::string folder = WorkingFolder(0);
  ASSERT_EQ(Names(folder), (std::vector<std::string>{"mrv.cab"}));
  // Wine, as Windows, keeps the restart's list in the registry: pairs of a
  // path and a new name, the empty one for removal.
  const std::vector<std::wstring> pending = PendingRemovals();
  const std::wstring file = L"\\??\\" + Widen(folder) + L"\\mrv.cab", folder_entry = L"\\??\\" + Widen(folder);
  const auto at_file = std::find(pending.begin(), pending.end(), file);
  const auto at_folder = std::find(pending.begin(), pending.end(), folder_entry);
  std::string listed;
  for (const std::wstring& path : pending) listed += Utf8(path) + "\n";
  ASSERT_NE(at_file, pending.end()) << listed;
  ASSERT_NE(at_folder, pending.end()) << listed;
  EXPECT_LT(at_file, at_folder) << "the folder comes before its file";
  ExpectScheduledOnlyIn(pending, folder);

  // The restart carries the list out once nothing holds the file any more
  // (Wine's restart, `wineboot -r`, does as Windows' session manager does).
  TerminateProcess(holder_.get(), 0);
  WaitForSingleObject(holder_.get(), 10000);
  ASSERT_TRUE(Run(Wineboot(), Widen(download), L"-r").finished);
  EXPECT_FALSE(Exists(folder)) << "the restart left the working folder";
  EXPECT_TRUE(PendingRemovals().empty());
}

}  // namespace

namespace {

// Copies of the probe that run from outside the working folder, ended at the
// end of the test.
class OtherProgramsTest : public SelfExtractorTest {
 protected:
  void TearDown() override {
    for (const KernelHandle& process : others_) TerminateProcess(process.get(), 0);
    for (const KernelHandle& process : others_) WaitForSingleObject(process.get(), 10000);
    SelfExtractorTest::TearDown();
  }

  // The probe copied to `name` outside the working folder.
  std::string Elsewhere(const std::string& name) {
    const std::string path = scratch / name;
    EXPECT_TRUE(CopyFileA(FromEnvironment("MRV_PROBE").c_str(), path.c_str(), FALSE));
    return path;
  }

  // Starts `count` programs from elsewhere that only sleep, to make the
  // process list long.
  void StartIdlePrograms(int count) {
    const std::string idle = Elsewhere("idle.exe");
    SetEnvironmentVariableA("MRV_PROBE_HOLDING", "1");
    SetEnvironmentVariableA("MRV_PROBE_HOLD_MS", "300000");
    for (int i = 0; i < count; ++i) others_.push_back(Start(idle));
    SetEnvironmentVariableA("MRV_PROBE_HOLDING", nullptr);
    SetEnvironmentVariableA("MRV_PROBE_HOLD_MS", nullptr);
  }

  // Remembers a program the setup started, by the id the report names.
  void EndAtTheEnd(const std::string& id) {
    others_.emplace_back(OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                                     std::strtoul(id.c_str(), nullptr, 10)));
  }

  // Starts the self-extractor with a setup program that sleeps a minute, and
  // returns once the setup has reported; the setup, when it ran, is the last
  // of others_, ended at the end of the test.
  KernelHandle StartWithASleepingSetup() {
    SetEnvironmentVariableA("MRV_PROBE_SLEEP", "60000");
    KernelHandle stub = Start(Pack(SetupPayload()));
    for (int i = 0; stub && i < 300 && !ReadReport(report).values.count("folders"); ++i) Sleep(100);
    const Report seen = ReadReport(report);
    if (seen.ran) EndAtTheEnd(seen.values.at("pid"));
    return stub;
  }

  std::vector<KernelHandle> others_;
};

struct BroadcastCase {
  const char* title;
  const char* hand_overs;  // 0: the setup program broadcasts; 1: a copy it hands over to does
};

void PrintTo(const BroadcastCase& c, std::ostream* os) { *os << c.title; }

class BroadcastTest : public SelfExtractorTest, public testing::WithParamInterface<BroadcastCase> {};

// A broadcast returns only once every top-level window has answered, hidden
// ones included: while the stub waits, its hidden window answers.
TEST_P(BroadcastTest, IsAnsweredWhileTheStubWaits) {
  SetEnvironmentVariableA("MRV_PROBE_BROADCAST", "1");
  SetEnvironmentVariableA("MRV_PROBE_HAND_OVER", GetParam().hand_overs);
  ASSERT_TRUE(Run(Pack(SetupPayload())).finished);
  const Report seen = ReadReport(report);
  ASSERT_TRUE(seen.ran);
  EXPECT_LT(std::stoul(seen.values.at("broadcast_ms")), 1000u) << "a change of the environment";
  EXPECT_LT(std::stoul(seen.values.at("dde_ms")), 1000u) << "a DDE conversation";
  EXPECT_TRUE(Names(temp).empty());
}

INSTANTIATE_TEST_SUITE_P(Senders, BroadcastTest,
                         testing::Values(BroadcastCase{"FromTheSetup", "0"}, BroadcastCase{"FromAHandOver", "1"}),
                         [](const testing::TestParamInfo<BroadcastCase>& info) { return std::string(info.param.title); });

// Wine's end of the session, as Windows', asks every window and then ends its
// process: the stub answers at once, and its folder does not outlive it. The
// session ends as at a shut-down: without --shutdown, Wine's wineboot goes
// on as at a restart and carries out the restart list at once, which Windows
// does only when it starts again.
TEST_F(OtherProgramsTest, EndOfTheSessionIsAnsweredAndTheFolderDoesNotOutliveIt) {
  const KernelHandle stub = StartWithASleepingSetup();
  ASSERT_TRUE(stub);
  ASSERT_TRUE(ReadReport(report).ran) << "the setup program never ran";

  const ULONGLONG start = GetTickCount64();
  const RunResult end = Run(Wineboot(), Widen(download), L"--end-session --shutdown");
  const ULONGLONG took = GetTickCount64() - start;
  ASSERT_TRUE(end.finished);
  EXPECT_LT(took, 3000u) << "the end of the session waited for the stub";
  EXPECT_EQ(WaitForSingleObject(stub.get(), 5000), static_cast<DWORD>(WAIT_OBJECT_0)) << "the stub outlived the session";

  const std::string folder = WorkingFolder(0);
  const std::vector<std::wstring> pending = PendingRemovals();
  ClearPendingRemovals();
  const bool scheduled = std::find(pending.begin(), pending.end(), L"\\??\\" + Widen(folder)) != pending.end();
  std::string listed;
  for (const std::wstring& path : pending) listed += Utf8(path) + "\n";
  EXPECT_TRUE(scheduled || !Exists(folder)) << "the folder is neither gone nor on the restart list:\n" << listed;
  ExpectScheduledOnlyIn(pending, folder);
  for (const KernelHandle& process : others_) TerminateProcess(process.get(), 0);
  for (const KernelHandle& process : others_) WaitForSingleObject(process.get(), 10000);
  ForceRemove(folder);
}

// The setup program runs in the stub's job from its first instruction, and so
// does every program it starts; a program it starts may leave the job when it
// asks to (as a setup that starts the installed application may).
TEST_F(SelfExtractorTest, SetupAndWhatItStartsRunInTheJob) {
  SetEnvironmentVariableA("MRV_PROBE_BREAK_AWAY", "1");
  ASSERT_TRUE(Run(Pack(SetupPayload())).finished);
  Report seen = ReadReport(report);
  ASSERT_TRUE(seen.ran);
  EXPECT_EQ(seen.values.at("in_job"), "1") << "the setup program runs outside the job";
  EXPECT_EQ(seen.values.at("broke_away"), "1") << "a program could not leave the job, error "
                                               << seen.values["break_away_error"];

  SetEnvironmentVariableA("MRV_PROBE_BREAK_AWAY", nullptr);
  SetEnvironmentVariableA("MRV_PROBE_HAND_OVER", "1");
  DeleteFileA(report.c_str());
  ASSERT_TRUE(Run(sfx).finished);
  seen = ReadReport(report);
  ASSERT_EQ(seen.values.count("role"), 1u) << "the copy never reported";
  EXPECT_EQ(seen.values.at("in_job"), "1") << "a program the setup started runs outside the job";
}

// Closing the job ends nobody: a setup outlives a self-extractor that is
// ended (killed, or crashed) while it waits.
TEST_F(OtherProgramsTest, SetupOutlivesAStubThatIsEnded) {
  const KernelHandle stub = StartWithASleepingSetup();
  ASSERT_TRUE(stub);
  ASSERT_TRUE(ReadReport(report).ran) << "the setup program never ran";
  TerminateProcess(stub.get(), 1);
  ASSERT_EQ(WaitForSingleObject(stub.get(), 5000), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_EQ(WaitForSingleObject(others_.back().get(), 1000), static_cast<DWORD>(WAIT_TIMEOUT))
      << "the setup program ended with the self-extractor";
  TerminateProcess(others_.back().get(), 0);
  WaitForSingleObject(others_.back().get(), 10000);
  ForceRemove(WorkingFolder(0));
}

// The session ends a second into a long unpacking: the stub answers at once,
// writes no file after its answer and starts nothing, and what it wrote is
// gone after the restart.
TEST_F(OtherProgramsTest, EndOfTheSessionWhileUnpackingLeavesNothingAfterTheRestart) {
  std::vector<ZipEntry> payload = SetupPayload();
  for (int i = 0; i < 4000; ++i) payload.push_back({"f" + std::to_string(i) + ".txt", "x"});
  const KernelHandle stub = Start(Pack(payload));
  ASSERT_TRUE(stub);
  HWND window = nullptr;
  for (int i = 0; i < 300 && !window; ++i) {
    Sleep(100);
    window = FindWindowA(kWindowClass, kWindowTitle);
  }
  ASSERT_TRUE(window) << "the window never opened";
  Sleep(1000);
  const std::string folder = WorkingFolder(0);
  ASSERT_TRUE(IsFolder(folder));

  const RunResult end = Run(Wineboot(), Widen(download), L"--end-session --shutdown");
  ASSERT_TRUE(end.finished);
  EXPECT_EQ(WaitForSingleObject(stub.get(), 5000), static_cast<DWORD>(WAIT_OBJECT_0)) << "the stub outlived the session";
  EXPECT_FALSE(ReadReport(report).ran) << "the setup program started after the session ended";
  const std::vector<std::wstring> pending = PendingRemovals();
  ExpectScheduledOnlyIn(pending, folder);

  ASSERT_TRUE(Run(Wineboot(), Widen(download), L"-r").finished);
  EXPECT_FALSE(Exists(folder)) << (Exists(folder) ? Names(folder).size() : 0) << " files stayed after the restart";
  ClearPendingRemovals();
  ForceRemove(folder);
}

struct StartedCase {
  const char* title;
  const char* command_line;  // "{elsewhere}" for the probe's copy outside the working folder
  const char* start_in;      // its current folder; the spellings as the probe reads them
  bool long_temp = false;    // a temporary folder with a long name, which has a short form
};

void PrintTo(const StartedCase& c, std::ostream* os) { *os << c.title; }
std::string TitleOf(const testing::TestParamInfo<StartedCase>& info) { return info.param.title; }

// Has the probe start `command_line` as the case says, then end.
void AskTheSetupToStart(const StartedCase& how, const std::string& command_line) {
  SetEnvironmentVariableA("MRV_PROBE_START", command_line.c_str());
  SetEnvironmentVariableA("MRV_PROBE_START_IN", how.start_in);
}

class StartedProgramTest : public OtherProgramsTest, public testing::WithParamInterface<StartedCase> {
 protected:
  // The temporary folder with a long name, whose short form differs.
  void UseALongTemporaryFolder() {
    temp = scratch / "Long Temporary Folder";
    ASSERT_TRUE(MakeFolder(temp));
    SetEnvironmentVariableA("TMP", temp.c_str());
    SetEnvironmentVariableA("TEMP", temp.c_str());
  }
};

// The setup starts a program from elsewhere that works in the folder, and
// ends at once: that program, looking at the files 2.5 s later, finds every
// one, whichever spelling of the folder it was given, and the folder goes
// after it ends.
TEST_P(StartedProgramTest, KeepsTheFolderForAProgramWorkingInIt) {
  if (GetParam().long_temp) UseALongTemporaryFolder();
  std::string command = GetParam().command_line;
  command.replace(command.find("{elsewhere}"), 11, Elsewhere("elsewhere.exe"));
  AskTheSetupToStart(GetParam(), command);
  const std::vector<ZipEntry> payload = SetupPayload();
  ASSERT_TRUE(Run(Pack(payload)).finished);
  const Report seen = ReadReport(report);
  ASSERT_EQ(seen.values.count("role"), 1u) << "the started program never reported";
  CheckSetupSawThePayload(payload);
  EXPECT_TRUE(Names(temp).empty()) << "the working folder stayed";
}

INSTANTIATE_TEST_SUITE_P(
    Programs, StartedProgramTest,
    testing::Values(StartedCase{"WorkingInTheFolder", "\"{elsewhere}\"", "{folder}"},
                    StartedCase{"WorkingInTheFolderByItsShortForm", "\"{elsewhere}\"", "{short}", true},
                    StartedCase{"NamingAFileInTheFolder", "\"{elsewhere}\" \"{folder}\\mrv.cfg\"", ""},
                    StartedCase{"NamingAFileWithForwardSlashes", "\"{elsewhere}\" \"{slashes}/mrv.cfg\"", ""},
                    StartedCase{"NamingAFileAsAFileUrl", "\"{elsewhere}\" {url}/mrv.cfg", "", true},
                    StartedCase{"NamingAFileByItsShortForm", "\"{elsewhere}\" {short}\\mrv.cfg", "", true},
                    StartedCase{"NamingAFileRelativeToItsFolder", "\"{elsewhere}\" _MrvSfx0\\mrv.cfg", "{parent}"}),
    TitleOf);

// A program that worked in the folder for a moment and moved on lets the
// stub go within about two seconds, though it runs on.
TEST_F(OtherProgramsTest, LetsGoOfAProgramThatMovesOn) {
  SetEnvironmentVariableA("MRV_PROBE_MOVE_AFTER_MS", "1500");
  AskTheSetupToStart(StartedCase{"", "", "{folder}"}, "\"" + Elsewhere("passing.exe") + "\"");
  ASSERT_TRUE(Run(Pack(SetupPayload())).finished) << "the stub waited for the program to end";
  const ULONGLONG ended = SystemTimeNow();
  EndAtTheEnd(ReadReport(report).values["started_pid"]);
  ASSERT_TRUE(others_.back()) << "the program never started";
  EXPECT_EQ(WaitForSingleObject(others_.back().get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
  FILETIME created, exited, kernel, user;
  ASSERT_TRUE(GetProcessTimes(others_.back().get(), &created, &exited, &kernel, &user));
  // It moved 1.5 s after it started; the stub's look a second later lets it go.
  EXPECT_LT(ended - TicksOf(created), 45000000u) << "100 ns units from its start to the stub's end";
  EXPECT_TRUE(Names(temp).empty()) << "the working folder stayed";
}

// What the test package installs.
constexpr char kInstalled[] = "\\Morvel Hand-over Test\\installed.txt";
constexpr char kProductCode[] = "{7D7B0F3E-3C1A-4C55-9C55-1E3A6F0B8A11}";

std::string ProgramFiles() {
  char path[MAX_PATH] = {};
  GetEnvironmentVariableA("ProgramFiles", path, MAX_PATH);
  return path;
}

class MsiexecTest : public OtherProgramsTest, public testing::WithParamInterface<StartedCase> {
 protected:
  void TearDown() override {
    // Uninstalled, whatever the run did.
    std::wstring line = L"msiexec /x " + Widen(kProductCode) + L" /qn";
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION started = {};
    if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started))
      WaitForSingleObject(ProcessHandles(started).process.get(), 60000);
    OtherProgramsTest::TearDown();
  }
};

// A bootstrapper that hands its package to the system's installer and ends at
// once, as many do: the package is still there when msiexec opens it.
TEST_P(MsiexecTest, InstallsThePackageTheSetupHandsOver) {
  ASSERT_FALSE(Exists(ProgramFiles() + kInstalled)) << "installed before the test";
  AskTheSetupToStart(GetParam(), GetParam().command_line);
  std::vector<ZipEntry> payload = SetupPayload();
  payload.push_back({"product.msi", FileBytes(FromEnvironment("MRV_TEST_MSI")), 0});
  ASSERT_GT(payload.back().data.size(), 0u) << "MRV_TEST_MSI names no package";
  ASSERT_TRUE(Run(Pack(payload)).finished);
  EXPECT_EQ(FileBytes(ProgramFiles() + kInstalled), "installed by msiexec\n") << "the product was not installed";
  EXPECT_TRUE(Names(temp).empty()) << "the working folder stayed";
}

INSTANTIATE_TEST_SUITE_P(Bootstrappers, MsiexecTest,
                         testing::Values(StartedCase{"PackageInItsCurrentFolder", "msiexec /i product.msi /qn", "{folder}"},
                                         StartedCase{"PackageByItsFullPath", "msiexec /i \"{folder}\\product.msi\" /qn", ""}),
                         TitleOf);

// mrv.exe hands over to a copy, which hands over to another 10 to 150 ms
// later and ends, while twenty other programs make every look over the
// process list slow: the last copy still finds every file, every time.
TEST_F(OtherProgramsTest, HandOverChainUnderABusyProcessListNeverLosesAFile) {
  StartIdlePrograms(20);
  const std::vector<ZipEntry> payload = SetupPayload();
  Pack(payload);
  // A second is ample to find a folder removed too soon: the stub removes it
  // at once when it holds nothing.
  SetEnvironmentVariableA("MRV_PROBE_LOOK_AFTER_MS", "1000");
  for (int run = 0; run < 8; ++run) {
    DeleteFileA(report.c_str());
    SetEnvironmentVariableA("MRV_PROBE_HAND_OVER", "2");
    ASSERT_TRUE(Run(sfx).finished);
    const Report seen = ReadReport(report);
    ASSERT_EQ(seen.values.count("role"), 1u) << "the last copy never reported, run " << run;
    CheckSetupSawThePayload(payload);
    EXPECT_TRUE(Names(temp).empty()) << "run " << run;
    if (HasFailure()) break;
  }
}

}  // namespace
