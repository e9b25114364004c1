// Starting programs for real under Wine, with a helper that writes down how it
// was started (tests/win32/helpers/record_launch.cpp).

#include "host/launcher.h"
#include "host/launcher_win32.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <thread>

#include "base/handles_win32.h"
#include "tests/win32/scratch.h"

namespace {

// Takes the running test program's own path and swaps its file name for record_launch.exe; the `+
// 1` keeps the backslash, so the helper must sit in the same folder as the test.
std::string HelperPath() {
  char path[MAX_PATH + 1];
  DWORD length = GetModuleFileNameA(nullptr, path, sizeof(path));
  std::string self(path, length);
  return self.substr(0, self.rfind('\\') + 1) + "record_launch.exe";
}

// Folds the record's key/value pairs into a map; if a key appears twice, the later pair overwrites
// the earlier one.
std::map<std::string, std::string> ReadRecord(const std::string& path) {
  std::map<std::string, std::string> record;
  for (const auto& [key, value] : ReadRecordLines(path)) record[key] = value;
  return record;
}

class LauncherTest : public testing::Test {
 protected:
  // The helper reads MRV_RECORD and MRV_DELAY from the environment it inherits. The 1500 ms delay
  // keeps it running long enough that a launch that did not wait returns before the "end" line
  // exists. Running from scratch\caller lets a test tell the caller's folder apart from a folder
  // passed to the launcher.
  void SetUp() override {
    record_ = scratch / "record.txt";
    SetEnvironmentVariableA("MRV_RECORD", record_.c_str());
    SetEnvironmentVariableA("MRV_DELAY", "1500");
    GetCurrentDirectoryA(sizeof(previous_), previous_);
    ASSERT_TRUE(MakeFolder(scratch / "caller"));
    ASSERT_TRUE(SetCurrentDirectoryA((scratch / "caller").c_str()));
  }
  void TearDown() override { SetCurrentDirectoryA(previous_); }

  std::map<std::string, std::string> Record() const { return ReadRecord(record_); }
  // Polls every 50 ms, 200 times, so it gives up after about 10 s.
  bool WaitForEnd() const {
    for (int i = 0; i < 200; ++i) {
      if (Record().count("end")) return true;
      Sleep(50);
    }
    return false;
  }

  ScratchFolder scratch;
  std::string record_;
  char previous_[MAX_PATH + 1] = {};
};

// With no parameters the command line is just the quoted path, and an empty folder leaves the
// caller's folder in place. The "end" line is written only after the 1.5 s delay, so finding it
// proves LaunchProgram waited.
TEST_F(LauncherTest, SelfExtractorCallQuotesThePathAndWaits) {
  const std::string helper = HelperPath();
  ASSERT_EQ(LaunchProgram(helper.c_str(), "", "", LaunchWait), 1);
  const auto record = Record();
  EXPECT_EQ(record.at("cmdline"), "\"" + helper + "\"");
  EXPECT_EQ(record.at("cwd"), scratch / "caller");
  EXPECT_EQ(record.at("show"), std::to_string(SW_SHOWNORMAL));
  EXPECT_EQ(record.at("priority"), std::to_string(NORMAL_PRIORITY_CLASS));
  EXPECT_EQ(record.count("end"), 1u) << "returned before the program ended";
}

// The event's handle value reaches the helper as a decimal number. SetEvent on that number
// succeeds only if the child really inherited the handle. MRV_DELAY is 0 so each child ends at
// once.
TEST_F(LauncherTest, StartedProgramInheritsNoHandle) {
  SECURITY_ATTRIBUTES inheritable = {sizeof(inheritable), nullptr, TRUE};
  const KernelHandle event(CreateEventA(&inheritable, TRUE, FALSE, nullptr));
  ASSERT_TRUE(event);
  SetEnvironmentVariableA("MRV_INHERIT_EVENT", std::to_string(reinterpret_cast<std::uintptr_t>(event.get())).c_str());
  SetEnvironmentVariableA("MRV_DELAY", "0");
  std::string command = "\"" + HelperPath() + "\"";

  // Control: a start that lets the child inherit shows it.
  STARTUPINFOA startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION started = {};
  // Passing TRUE as the inherit flag is the control case. It shows the helper can detect
  // inheritance, so a "0" later means LaunchProgram did not pass the handle on.
  ASSERT_TRUE(CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &started));
  const ProcessHandles process(started);
  WaitForSingleObject(process.process.get(), 10000);
  EXPECT_EQ(Record().at("inherited"), "1");
  // Clears the event so the zero-timeout wait below only sees a set done by the second child.
  ResetEvent(event.get());

