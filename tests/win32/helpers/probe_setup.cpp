// The setup program of the end-to-end tests, packed as mrv.exe. It writes down
// what it sees to the file MRV_PROBE_REPORT names: how it was started, the
// files beside it and how many folders stand there, and the self-extractor's
// window. MRV_PROBE_EXIT sets its exit code, MRV_PROBE_LEAVE makes it leave
// read-only, hidden and system files in nested folders behind,
// MRV_PROBE_LEAVE_WIDE names the ANSI code page cannot spell (among them one
// whose best-fit spelling is "..\..\Victim"), MRV_PROBE_SLEEP keeps it running
// that many ms, and MRV_PROBE_GUARD_RVA has it note its parent's stack canary.
// MRV_PROBE_HAND_OVER=N has it hand over N times: to a copy of itself at once,
// which (after 10 to 150 ms) hands over to the next, the last copy holding
// mrv.cab open and looking at the files 2.5 s later (MRV_PROBE_LOOK_AFTER_MS
// sets how long); MRV_PROBE_HOLDER names a program it starts from outside the
// working folder and leaves running for MRV_PROBE_HOLD_MS, holding mrv.cab open
// where MRV_PROBE_HOLD is set. MRV_PROBE_START is a command line it starts and
// leaves running, in the folder MRV_PROBE_START_IN names (else in its own
// current folder), as the program MRV_PROBE_START_PROGRAM names (else the one
// the line names); in all, "{folder}" stands for the working folder, "{short}"
// for its short (8.3) form, "{slashes}" for it with forward slashes, "{url}"
// for it as a file: URL and "{parent}" for the temporary folder it lies in. A
// copy of the probe started so looks at the files of its current folder (or of
// the folder its argument names, a path or a file: URL) 2.5 s later; with
// MRV_PROBE_MOVE_AFTER_MS it moves to its own folder that long after it started
// instead, and stays there until it is ended. MRV_PROBE_BROADCAST has the
// process that reports tell every window that the environment changed, and
// start a DDE conversation with any, noting how long each took. It notes
// whether it runs in a job, and with MRV_PROBE_BREAK_AWAY whether a program it
// starts may leave the job. For the benchmarks it also notes when it started,
// when its parent was created, and its parent's peak working set.

#include <windows.h>
#include <dde.h>
#include <psapi.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <utility>

#include "base/handles_win32.h"
#include "base/stub_identity.h"
#include "base/system_time_win32.h"
#include "tests/win32/helpers/utf8.h"
#include "zlib.h"

namespace {

std::wstring Folder(const std::wstring& path) { return path.substr(0, path.rfind(L'\\')); }


unsigned long FileCrc(const std::wstring& path) {
  unsigned long crc = crc32(0, nullptr, 0);
  const FileHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, 0, nullptr));
  if (!file) return 0;
  static char chunk[1 << 16];
  DWORD count = 0;
  while (ReadFile(file.get(), chunk, sizeof(chunk), &count, nullptr) && count > 0)
    crc = crc32(crc, reinterpret_cast<const Bytef*>(chunk), count);
  return crc;
}

// Writes down every file under `folder` (a "file=" line: its path below
// `folder`, size, CRC-32 and write time) and every folder ("dir=" line),
// depth first; how many folders stand right in `folder`.
int List(FILE* out, const std::wstring& folder, const std::wstring& below) {
  WIN32_FIND_DATAW entry;
  int folders = 0;
  const FindHandle search(FindFirstFileW((folder + L"\\" + below + L"*").c_str(), &entry));
  if (!search) return 0;
  do {
    const std::wstring name = below + entry.cFileName;
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      if (std::wstring(entry.cFileName) == L"." || std::wstring(entry.cFileName) == L"..") continue;
      ++folders;
      std::fprintf(out, "dir=%s\n", Utf8(name).c_str());
      List(out, folder, name + L"\\");
      continue;
    }
    std::fprintf(out, "file=%s|%lu|%08lx|%llu\n", Utf8(name).c_str(), entry.nFileSizeLow,
                 FileCrc(folder + L"\\" + name), TicksOf(entry.ftLastWriteTime));
  } while (FindNextFileW(search.get(), &entry));
  return folders;
}

