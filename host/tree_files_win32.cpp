// The tree walk's file operations on the Win32 file system, and the restart list's.

#include "host/tree_files_win32.h"

#include <windows.h>

#include "base/handles_win32.h"

bool Win32TreeFiles::ForEach(const wchar_t* query, Visit visit, void* context) {
  WIN32_FIND_DATAW entry;
  FindHandle search(FindFirstFileW(query, &entry));
  if (!search) return false;
  do {
    const TreeEntry found{entry.cFileName, (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0,
                          (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0};
    visit(context, found);
  } while (FindNextFileW(search.get(), &entry));
  return true;
}

void Win32TreeFiles::ClearAttributes(const wchar_t* path) { SetFileAttributesW(path, FILE_ATTRIBUTE_NORMAL); }
bool Win32TreeFiles::RemoveFile(const wchar_t* path) { return DeleteFileW(path); }
bool Win32TreeFiles::RemoveFolder(const wchar_t* path) { return RemoveDirectoryW(path); }

namespace {

bool Schedule(const wchar_t* path) { return MoveFileExW(path, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT); }

}  // namespace

bool RestartTreeFiles::RemoveFile(const wchar_t* path) { return Schedule(path); }

// The walk names a folder it has entered with a separator at its end; the
// list takes the folder's own name.
bool RestartTreeFiles::RemoveFolder(const wchar_t* path) {
  WideText name;
  if (!name.Assign(path)) return false;
  if (name.back() == L'\\') name.Resize(name.size() - 1);
  return Schedule(name.c_str());
}
