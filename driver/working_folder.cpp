// The working folder's claim, wait and clean-up, as policy over the host's calls.

#include "driver/working_folder.h"

#include "base/stub_identity.h"
#include "host/file_system.h"

namespace {

// Pauses between tries at removing the working folder: what holds a file in it
// a moment longer (a virus scanner, an indexer, a program just ending) has
// about two seconds in all to let go.
constexpr unsigned kRemovalPauses[] = {50, 100, 200, 400, 600, 650};

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// What may follow a folder's path on a command line where the path ends:
// its end, a separator, a closing quote, or what separates arguments.
bool EndsAPath(wchar_t c) {
  return IsSeparator(c) || c == L'"' || c == L'\'' || c == L' ' || c == L'\t' || c == L',' || c == L';';
}

// `path` in the form it is compared in: without the "\\?\" that marks a path
// Windows takes as it is ("\\?\UNC\" standing for a network path's "\\"),
// without separators at its end, and with its case folded.
bool Comparable(WorkingFolderHost& host, std::wstring_view path, WideText& out) {
  constexpr std::wstring_view kVerbatim = L"\\\\?\\", kVerbatimNetwork = L"\\\\?\\UNC\\";
  // remove_prefix, not substr: substr may throw, and the stub has no exceptions.
  std::wstring_view rest = path;
  bool made;
  if (rest.starts_with(kVerbatimNetwork)) {
    rest.remove_prefix(kVerbatimNetwork.size());
    made = out.Assign(L"\\\\") && out.Append(rest);
  } else {
    if (rest.starts_with(kVerbatim)) rest.remove_prefix(kVerbatim.size());
    made = out.Assign(rest);
  }
  if (!made) return false;
  while (out.size() > 1 && IsSeparator(out.back())) out.Resize(out.size() - 1);
  host.FoldCase(out);
  return true;
}

// Judges programs by the folder's forms: as the run named it, long, final.
class FolderJudge final : public ProgramJudge {
 public:
  FolderJudge(WorkingFolderHost& host, const WideText& folder, std::uint64_t since) : host_(host), since_(since) {
    WideText long_form, final_form;
    host.OtherForms(folder, long_form, final_form);
    const WideText* named[] = {&folder, &long_form, &final_form};
    for (const WideText* form : named) {
      if (!form->empty() && Comparable(host, form->view(), forms_[count_]) && !forms_[count_].empty()) ++count_;
    }
  }

  bool MayWaitFor(std::uint64_t created) override { return created >= since_; }

  bool MustWaitFor(const ProgramFacts& facts) override {
    return Inside(facts.image) || Inside(facts.current_folder) || Named(facts.command_line);
  }

 private:
  // Whether `path` is the folder or lies inside it.
  bool Inside(const WideText& path) {
    WideText text;
    if (path.empty() || !Comparable(host_, path.view(), text)) return false;
    for (int i = 0; i < count_; ++i) {
      const std::wstring_view form = forms_[i].view();
      if (text.view().starts_with(form) && (text.size() == form.size() || IsSeparator(text.view()[form.size()])))
        return true;
    }
    return false;
  }

  // Whether `command_line` names the folder or a path inside it.
  bool Named(const WideText& command_line) {
    WideText text;
    if (command_line.empty() || !text.Assign(command_line.view())) return false;
    host_.FoldCase(text);
    const std::wstring_view line = text.view();
    for (int i = 0; i < count_; ++i) {
      const std::wstring_view form = forms_[i].view();
      for (std::size_t at = line.find(form); at != std::wstring_view::npos; at = line.find(form, at + 1)) {
        const std::size_t end = at + form.size();
        if (end == line.size() || EndsAPath(line[end])) return true;
      }
    }
    return false;
  }

  WorkingFolderHost& host_;
  std::uint64_t since_;
  WideText forms_[3];
  int count_ = 0;
};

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
  FolderJudge judge(host_, wide_path_, since);
  for (;;) {
    const std::uint32_t joined = programs.Joined();
    if (programs.WaitOnce(judge)) continue;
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
