#pragma once
// The programs running on the system, as the wait for the working folder looks
// at them. The host reports what it finds and keeps the programs the wait
// holds; which program works in the folder, and for how long the wait holds
// it, is the wait's own judgement (driver/working_folder.h).

#include <cstdint>

#include "base/wide_text.h"

// What a look at one running program found. A text stays empty where it could
// not be read (a program of another user, or gone).
struct ProgramFacts {
  WideText image;           // its executable's full path
  WideText current_folder;  // its current folder
  WideText command_line;
  // Its current folder and command line are not set up yet, a few seconds
  // after it was created (under Wine a new program sets them up itself).
  bool starting = false;
};

// How the wait holds a program.
enum class Hold {
  kNot,
  // It works in the folder (its current folder or its command line): judged
  // again while it runs, and let go once it no longer does.
  kWhileItWorks,
  // It runs from the folder: held until it ends.
  kToItsEnd,
};

// Decides, program by program, what a look holds.
class ProgramJudge {
 public:
  // Whether a program created at `created` (100 ns units since 1601, UTC, as
  // base/system_time_win32.h counts) is to be looked at more closely.
  virtual bool MayWaitFor(std::uint64_t created) = 0;
  // How the program with these facts is held.
  virtual Hold Judge(const ProgramFacts& facts) = 0;

 protected:
  ~ProgramJudge() = default;
};

class RunningPrograms {
 public:
  // A count that grows whenever a program joins the setup program's job
  // (every program the setup starts, and every program those start, joins it
  // as it is created); the same count throughout where there is no job.
  virtual std::uint32_t Joined() = 0;
  // Looks once at every running program but this one, and holds each that
  // `judge` holds, as it says. True when it holds any.
  virtual bool Look(ProgramJudge& judge) = 0;
  // Waits up to `ms` milliseconds, answering messages meanwhile, for a held
  // program to end, and lets go of every one that has ended.
  virtual void WaitForAnEnd(unsigned ms) = 0;
  // Reads again the facts of every program held while it works, and holds it
  // as `judge` now says. True while any program is held.
  virtual bool JudgeAgain(ProgramJudge& judge) = 0;

 protected:
  ~RunningPrograms() = default;
};
