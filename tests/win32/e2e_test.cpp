// The whole self-extractor as a user meets it: the stub with a payload
// appended, started from a download folder, with a probe for mrv.exe that
// writes down what it sees (tests/win32/helpers/probe_setup.cpp).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/support/zip_builder.h"
#include "tests/win32/helpers/ticks.h"
#include "tests/win32/helpers/utf8.h"
#include "tests/win32/scratch.h"
#include "base/handles_win32.h"
#include "base/stack_guard.h"
#include "base/stub_identity.h"
#include "unpack/date_value.h"
#include "unpack/memory_archive_file.h"
#include "unpack/pe_image.h"
#include "unpack/file_time.h"

namespace {

std::string FromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  std::string text = value ? value : "";
  std::replace(text.begin(), text.end(), '/', '\\');
  return text;
}

struct Report {
  std::map<std::string, std::string> values;
  std::map<std::string, std::vector<std::string>> files;  // name: size, crc, write time
  bool ran = false;
};

Report ReadReport(const std::string& path) {
  Report report;
  report.ran = !FileBytes(path).empty();
  for (const auto& [key, value] : ReadRecordLines(path)) {
    if (key == "file") {
      std::vector<std::string> fields = Split(value, '|');
      const std::string name = fields[0];
      fields.erase(fields.begin());
      report.files[name] = fields;
    } else {
      report.values[key] = value;
    }
  }
  return report;
}

std::string Hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof(text), "%08lx", static_cast<unsigned long>(value));
  return text;
}

// Where the stub's stack canary lies in its loaded image: the one place in
// its file that holds the canary's unseeded value, mapped through the section
// table to an address relative to the image; 0 when no single place does.
std::uint32_t GuardAddress(const std::string& image) {
  const std::string value(reinterpret_cast<const char*>(&kUnseededStackGuard), sizeof(kUnseededStackGuard));
  const std::size_t at = image.find(value);
  if (at == std::string::npos || image.find(value, at + 1) != std::string::npos) return 0;
  MemoryArchiveFile file(image.data(), image.size());
  PeHeaders headers;
  if (!ReadPeHeaders(file, headers)) return 0;
  for (std::uint32_t i = 0; i < headers.section_count; ++i) {
    PeSection section;
    if (!ReadPeSection(file, headers, i, section)) return 0;
    if (at >= section.raw_offset && at < std::size_t{section.raw_offset} + section.raw_size)
      return section.address + (at - section.raw_offset);
  }
  return 0;
}

constexpr wchar_t kSessionManager[] = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager";

// The paths the restart's list names for removal or renaming (its new names,
// the empty ones included, left out).
std::vector<std::wstring> PendingRemovals() {
  std::vector<std::wstring> paths;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return paths;
  DWORD size = 0;
  std::vector<wchar_t> text;
  if (RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS) {
    text.resize(size / sizeof(wchar_t) + 2);
    RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, nullptr, reinterpret_cast<BYTE*>(text.data()), &size);
  }
  RegCloseKey(key);
  // Strings one after the other, each with its terminator: path, new name, ...
  bool is_path = true;
  for (std::size_t at = 0; at < size / sizeof(wchar_t);) {
    const std::wstring item(text.data() + at);
    if (is_path && !item.empty()) paths.push_back(item);
    is_path = !is_path;
    at += item.size() + 1;
  }
  return paths;
}

void ClearPendingRemovals() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
  RegDeleteValueW(key, L"PendingFileRenameOperations");
  RegCloseKey(key);
}

struct RunResult {
  DWORD exit_code = 0xFFFFFFFF;
  int boxes_answered = 0;
  bool finished = false;
};

class SelfExtractorTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(MakeFolder(temp));
    ASSERT_TRUE(MakeFolder(download));
    ASSERT_FALSE(stub_bytes().empty()) << "MRV_STUB names no stub";
    SetEnvironmentVariableA("TMP", temp.c_str());
    SetEnvironmentVariableA("TEMP", temp.c_str());
    SetEnvironmentVariableA("MRV_PROBE_REPORT", report.c_str());
    for (const char* name :
         {"MRV_PROBE_EXIT", "MRV_PROBE_LEAVE", "MRV_PROBE_LEAVE_WIDE", "MRV_PROBE_SLEEP", "MRV_PROBE_GUARD_RVA",
          "MRV_PROBE_HAND_OVER", "MRV_PROBE_HOLDER", "MRV_PROBE_HOLD", "MRV_PROBE_HOLD_MS"})
      SetEnvironmentVariableA(name, nullptr);
  }

  void TearDown() override {
    SetEnvironmentVariableA("TMP", saved_tmp_.c_str());
    SetEnvironmentVariableA("TEMP", saved_tmp_.c_str());
  }

  void CheckSetupSawThePayload(const std::vector<ZipEntry>& payload) {
    const Report seen = ReadReport(report);
    ASSERT_TRUE(seen.ran);
    ASSERT_EQ(seen.files.size(), payload.size());
    for (const ZipEntry& entry : payload) {
      ASSERT_EQ(seen.files.count(entry.name), 1u) << entry.name;
      EXPECT_EQ(seen.files.at(entry.name)[0], std::to_string(entry.declared_size.value_or(entry.data.size())))
          << entry.name;
      EXPECT_EQ(seen.files.at(entry.name)[1], Hex(entry.crc.value_or(Crc32(entry.data)))) << entry.name;
    }
  }

  static const std::string& stub_bytes() {
    static const std::string bytes = FileBytes(FromEnvironment("MRV_STUB"));
    return bytes;
  }
  static const std::string& probe_bytes() {
    static const std::string bytes = FileBytes(FromEnvironment("MRV_PROBE"));
    return bytes;
  }

  // What a release ships: the setup program, a stored cabinet and a settings file.
  std::vector<ZipEntry> SetupPayload() const {
    return {{"mrv.exe", probe_bytes()}, {"mrv.cab", NoiseBytes(1500000), 0}, {"mrv.cfg", "[setup]\r\nlang=auto\r\n", 8, 0x356973DD}};
  }

  std::string Pack(const std::vector<ZipEntry>& entries) {
    EXPECT_TRUE(WriteZip(sfx, entries, stub_bytes()));
    return sfx;
  }

  // Starts the self-extractor from the download folder, as a double click
  // would, and waits for it. The shell's error box, where it comes, is
  // answered like a user would.
  RunResult Run(const std::string& program) { return Run(Widen(program), Widen(download)); }
  RunResult Run(const std::wstring& program, const std::wstring& folder) {
    RunResult result;
    const KernelHandle process = Start(program, folder);
    if (!process) return result;
    for (int tick = 0; tick < 1200; ++tick) {
      if (WaitForSingleObject(process.get(), 100) == WAIT_OBJECT_0) {
        result.finished = true;
        break;
      }
      AnswerErrorBoxes(GetProcessId(process.get()), result);
    }
    if (!result.finished) TerminateProcess(process.get(), 99);
    GetExitCodeProcess(process.get(), &result.exit_code);
    return result;
  }

  // Starts `program` from the download folder (or `folder`); its process, or none.
  KernelHandle Start(const std::string& program) { return Start(Widen(program), Widen(download)); }
  KernelHandle Start(const std::wstring& program, const std::wstring& folder) {
    std::wstring command = L"\"" + program + L"\"";
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(),
                        &startup, &process))
      return KernelHandle();
    return std::move(ProcessHandles(process).process);
  }

  static void AnswerErrorBoxes(DWORD process_id, RunResult& result) {
    HWND box = nullptr;
    while ((box = FindWindowExA(nullptr, box, "#32770", nullptr)) != nullptr) {
      DWORD owner = 0;
      GetWindowThreadProcessId(box, &owner);
      if (owner == process_id && IsWindowVisible(box)) {
        PostMessageA(box, WM_COMMAND, IDOK, 0);
        ++result.boxes_answered;
        Sleep(300);
      }
    }
  }

  std::string WorkingFolder(int number) const { return temp + "\\_MrvSfx" + std::to_string(number); }

  ScratchFolder scratch;
  std::string temp = scratch / "temp";
  std::string download = scratch / "download";
  std::string report = scratch / "report.txt";
  std::string sfx = download + "\\setup.exe";
  std::string saved_tmp_ = TempFolder();
};

