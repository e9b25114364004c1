// The look over Windows' running programs, and the setup program's job.

#include "host/running_programs_win32.h"

#include <tlhelp32.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "base/system_time_win32.h"
#include "host/process_parameters.h"

namespace {

// Information classes NtQueryInformationProcess takes beside the SDK's own.
constexpr auto kProcessWow64Information = static_cast<PROCESSINFOCLASS>(26);
constexpr auto kProcessCommandLineInformation = static_cast<PROCESSINFOCLASS>(60);  // Windows 8.1 on

using QueryProcess = decltype(FindNtQueryInformationProcess());
using QueryProcess64 = decltype(FindNtWow64QueryInformationProcess64());
using ReadMemory64 = decltype(FindNtWow64ReadVirtualMemory64());
using QueryImage = decltype(FindQueryFullProcessImageNameW());

// The memory of a process of this process's own width.
class OtherProcessMemory final : public ProcessMemory {
 public:
  explicit OtherProcessMemory(HANDLE process) : process_(process) {}
  bool Read(std::uint64_t address, void* data, std::uint32_t size) override {
    SIZE_T read = 0;
    return address <= UINTPTR_MAX &&
           ReadProcessMemory(process_, reinterpret_cast<const void*>(static_cast<std::uintptr_t>(address)), data,
                             size, &read) &&
           read == size;
  }

 private:
  HANDLE process_;
};

// The memory of a 64-bit process, as 64-bit Windows lets a 32-bit one read it.
class Process64Memory final : public ProcessMemory {
 public:
  Process64Memory(HANDLE process, ReadMemory64 read) : process_(process), read_(read) {}
  bool Read(std::uint64_t address, void* data, std::uint32_t size) override {
    ULONGLONG read = 0;
    return read_(process_, address, data, size, &read) >= 0 && read == size;
  }

