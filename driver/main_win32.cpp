// The self-extractor's entry point and its whole run: claim a working folder,
// unpack the payload appended to this executable into it behind the progress
// window, run the setup program from there, wait for it and for every program
// that works in the folder after it, and remove the folder.

#include <windows.h>

#include "base/stack_guard.h"
#include "base/stub_identity.h"
#include "base/system_time_win32.h"
#include "base/waiting_win32.h"
#include "driver/progress_window_win32.h"
#include "driver/wait_message.h"
#include "driver/working_folder.h"
#include "driver/working_folder_win32.h"
#include "host/file_system.h"
#include "host/launcher.h"
#include "host/launcher_win32.h"
#include "host/running_programs_win32.h"
#include "host/system_library_win32.h"
#include "unpack/archive_file_win32.h"
#include "unpack/unpack.h"

namespace {

WorkingFolder* g_working_folder = nullptr;

// The session ends while the run goes on: the process may end at any moment
// now, and the restart list is all that can still be done for the folder.
void LeaveFolderForRestart() {
  if (g_working_folder) g_working_folder->LeaveForRestart();
}

void RunSelfExtractor() {
  HINSTANCE module = GetModuleHandleA(nullptr);
  InitWindowLayer(module);
  const char* message = WaitMessageFor(GetUserDefaultLangID());

  PathText temp_folder;
  GetTempFolder(temp_folder);
  SetOverallProgressCallback(OnUnpackProgress);
  SetChunkCallback(OnUnpackChunk);

  // Without a folder of its own the run touches nothing: never the temporary
  // folder itself.
  Win32WorkingFolderHost host;
  WorkingFolder folder(host);
  if (!folder.Claim(temp_folder.view())) return;
  if (!OpenProgressWindow(kWindowTitle, message)) {
    // Nothing will use the folder just claimed: it does not stay behind.
    folder.Remove();
    return;
  }
  g_working_folder = &folder;
  SetSessionEndCallback(LeaveFolderForRestart);

  // Opened by its wide path: a download folder the ANSI code page cannot
  // spell is no obstacle.
  WideText own_path;
  if (OwnExecutablePath(own_path)) {
    Win32ArchiveFile archive(own_path.c_str());
    if (archive) UnpackArchive(archive, "*.*", folder.path().c_str(), UnpackFlat);
  }

  // The session ended while it unpacked: what stands is on the restart list,
  // and nothing is started.
  if (SessionEnded()) {
    folder.Remove();
    return;
  }

  SetProgressPosition(100);
  WaitAnswering(nullptr, kFullBarPauseMs);
  HideProgressWindow();

  // Whatever the setup program starts, and what those start, joins its job;
  // the folder stays while any program started since works in it.
  const KernelHandle job = MakeProgramJob();
  Win32RunningPrograms programs(job.get());
  const std::uint64_t since = SystemTimeNow();
  PathText setup_program;
  if (JoinPath(setup_program, folder.path().view(), "\\") && setup_program.Append(kSetupProgram))
    LaunchProgramIn(job.get(), setup_program.c_str(), "", "", LaunchWait);
  folder.WaitForProgramsIn(programs, since);
  folder.Release();
  g_working_folder = nullptr;
}

}  // namespace

// The process starts here, without the C runtime's start-up code: the stub
// reads no command line and has no constructors or thread data to set up, and
// msvcrt.dll sets itself up as it loads. Windows aligns the stack to 4 bytes
// only; the SSE code of the CRC-32 needs 16. Checks no canary itself: the
// canary changes while it runs, and it never returns.
extern "C" __attribute__((force_align_arg_pointer, no_stack_protector, noreturn)) void WINAPI StubEntry() {
  SeedStackGuard();
  RestrictDllSearchToSystem();
  RunSelfExtractor();
  CloseProgressWindow();
  ExitProcess(0);
}
