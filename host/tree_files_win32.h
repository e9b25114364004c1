#pragma once
// The tree walk's file operations on the Win32 file system, in wide
// characters: every name is the one on disk, so no name the code page cannot
// spell turns into a path elsewhere.

#include "host/tree_walk.h"

// Lists, clears attributes and removes.
class Win32TreeFiles : public TreeFiles {
 public:
  bool ForEach(const wchar_t* query, Visit visit, void* context) override;
  void ClearAttributes(const wchar_t* path) override;
  bool RemoveFile(const wchar_t* path) override;
  bool RemoveFolder(const wchar_t* path) override;
};

// Lists as Win32TreeFiles does, but puts each file and folder on the list of
// what Windows removes at the next restart instead of removing it: the walk
// names every file before its folder and the deepest first, the order the
// restart carries them out in. Windows takes such entries from
// administrators only.
class RestartTreeFiles final : public Win32TreeFiles {
 public:
  void ClearAttributes(const wchar_t*) override {}
  bool RemoveFile(const wchar_t* path) override;
  bool RemoveFolder(const wchar_t* path) override;
};
