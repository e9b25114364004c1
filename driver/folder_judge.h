#pragma once
// Which running programs work in the working folder, judged by what a look
// finds of them: the path of their image, their current folder and their
// command line, in whichever of the folder's spellings Windows or the
// program uses.

#include <cstdint>

#include "base/wide_text.h"
#include "host/running_programs.h"

// The folder as the run names it, and the other forms Windows may report it
// in; each empty where there is none.
struct FolderForms {
  WideText named;
  WideText long_form;
  WideText short_form;  // 8.3 names, where the volume keeps them
  WideText final_form;  // junctions, links and substituted drives resolved
};

// Folds the letters of a text to one case, as the file system compares names.
class CaseFolding {
 public:
  virtual void FoldCase(WideText& text) = 0;

 protected:
  ~CaseFolding() = default;
};

// Holds a program created at `since` or later that runs from the folder to
// its end, and one that works in it while it does: one whose current folder
// lies in it, or whose command line names a path in it, in any of the
// folder's forms, with "\" or "/", as a file: URL (percent-encoded or not),
// or relative to the program's current folder. Paths are compared without
// case, a component at a time: "_MrvSfx1" is not "_MrvSfx10". A program
// just starting, whose current folder and command line cannot be read yet,
// is held while it works too, until they can.
class FolderJudge final : public ProgramJudge {
 public:
  FolderJudge(const FolderForms& forms, CaseFolding& folding, std::uint64_t since);

  bool MayWaitFor(std::uint64_t created) override { return created >= since_; }
  Hold Judge(const ProgramFacts& facts) override;

 private:
  bool Inside(std::wstring_view path);
  bool Named(std::wstring_view line);
  bool NamedRelative(const WideText& line, std::wstring_view current_folder);

  CaseFolding& folding_;
  std::uint64_t since_;
  WideText forms_[4];
  int count_ = 0;
};
