// Running the self-extractor end to end, and reading what its probe reports.

#include "tests/win32/self_extractor_run.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/stub_identity.h"

// An unset variable gives an empty string; C:/build/stub.exe comes back as C:\build\stub.exe.
std::string FromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  std::string text = value ? value : "";
  std::replace(text.begin(), text.end(), '/', '\\');
  return text;
}

Report ReadReport(const std::string& path) {
  Report report;
  // Any bytes at all count as a run; a missing or empty report counts as not run.
  report.ran = !FileBytes(path).empty();
  for (const auto& [key, value] : ReadRecordLines(path)) {
    if (key == "file") {
      // A "file" value is the path and its fields joined by "|": "file=mrv.cfg|8|356973dd" gives
      // files["mrv.cfg"] = {"8", "356973dd"}; a later line of the same path or key replaces the
      // earlier one.
      std::vector<std::string> fields = Split(value, '|');
      const std::string name = fields[0];
      fields.erase(fields.begin());
      report.files[name] = fields;
    } else if (key == "dir") {
      report.folders.insert(value);
    } else {
      report.values[key] = value;
    }
  }
  return report;
}

std::string Hex(std::uint32_t value) {
  char text[16];
  // Eight lowercase hex digits, zero-padded: 0x1F gives "0000001f", compared as text with what the
  // probe reports.
  std::snprintf(text, sizeof(text), "%08lx", static_cast<unsigned long>(value));
  return text;
}

namespace {

constexpr wchar_t kSessionManager[] = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager";

// Every MRV_PROBE_ setting of an earlier test, so that each test starts with
// the probe's plain behaviour.
void ForgetProbeSettings() {
  // Names are gathered first and removed only after the block is freed, so the block is never
  // walked while the environment changes; it is NAME=value strings, each with its terminator,
  // ending with an empty one.
  std::vector<std::string> names;
  char* block = GetEnvironmentStringsA();
  for (const char* entry = block; *entry; entry += std::strlen(entry) + 1) {
    const std::string text(entry);
    if (text.rfind("MRV_PROBE_", 0) == 0) names.push_back(text.substr(0, text.find('=')));
  }
  FreeEnvironmentStringsA(block);
  for (const std::string& name : names) SetEnvironmentVariableA(name.c_str(), nullptr);
}

}  // namespace

std::vector<std::wstring> PendingRemovals() {
  std::vector<std::wstring> paths;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return paths;
  DWORD size = 0;
  std::vector<wchar_t> text;
  // The first query gets the size in bytes, the second the strings; the two extra zeroed wide
  // characters keep the walk below inside the buffer even where the value lacks its terminators.
  if (RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS) {
    text.resize(size / sizeof(wchar_t) + 2);
    RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, nullptr, reinterpret_cast<BYTE*>(text.data()), &size);
  }
  RegCloseKey(key);
  // Strings one after the other, each with its terminator: path, new name, ...
  bool is_path = true;
  for (std::size_t at = 0; at < size / sizeof(wchar_t);) {
    const std::wstring item(text.data() + at);
    // Items alternate path and new name; an empty item in a path's place is left out.
    if (is_path && !item.empty()) paths.push_back(item);
    is_path = !is_path;
    at += item.size() + 1;
  }
  return paths;
}

void ClearPendingRemovals() {
  HKEY key = nullptr;
  // Without write access to HKLM nothing is cleared; otherwise the whole value goes, every pending
  // operation of the machine with it.
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
  RegDeleteValueW(key, L"PendingFileRenameOperations");
  RegCloseKey(key);
}

void SelfExtractorTest::SetUp() {
  ASSERT_TRUE(MakeFolder(temp));
  ASSERT_TRUE(MakeFolder(download));
  ASSERT_FALSE(stub_bytes().empty()) << "MRV_STUB names no stub";
  // TMP and TEMP point at the scratch temp folder so the stub's working folders land where the
  // tests list them.
  SetEnvironmentVariableA("TMP", temp.c_str());
  SetEnvironmentVariableA("TEMP", temp.c_str());
  // Earlier probe settings go before the report path is set, since MRV_PROBE_REPORT shares their
  // prefix and would be cleared too.
  ForgetProbeSettings();
  SetEnvironmentVariableA("MRV_PROBE_REPORT", report.c_str());
}

