// The look over Windows' running programs, and the setup program's job.

#include "host/running_programs_win32.h"

#include <tlhelp32.h>

#include "base/run_time_functions_win32.h"
#include "base/system_time_win32.h"
#include "base/waiting_win32.h"
#include "host/process_parameters.h"

namespace {

// Information classes NtQueryInformationProcess takes beside the SDK's own.
constexpr auto kProcessWow64Information = static_cast<PROCESSINFOCLASS>(26);
constexpr auto kProcessCommandLineInformation = static_cast<PROCESSINFOCLASS>(60);  // Windows 8.1 on

using QueryProcess = decltype(FindNtQueryInformationProcess());
using QueryImage = decltype(FindQueryFullProcessImageNameW());

class OtherProcessMemory final : public ProcessMemory {
 public:
  explicit OtherProcessMemory(HANDLE process) : process_(process) {}
  bool Read(std::uint32_t address, void* data, std::uint32_t size) override {
    SIZE_T read = 0;
    return ReadProcessMemory(process_, reinterpret_cast<const void*>(static_cast<std::uintptr_t>(address)), data,
                             size, &read) &&
           read == size;
  }

 private:
  HANDLE process_;
};

// Where a 32-bit process's environment block stands; 0 where this process
// cannot read it (a 64-bit process on 64-bit Windows keeps another layout, out
// of a 32-bit reader's reach).
std::uint32_t EnvironmentBlock(HANDLE process, QueryProcess query, bool wow64) {
  ULONG_PTR wow64_block = 0;
  if (query(process, kProcessWow64Information, &wow64_block, sizeof(wow64_block), nullptr) >= 0 && wow64_block)
    return static_cast<std::uint32_t>(wow64_block);
  if (wow64) return 0;
  PROCESS_BASIC_INFORMATION basic = {};
  if (query(process, ProcessBasicInformation, &basic, sizeof(basic), nullptr) < 0) return 0;
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(basic.PebBaseAddress));
}

// The command line as Windows 8.1 on gives it to a holder of the limited
// query right; false elsewhere.
bool CommandLine(HANDLE process, QueryProcess query, WideText& text) {
  ULONG needed = 0;
  query(process, kProcessCommandLineInformation, nullptr, 0, &needed);
  if (needed < sizeof(UNICODE_STRING)) return false;
  HeapBlock block(static_cast<char*>(std::malloc(needed)));
  if (!block || query(process, kProcessCommandLineInformation, block.get(), needed, &needed) < 0) return false;
  const auto* line = reinterpret_cast<const UNICODE_STRING*>(block.get());
  return text.Assign({line->Buffer, line->Length / sizeof(wchar_t)});
}

// The path of the executable image: from Windows Vista on asked with the
// limited query right, which an unelevated process holds even for an elevated
// one; before that, from the process's module list.
bool ImagePath(DWORD id, HANDLE process, QueryImage query_image, WideText& path) {
  if (query_image) {
    return FillFromCall(path, [&](wchar_t* buffer, DWORD size) -> DWORD {
      DWORD length = size;
      if (query_image(process, 0, buffer, &length)) return length;
      return GetLastError() == ERROR_INSUFFICIENT_BUFFER ? size : 0;
    });
  }
  FileHandle modules(CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, id));
  MODULEENTRY32W first = {};
  first.dwSize = sizeof(first);
  return modules && Module32FirstW(modules.get(), &first) && path.Assign(first.szExePath);
}

}  // namespace

void Win32RunningPrograms::ReadFacts(DWORD id, HANDLE process, ProgramFacts& facts) {
  ImagePath(id, process, query_image_, facts.image);
  if (!query_process_) return;
  if (const std::uint32_t block = EnvironmentBlock(process, query_process_, wow64_)) {
    OtherProcessMemory memory(process);
    ReadProcessParameters(memory, block, facts.current_folder, facts.command_line);
  }
  if (facts.command_line.empty()) CommandLine(process, query_process_, facts.command_line);
}

namespace {

// The process with the rights a look needs: waiting and querying, and reading
// its memory where that is granted (not for an elevated program, say); else
// the query right the image's path is read with (`limited`: from Vista on).
KernelHandle OpenForLook(DWORD id, bool limited) {
  KernelHandle process(OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, id));
  if (!process)
    process.reset(
        OpenProcess(SYNCHRONIZE | (limited ? PROCESS_QUERY_LIMITED_INFORMATION : PROCESS_QUERY_INFORMATION), FALSE, id));
  return process;
}

bool JobsNest() {
  const DWORD version = GetVersion();
  const DWORD major = LOBYTE(LOWORD(version)), minor = HIBYTE(LOWORD(version));
  return major > 6 || (major == 6 && minor >= 2);
}

}  // namespace

KernelHandle MakeProgramJob() {
  if (!JobsNest()) return KernelHandle();
  KernelHandle job(CreateJobObjectW(nullptr, nullptr));
  JOBOBJECT_BASIC_LIMIT_INFORMATION limits = {};
  limits.LimitFlags = JOB_OBJECT_LIMIT_BREAKAWAY_OK;
  if (job && !SetInformationJobObject(job.get(), JobObjectBasicLimitInformation, &limits, sizeof(limits)))
    job.reset();
  return job;
}

Win32RunningPrograms::Win32RunningPrograms(HANDLE job)
    : job_(job),
      wow64_(false),
      query_image_(FindQueryFullProcessImageNameW()),
      query_process_(FindNtQueryInformationProcess()) {
  BOOL wow64 = FALSE;
  wow64_ = IsWow64Process(GetCurrentProcess(), &wow64) && wow64;
}

std::uint32_t Win32RunningPrograms::Joined() {
  JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting = {};
  if (!job_ ||
      !QueryInformationJobObject(job_, JobObjectBasicAccountingInformation, &accounting, sizeof(accounting), nullptr))
    return 0;
  return accounting.TotalProcesses;
}

bool Win32RunningPrograms::WaitOnce(ProgramJudge& judge) {
  FileHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return false;
  const DWORD self = GetCurrentProcessId();
  bool waited = false;
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof(entry);
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
    if (entry.th32ProcessID == self || entry.th32ProcessID == 0) continue;
    const KernelHandle process = OpenForLook(entry.th32ProcessID, query_image_ != nullptr);
    FILETIME created, exited, kernel, user;
    if (!process || !GetProcessTimes(process.get(), &created, &exited, &kernel, &user) ||
        !judge.MayWaitFor(TicksOf(created)))
      continue;
    ProgramFacts facts;
    ReadFacts(entry.th32ProcessID, process.get(), facts);
    if (!judge.MustWaitFor(facts)) continue;
    WaitAnswering(process.get(), INFINITE);
    waited = true;
  }
  return waited;
}