TEST_F(SelfExtractorTest, UnpacksRunsTheSetupAndCleansUp) {
  const std::vector<ZipEntry> payload = SetupPayload();
  const RunResult run = Run(Pack(payload));
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.exit_code, 0u);
  EXPECT_EQ(run.boxes_answered, 0);

  const Report seen = ReadReport(report);
  ASSERT_TRUE(seen.ran);
  const std::string folder = WorkingFolder(0);
  EXPECT_EQ(seen.values.at("cmdline"), "\"" + folder + "\\mrv.exe\"");
  EXPECT_EQ(seen.values.at("folder"), folder);
  EXPECT_EQ(seen.values.at("cwd"), download);
  CheckSetupSawThePayload(payload);
  // 2006-11-09 14:30:58 in the archive: to the minute, as local time now.
  FILETIME expected;
  ASSERT_TRUE(DateValueToFileTime(MakeDateValue(2006, 11, 9, 14, 30, 0), expected));
  EXPECT_EQ(seen.files.at("mrv.cfg")[2],
            std::to_string(Ticks(expected)));
  EXPECT_EQ(seen.values.at("window"), "1");
  EXPECT_EQ(seen.values.at("window_visible"), "0") << "hidden while the setup runs";
  EXPECT_TRUE(Names(temp).empty()) << "the working folder is gone";
  EXPECT_EQ(Names(download), (std::vector<std::string>{"setup.exe"}));
}

TEST_F(SelfExtractorTest, ShowsTheMessageOfTheUsersLanguage) {
  const char* expected = std::getenv("MRV_EXPECT_MESSAGE");
  if (!expected) GTEST_SKIP() << "ctest runs this once per language";
  ASSERT_TRUE(Run(Pack(SetupPayload())).finished);
  EXPECT_EQ(ReadReport(report).values.at("message"), expected);
}

TEST_F(SelfExtractorTest, EntriesInFoldersLandFlatInTheWorkingFolder) {
  std::vector<ZipEntry> payload = SetupPayload();
  payload.push_back({"docs/readme.txt", "read me"});
  payload.push_back({"docs\\deep\\notes.txt", "notes"});
  ASSERT_TRUE(Run(Pack(payload)).finished);
  const Report seen = ReadReport(report);
  ASSERT_TRUE(seen.ran);
  EXPECT_EQ(seen.files.count("readme.txt"), 1u);
  EXPECT_EQ(seen.files.count("notes.txt"), 1u);
  EXPECT_EQ(seen.values.at("folders"), "0") << "the entries' folders were made";
}

TEST_F(SelfExtractorTest, SeedsItsStackCanaryAnewInEachProcess) {
  const std::uint32_t address = GuardAddress(stub_bytes());
  ASSERT_NE(address, 0u) << "the canary's unseeded value is not in the stub exactly once";
  SetEnvironmentVariableA("MRV_PROBE_GUARD_RVA", std::to_string(address).c_str());
  std::set<std::string> guards;
  for (int run = 0; run < 2; ++run) {
    ASSERT_TRUE(Run(Pack(SetupPayload())).finished);
    const std::string guard = ReadReport(report).values["parent_guard"];
    ASSERT_EQ(guard.size(), 8u) << "the probe could not read the stub's canary";
    EXPECT_NE(guard, Hex(kUnseededStackGuard)) << "the canary was never seeded";
    EXPECT_EQ(guard.substr(6), "00") << "the canary's low byte is not zero";
    guards.insert(guard);
  }
  EXPECT_EQ(guards.size(), 2u) << "two processes got the same canary";
}

TEST_F(SelfExtractorTest, TakesTheFirstFreeFolderAndLeavesTheOthers) {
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
  SetEnvironmentVariableA("MRV_PROBE_EXIT", "5");
  const RunResult run = Run(Pack(SetupPayload()));
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.exit_code, 0u);
  EXPECT_TRUE(ReadReport(report).ran);
}

