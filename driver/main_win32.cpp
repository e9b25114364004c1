// The self-extractor's entry point and its whole run: claim a working folder,
// unpack the payload appended to this executable into it behind the progress
// window, run the setup program from there, wait for it and for every program
// that works in the folder after it, and remove the folder.

#include <windows.h>

#include <cstdlib>

#include "base/code_page_win32.h"
#include "base/stack_guard.h"
#include "base/stub_identity.h"
#include "base/system_time_win32.h"
#include "base/waiting_win32.h"
#include "driver/progress_window_win32.h"
#include "driver/wait_message.h"
#include "driver/working_folder.h"
#include "driver/working_folder_win32.h"
#include "host/command_line.h"
#include "host/file_system.h"
#include "host/launcher.h"
#include "host/launcher_win32.h"
#include "host/running_programs_win32.h"
#include "host/system_library_win32.h"
#include "unpack/archive_file_win32.h"
#include "unpack/settings_record.h"
#include "unpack/unpack.h"

namespace {

WorkingFolder* g_working_folder = nullptr;

// The session ends while the run goes on: the process may end at any moment
// now, and the restart list is all that can still be done for the folder.
void LeaveFolderForRestart() {
  if (g_working_folder) g_working_folder->LeaveForRestart();
}

// The run, to its exit code: 0, or where the release asked for it, the setup
// program's own, and kSetupNotStarted when it could not be started.
DWORD RunSelfExtractor() {
  HINSTANCE module = GetModuleHandleA(nullptr);
  InitWindowLayer(module);

  // This executable, opened by its wide path (a download folder the ANSI
  // code page cannot spell is no obstacle), and the choices its release
  // recorded in it, read before anything is shown.
  WideText own_path;
  OwnExecutablePath(own_path);
  Win32ArchiveFile archive(own_path.c_str());
  Settings settings;
  HeapBlock record(static_cast<char*>(std::malloc(kLongestSettingsRecord)));
  const SettingsFound recorded = archive && record
                                     ? ReadSettings(archive, reinterpret_cast<unsigned char*>(record.get()), settings)
                                     : SettingsFound::kNone;
  const DWORD not_started = settings.pass_exit_code ? kSetupNotStarted : 0;
  WideText title, message;
  if (!ChooseWindowTexts(settings, GetUserDefaultLangID(), title, message)) return not_started;

  PathText temp_folder;
  GetTempFolder(temp_folder);
  SetOverallProgressCallback(OnUnpackProgress);
  SetChunkCallback(OnUnpackChunk);

  // Without a folder of its own the run touches nothing: never the temporary
  // folder itself.
  Win32WorkingFolderHost host;
  WorkingFolder folder(host);
  if (!folder.Claim(temp_folder.view())) return not_started;
  if (!OpenProgressWindow(title.c_str(), message.c_str())) {
    // Nothing will use the folder just claimed: it does not stay behind.
    folder.Remove();
    return not_started;
  }
  g_working_folder = &folder;
  SetSessionEndCallback(LeaveFolderForRestart);

  // A record that does not read back whole leaves the release's choices
  // unknown: nothing is unpacked.
  if (archive && recorded != SettingsFound::kDamaged)
    UnpackArchive(archive, "*.*", folder.path().c_str(), settings.keep_folders ? UnpackWithFolders : UnpackFlat);

  // The session ended while it unpacked: what stands is on the restart list,
  // and nothing is started.
  if (SessionEnded()) {
    folder.Remove();
    return not_started;
  }

  SetProgressPosition(100);
  WaitAnswering(nullptr, kFullBarPauseMs);
  HideProgressWindow();

  // Whatever the setup program starts, and what those start, joins its job;
  // the folder stays while any program started since works in it.
  const KernelHandle job = MakeProgramJob();
  Win32RunningPrograms programs(job.get());
  const std::uint64_t since = SystemTimeNow();
  if (settings.self_path) SetEnvironmentVariableW(kSelfPathVariable, own_path.c_str());
  WideText setup_program;
  DWORD exit_code = 0;
  const bool started = AnsiToWide(folder.path().view(), setup_program) && AppendAnsi("\\", setup_program) &&
                       AppendAnsi(kSetupProgram, setup_program) &&
                       LaunchProgramIn(job.get(), setup_program.c_str(),
                                       settings.pass_arguments ? ArgumentsOf(GetCommandLineW()).data() : L"", L"",
                                       LaunchWait | (settings.pass_exit_code ? LaunchQuiet : 0), &exit_code);
  folder.WaitForProgramsIn(programs, since);
  folder.Release();
  g_working_folder = nullptr;
  return !settings.pass_exit_code ? 0 : started ? exit_code : kSetupNotStarted;
}

}  // namespace

// The process starts here, without the C runtime's start-up code: the stub
// takes its command line from Windows where it passes it on, has no
// constructors or thread data to set up, and msvcrt.dll sets itself up as it
// loads. Windows aligns the stack to 4 bytes
// only; the SSE code of the CRC-32 needs 16. Checks no canary itself: the
// canary changes while it runs, and it never returns.
extern "C" __attribute__((force_align_arg_pointer, no_stack_protector, noreturn)) void WINAPI StubEntry() {
  SeedStackGuard();
  RestrictDllSearchToSystem();
  const DWORD exit_code = RunSelfExtractor();
  CloseProgressWindow();
  ExitProcess(exit_code);
}
