// Starting a program directly, in a job where one is given, or through the shell.

#include "host/launcher.h"
#include "host/launcher_win32.h"

#include <shellapi.h>

#include <cstdlib>
#include <string_view>

#include "base/handles_win32.h"
#include "base/path_text.h"
#include "base/run_time_functions_win32.h"
#include "base/waiting_win32.h"
#include "host/command_line.h"
#include "host/system_library_win32.h"

namespace {

// Suspended until it has joined the job: nothing it starts can slip past.
bool StartDirectly(HANDLE job, char* command_line, const char* folder, WORD show, DWORD creation,
                   unsigned flags) {
  STARTUPINFOA startup = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = show;
  PROCESS_INFORMATION info = {};
  if (!CreateProcessA(nullptr, command_line, nullptr, nullptr, FALSE, creation | (job ? CREATE_SUSPENDED : 0),
                      nullptr, folder, &startup, &info))
    return false;
  ProcessHandles process(info);
  if (job) {
    AssignProcessToJobObject(job, process.process.get());
    ResumeThread(process.thread.get());
  }
  process.thread.reset();
  if (flags & LaunchWait) WaitAnswering(process.process.get(), INFINITE);
  return true;
}

// shell32 is loaded only for this fallback, and only from the system folder.
bool StartThroughShell(HANDLE job, const char* program, const char* parameters, const char* folder, int show,
                       unsigned flags) {
  Library shell = LoadSystemLibrary("shell32.dll");
  if (!shell) return false;
  const auto shell_execute = FindShellExecuteExA();
  if (!shell_execute) return false;

  PathText own_folder;
  if (!folder && own_folder.Assign(ProgramFolder(program)) && !own_folder.empty())
    folder = own_folder.c_str();

  SHELLEXECUTEINFOA request = {};
  request.cbSize = sizeof(request);
  request.fMask = SEE_MASK_NOCLOSEPROCESS;
  request.lpVerb = "Open";
  request.lpFile = program;
  request.lpParameters = parameters;
  request.lpDirectory = folder;
  request.nShow = show;
  if (!shell_execute(&request)) return false;
  KernelHandle process(request.hProcess);
  if (process && job) AssignProcessToJobObject(job, process.get());
  if (process && (flags & LaunchWait)) WaitAnswering(process.get(), INFINITE);
  return true;
}

}  // namespace

int LaunchProgram(const char* program, const char* parameters, const char* working_folder, unsigned flags) {
  return LaunchProgramIn(nullptr, program, parameters, working_folder, flags);
}

int LaunchProgramIn(HANDLE job, const char* program, const char* parameters, const char* working_folder,
                    unsigned flags) {
  if (!program) program = "";
  if (!parameters) parameters = "";
  const bool hide = flags & LaunchHide;
  const WORD show = hide ? SW_HIDE : SW_SHOWNORMAL;
  const DWORD creation = NORMAL_PRIORITY_CLASS | (hide ? DETACHED_PROCESS : 0);
  const char* folder = working_folder && *working_folder ? working_folder : nullptr;

  HeapBlock command_line(
      static_cast<char*>(std::malloc(CommandLineCapacity(program, parameters))));
  if (!command_line) return 0;
  BuildCommandLine(program, parameters, command_line.get());

  if (StartDirectly(job, command_line.get(), folder, show, creation, flags)) return 1;
  return StartThroughShell(job, program, parameters, folder, show, flags) ? 1 : 0;
}