TEST_F(SelfExtractorTest, RemovesWhatTheSetupLeftOnlyAfterItEnded) {
  SetEnvironmentVariableA("MRV_PROBE_LEAVE", "1");
  SetEnvironmentVariableA("MRV_PROBE_SLEEP", "2000");
  const ULONGLONG start = GetTickCount64();
  const RunResult run = Run(Pack(SetupPayload()));
  ASSERT_TRUE(run.finished);
  EXPECT_GE(GetTickCount64() - start, 2000u) << "did not wait for the setup program";
  EXPECT_TRUE(Names(temp).empty());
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
  for (const std::wstring& path : pending)
    EXPECT_EQ(path.rfind(L"\\??\\" + Widen(folder), 0), 0u) << "scheduled outside the working folder";

  // The restart carries the list out once nothing holds the file any more
  // (Wine's restart, `wineboot -r`, does as Windows' session manager does).
  TerminateProcess(holder_.get(), 0);
  WaitForSingleObject(holder_.get(), 10000);
  wchar_t system[MAX_PATH] = {};
  GetSystemDirectoryW(system, MAX_PATH);
  const RunResult restart = Run(std::wstring(system) + L"\\wineboot.exe\" -r \"", Widen(download));
  ASSERT_TRUE(restart.finished);
  EXPECT_FALSE(Exists(folder)) << "the restart left the working folder";
  EXPECT_TRUE(PendingRemovals().empty());
}

TEST_F(SelfExtractorTest, CleanUpRemovesNamesOutsideTheCodePageAndNothingElse) {
  // Where the best-fit spelling of a name the setup program leaves,
  // "..\..\Victim", leads from the working folder.
  const std::string victim = scratch / "Victim";
  ASSERT_TRUE(MakeFolder(victim));
  ASSERT_TRUE(MakeFile(victim + "\\keep.txt", "keep", FILE_ATTRIBUTE_READONLY));
  SetEnvironmentVariableA("MRV_PROBE_LEAVE_WIDE", "1");
  ASSERT_TRUE(Run(Pack(SetupPayload())).finished);
  EXPECT_EQ(ReadReport(report).values.at("left_wide"), "7") << "the setup program could not leave its names";
  EXPECT_EQ(FileBytes(victim + "\\keep.txt"), "keep");
  EXPECT_TRUE(WideNames(Widen(temp)).empty()) << "the working folder is gone";
}


struct FolderCase {
  const char* title;
  const wchar_t* name;
};

void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.title; }

class FolderNameTest : public SelfExtractorTest, public testing::WithParamInterface<FolderCase> {};

TEST_P(FolderNameTest, RunsFromADownloadFolderOfThatName) {
  const std::wstring folder = Widen(scratch.path()) + L"\\" + GetParam().name;
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  const std::vector<ZipEntry> payload = SetupPayload();
  ASSERT_TRUE(MoveFileW(Widen(Pack(payload)).c_str(), (folder + L"\\setup.exe").c_str()));
  const RunResult run = Run(folder + L"\\setup.exe", folder);
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.boxes_answered, 0);
  CheckSetupSawThePayload(payload);
  EXPECT_EQ(ReadReport(report).values.at("folder"), WorkingFolder(0));
  EXPECT_TRUE(Names(temp).empty());
  EXPECT_EQ(WideNames(folder), (std::vector<std::wstring>{L"setup.exe"}));
}

TEST_P(FolderNameTest, UnpacksIntoATemporaryFolderOfThatName) {
  const std::wstring wide_temp = Widen(scratch.path()) + L"\\" + GetParam().name;
  ASSERT_TRUE(CreateDirectoryW(wide_temp.c_str(), nullptr));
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
  EXPECT_TRUE(folder == Utf8(wide_temp + L"\\_MrvSfx0") || folder == Utf8(short_form + std::wstring(L"\\_MrvSfx0")))
      << folder;
  EXPECT_TRUE(WideNames(wide_temp).empty());
  EXPECT_EQ(Names(download), (std::vector<std::string>{"setup.exe"}));
}

