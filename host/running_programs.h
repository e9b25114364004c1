#pragma once
// The programs running on the system, as the wait for the working folder looks
// at them. The host reports what it finds; which program works in the folder
// is the wait's own judgement (driver/working_folder.h).

#include <cstdint>

#include "base/wide_text.h"

// What a look at one running program found. A text stays empty where it could
// not be read (a program of another user, of another bitness, or gone).
struct ProgramFacts {
  WideText image;           // its executable's full path
  WideText current_folder;  // its current folder
  WideText command_line;
};

// Decides, program by program, what a look waits for.
class ProgramJudge {
 public:
  // Whether a program created at `created` (100 ns units since 1601, UTC, as
  // base/system_time_win32.h counts) is to be looked at more closely.
  virtual bool MayWaitFor(std::uint64_t created) = 0;
  // Whether the program with these facts is to be waited for.
  virtual bool MustWaitFor(const ProgramFacts& facts) = 0;

 protected:
  ~ProgramJudge() = default;
};

class RunningPrograms {
 public:
  // A count that grows whenever a program joins the setup program's job
  // (every program the setup starts, and every program those start, joins it
  // as it is created); the same count throughout where there is no job.
  virtual std::uint32_t Joined() = 0;
  // Looks once at every running program but this one, and waits (answering
  // messages) for each that `judge` wants waited for, in turn. True when it
  // waited for any.
  virtual bool WaitOnce(ProgramJudge& judge) = 0;

 protected:
  ~RunningPrograms() = default;
};
