// The whole self-extractor as a user meets it (tests/win32/self_extractor_run.h):
// what it unpacks and where, what it starts, what it leaves, and what it
// refuses.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "base/stack_guard.h"
#include "base/stub_identity.h"
#include "base/system_time_win32.h"
#include "tests/win32/helpers/utf8.h"
#include "tests/win32/self_extractor_run.h"
#include "unpack/date_value.h"
#include "unpack/file_time_win32.h"
#include "unpack/archive_file_memory.h"
#include "unpack/pe_image.h"

namespace {

// Where the stub's stack canary lies in its loaded image: the one place in
// its file that holds the canary's unseeded value, mapped through the section
// table to an address relative to the image; 0 when no single place does.
std::uint32_t GuardAddress(const std::string& image) {
  // The canary's bytes exactly as the value lies in memory, so a plain search of the file's bytes
  // can find it.
  const std::string value(reinterpret_cast<const char*>(&kUnseededStackGuard), sizeof(kUnseededStackGuard));
  const std::size_t at = image.find(value);
  // A value found twice gives no single place, so the function returns 0 instead of picking one;
  // the probe later reads memory at the returned address, and a wrong place would hand it another
  // value.
  if (at == std::string::npos || image.find(value, at + 1) != std::string::npos) return 0;
  MemoryArchiveFile file(image.data(), image.size());
  PeHeaders headers;
  // Headers that cannot be read also give 0, which the caller treats as failure.
  if (!ReadPeHeaders(file, headers)) return 0;
  for (std::uint32_t i = 0; i < headers.section_count; ++i) {
    PeSection section;
    if (!ReadPeSection(file, headers, i, section)) return 0;
    // The end of the section's raw bytes is computed in size_t, so raw_offset + raw_size cannot
    // wrap at 32 bits. For example, raw_offset 0x400, raw_size 0x200 and address 0x1000 turn a
    // find at 0x450 into 0x1000 + 0x50 = 0x1050.
    if (at >= section.raw_offset && at < std::size_t{section.raw_offset} + section.raw_size)
      return section.address + (at - section.raw_offset);
  }
  // A match outside every section's raw bytes, such as one in the headers, ends here.
  return 0;
}

TEST_F(SelfExtractorTest, UnpacksRunsTheSetupAndCleansUp) {
  const std::vector<ZipEntry> payload = SetupPayload();
  // Run packs the payload behind the stub, starts it and waits for it to finish. A finished run
  // with exit code 0 and no box answered is the plain path.
  const RunResult run = Run(Pack(payload));
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.exit_code, 0u);
  EXPECT_EQ(run.boxes_answered, 0);

  // The report is what the started setup program wrote about its own run. Without `ran`, none of
  // the values read below exist.
  const Report seen = ReadReport(report);
  ASSERT_TRUE(seen.ran);
  const std::string folder = WorkingFolder(0);
  // The setup is started by its full path in quotes inside the first working folder. Its current
  // folder is the download folder, not the working folder.
  EXPECT_EQ(seen.values.at("cmdline"), "\"" + folder + "\\mrv.exe\"");
  EXPECT_EQ(seen.values.at("folder"), folder);
  EXPECT_EQ(seen.values.at("cwd"), download);
  CheckSetupSawThePayload(payload);
  // 2006-11-09 14:30:58 in the archive: to the minute, as local time now.
  FILETIME expected;
  ASSERT_TRUE(DateValueToFileTime(MakeDateValue(2006, 11, 9, 14, 30, 0), expected));
  EXPECT_EQ(seen.files.at("mrv.cfg")[2],
            std::to_string(TicksOf(expected)));
  EXPECT_EQ(seen.values.at("window"), "1");
  EXPECT_EQ(seen.values.at("window_visible"), "0") << "hidden while the setup runs";
  // After the setup ends, the stub removes the whole working folder. The download folder keeps
  // only the packed program.
  EXPECT_TRUE(Names(temp).empty()) << "the working folder is gone";
  EXPECT_EQ(Names(download), (std::vector<std::string>{"setup.exe"}));
}

