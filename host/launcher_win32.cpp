// Starting a program directly, in a job where one is given, or through the shell.

#include "host/launcher.h"
#include "host/launcher_win32.h"

#include <shellapi.h>

#include <cstdlib>
#include <cwchar>
#include <string_view>

#include "base/code_page_win32.h"
#include "base/handles_win32.h"
#include "base/run_time_functions_win32.h"
#include "base/waiting_win32.h"
#include "host/command_line.h"
#include "host/system_library_win32.h"

namespace {

// Waits for the started program where asked, and reads its exit code.
void Finish(HANDLE process, unsigned flags, DWORD* exit_code) {
  if (!(flags & LaunchWait)) return;
  // WaitAnswering keeps answering the thread's messages during the wait, so the caller's windows
  // stay alive however long the program runs.
  WaitAnswering(process, INFINITE);
  DWORD code;
  // Where the code cannot be read, `exit_code` keeps whatever value the caller put there.
  if (exit_code && GetExitCodeProcess(process, &code)) *exit_code = code;
}

// Suspended until it has joined the job: nothing it starts can slip past.
bool StartDirectly(HANDLE job, wchar_t* command_line, const wchar_t* folder, WORD show, DWORD creation,
                   unsigned flags, DWORD* exit_code) {
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  // Without STARTF_USESHOWWINDOW, CreateProcessW ignores wShowWindow, and a hidden launch would
  // show its window.
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = show;
  PROCESS_INFORMATION info = {};
  // CreateProcessW may write into `command_line`, so it must be a writable buffer. The process
  // starts suspended only when there is a job to join.
  if (!CreateProcessW(nullptr, command_line, nullptr, nullptr, FALSE, creation | (job ? CREATE_SUSPENDED : 0),
                      nullptr, folder, &startup, &info))
    return false;
  ProcessHandles process(info);
  if (job) {
    // The process joins the job before its first thread resumes, so any child it creates is born
    // inside the job.
    AssignProcessToJobObject(job, process.process.get());
    ResumeThread(process.thread.get());
  }
  // Only the process handle is needed for the wait, so the thread handle is closed here rather
  // than held until the end.
  process.thread.reset();
  Finish(process.process.get(), flags, exit_code);
  return true;
}

// shell32 is loaded only for this fallback, and only from the system folder.
bool StartThroughShell(HANDLE job, const wchar_t* program, const wchar_t* parameters, const wchar_t* folder, int show,
                       unsigned flags, DWORD* exit_code) {
  // `shell` stays loaded until this function returns, which keeps `shell_execute` pointing into a
  // loaded module.
  Library shell = LoadSystemLibrary("shell32.dll");
  if (!shell) return false;
  const auto shell_execute = FindShellExecuteExW();
  if (!shell_execute) return false;

  WideText own_folder;
  // With no folder given, the shell runs the program in its own folder. A path that yields no
  // folder leaves `folder` null.
  if (!folder && own_folder.Assign(ProgramFolder(program)) && !own_folder.empty()) folder = own_folder.c_str();

  SHELLEXECUTEINFOW request = {};
  request.cbSize = sizeof(request);
  // SEE_MASK_NOCLOSEPROCESS asks for hProcess. It may still come back null when the shell hands
  // the request to a process it did not start, and then there is nothing to wait on or put in the
  // job.
  request.fMask = SEE_MASK_NOCLOSEPROCESS | ((flags & LaunchQuiet) ? SEE_MASK_FLAG_NO_UI : 0);
  request.lpVerb = L"Open";
  request.lpFile = program;
  request.lpParameters = parameters;
  request.lpDirectory = folder;
  request.nShow = show;
  if (!shell_execute(&request)) return false;
  KernelHandle process(request.hProcess);
  if (process && job) AssignProcessToJobObject(job, process.get());
  if (process) Finish(process.get(), flags, exit_code);
  return true;
}

}  // namespace

int LaunchProgram(const char* program, const char* parameters, const char* working_folder, unsigned flags) {
  WideText wide_program, wide_parameters, wide_folder;
  // A null text becomes empty. A text that fails to convert makes the call return 0 without
  // starting anything.
  if (!AnsiToWide(program ? program : "", wide_program) || !AnsiToWide(parameters ? parameters : "", wide_parameters) ||
      !AnsiToWide(working_folder ? working_folder : "", wide_folder))
    return 0;
  return LaunchProgramIn(nullptr, wide_program.c_str(), wide_parameters.c_str(), wide_folder.c_str(), flags);
}

int LaunchProgramIn(HANDLE job, const wchar_t* program, const wchar_t* parameters, const wchar_t* working_folder,
                    unsigned flags, DWORD* exit_code) {
  if (!program) program = L"";
  if (!parameters) parameters = L"";
  const bool hide = flags & LaunchHide;
  const WORD show = hide ? SW_HIDE : SW_SHOWNORMAL;
  const DWORD creation = NORMAL_PRIORITY_CLASS | (hide ? DETACHED_PROCESS : 0);
  // An empty folder turns into null, so the program inherits this process's current folder.
  const wchar_t* folder = working_folder && *working_folder ? working_folder : nullptr;

  HeapBlock command_line(
      static_cast<char*>(std::malloc(CommandLineCapacity(program, parameters) * sizeof(wchar_t))));
  if (!command_line) return 0;
  wchar_t* line = reinterpret_cast<wchar_t*>(command_line.get());
  BuildCommandLine(program, parameters, line);

  if (StartDirectly(job, line, folder, show, creation, flags, exit_code)) return 1;
  // Only when the direct start fails is the shell tried. It gets the program and its parameters
  // separately rather than the built line.
  return StartThroughShell(job, program, parameters, folder, show, flags, exit_code) ? 1 : 0;
}
