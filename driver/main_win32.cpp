// The self-extractor's entry point and its whole run: claim a working folder,
// unpack the payload appended to this executable into it behind the progress
// window, run the setup program from there, wait for it, and remove the folder.

#include <windows.h>

#include "driver/progress_window.h"
#include "driver/stub_identity.h"
#include "driver/wait_message.h"
#include "driver/working_folder.h"
#include "host/file_system.h"
#include "host/launcher.h"
#include "host/running_programs.h"
#include "base/stack_guard.h"
#include "host/system_library.h"
#include "unpack/unpack.h"
#include "unpack/archive_file_win32.h"

namespace {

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
  PathText working_folder;
  if (!ClaimWorkingFolder(temp_folder.view(), working_folder)) return;
  if (!OpenProgressWindow(kWindowTitle, message)) {
    // Nothing will use the folder just claimed: it does not stay behind.
    DeleteTree(working_folder.c_str(), "*.*", TreeRecursive | TreeForce);
    return;
  }

  // Opened by its wide path: a download folder the ANSI code page cannot
  // spell is no obstacle.
  WideText own_path;
  if (OwnExecutablePath(own_path)) {
    Win32ArchiveFile archive(own_path.c_str());
    if (archive) UnpackArchive(archive, "*.*", working_folder.c_str(), UnpackFlat);
  }

  SetProgressPosition(100);
  Sleep(kFullBarPauseMs);
  HideProgressWindow();

  PathText setup_program;
  if (JoinPath(setup_program, working_folder.view(), "\\mrv.exe"))
    LaunchProgram(setup_program.c_str(), "", "", LaunchWait);
  // A setup program that hands over to a copy of itself or to a program it
  // ships still needs its files: the folder stays while anything runs from it.
  WaitForProgramsFrom(working_folder.c_str());
  RemoveWorkingFolder(working_folder.c_str());
}

}  // namespace

// Checks no canary itself: the canary changes while it runs, and it never returns.
__attribute__((no_stack_protector)) int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  SeedStackGuard();
  RestrictDllSearchToSystem();
  RunSelfExtractor();
  CloseProgressWindow();
  ExitProcess(0);
}