TEST_F(SelfExtractorTest, ShowsTheMessageOfTheUsersLanguage) {
  // The expected text comes from the environment, so each ctest run checks another language.
  // Without it the test skips rather than assume the user's language.
  const char* expected = std::getenv("MRV_EXPECT_MESSAGE");
  if (!expected) GTEST_SKIP() << "ctest runs this once per language";
  ASSERT_TRUE(Run(Pack(SetupPayload())).finished);
  EXPECT_EQ(ReadReport(report).values.at("message"), expected);
}

TEST_F(SelfExtractorTest, EntriesInFoldersLandFlatInTheWorkingFolder) {
  std::vector<ZipEntry> payload = SetupPayload();
  // One entry uses a forward slash and one uses backslashes two levels deep, so both separators
  // are covered.
  payload.push_back({"docs/readme.txt", "read me"});
  payload.push_back({"docs\\deep\\notes.txt", "notes"});
  ASSERT_TRUE(Run(Pack(payload)).finished);
  const Report seen = ReadReport(report);
  ASSERT_TRUE(seen.ran);
  // Each entry lands under its last name part alone, and no sub-folder is made in the working
  // folder.
  EXPECT_EQ(seen.files.count("readme.txt"), 1u);
  EXPECT_EQ(seen.files.count("notes.txt"), 1u);
  EXPECT_EQ(seen.values.at("folders"), "0") << "the entries' folders were made";
}

TEST_F(SelfExtractorTest, SeedsItsStackCanaryAnewInEachProcess) {
  const std::uint32_t address = GuardAddress(stub_bytes());
  ASSERT_NE(address, 0u) << "the canary's unseeded value is not in the stub exactly once";
  // The probe is told where in the stub's image the canary lies. It reports what it reads there as
  // eight hex digits under parent_guard.
  SetEnvironmentVariableA("MRV_PROBE_GUARD_RVA", std::to_string(address).c_str());
  std::set<std::string> guards;
  // Two separate processes are run; a canary that stayed the same from run to run would leave one
  // value in the set and fail the last check.
  for (int run = 0; run < 2; ++run) {
    ASSERT_TRUE(Run(Pack(SetupPayload())).finished);
    // operator[] yields an empty string when the probe wrote no value, which the size check then
    // rejects.
    const std::string guard = ReadReport(report).values["parent_guard"];
    ASSERT_EQ(guard.size(), 8u) << "the probe could not read the stub's canary";
    EXPECT_NE(guard, Hex(kUnseededStackGuard)) << "the canary was never seeded";
    // The last two of the eight hex digits are checked. For example, "1a2b3c00" passes and
    // "1a2b3c01" does not.
    EXPECT_EQ(guard.substr(6), "00") << "the canary's low byte is not zero";
    guards.insert(guard);
  }
  EXPECT_EQ(guards.size(), 2u) << "two processes got the same canary";
}

TEST_F(SelfExtractorTest, TakesTheFirstFreeFolderAndLeavesTheOthers) {
  // Numbers 0, 1 and 3 are real folders, each with a user file. Number 2 is only a plain file,
  // which does not count as taken: the stub uses number 2, and afterwards that name is gone while
  // 0, 1 and 3 stay with their files.
  for (int n : {0, 1, 3}) {
    ASSERT_TRUE(MakeFolder(WorkingFolder(n)));
    ASSERT_TRUE(MakeFile(WorkingFolder(n) + "\\mine.txt", "mine"));
  }
  ASSERT_TRUE(MakeFile(WorkingFolder(2), "a plain file"));
  ASSERT_TRUE(Run(Pack(SetupPayload())).finished);
  EXPECT_EQ(ReadReport(report).values.at("folder"), WorkingFolder(2));
  EXPECT_EQ(Names(temp), (std::vector<std::string>{"_MrvSfx0", "_MrvSfx1", "_MrvSfx3"}));
  for (int n : {0, 1, 3}) EXPECT_EQ(FileBytes(WorkingFolder(n) + "\\mine.txt"), "mine");
}

TEST_F(SelfExtractorTest, ExitsWithZeroWhateverTheSetupReturns) {
  // The probe is asked to end with code 5. The stub's own exit code must still be 0.
  SetEnvironmentVariableA("MRV_PROBE_EXIT", "5");
  const RunResult run = Run(Pack(SetupPayload()));
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.exit_code, 0u);
  EXPECT_TRUE(ReadReport(report).ran);
}