std::wstring WindowText(HWND window) {
  wchar_t text[512] = {};
  GetWindowTextW(window, text, 512);
  return text;
}

void Leave(const std::wstring& folder) {
  CreateDirectoryW((folder + L"\\left").c_str(), nullptr);
  CreateDirectoryW((folder + L"\\left\\deeper").c_str(), nullptr);
  const struct {
    const wchar_t* name;
    DWORD attributes;
  } files[] = {{L"\\left\\ro.txt", FILE_ATTRIBUTE_READONLY},
               {L"\\left\\deeper\\hidden.dat", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM},
               {L"\\settings.ini", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN}};
  for (const auto& f : files) {
    const std::wstring path = folder + f.name;
    {
      const FileHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
      DWORD written;
      WriteFile(file.get(), "left behind", 11, &written, nullptr);
    }
    SetFileAttributesW(path.c_str(), f.attributes);
  }
  SetFileAttributesW((folder + L"\\left").c_str(), FILE_ATTRIBUTE_READONLY);
}

// Returns how many of the names it could make.
int LeaveWide(const std::wstring& folder) {
  // Full-width dots and backslashes: best-fit ANSI spells this "..\..\Victim".
  const std::wstring escape = folder + L"\\\xFF0E\xFF0E\xFF3C\xFF0E\xFF0E\xFF3CVictim";
  const std::wstring cjk = folder + L"\\\x4E2D\x6587";
  const std::wstring nested = cjk + L"\\\x65E5\x672C";
  int made = 0;
  for (const std::wstring& path : {escape, cjk, nested}) made += CreateDirectoryW(path.c_str(), nullptr) ? 1 : 0;
  for (const std::wstring& path : {escape + L"\\inside.txt", cjk + L"\\\x0444\x0430\x0439\x043B.txt",
                                   nested + L"\\\x2603.dat", folder + L"\\\x03B1\x03B2.ini"}) {
    if (!FileHandle(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr))) continue;
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY);
    ++made;
  }
  return made;
}

DWORD ParentId() {
  const FileHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  PROCESSENTRY32 entry = {};
  entry.dwSize = sizeof(entry);
  DWORD parent = 0;
  for (BOOL more = Process32First(snapshot.get(), &entry); more; more = Process32Next(snapshot.get(), &entry)) {
    if (entry.th32ProcessID == GetCurrentProcessId()) parent = entry.th32ParentProcessID;
  }
  return parent;
}

void NoteParent(FILE* out) {
  const KernelHandle parent(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, ParentId()));
  if (!parent) return;
  // The parent's stack canary, at the address MRV_PROBE_GUARD_RVA gives
  // within its executable's image.
  if (const char* rva = std::getenv("MRV_PROBE_GUARD_RVA")) {
    HMODULE image = nullptr;
    DWORD needed = 0;
    DWORD guard = 0;
    SIZE_T read = 0;
    if (EnumProcessModules(parent.get(), &image, sizeof(image), &needed) &&
        ReadProcessMemory(parent.get(), reinterpret_cast<const char*>(image) + std::strtoul(rva, nullptr, 10), &guard,
                          sizeof(guard), &read) &&
        read == sizeof(guard))
      std::fprintf(out, "parent_guard=%08lx\n", static_cast<unsigned long>(guard));
  }
  FILETIME created, exited, kernel, user;
  if (GetProcessTimes(parent.get(), &created, &exited, &kernel, &user))
    std::fprintf(out, "parent_created=%llu\n", TicksOf(created));
  PROCESS_MEMORY_COUNTERS memory = {};
  if (GetProcessMemoryInfo(parent.get(), &memory, sizeof(memory)))
    std::fprintf(out, "parent_peak_ws=%lu\n", static_cast<unsigned long>(memory.PeakWorkingSetSize));
}

