#pragma once
// The working folder's whole life: claimed fresh under the temporary folder,
// kept while any program works in it, then removed, with what cannot be
// removed left for the next restart. The policy is here; the calls that carry
// it out come through a WorkingFolderHost (driver/working_folder_win32.h on
// Windows, a fake in the native tests).

#include <cstdint>
#include <string_view>

#include "base/path_text.h"
#include "base/wide_text.h"
#include "driver/folder_judge.h"
#include "host/running_programs.h"
#include "host/tree_walk.h"

inline constexpr int kLastCandidate = 1000;

// `temp_folder` followed at once by the working folder's prefix and `number`
// in decimal; false when that does not fit in a path.
bool CandidateName(std::string_view temp_folder, int number, PathText& name);

// What the working folder's life needs of the system, besides folding the
// letters of a text as the file system compares names.
class WorkingFolderHost : public CaseFolding {
 public:
  // Prepares the access list every working folder is made with
  // (host/folder_access.h); false when it cannot be built.
  virtual bool PrepareAccess() = 0;
  // The file-system services of host/file_system.h; a folder is made with
  // the access list prepared.
  virtual std::int64_t ProbePath(const char* path) = 0;
  virtual int DeleteFileAt(const char* path) = 0;
  virtual int CreateFolder(const char* path) = 0;
  // `path` in wide characters, as the file system names it at any length.
  virtual bool Widen(std::string_view path, WideText& wide) = 0;
  // The other forms of the folder `forms.named`, by which Windows or a
  // program may name it.
  virtual void OtherForms(FolderForms& forms) = 0;
  // Lists and removes files and folders.
  virtual TreeFiles& Files() = 0;
  // Lists files and folders, and puts them on the list of what Windows
  // removes at the next restart.
  virtual TreeFiles& RestartList() = 0;
  // Pauses for `ms` milliseconds, answering messages meanwhile.
  virtual void Pause(unsigned ms) = 0;

 protected:
  ~WorkingFolderHost() = default;
};

class WorkingFolder {
 public:
  explicit WorkingFolder(WorkingFolderHost& host) : host_(host) {}

  // Tries the candidates 0 to kLastCandidate in rising order. A candidate that
  // is an existing folder is left alone; otherwise a plain file of that name
  // is deleted and the folder created, with its access list. The first
  // candidate whose folder could be created is the working folder. False when
  // none could be claimed, or no access list could be built (then nothing is
  // touched).
  bool Claim(std::string_view temp_folder);
  const PathText& path() const { return path_; }

  // Waits while any program created at `since` or later works in the folder
  // (see FolderJudge): to its end for one that runs from it; while it works
  // in it for one whose current folder lies in it or whose command line names
  // it, judged again every kJudgeAgainMs. Looks again once no program is
  // held, and again after a look that found none while a program joined the
  // setup's job.
  void WaitForProgramsIn(RunningPrograms& programs, std::uint64_t since);
  static constexpr unsigned kJudgeAgainMs = 1000;

  // Removes the folder with everything in it, as DeleteTree does with
  // TreeRecursive and TreeForce; links are removed, never followed. True when
  // the folder is gone.
  bool Remove();

  // Removes the folder, trying again with growing pauses, for about two
  // seconds in all, while something in it cannot be removed yet; what still
  // stands then goes on the restart list. True when the folder is gone.
  bool Release();

  // Puts everything in the folder, and the folder itself, on the restart
  // list: files before their folders, the deepest first; links themselves,
  // never what they lead to.
  void LeaveForRestart();

 private:
  bool StillThere();

  WorkingFolderHost& host_;
  PathText path_;
  WideText wide_path_;
};