TEST_F(SelfExtractorTest, RemovesWhatTheSetupLeftOnlyAfterItEnded) {
  // The probe leaves something behind and sleeps 2000 ms. At least 2000 ms elapsed shows the stub
  // waited for the setup process, and an empty temp folder shows it removed what was left only
  // then.
  SetEnvironmentVariableA("MRV_PROBE_LEAVE", "1");
  SetEnvironmentVariableA("MRV_PROBE_SLEEP", "2000");
  const ULONGLONG start = GetTickCount64();
  const RunResult run = Run(Pack(SetupPayload()));
  ASSERT_TRUE(run.finished);
  EXPECT_GE(GetTickCount64() - start, 2000u) << "did not wait for the setup program";
  EXPECT_TRUE(Names(temp).empty());
}

TEST_F(SelfExtractorTest, CleanUpRemovesNamesOutsideTheCodePageAndNothingElse) {
  // Where the best-fit spelling of a name the setup program leaves,
  // "..\..\Victim", leads from the working folder.
  const std::string victim = scratch / "Victim";
  ASSERT_TRUE(MakeFolder(victim));
  // The victim's file is read-only, so its survival shows the cleanup never removed anything
  // there, not even forcibly.
  ASSERT_TRUE(MakeFile(victim + "\\keep.txt", "keep", FILE_ATTRIBUTE_READONLY));
  SetEnvironmentVariableA("MRV_PROBE_LEAVE_WIDE", "1");
  ASSERT_TRUE(Run(Pack(SetupPayload())).finished);
  // This checks that the probe really left its names; otherwise the checks below would prove
  // nothing.
  EXPECT_EQ(ReadReport(report).values.at("left_wide"), "7") << "the setup program could not leave its names";
  EXPECT_EQ(FileBytes(victim + "\\keep.txt"), "keep");
  // The temp folder is listed by wide names, since names outside the code page would not show
  // faithfully through the ANSI calls.
  EXPECT_TRUE(WideNames(Widen(temp)).empty()) << "the working folder is gone";
}

// title names the instance in test output, and name is a folder name with characters beyond ASCII.
struct FolderCase {
  const char* title;
  const wchar_t* name;
};

// Lets gtest print a case by its title instead of its raw members.
void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.title; }

class FolderNameTest : public SelfExtractorTest, public testing::WithParamInterface<FolderCase> {};

TEST_P(FolderNameTest, RunsFromADownloadFolderOfThatName) {
  const std::wstring folder = Widen(scratch.path()) + L"\\" + GetParam().name;
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  const std::vector<ZipEntry> payload = SetupPayload();
  // The packed program is moved into the named folder and started there with that folder as its
  // current folder. The stub must therefore find its own file under a path with characters beyond
  // ASCII.
  ASSERT_TRUE(MoveFileW(Widen(Pack(payload)).c_str(), (folder + L"\\setup.exe").c_str()));
  const RunResult run = Run(folder + L"\\setup.exe", folder);
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.boxes_answered, 0);
  CheckSetupSawThePayload(payload);
  // The working folder stays under the normal temp folder; only the download folder has the
  // unusual name.
  EXPECT_EQ(ReadReport(report).values.at("folder"), WorkingFolder(0));
  EXPECT_TRUE(Names(temp).empty());
  EXPECT_EQ(WideNames(folder), (std::vector<std::wstring>{L"setup.exe"}));
}

TEST_P(FolderNameTest, UnpacksIntoATemporaryFolderOfThatName) {
  const std::wstring wide_temp = Widen(scratch.path()) + L"\\" + GetParam().name;
  ASSERT_TRUE(CreateDirectoryW(wide_temp.c_str(), nullptr));
  // Both TMP and TEMP are set, so either variable the temporary-folder lookup reads names the
  // unusual folder.
  SetEnvironmentVariableW(L"TMP", wide_temp.c_str());
  SetEnvironmentVariableW(L"TEMP", wide_temp.c_str());
  const std::vector<ZipEntry> payload = SetupPayload();
  const RunResult run = Run(Pack(payload));
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.boxes_answered, 0);
  CheckSetupSawThePayload(payload);
  // Under the real temporary folder, in whichever form the ANSI calls can use.
  wchar_t short_form[MAX_PATH] = {};
  ASSERT_NE(GetShortPathNameW(wide_temp.c_str(), short_form, MAX_PATH), 0u);
  const std::string folder = ReadReport(report).values.at("folder");
  // Either form passes. The long form applies when the code page spells the name, the short form
  // when it does not, and which one depends on the run's code page.
  EXPECT_TRUE(folder == Utf8(wide_temp + L"\\_MrvSfx0") || folder == Utf8(short_form + std::wstring(L"\\_MrvSfx0")))
      << folder;
  EXPECT_TRUE(WideNames(wide_temp).empty());
  EXPECT_EQ(Names(download), (std::vector<std::string>{"setup.exe"}));
}