INSTANTIATE_TEST_SUITE_P(Names, FolderNameTest,
                         testing::Values(FolderCase{"Cjk", L"\x4E0B\x8F7D \x6587\x4EF6"},
                                         FolderCase{"Accented", L"T\xE9l\xE9" L"chargements"},
                                         FolderCase{"Cyrillic", L"\x0417\x0430\x0433\x0440\x0443\x0437\x043A\x0438"}),
                         [](const testing::TestParamInfo<FolderCase>& info) { return std::string(info.param.title); });

TEST_F(SelfExtractorTest, WithoutAWindowNothingStaysBehind) {
  HMODULE refuse = LoadLibraryA(FromEnvironment("MRV_REFUSE_WINDOW").c_str());
  ASSERT_NE(refuse, nullptr);
  HHOOK hook = SetWindowsHookExA(
      WH_CBT, reinterpret_cast<HOOKPROC>(reinterpret_cast<void*>(GetProcAddress(refuse, "RefuseProgressWindow"))),
      refuse, 0);
  ASSERT_NE(hook, nullptr);
  const RunResult run = Run(Pack(SetupPayload()));
  UnhookWindowsHookEx(hook);
  FreeLibrary(refuse);
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.exit_code, 0u);
  EXPECT_FALSE(ReadReport(report).ran);
  EXPECT_TRUE(Names(temp).empty()) << "the claimed working folder stayed";
}

TEST_F(SelfExtractorTest, WindowKeepsAnsweringDuringALongEntry) {
  std::vector<ZipEntry> payload = SetupPayload();
  payload.push_back(ZeroEntry("large.bin", 7u << 29));
  const KernelHandle process = Start(Pack(payload));
  ASSERT_TRUE(process);
  ULONGLONG longest = 0, first_seen = 0, last_answer = 0;
  int answers = 0;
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
  WaitForSingleObject(process.get(), 120000);
  EXPECT_GT(last_answer - first_seen, 1500u) << "the entry was too short to show anything";
  EXPECT_LT(longest, 1000u) << "the window answered nothing for that long";
  EXPECT_GE(answers, 5) << "too few messages sent while the window was up";
  CheckSetupSawThePayload(payload);
}

struct BrokenCase {
  const char* title;
  enum Program { kPacked, kStubAlone, kCutShort } program;  // the stub packed with `entries`, alone, or cut
  std::vector<ZipEntry> entries;
};

TEST_F(SelfExtractorTest, CorruptEntryIsNotDeliveredAndTheRestIs) {
  std::vector<ZipEntry> payload = SetupPayload();
  payload[1].crc = Crc32(payload[1].data) ^ 1;
  ASSERT_TRUE(Run(Pack(payload)).finished);
  const Report seen = ReadReport(report);
  ASSERT_TRUE(seen.ran);
  EXPECT_EQ(seen.files.count("mrv.cab"), 0u);
  EXPECT_EQ(seen.files.count("mrv.cfg"), 1u);
  EXPECT_TRUE(Names(temp).empty());
}

TEST_F(SelfExtractorTest, HostileNamesWriteNothingOutsideTheWorkingFolder) {
  std::vector<ZipEntry> payload = SetupPayload();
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

INSTANTIATE_TEST_SUITE_P(Payloads, PayloadWithoutSetupTest,
                         testing::Values(BrokenCase{"Empty", BrokenCase::kPacked, {}},
                                         BrokenCase{"NoSetupProgram", BrokenCase::kPacked, {{"mrv.cfg", "x"}}},
                                         BrokenCase{"NoPayload", BrokenCase::kStubAlone, {}},
                                         BrokenCase{"Truncated", BrokenCase::kCutShort, {}}),
                         [](const testing::TestParamInfo<BrokenCase>& info) { return std::string(info.param.title); });

TEST_F(SelfExtractorTest, EveryNumberTakenTouchesNothing) {
  for (int n = 0; n <= 1000; ++n) ASSERT_TRUE(MakeFolder(WorkingFolder(n)));
  const RunResult run = Run(Pack(SetupPayload()));
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.exit_code, 0u);
  EXPECT_FALSE(ReadReport(report).ran);
  EXPECT_EQ(Names(temp).size(), 1001u);
  EXPECT_TRUE(Names(WorkingFolder(1000)).empty());
}

