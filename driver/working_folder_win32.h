#pragma once
// The working folder's life carried out with the Win32 calls.

#include "driver/working_folder.h"
#include "host/file_system_win32.h"
#include "host/folder_access_win32.h"
#include "host/tree_files_win32.h"

class Win32WorkingFolderHost final : public WorkingFolderHost {
 public:
  // `make` makes the folder (a test watches what it is given).
  explicit Win32WorkingFolderHost(MakeFolderCall make = CreateDirectoryA) : make_(make) {}
  bool PrepareAccess() override { return access_.Prepare(); }
  std::int64_t ProbePath(const char* path) override;
  int DeleteFileAt(const char* path) override;
  int CreateFolder(const char* path) override;
  bool Widen(std::string_view path, WideText& wide) override;
  void OtherForms(FolderForms& forms) override;
  void FoldCase(WideText& text) override;
  TreeFiles& Files() override { return files_; }
  TreeFiles& RestartList() override { return restart_list_; }
  void Pause(unsigned ms) override;

 private:
  MakeFolderCall make_;
  FolderAccess access_;
  Win32TreeFiles files_;
  RestartTreeFiles restart_list_;
};