// The stub names a temporary folder the code page cannot spell by its short
// form, which Windows may report programs in it by the long form of.
TEST_P(FolderNameTest, KeepsATemporaryFolderOfThatNameForAHandOver) {
  const std::wstring wide_temp = Widen(scratch.path()) + L"\\" + GetParam().name;
  ASSERT_TRUE(CreateDirectoryW(wide_temp.c_str(), nullptr));
  SetEnvironmentVariableW(L"TMP", wide_temp.c_str());
  SetEnvironmentVariableW(L"TEMP", wide_temp.c_str());
  // The probe is asked to hand over to a copy. The role entry shows that the copy reported, and
  // the temp folder must still end up empty.
  SetEnvironmentVariableA("MRV_PROBE_HAND_OVER", "1");
  const std::vector<ZipEntry> payload = SetupPayload();
  ASSERT_TRUE(Run(Pack(payload)).finished);
  ASSERT_EQ(ReadReport(report).values.count("role"), 1u) << "the copy never reported";
  CheckSetupSawThePayload(payload);
  EXPECT_TRUE(WideNames(wide_temp).empty());
}

// The lambda names each instance by its title, for example
// Names/FolderNameTest.RunsFromADownloadFolderOfThatName/Cjk.
INSTANTIATE_TEST_SUITE_P(Names, FolderNameTest,
                         testing::Values(FolderCase{"Cjk", L"\x4E0B\x8F7D \x6587\x4EF6"},
                                         FolderCase{"Accented", L"T\xE9l\xE9" L"chargements"},
                                         FolderCase{"Cyrillic", L"\x0417\x0430\x0433\x0440\x0443\x0437\x043A\x0438"}),
                         [](const testing::TestParamInfo<FolderCase>& info) { return std::string(info.param.title); });

TEST_F(SelfExtractorTest, WithoutAWindowNothingStaysBehind) {
  HMODULE refuse = LoadLibraryA(FromEnvironment("MRV_REFUSE_WINDOW").c_str());
  ASSERT_NE(refuse, nullptr);
  // A CBT hook from a helper library, installed with thread id 0 so that it reaches every thread
  // on the desktop, the stub's included. The library handle must be passed because the hook
  // procedure lives in it.
  HHOOK hook = SetWindowsHookExA(
      WH_CBT, reinterpret_cast<HOOKPROC>(reinterpret_cast<void*>(GetProcAddress(refuse, "RefuseProgressWindow"))),
      refuse, 0);
  ASSERT_NE(hook, nullptr);
  const RunResult run = Run(Pack(SetupPayload()));
  // The hook is removed right after the run so that no later window is refused.
  UnhookWindowsHookEx(hook);
  FreeLibrary(refuse);
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.exit_code, 0u);
  // Without its window the stub never starts the setup, yet it exits with 0 and removes the
  // working folder it had already claimed.
  EXPECT_FALSE(ReadReport(report).ran);
  EXPECT_TRUE(Names(temp).empty()) << "the claimed working folder stayed";
}