TEST_F(SelfExtractorTest, CloseRequestFromAnotherProgramIsSwallowed) {
  // Enough entries that the window is up for a while.
  std::vector<ZipEntry> payload = SetupPayload();
  for (int i = 0; i < 400; ++i) payload.push_back({"data" + std::to_string(i) + ".bin", TextBytes(20000, i)});
  const KernelHandle process = Start(Pack(payload));
  ASSERT_TRUE(process);
  int closes = 0;
  for (int i = 0; i < 600 && WaitForSingleObject(process.get(), 20) == WAIT_TIMEOUT; ++i) {
    HWND window = FindWindowA(kWindowClass, kWindowTitle);
    if (window && IsWindowVisible(window)) {
      PostMessageA(window, WM_CLOSE, 0, 0);
      ++closes;
    }
  }
  WaitForSingleObject(process.get(), 60000);
  DWORD code = 99;
  GetExitCodeProcess(process.get(), &code);
  EXPECT_GT(closes, 0) << "the window was never seen";
  EXPECT_EQ(code, 0u);
  const Report seen = ReadReport(report);
  ASSERT_TRUE(seen.ran) << "the run was cut short";
  EXPECT_EQ(seen.files.size(), payload.size());
  EXPECT_EQ(seen.values.at("window"), "1") << "the close requests destroyed the window";
}

// A stub built with branding options (tests/other-builds sets MRV_STUB to it
// and MRV_EXPECT_BRAND to what was asked: product, company, file version,
// product version, description, copyright, original file name, internal
// name), read in wide characters, as Explorer shows them.
TEST(BrandedStubTest, CarriesTheIconAndVersionInformationAsked) {
  wchar_t expected[1024] = {};
  if (!GetEnvironmentVariableW(L"MRV_EXPECT_BRAND", expected, 1024)) GTEST_SKIP() << "tests/other-builds runs this";
  std::vector<std::wstring> fields;
  for (std::wstring rest = expected;;) {
    const std::size_t bar = rest.find(L'|');
    fields.push_back(rest.substr(0, bar));
    if (bar == std::wstring::npos) break;
    rest.erase(0, bar + 1);
  }
  ASSERT_EQ(fields.size(), 8u);
  const std::wstring stub = Widen(FromEnvironment("MRV_STUB"));

  std::vector<char> info(GetFileVersionInfoSizeW(stub.c_str(), nullptr));
  ASSERT_FALSE(info.empty());
  ASSERT_TRUE(GetFileVersionInfoW(stub.c_str(), 0, static_cast<DWORD>(info.size()), info.data()));
  auto text = [&](const wchar_t* name) {
    void* value = nullptr;
    UINT length = 0;
    const std::wstring key = std::wstring(L"\\StringFileInfo\\040904b0\\") + name;
    if (!VerQueryValueW(info.data(), key.c_str(), &value, &length)) return std::wstring(L"(none)");
    return std::wstring(static_cast<const wchar_t*>(value));
  };
  const wchar_t* names[] = {L"ProductName",     L"CompanyName",    L"FileVersion",      L"ProductVersion",
                            L"FileDescription", L"LegalCopyright", L"OriginalFilename", L"InternalName"};
  for (std::size_t i = 0; i < fields.size(); ++i) EXPECT_EQ(Utf8(text(names[i])), Utf8(fields[i])) << Utf8(names[i]);
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00040003u);
  EXPECT_EQ(fixed->dwFileVersionLS, 0x00020001u);

  // Icon group 1 holds the images of the icon file, byte for byte.
  const std::string icon = FileBytes(FromEnvironment("MRV_BRAND_ICON"));
  ASSERT_GE(icon.size(), 6u);
  HMODULE image = LoadLibraryExW(stub.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(image, nullptr);
  HRSRC group = FindResourceA(image, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(14));  // RT_GROUP_ICON
  ASSERT_NE(group, nullptr);
  const auto* directory = static_cast<const unsigned char*>(LockResource(LoadResource(image, group)));
  const int count = directory[4] | directory[5] << 8;
  ASSERT_EQ(count, icon[4] | icon[5] << 8);
  for (int i = 0; i < count; ++i) {
    const unsigned char* entry = directory + 6 + 14 * i;  // packed GRPICONDIRENTRY
    const unsigned char* file_entry = reinterpret_cast<const unsigned char*>(icon.data()) + 6 + 16 * i;
    EXPECT_EQ(entry[0], file_entry[0]) << "width of image " << i;
    const int id = entry[12] | entry[13] << 8;
    HRSRC bits = FindResourceA(image, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(3));  // RT_ICON
    ASSERT_NE(bits, nullptr);
    const std::uint32_t size = file_entry[8] | file_entry[9] << 8 | file_entry[10] << 16 | file_entry[11] << 24;
    const std::uint32_t offset = file_entry[12] | file_entry[13] << 8 | file_entry[14] << 16 | file_entry[15] << 24;
    ASSERT_EQ(SizeofResource(image, bits), size);
    EXPECT_EQ(std::memcmp(LockResource(LoadResource(image, bits)), icon.data() + offset, size), 0) << "image " << i;
  }
  FreeLibrary(image);
}

