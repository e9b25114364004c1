#pragma once
// The programs running on Windows, and the job the setup program and every
// program it starts join.

#include <windows.h>

#include <cstdint>

#include "base/handles_win32.h"
#include "base/run_time_functions_win32.h"
#include "base/waiting_win32.h"
#include "host/running_programs.h"

// A job that the setup program and every program started from it join as
// they are created, whatever their parent does meanwhile. A program may leave
// it when it asks to (a job that refused it would fail its start), and closing
// the job ends none of them: a setup outlives a self-extractor that is ended.
// Jobs nest from Windows 8 on; before, a setup that puts its own programs into
// a job of its own would fail inside this one, so there it is none (null), as
// where it cannot be made.
KernelHandle MakeProgramJob();

class Win32RunningPrograms final : public RunningPrograms {
 public:
  // `job` (or null) is the setup program's job; it must outlive this.
  explicit Win32RunningPrograms(HANDLE job);
  std::uint32_t Joined() override;
  bool Look(ProgramJudge& judge) override;
  void WaitForAnEnd(unsigned ms) override;
  bool JudgeAgain(ProgramJudge& judge) override;

 private:
  struct HeldProgram {
    KernelHandle process;
    DWORD id = 0;
    std::uint64_t created = 0;
    Hold hold = Hold::kNot;
  };

  // What a look finds of one program created at `created`: its image,
  // current folder and command line.
  void ReadFacts(DWORD id, HANDLE process, std::uint64_t created, ProgramFacts& facts);
  void LetGo(std::size_t index);

  HANDLE job_;
  bool wow64_;  // this process runs as a 32-bit one on 64-bit Windows
  // Looked up once: null where Windows lacks them.
  decltype(FindQueryFullProcessImageNameW()) query_image_;
  decltype(FindNtQueryInformationProcess()) query_process_;
  decltype(FindNtWow64QueryInformationProcess64()) query_process64_;
  decltype(FindNtWow64ReadVirtualMemory64()) read_memory64_;
  // As many as one wait takes; a look holds no more (the next look finds the rest).
  HeldProgram held_[kMostWaitedObjects];
  std::size_t held_count_ = 0;
};