TEST_F(SelfExtractorTest, WindowKeepsAnsweringDuringALongEntry) {
  std::vector<ZipEntry> payload = SetupPayload();
  // 7u << 29 is 3,758,096,384 bytes (3.5 GiB) of zeros, so unpacking this one entry takes long
  // enough to test the window.
  payload.push_back(ZeroEntry("large.bin", 7u << 29));
  // Start does not wait, so the test can talk to the window while the stub unpacks.
  const KernelHandle process = Start(Pack(payload));
  ASSERT_TRUE(process);
  ULONGLONG longest = 0, first_seen = 0, last_answer = 0;
  int answers = 0;
  // Polls without blocking. The loop ends when the process ends or when the window hides after at
  // least one answer.
  while (WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT) {
    HWND window = FindWindowA(kWindowClass, kWindowTitle);
    if (!window || !IsWindowVisible(window)) {
      if (answers > 0) break;  // hidden: the setup program runs
      Sleep(5);
      continue;
    }
    const ULONGLONG sent = GetTickCount64();
    if (!first_seen) first_seen = sent;
    DWORD_PTR result = 0;
    // WM_NULL does nothing but must pass through the window's message loop, so the time to answer
    // shows how long that loop was stuck. Each wait is capped at 5000 ms.
    SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &result);
    const ULONGLONG waited = GetTickCount64() - sent;
    // A message sent just before the window hid is answered by nobody: the
    // stub then waits for its setup program.
    if (!IsWindowVisible(window)) break;
    longest = std::max(longest, waited);
    last_answer = GetTickCount64();
    ++answers;
    Sleep(20);
  }
  // Waits up to two minutes for the stub to end, so the payload check sees a finished run.
  WaitForSingleObject(process.get(), 120000);
  // The window must have been up for more than 1500 ms, never silent for 1000 ms or more, and
  // answer at least five times.
  EXPECT_GT(last_answer - first_seen, 1500u) << "the entry was too short to show anything";
  EXPECT_LT(longest, 1000u) << "the window answered nothing for that long";
  EXPECT_GE(answers, 5) << "too few messages sent while the window was up";
  CheckSetupSawThePayload(payload);
}

// A packed program that gives the stub no setup to run. entries is used only with kPacked.
struct BrokenCase {
  const char* title;
  enum Program { kPacked, kStubAlone, kCutShort } program;  // the stub packed with `entries`, alone, or cut
  std::vector<ZipEntry> entries;
};

TEST_F(SelfExtractorTest, CorruptEntryIsNotDeliveredAndTheRestIs) {
  std::vector<ZipEntry> payload = SetupPayload();
  // The stored CRC of payload[1] gets its lowest bit flipped, so the entry's data no longer
  // matches it; the checks below expect that entry, mrv.cab, to be missing.
  payload[1].crc = Crc32(payload[1].data) ^ 1;
  ASSERT_TRUE(Run(Pack(payload)).finished);
  const Report seen = ReadReport(report);
  ASSERT_TRUE(seen.ran);
  EXPECT_EQ(seen.files.count("mrv.cab"), 0u);
  // The intact entry still arrives and the setup still runs.
  EXPECT_EQ(seen.files.count("mrv.cfg"), 1u);
  EXPECT_TRUE(Names(temp).empty());
}

TEST_F(SelfExtractorTest, HostileNamesWriteNothingOutsideTheWorkingFolder) {
  std::vector<ZipEntry> payload = SetupPayload();
  // Names that climb out with either separator, or start at a root, a drive, a device name, a
  // colon stream or a wildcard.
  for (const char* name : {"../evil.txt", "..\\..\\evil.txt", "/evil.txt", "C:\\evil.txt", "sub/../../evil.txt",
                           "nul", "x:y.txt", "a?.txt"})
    payload.push_back({name, "evil"});
  ASSERT_TRUE(Run(Pack(payload)).finished);
  const Report seen = ReadReport(report);
  ASSERT_TRUE(seen.ran);
  // "C:\evil.txt" has the file part "evil.txt", which is harmless in the working folder.
  EXPECT_EQ(seen.files.size(), 4u);
  EXPECT_TRUE(Names(temp).empty());
  EXPECT_EQ(Names(download), (std::vector<std::string>{"setup.exe"}));
  // Nothing new appears in the scratch folder, so no name climbed out of the working folder into
  // it.
  EXPECT_EQ(Names(scratch.path()), (std::vector<std::string>{"download", "report.txt", "temp"}));
  EXPECT_FALSE(Exists("C:\\evil.txt"));
}

class PayloadWithoutSetupTest : public SelfExtractorTest, public testing::WithParamInterface<BrokenCase> {};

