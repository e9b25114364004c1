// The working folder's claim, wait and clean-up, as policy over the host's calls.

#include "driver/working_folder.h"

#include "base/stub_identity.h"
#include "host/file_system.h"

namespace {

// Pauses between tries at removing the working folder: what holds a file in it
// a moment longer (a virus scanner, an indexer, a program just ending) has
// about two seconds in all to let go.
constexpr unsigned kRemovalPauses[] = {50, 100, 200, 400, 600, 650};

}  // namespace

bool CandidateName(std::string_view temp_folder, int number, PathText& name) {
  char digits[12];
  int count = 0;
  unsigned value = static_cast<unsigned>(number);
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  if (!JoinPath(name, temp_folder, kWorkingFolderPrefix)) return false;
  while (count > 0) {
    if (!name.Append(digits[--count])) return false;
  }
  return true;
}

bool WorkingFolder::Claim(std::string_view temp_folder) {
  path_.Assign({});
  wide_path_.Resize(0);
  if (!host_.PrepareAccess()) return false;
  for (int number = 0; number <= kLastCandidate; ++number) {
    PathText name;
    if (!CandidateName(temp_folder, number, name)) break;  // none of them fits
    if (host_.ProbePath(name.c_str()) == ProbeFolder) continue;
    // Named in wide characters before it is made: a folder the clean-up
    // could not name is never made.
    if (!host_.Widen(name.view(), wide_path_)) break;
    host_.DeleteFileAt(name.c_str());
    if (host_.CreateFolder(name.c_str())) {
      path_ = name;
      return true;
    }
  }
  path_.Assign({});
  wide_path_.Resize(0);
  return false;
}

void WorkingFolder::WaitForProgramsIn(RunningPrograms& programs, std::uint64_t since) {
  FolderForms forms;
  if (!forms.named.Assign(wide_path_.view())) return;
  host_.OtherForms(forms);
  FolderJudge judge(forms, host_, since);
  for (;;) {
    const std::uint32_t joined = programs.Joined();
    if (programs.Look(judge)) {
      do programs.WaitForAnEnd(kJudgeAgainMs);
      while (programs.JudgeAgain(judge));
      continue;
    }
    // A program that joined during the look may have started after the
    // process list was taken, from one that ended before it was looked at.
    if (programs.Joined() == joined) return;
  }
}

bool WorkingFolder::StillThere() { return !path_.empty() && host_.ProbePath(path_.c_str()) == ProbeFolder; }

bool WorkingFolder::Remove() {
  return !wide_path_.empty() && DeleteTreeWith(host_.Files(), wide_path_.view(), L"*.*", TreeRecursive | TreeForce);
}

bool WorkingFolder::Release() {
  if (Remove()) return true;
  for (const unsigned pause : kRemovalPauses) {
    if (!StillThere()) return true;  // nothing left: gone, or never made
    host_.Pause(pause);
    if (Remove()) return true;
  }
  if (!StillThere()) return true;
  LeaveForRestart();
  return false;
}

void WorkingFolder::LeaveForRestart() {
  if (!wide_path_.empty()) DeleteTreeWith(host_.RestartList(), wide_path_.view(), L"*.*", TreeRecursive);
}