// A stub built with a manifest choice (tests/other-builds sets MRV_STUB to it
// and MRV_EXPECT_MANIFEST to the execution level asked, empty for none, and
// "supported" or "none" for the supported Windows releases).
TEST(ManifestTest, DeclaresWhatWasChosen) {
  const char* expected = std::getenv("MRV_EXPECT_MANIFEST");
  if (!expected) GTEST_SKIP() << "tests/other-builds runs this";
  const std::vector<std::string> fields = Split(expected, '|');
  ASSERT_EQ(fields.size(), 2u);
  HMODULE image = LoadLibraryExW(Widen(FromEnvironment("MRV_STUB")).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(image, nullptr);
  HRSRC resource = FindResourceA(image, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));  // RT_MANIFEST
  ASSERT_NE(resource, nullptr);
  const std::string manifest(static_cast<const char*>(LockResource(LoadResource(image, resource))),
                             SizeofResource(image, resource));
  FreeLibrary(image);
  auto count = [&](const std::string& text) {
    int found = 0;
    for (std::size_t at = manifest.find(text); at != std::string::npos; at = manifest.find(text, at + 1)) ++found;
    return found;
  };
  if (fields[0].empty()) EXPECT_EQ(count("requestedExecutionLevel"), 0) << manifest;
  else EXPECT_EQ(count("<requestedExecutionLevel level=\"" + fields[0] + "\" uiAccess=\"false\"/>"), 1) << manifest;
  // Windows Vista, 7, 8, 8.1, and 10 and 11.
  EXPECT_EQ(count("<supportedOS Id="), fields[1] == "supported" ? 5 : 0) << manifest;
  EXPECT_EQ(count("Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""), 1);
  EXPECT_EQ(count(">true/pm</dpiAware>"), 1);
  EXPECT_EQ(count(">PerMonitorV2,PerMonitor</dpiAwareness>"), 1);
}

// Self-extractors signed after packing, made by tests/win32/signed-stubs
// (MRV_SIGNED names their folder): each must run the payload the signature
// covers, whatever else its certificate table holds or claims.
class SignedSelfExtractorTest : public SelfExtractorTest, public testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    if (!std::getenv("MRV_SIGNED")) GTEST_SKIP() << "tests/win32/signed-stubs runs this";
    SelfExtractorTest::SetUp();
  }
};

TEST_P(SignedSelfExtractorTest, RunsTheSignedPayload) {
  ASSERT_TRUE(CopyFileA((FromEnvironment("MRV_SIGNED") + "\\" + GetParam()).c_str(), sfx.c_str(), FALSE));
  const RunResult run = Run(sfx);
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.exit_code, 0u);
  EXPECT_EQ(run.boxes_answered, 0);
  const Report seen = ReadReport(report);
  ASSERT_TRUE(seen.ran);
  ASSERT_EQ(seen.files.count("mrv.cfg"), 1u);
  const std::string settings = "signed payload\r\n";
  EXPECT_EQ(seen.files.at("mrv.cfg")[1], Hex(Crc32(settings))) << "not the signed payload";
  EXPECT_TRUE(Names(temp).empty());
}