TEST_P(PayloadWithoutSetupTest, EndsWithZeroAndLeavesNothing) {
  std::string program;
  switch (GetParam().program) {
    case BrokenCase::kStubAlone:
      program = download + "\\plain.exe";
      ASSERT_TRUE(MakeFile(program, stub_bytes()));
      break;
    case BrokenCase::kCutShort: {
      program = Pack(SetupPayload());
      const std::string bytes = FileBytes(program);
      // The packed program loses its last 1000 bytes.
      ASSERT_TRUE(MakeFile(program, bytes.substr(0, bytes.size() - 1000)));
      break;
    }
    case BrokenCase::kPacked:
      program = Pack(GetParam().entries);
      break;
  }
  const RunResult run = Run(program);
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.exit_code, 0u);
  EXPECT_FALSE(ReadReport(report).ran);
  // The shell's own error box for the missing mrv.exe.
  EXPECT_EQ(run.boxes_answered, 1);
  EXPECT_TRUE(Names(temp).empty());
}

void PrintTo(const BrokenCase& c, std::ostream* os) { *os << c.title; }

// Four cases: an empty archive, an archive without mrv.exe, the stub with nothing appended, and a
// truncated program.
INSTANTIATE_TEST_SUITE_P(Payloads, PayloadWithoutSetupTest,
                         testing::Values(BrokenCase{"Empty", BrokenCase::kPacked, {}},
                                         BrokenCase{"NoSetupProgram", BrokenCase::kPacked, {{"mrv.cfg", "x"}}},
                                         BrokenCase{"NoPayload", BrokenCase::kStubAlone, {}},
                                         BrokenCase{"Truncated", BrokenCase::kCutShort, {}}),
                         [](const testing::TestParamInfo<BrokenCase>& info) { return std::string(info.param.title); });

TEST_F(SelfExtractorTest, EveryNumberTakenTouchesNothing) {
  // Numbers 0 through 1000, all 1001 of them, are taken, so the stub finds no free working folder.
  // It must give up without starting the setup, exit with 0 and leave every folder as it was.
  for (int n = 0; n <= 1000; ++n) ASSERT_TRUE(MakeFolder(WorkingFolder(n)));
  const RunResult run = Run(Pack(SetupPayload()));
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.exit_code, 0u);
  EXPECT_FALSE(ReadReport(report).ran);
  EXPECT_EQ(Names(temp).size(), 1001u);
  // The highest number stays empty, so nothing was written into a taken folder.
  EXPECT_TRUE(Names(WorkingFolder(1000)).empty());
}

TEST_F(SelfExtractorTest, CloseRequestFromAnotherProgramIsSwallowed) {
  // Enough entries that the window is up for a while.
  std::vector<ZipEntry> payload = SetupPayload();
  // 400 extra entries keep the window up long enough to receive close requests.
  for (int i = 0; i < 400; ++i) payload.push_back({"data" + std::to_string(i) + ".bin", TextBytes(20000, i)});
  const KernelHandle process = Start(Pack(payload));
  ASSERT_TRUE(process);
  int closes = 0;
  // Up to 600 rounds of a 20 ms wait, about 12 seconds, posting WM_CLOSE whenever the window is
  // visible.
  for (int i = 0; i < 600 && WaitForSingleObject(process.get(), 20) == WAIT_TIMEOUT; ++i) {
    HWND window = FindWindowA(kWindowClass, kWindowTitle);
    if (window && IsWindowVisible(window)) {
      PostMessageA(window, WM_CLOSE, 0, 0);
      ++closes;
    }
  }
  WaitForSingleObject(process.get(), 60000);
  // 99 stays if GetExitCodeProcess fails, so a failed call cannot pass as 0.
  DWORD code = 99;
  GetExitCodeProcess(process.get(), &code);
  EXPECT_GT(closes, 0) << "the window was never seen";
  EXPECT_EQ(code, 0u);
  const Report seen = ReadReport(report);
  ASSERT_TRUE(seen.ran) << "the run was cut short";
  // Every entry arrived despite the close requests.
  EXPECT_EQ(seen.files.size(), payload.size());
  EXPECT_EQ(seen.values.at("window"), "1") << "the close requests destroyed the window";
}

}  // namespace