  ASSERT_EQ(LaunchProgram(HelperPath().c_str(), "", "", LaunchWait), 1);
  // Removes the variable so helpers started by later tests in this process do not try to set a
  // stale handle.
  SetEnvironmentVariableA("MRV_INHERIT_EVENT", nullptr);
  EXPECT_EQ(Record().at("inherited"), "0");
  EXPECT_EQ(WaitForSingleObject(event.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
}

// How a start is asked for, and what the started program saw.
struct StartCase {
  const char* title;
  // "{spaced}" is a copy of the helper placed in a folder whose name has a space, to check that
  // the launcher quotes the path.
  const char* program;     // "{helper}" for the helper's path; "{spaced}" for a copy in a folder with spaces
  const char* parameters;  // null for none
  bool in_scratch;         // the scratch folder as the working folder, else none
  unsigned flags;
  bool in_job;             // started through LaunchProgramIn with a job
  const char* cmdline;     // expected, with the same placeholders
  // The wShowWindow value the helper should report; the helper reports -1 if no show flag was
  // passed.
  int show;
};

// Lets gtest print a case by its title instead of dumping raw bytes.
void PrintTo(const StartCase& c, std::ostream* os) { *os << c.title; }

class StartTest : public LauncherTest, public testing::WithParamInterface<StartCase> {
 protected:
  // Replaces every occurrence of each placeholder. The replacement values hold no braces, so the
  // loop always ends.
  std::string Filled(std::string text) {
    for (const auto& [mark, value] : {std::pair<std::string, std::string>{"{helper}", HelperPath()},
                                      {"{spaced}", spaced_}}) {
      for (std::size_t at; (at = text.find(mark)) != std::string::npos;) text.replace(at, mark.size(), value);
    }
    return text;
  }
  std::string spaced_ = scratch / "with space\\my helper.exe";
};

// The spaced copy is made fresh in each run because every test gets its own scratch folder.
TEST_P(StartTest, StartsAsAsked) {
  ASSERT_TRUE(MakeFolder(scratch / "with space"));
  ASSERT_TRUE(CopyFileA(HelperPath().c_str(), spaced_.c_str(), FALSE));
  const StartCase& c = GetParam();
  const std::string program = Filled(c.program), folder = c.in_scratch ? scratch.path() : "";
  // A job is created only for cases that launch through LaunchProgramIn; the wide-string call
  // turns null parameters into nullptr.
  const KernelHandle job(c.in_job ? CreateJobObjectW(nullptr, nullptr) : nullptr);
  ASSERT_EQ(c.in_job ? LaunchProgramIn(job.get(), Widen(program).c_str(), c.parameters ? Widen(c.parameters).c_str() : nullptr,
                                        Widen(folder).c_str(), c.flags)
                     : LaunchProgram(program.c_str(), c.parameters, folder.c_str(), c.flags),
            1);
  // The helper sleeps 1.5 s before writing "end", so an "end" line right after a non-waiting call
  // means the launcher waited.
  if (!(c.flags & LaunchWait)) {
    EXPECT_EQ(Record().count("end"), 0u) << "waited";
    ASSERT_TRUE(WaitForEnd());
  }
  const auto record = Record();
  EXPECT_EQ(record.count("end"), 1u) << "returned before the program ended";
  EXPECT_EQ(record.at("cmdline"), Filled(c.cmdline));
  EXPECT_EQ(record.at("cwd"), c.in_scratch ? scratch.path() : scratch / "caller");
  EXPECT_EQ(record.at("show"), std::to_string(c.show));
  EXPECT_EQ(record.at("priority"), std::to_string(NORMAL_PRIORITY_CLASS));
  // The helper checks whether it is in a job as its first step, so "1" means it was placed in the
  // job before it started running.
  EXPECT_EQ(record.at("in_job"), c.in_job ? "1" : "0") << "joined the job only after it started";
}

// In the first case the two spaces and the quoted "b c" must arrive unchanged. In the second,
// program text that already starts with a quote is not quoted a second time.
INSTANTIATE_TEST_SUITE_P(
    Starts, StartTest,
    testing::Values(
        StartCase{"PathWithSpacesIsOneTokenAndParametersFollowUnchanged", "{spaced}", "/a  \"b c\"", false,
                  LaunchWait, false, "\"{spaced}\" /a  \"b c\"", SW_SHOWNORMAL},
        StartCase{"ProgramTextThatStartsWithAQuoteIsUsedUnchanged", "\"{helper}\" --given", "more", false, LaunchWait,
                  false, "\"{helper}\" --given more", SW_SHOWNORMAL},
        StartCase{"WorkingFolderGoesToTheProgram", "{helper}", nullptr, true, LaunchWait, false, "\"{helper}\"",
                  SW_SHOWNORMAL},
        StartCase{"HiddenStartAsksForAHiddenWindow", "{helper}", "", false, LaunchWait | LaunchHide, false,
                  "\"{helper}\"", SW_HIDE},
        StartCase{"WithoutWaitReturnsOnceStarted", "{helper}", "", false, 0, false, "\"{helper}\"", SW_SHOWNORMAL},
        StartCase{"InAJobFromItsFirstInstruction", "{helper}", "", false, LaunchWait, true, "\"{helper}\"",
                  SW_SHOWNORMAL}),
    [](const testing::TestParamInfo<StartCase>& info) { return std::string(info.param.title); });

// Documents of the extension .mrvtest open with the helper. (Wine reads
// associations from HKEY_CLASSES_ROOT only.)
class ShellFallbackTest : public LauncherTest {
 protected:
  // The document holds plain text, so the only way to start it is the .mrvtest association. The
  // "%1" in the command puts the document's path on the helper's command line.
  void SetUp() override {
    LauncherTest::SetUp();
    const std::string command = "\"" + HelperPath() + "\" \"%1\"";
    ASSERT_EQ(RegSetValueA(HKEY_CLASSES_ROOT, ".mrvtest", REG_SZ, "MrvTest.Document", 0),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueA(HKEY_CLASSES_ROOT, "MrvTest.Document\\shell\\open\\command",
                           REG_SZ, command.c_str(), 0),
              ERROR_SUCCESS);
    ASSERT_TRUE(MakeFolder(scratch / "docs"));
    document_ = scratch / "docs\\paper.mrvtest";
    ASSERT_TRUE(MakeFile(document_, "not a program"));
  }
  void TearDown() override {
    // Removes the class key's tree first, then the extension key that points to it.
    RegDeleteTreeA(HKEY_CLASSES_ROOT, "MrvTest.Document");
    RegDeleteTreeA(HKEY_CLASSES_ROOT, ".mrvtest");
    LauncherTest::TearDown();
  }
  std::string document_;
};

TEST_F(ShellFallbackTest, OpensADocumentInItsOwnFolder) {
  ASSERT_EQ(LaunchProgram(document_.c_str(), "", "", LaunchWait), 1);
  const auto record = Record();
  EXPECT_NE(record.at("cmdline").find("paper.mrvtest"), std::string::npos);
  // The helper reports its folder without a trailing backslash, so one is added to match the
  // "docs\\" spelling.
  EXPECT_EQ(record.at("cwd") + "\\", scratch / "docs\\");
  EXPECT_EQ(record.count("end"), 1u) << "returned before the program ended";
}

TEST_F(ShellFallbackTest, GivesTheCallersFolderToTheShell) {
  ASSERT_EQ(LaunchProgram(document_.c_str(), "", scratch.path().c_str(), LaunchWait), 1);
  EXPECT_EQ(Record().at("cwd"), scratch.path());
}

// A program the shell starts (one that asks for elevation, say) joins the
// job as soon as the shell hands it over.
TEST_F(ShellFallbackTest, PutsWhatTheShellStartsInTheJob) {
  const KernelHandle job(CreateJobObjectW(nullptr, nullptr));
  ASSERT_TRUE(job);
  ASSERT_EQ(LaunchProgramIn(job.get(), Widen(document_).c_str(), L"", L"", LaunchWait), 1);
  EXPECT_EQ(Record().count("end"), 1u);
  JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting = {};
  ASSERT_TRUE(QueryInformationJobObject(job.get(), JobObjectBasicAccountingInformation, &accounting,
                                        sizeof(accounting), nullptr));
  // TotalProcesses counts every process that ever joined the job, including ones that have already
  // ended, so it still counts the helper after it exits.
  EXPECT_GE(accounting.TotalProcesses, 1u) << "the program the shell started never joined the job";
}

TEST_F(ShellFallbackTest, WithoutWaitReturnsOnceStarted) {
  ASSERT_EQ(LaunchProgram(document_.c_str(), "", "", 0), 1);
  EXPECT_TRUE(WaitForEnd());
}

TEST_F(LauncherTest, NeitherWayStartsAMissingProgram) {
  // The shell shows its own error box for this; answer it like a user would.
  std::atomic<bool> done{false};
  std::atomic<bool> answered{false};
  // Polls every 100 ms for a standard dialog window (class "#32770") owned by this process and
  // answers it with IDOK; the loop runs until the launch call returns.
  std::thread user([&] {
    const DWORD self = GetCurrentProcessId();
    while (!done) {
      HWND box = FindWindowA("#32770", nullptr);
      DWORD owner = 0;
      if (box) GetWindowThreadProcessId(box, &owner);
      if (box && owner == self) {
        PostMessageA(box, WM_COMMAND, IDOK, 0);
        answered = true;
      }
      Sleep(100);
    }
  });
  const int result = LaunchProgram((scratch / "missing\\nothing.exe").c_str(), "", "", LaunchWait);
  done = true;
  // The thread is joined before `answered` is read so the final value of the flag is seen.
  user.join();
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(answered);
  // No record file means the helper never ran by either route.
  EXPECT_FALSE(Exists(record_));
}

}  // namespace