// Starts `program` with the environment as it is now; its process id, or 0.
DWORD Start(const std::wstring& program, DWORD flags = 0) {
  std::wstring command = L"\"" + program + L"\"";
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION started = {};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, flags, nullptr, nullptr, &startup, &started))
    return 0;
  const ProcessHandles process(started);
  return started.dwProcessId;
}

// Opens `path` for reading, sharing nothing but reading: it cannot be deleted
// while the handle is open.
FileHandle Hold(const std::wstring& path) {
  return FileHandle(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
}

constexpr wchar_t kHoldingEvent[] = L"MrvProbeHolding";

// The holder: started by the setup from outside the working folder, it holds
// MRV_PROBE_HOLD_FILE (when named) for MRV_PROBE_HOLD_MS, telling the setup
// through an event once it holds it.
int RunHolder() {
  wchar_t file[MAX_PATH + 1] = {};
  GetEnvironmentVariableW(L"MRV_PROBE_HOLD_FILE", file, MAX_PATH);
  const FileHandle held = file[0] ? Hold(file) : FileHandle();
  const KernelHandle holding(OpenEventW(EVENT_MODIFY_STATE, FALSE, kHoldingEvent));
  if (holding) SetEvent(holding.get());
  const char* ms = std::getenv("MRV_PROBE_HOLD_MS");
  Sleep(ms ? std::atoi(ms) : 0);
  return 0;
}

// Sends `message` to every top-level window, as a setup that changed the
// environment does; how long every window took to answer, in ms (the limit
// of 20 s where one did not).
unsigned long BroadcastTime(UINT message, WPARAM wparam, LPARAM lparam) {
  const ULONGLONG start = GetTickCount64();
  DWORD_PTR result = 0;
  SendMessageTimeoutW(HWND_BROADCAST, message, wparam, lparam, SMTO_NORMAL, 20000, &result);
  return static_cast<unsigned long>(GetTickCount64() - start);
}

// A hand-over that is itself a copy waits a moment first, 10 to 150 ms.
void PauseBeforeHandingOver() {
  if (!std::getenv("MRV_PROBE_COPY")) return;
  Sleep(10 + (GetCurrentProcessId() * 7919 + GetTickCount()) % 141);
}

// `text` with the placeholders of MRV_PROBE_START standing for `folder`'s spellings.
std::wstring Spelt(std::wstring text, const std::wstring& folder) {
  wchar_t short_form[MAX_PATH + 1] = {};
  GetShortPathNameW(folder.c_str(), short_form, MAX_PATH);
  std::wstring slashes = folder, url = L"file:///";
  for (wchar_t& c : slashes) c = c == L'\\' ? L'/' : c;
  for (const wchar_t c : slashes) url += c == L' ' ? std::wstring(L"%20") : std::wstring(1, c);
  const std::pair<const wchar_t*, std::wstring> marks[] = {
      {L"{folder}", folder}, {L"{short}", short_form}, {L"{slashes}", slashes}, {L"{url}", url},
      {L"{parent}", Folder(folder)}};
  for (const auto& [mark, value] : marks) {
    for (std::size_t at; (at = text.find(mark)) != std::wstring::npos;) text.replace(at, wcslen(mark), value);
  }
  return text;
}

// Starts MRV_PROBE_START's command line, in MRV_PROBE_START_IN's folder, as
// the program MRV_PROBE_START_PROGRAM names where it is set.
DWORD StartNamed(const std::wstring& folder) {
  wchar_t line[2048] = {}, in[MAX_PATH + 1] = {}, program[MAX_PATH + 1] = {};
  GetEnvironmentVariableW(L"MRV_PROBE_START", line, 2048);
  GetEnvironmentVariableW(L"MRV_PROBE_START_IN", in, MAX_PATH);
  GetEnvironmentVariableW(L"MRV_PROBE_START_PROGRAM", program, MAX_PATH);
  std::wstring command = Spelt(line, folder);
  const std::wstring current = Spelt(in, folder), image = Spelt(program, folder);
  SetEnvironmentVariableW(L"MRV_PROBE_START", nullptr);
  SetEnvironmentVariableW(L"MRV_PROBE_READ_LATER", L"1");
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION started = {};
  if (!CreateProcessW(image.empty() ? nullptr : image.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      current.empty() ? nullptr : current.c_str(), &startup, &started))
    return 0;
  const ProcessHandles process(started);
  return started.dwProcessId;
}

// The folder a path or a file: URL names the file of, in backslashes.
std::wstring FolderNamed(const char* argument) {
  wchar_t named[MAX_PATH + 1] = {};
  MultiByteToWideChar(CP_ACP, 0, argument, -1, named, MAX_PATH);
  std::wstring path = named;
  if (path.rfind(L"file:///", 0) == 0) {
    path.erase(0, 8);
    for (std::size_t at; (at = path.find(L"%20")) != std::wstring::npos;) path.replace(at, 3, L" ");
  }
  for (wchar_t& c : path) c = c == L'/' ? L'\\' : c;
  return Folder(path);
}

}  // namespace