INSTANTIATE_TEST_SUITE_P(Signed, SignedSelfExtractorTest,
                         testing::Values("signed.exe", "large.exe", "smuggled.exe", "offset-past-end.exe",
                                         "size-past-end.exe"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           name.erase(name.find('.'));
                           name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                           return name;
                         });

}  // namespace

namespace {

// Canaries planted beside a program, one for each DLL name that
// tests/win32/planted-dlls found a run of the stub to load at run time
// (MRV_PLANTED_DLLS); ctest sets native-first load order for every one of them.
class PlantedDllTest : public SelfExtractorTest {
 protected:
  void SetUp() override {
    const char* planted = std::getenv("MRV_PLANTED_DLLS");
    if (!planted) GTEST_SKIP() << "tests/win32/planted-dlls runs this";
    names_ = Split(planted, ' ');
    names_.erase(std::remove(names_.begin(), names_.end(), ""), names_.end());
    SelfExtractorTest::SetUp();
    SetEnvironmentVariableA("MRV_CANARY_MARK", mark.c_str());
  }
  void TearDown() override {
    SetEnvironmentVariableA("MRV_CANARY_MARK", nullptr);
    SelfExtractorTest::TearDown();
  }

  // Puts a canary of each name in `folder`.
  void Plant(const std::string& folder, const std::vector<std::string>& names) {
    const std::string canary = FromEnvironment("MRV_CANARY");
    for (const std::string& name : names)
      ASSERT_TRUE(CopyFileA(canary.c_str(), (folder + "\\" + name).c_str(), FALSE)) << name;
  }

  // Runs the loader helper from a folder of its own with a canary of `name`
  // beside it; the folder the canary ran from, or "" when it never ran.
  std::string LoadBeside(const std::string& name, const std::string& option = "") {
    const std::string folder = scratch / ("control-" + name + option);
    EXPECT_TRUE(MakeFolder(folder));
    Plant(folder, {name});
    EXPECT_TRUE(CopyFileA(FromEnvironment("MRV_LOAD_BESIDE").c_str(), (folder + "\\load.exe").c_str(), FALSE));
    DeleteFileA(mark.c_str());
    Run(folder + "\\load.exe\" " + (option.empty() ? "" : option + " ") + "\"" + name);
    std::string ran = FileBytes(mark);
    DeleteFileA(mark.c_str());
    return ran;
  }

  std::vector<std::string> names_;
  std::string mark = scratch / "canary-ran.txt";
};

TEST_F(PlantedDllTest, CanaryRunsForAProgramThatTrustsTheSearchOrder) {
  ASSERT_FALSE(names_.empty()) << "the trace named no DLL";
  for (const std::string& name : names_)
    EXPECT_NE(LoadBeside(name).find("control-" + name), std::string::npos) << name << " was not taken from beside the program";
}

// Each safeguard on its own keeps a planted library out.
TEST_F(PlantedDllTest, RestrictedSearchAndSystemLoadEachRefuseAPlantedDll) {
  // A library the stub itself loads at run time.
  ASSERT_NE(std::find(names_.begin(), names_.end(), "shell32.dll"), names_.end());
  for (const std::string option : {"--restrict", "--system"})
    EXPECT_EQ(LoadBeside("shell32.dll", option), "") << option;
}

TEST_F(PlantedDllTest, StubNeverLoadsADllFromItsFolder) {
  Plant(download, names_);
  ASSERT_TRUE(Run(Pack(SetupPayload())).finished);
  EXPECT_TRUE(ReadReport(report).ran);
  // Without mrv.exe the stub goes on to the shell, which it loads then.
  ASSERT_TRUE(Run(Pack({{"mrv.cfg", "x"}})).finished);
  EXPECT_EQ(FileBytes(mark), "");
}

}  // namespace