void SelfExtractorTest::TearDown() {
  // Restores the temporary folder as taken once per process, not whatever TMP held before this
  // test.
  SetEnvironmentVariableA("TMP", saved_tmp_.c_str());
  SetEnvironmentVariableA("TEMP", saved_tmp_.c_str());
}

void SelfExtractorTest::CheckSetupSawThePayload(const std::vector<ZipEntry>& payload) {
  const Report seen = ReadReport(report);
  ASSERT_TRUE(seen.ran);
  std::set<std::string> folders;
  std::size_t files = 0;
  for (const ZipEntry& entry : payload) {
    std::string path = entry.name;
    std::replace(path.begin(), path.end(), '/', '\\');
    // Every backslash marks a parent folder: "文档/手册/说明.txt" adds "文档" and "文档\手册", and the
    // reported folders must be exactly these.
    for (std::size_t cut = path.find('\\'); cut != std::string::npos; cut = path.find('\\', cut + 1))
      folders.insert(path.substr(0, cut));
    // An entry ending in a slash is a folder only, neither counted as a file nor checked for size
    // and CRC.
    if (path.back() == '\\') continue;
    ++files;
    ASSERT_EQ(seen.files.count(path), 1u) << path;
    // A declared size or CRC, where an entry has one, is what the probe must report instead of the
    // data's own.
    EXPECT_EQ(seen.files.at(path)[0], std::to_string(entry.declared_size.value_or(entry.data.size()))) << path;
    EXPECT_EQ(seen.files.at(path)[1], Hex(entry.crc.value_or(Crc32(entry.data)))) << path;
  }
  EXPECT_EQ(seen.files.size(), files);
  EXPECT_EQ(seen.folders, folders);
}

const std::string& SelfExtractorTest::stub_bytes() {
  // Read once per process and kept; an unset MRV_STUB gives an empty stub, which SetUp fails on.
  static const std::string bytes = FileBytes(FromEnvironment("MRV_STUB"));
  return bytes;
}

const std::string& SelfExtractorTest::probe_bytes() {
  static const std::string bytes = FileBytes(FromEnvironment("MRV_PROBE"));
  return bytes;
}

std::vector<ZipEntry> SelfExtractorTest::SetupPayload() const {
  return {{kSetupProgram, probe_bytes()},
          {"mrv.cab", NoiseBytes(1500000), 0},
          {"mrv.cfg", "[setup]\r\nlang=auto\r\n", 8, 0x356973DD}};
}

std::string SelfExtractorTest::Pack(const std::vector<ZipEntry>& entries, const Settings& settings) {
  // Each call writes over the same download\setup.exe.
  EXPECT_TRUE(WriteZip(sfx, entries, stub_bytes() + SettingsRecord(settings)));
  return sfx;
}

RunResult SelfExtractorTest::Run(const std::string& program) { return Run(Widen(program), Widen(download)); }

RunResult SelfExtractorTest::Run(const std::wstring& program, const std::wstring& folder,
                                 const std::wstring& arguments) {
  RunResult result;
  const KernelHandle process = Start(program, folder, arguments);
  // A process that did not start leaves exit code 0xFFFFFFFF and finished false.
  if (!process) return result;
  // 1200 waits of 100 ms give the process about two minutes, with its boxes answered between
  // waits; one still running then is terminated with code 99.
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

KernelHandle SelfExtractorTest::Start(const std::string& program) { return Start(Widen(program), Widen(download)); }

KernelHandle SelfExtractorTest::Start(const std::wstring& program, const std::wstring& folder,
                                      const std::wstring& arguments) {
  // The path is quoted so spaces stay inside it, e.g. "C:\dl\setup.exe" /S; CreateProcessW needs
  // the writable buffer data() gives.
  std::wstring command = L"\"" + program + L"\"" + (arguments.empty() ? L"" : L" " + arguments);
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &startup,
                      &process))
    return KernelHandle();
  return std::move(ProcessHandles(process).process);
}

void SelfExtractorTest::AnswerErrorBoxes(DWORD process_id, RunResult& result) {
  HWND box = nullptr;
  // Each visible dialog of class #32770 owned by this process gets IDOK posted, with 300 ms for it
  // to close before the search goes on.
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

std::string SelfExtractorTest::WorkingFolder(int number) const {
  // The number follows the prefix in decimal, so 0 gives temp, a backslash, the prefix and "0".
  return temp + "\\" + kWorkingFolderPrefix + std::to_string(number);
}
