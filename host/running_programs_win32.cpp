#include "host/running_programs.h"

#include <windows.h>
#include <tlhelp32.h>

#include "base/code_page.h"
#include "base/handles_win32.h"

namespace {

// `path` in long form, where the file can still be found; as it is otherwise.
void LongForm(WideText& path) {
  const DWORD needed = GetLongPathNameW(path.c_str(), nullptr, 0);
  WideText long_form;
  if (needed == 0 || !long_form.Resize(needed)) return;
  const DWORD length = GetLongPathNameW(path.c_str(), long_form.buffer(), needed);
  if (length != 0 && length < needed && long_form.Resize(length)) path.Assign(long_form.view());
}

using QueryImageNameFn = BOOL(WINAPI*)(HANDLE, DWORD, LPWSTR, PDWORD);

// The path of the executable image of process `id`. From Windows Vista on it
// is asked with the limited query right, which an unelevated process holds
// even for an elevated one; before that, from the process's module list.
bool ImagePath(DWORD id, HANDLE process, QueryImageNameFn query, WideText& path) {
  if (query) {
    for (DWORD size = MAX_PATH + 1; size <= 32768; size *= 2) {
      if (!path.Resize(size)) return false;
      DWORD length = size;
      if (query(process, 0, path.buffer(), &length)) return path.Resize(length);
      if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return false;
    }
    return false;
  }
  FileHandle modules(CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, id));
  MODULEENTRY32W first = {};
  first.dwSize = sizeof(first);
  return modules && Module32FirstW(modules.get(), &first) && path.Assign(first.szExePath);
}

bool StartsWithIgnoringCase(std::wstring_view text, std::wstring_view prefix) {
  return text.size() >= prefix.size() &&
         CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, text.data(), static_cast<int>(prefix.size()),
                        prefix.data(), static_cast<int>(prefix.size())) == CSTR_EQUAL;
}

// Waits for every process found running from `folder` (in long form, ending
// with a separator); false when none was found.
bool WaitForOnePass(std::wstring_view folder, QueryImageNameFn query) {
  FileHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return false;
  const DWORD self = GetCurrentProcessId();
  const DWORD rights = SYNCHRONIZE | (query ? PROCESS_QUERY_LIMITED_INFORMATION : PROCESS_QUERY_INFORMATION);
  bool found = false;
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof(entry);
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
    if (entry.th32ProcessID == self || entry.th32ProcessID == 0) continue;
    KernelHandle process(OpenProcess(rights, FALSE, entry.th32ProcessID));
    WideText image;
    if (!process || !ImagePath(entry.th32ProcessID, process.get(), query, image)) continue;
    LongForm(image);
    if (!StartsWithIgnoringCase(image.view(), folder)) continue;
    WaitForSingleObject(process.get(), INFINITE);
    found = true;
  }
  return found;
}

}  // namespace

void WaitForProgramsFrom(const char* folder) {
  WideText prefix;
  if (!folder || !*folder || !AnsiToWide(folder, prefix)) return;
  LongForm(prefix);
  if (prefix.back() != L'\\' && !prefix.Append(L"\\")) return;
  const auto query = reinterpret_cast<QueryImageNameFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "QueryFullProcessImageNameW")));
  // A program waited for may have started another from the folder meanwhile:
  // look again until a look finds none.
  while (WaitForOnePass(prefix.view(), query)) {
  }
}