int main(int argc, char** argv) {
  if (std::getenv("MRV_PROBE_HOLD_MS") && std::getenv("MRV_PROBE_HOLDING")) return RunHolder();
  FILETIME started;
  GetSystemTimePreciseAsFileTime(&started);
  wchar_t self[MAX_PATH + 1] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);

  // A setup program that hands over: it starts a copy of itself from where it
  // stands and ends at once. The last copy holds mrv.cab open and looks at
  // the files a few seconds later.
  if (const char* hand_overs = std::getenv("MRV_PROBE_HAND_OVER"); hand_overs && std::atoi(hand_overs) > 0) {
    PauseBeforeHandingOver();
    SetEnvironmentVariableA("MRV_PROBE_HAND_OVER", std::to_string(std::atoi(hand_overs) - 1).c_str());
    SetEnvironmentVariableA("MRV_PROBE_COPY", "1");
    return Start(self) ? 0 : 3;
  }
  FileHandle held;
  std::wstring folder = Folder(self);
  const bool reads_later = std::getenv("MRV_PROBE_READ_LATER") != nullptr;
  if (std::getenv("MRV_PROBE_COPY")) {
    held = Hold(folder + L"\\mrv.cab");
    const char* look_after = std::getenv("MRV_PROBE_LOOK_AFTER_MS");
    Sleep(look_after ? std::atoi(look_after) : 2500);
  } else if (reads_later) {
    // Started by the setup from elsewhere: it moves on, or looks at the
    // folder it works in, or the one its argument names.
    if (const char* move_after = std::getenv("MRV_PROBE_MOVE_AFTER_MS")) {
      Sleep(std::atoi(move_after));
      SetCurrentDirectoryW(folder.c_str());
      Sleep(INFINITE);
    }
    Sleep(2500);
    wchar_t current[MAX_PATH + 1] = {};
    GetCurrentDirectoryW(MAX_PATH, current);
    folder = argc > 1 ? FolderNamed(argv[1]) : std::wstring(current);
  }

  const char* report_path = std::getenv("MRV_PROBE_REPORT");
  if (!report_path) return 2;
  FILE* out = std::fopen(report_path, "wb");
  if (!out) return 2;
  if (std::getenv("MRV_PROBE_COPY")) std::fprintf(out, "role=copy\n");
  if (reads_later) std::fprintf(out, "role=late\n");
  wchar_t current[MAX_PATH + 1] = {};
  GetCurrentDirectoryW(MAX_PATH, current);
  std::fprintf(out, "pid=%lu\n", GetCurrentProcessId());
  std::fprintf(out, "started=%llu\n", TicksOf(started));
  NoteParent(out);
  std::fprintf(out, "cmdline=%s\n", Utf8(GetCommandLineW()).c_str());
  std::fprintf(out, "cwd=%s\n", Utf8(current).c_str());
  std::fprintf(out, "folder=%s\n", Utf8(folder).c_str());
  std::fprintf(out, "folders=%d\n", List(out, folder, L""));
  if (wchar_t self_path[MAX_PATH + 1] = {}; GetEnvironmentVariableW(kSelfPathVariable, self_path, MAX_PATH))
    std::fprintf(out, "self_path=%s\n", Utf8(self_path).c_str());

  HWND window = FindWindowA(kWindowClass, nullptr);
  std::fprintf(out, "window=%d\n", window != nullptr);
  if (window) {
    std::fprintf(out, "window_visible=%d\n", IsWindowVisible(window) ? 1 : 0);
    std::fprintf(out, "title=%s\n", Utf8(WindowText(window)).c_str());
    std::fprintf(out, "message=%s\n", Utf8(WindowText(GetDlgItem(window, kLabelId))).c_str());
  }
  if (std::getenv("MRV_PROBE_LEAVE_WIDE")) std::fprintf(out, "left_wide=%d\n", LeaveWide(folder));
  if (std::getenv("MRV_PROBE_BROADCAST")) {
    std::fprintf(out, "broadcast_ms=%lu\n",
                 BroadcastTime(WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"Environment")));
    std::fprintf(out, "dde_ms=%lu\n", BroadcastTime(WM_DDE_INITIATE, 0, 0));
  }

  // A program from outside the working folder (MRV_PROBE_HOLDER), started and
  // left running: with MRV_PROBE_HOLD set it holds this folder's mrv.cab.
  wchar_t holder[MAX_PATH + 1] = {};
  if (GetEnvironmentVariableW(L"MRV_PROBE_HOLDER", holder, MAX_PATH)) {
    const KernelHandle holding(CreateEventW(nullptr, TRUE, FALSE, kHoldingEvent));
    SetEnvironmentVariableW(L"MRV_PROBE_HOLDING", L"1");
    SetEnvironmentVariableW(L"MRV_PROBE_HOLD_FILE",
                            std::getenv("MRV_PROBE_HOLD") ? (folder + L"\\mrv.cab").c_str() : L"");
    std::fprintf(out, "holder=%lu\n", static_cast<unsigned long>(Start(holder)));
    WaitForSingleObject(holding.get(), 10000);
  }
  BOOL in_job = FALSE;
  std::fprintf(out, "in_job=%d\n", IsProcessInJob(GetCurrentProcess(), nullptr, &in_job) && in_job ? 1 : 0);
  if (std::getenv("MRV_PROBE_BREAK_AWAY")) {
    // A copy that ends at once, started out of any job it may leave.
    SetEnvironmentVariableW(L"MRV_PROBE_HOLDING", L"1");
    SetEnvironmentVariableW(L"MRV_PROBE_HOLD_MS", L"0");
    const DWORD started = Start(self, CREATE_BREAKAWAY_FROM_JOB);
    std::fprintf(out, "broke_away=%d\n", started ? 1 : 0);
    if (!started) std::fprintf(out, "break_away_error=%lu\n", GetLastError());
    SetEnvironmentVariableW(L"MRV_PROBE_HOLDING", nullptr);
    SetEnvironmentVariableW(L"MRV_PROBE_HOLD_MS", nullptr);
  }
  if (!reads_later && std::getenv("MRV_PROBE_START"))
    std::fprintf(out, "started_pid=%lu\n", static_cast<unsigned long>(StartNamed(folder)));
  std::fclose(out);
  held.reset();

  if (std::getenv("MRV_PROBE_LEAVE")) Leave(folder);
  if (const char* sleep = std::getenv("MRV_PROBE_SLEEP")) Sleep(std::atoi(sleep));
  const char* code = std::getenv("MRV_PROBE_EXIT");
  return code ? std::atoi(code) : 0;
}