 private:
  HANDLE process_;
  ReadMemory64 read_;
};

// Where a 32-bit process's environment block stands: on 64-bit Windows where
// ProcessWow64Information says, when it says a place (Wine 8 answers 1 there,
// and gives the 32-bit block for ProcessBasicInformation); else where
// ProcessBasicInformation says. 0 where neither tells.
std::uint64_t EnvironmentBlock32(HANDLE process, QueryProcess query, bool wow64) {
  ULONG_PTR wow64_block = 0;
  if (wow64 && query(process, kProcessWow64Information, &wow64_block, sizeof(wow64_block), nullptr) >= 0 &&
      IsPlausibleBlock(wow64_block))
    return wow64_block;
  PROCESS_BASIC_INFORMATION basic = {};
  if (query(process, ProcessBasicInformation, &basic, sizeof(basic), nullptr) < 0) return 0;
  return reinterpret_cast<std::uintptr_t>(basic.PebBaseAddress);
}

// Where a 64-bit process's environment block stands, asked from a 32-bit
// one: PROCESS_BASIC_INFORMATION as a 64-bit process has it, the block's
// place after the exit status and its padding. 0 where Windows does not tell.
std::uint64_t EnvironmentBlock64(HANDLE process, QueryProcess64 query) {
  unsigned char basic[48] = {};
  if (!query || query(process, ProcessBasicInformation, basic, sizeof(basic), nullptr) < 0) return 0;
  std::uint64_t block = 0;
  std::memcpy(&block, basic + 8, sizeof(block));  // little-endian, as the processor
  return block;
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

void Win32RunningPrograms::ReadFacts(DWORD id, HANDLE process, std::uint64_t created, ProgramFacts& facts) {
  ImagePath(id, process, query_image_, facts.image);
  if (!query_process_) return;
  bool set_up = true;
  // On 64-bit Windows a program that runs as no 32-bit one is a 64-bit one.
  BOOL target_wow64 = TRUE;
  if (wow64_ && IsWow64Process(process, &target_wow64) && !target_wow64) {
    if (const std::uint64_t block = read_memory64_ ? EnvironmentBlock64(process, query_process64_) : 0) {
      Process64Memory memory(process, read_memory64_);
      set_up = ReadProcessParameters(memory, kLayout64, block, facts.current_folder, facts.command_line);
    }
  } else if (const std::uint64_t block = EnvironmentBlock32(process, query_process_, wow64_)) {
    OtherProcessMemory memory(process);
    set_up = ReadProcessParameters(memory, kLayout32, block, facts.current_folder, facts.command_line);
  }
  // A program whose parameters are still not there seconds into its life
  // will not set them up: it is judged by what can be read.
  constexpr std::uint64_t kStartingTicks = 5 * 10000000ull;  // 5 s in 100 ns units
  facts.starting = !set_up && SystemTimeNow() - created < kStartingTicks;
  if (facts.command_line.empty()) CommandLine(process, query_process_, facts.command_line);
}

KernelHandle MakeProgramJob() {
  if (!JobsNest()) return KernelHandle();
  KernelHandle job(CreateJobObjectW(nullptr, nullptr));
  // The extended class: Wine refuses the basic one (error 87), Windows takes both.
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_BREAKAWAY_OK;
  if (job && !SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof(limits)))
    job.reset();
  return job;
}

Win32RunningPrograms::Win32RunningPrograms(HANDLE job)
    : job_(job),
      wow64_(false),
      query_image_(FindQueryFullProcessImageNameW()),
      query_process_(FindNtQueryInformationProcess()),
      query_process64_(FindNtWow64QueryInformationProcess64()),
      read_memory64_(FindNtWow64ReadVirtualMemory64()) {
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

bool Win32RunningPrograms::Look(ProgramJudge& judge) {
  while (held_count_ > 0) LetGo(held_count_ - 1);
  FileHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return false;
  const DWORD self = GetCurrentProcessId();
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof(entry);
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more && held_count_ < kMostWaitedObjects;
       more = Process32NextW(snapshot.get(), &entry)) {
    if (entry.th32ProcessID == self || entry.th32ProcessID == 0) continue;
    KernelHandle process = OpenForLook(entry.th32ProcessID, query_image_ != nullptr);
    FILETIME created, exited, kernel, user;
    if (!process || !GetProcessTimes(process.get(), &created, &exited, &kernel, &user) ||
        !judge.MayWaitFor(TicksOf(created)))
      continue;
    ProgramFacts facts;
    ReadFacts(entry.th32ProcessID, process.get(), TicksOf(created), facts);
    const Hold hold = judge.Judge(facts);
    if (hold == Hold::kNot) continue;
    held_[held_count_++] = {std::move(process), entry.th32ProcessID, TicksOf(created), hold};
  }
  return held_count_ > 0;
}

void Win32RunningPrograms::LetGo(std::size_t index) {
  --held_count_;
  if (index != held_count_) held_[index] = std::move(held_[held_count_]);
  held_[held_count_] = HeldProgram();
}

void Win32RunningPrograms::WaitForAnEnd(unsigned ms) {
  HANDLE processes[kMostWaitedObjects];
  for (std::size_t i = 0; i < held_count_; ++i) processes[i] = held_[i].process.get();
  WaitAnsweringAny(processes, static_cast<DWORD>(held_count_), ms);
  for (std::size_t i = held_count_; i-- > 0;) {
    if (WaitForSingleObject(held_[i].process.get(), 0) == WAIT_OBJECT_0) LetGo(i);
  }
}

bool Win32RunningPrograms::JudgeAgain(ProgramJudge& judge) {
  for (std::size_t i = held_count_; i-- > 0;) {
    if (held_[i].hold != Hold::kWhileItWorks) continue;
    ProgramFacts facts;
    ReadFacts(held_[i].id, held_[i].process.get(), held_[i].created, facts);
    held_[i].hold = judge.Judge(facts);
    if (held_[i].hold == Hold::kNot) LetGo(i);
  }
  return held_count_ > 0;
}
