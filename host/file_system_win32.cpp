#include "host/file_system.h"

#include <windows.h>

#include <string_view>

#include "base/code_page.h"
#include "base/win32_handles.h"

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

std::string_view Text(const char* text) { return text ? std::string_view(text) : std::string_view(); }

}  // namespace

void GetTempFolder(PathText& folder) {
  folder.Assign({});
  WideText temp;
  const DWORD needed = GetTempPathW(0, nullptr);
  if (needed == 0 || !temp.Resize(needed)) return;
  DWORD length = GetTempPathW(needed, temp.buffer());
  if (length == 0 || length >= needed) return;
  temp.Resize(length);

  WideText long_form;
  length = GetLongPathNameW(temp.c_str(), nullptr, 0);
  if (length == 0 || !long_form.Resize(length)) return;
  length = GetLongPathNameW(temp.c_str(), long_form.buffer(), length);
  if (length == 0 || length > long_form.size()) return;
  long_form.Resize(length);
  if (WideToAnsi(long_form.view(), folder)) return;

  // A user profile the ANSI code page cannot spell: the short form names the
  // same folder in letters every ANSI call takes.
  WideText short_form;
  length = GetShortPathNameW(long_form.c_str(), nullptr, 0);
  if (length == 0 || !short_form.Resize(length)) return;
  length = GetShortPathNameW(long_form.c_str(), short_form.buffer(), length);
  if (length == 0 || length > short_form.size()) return;
  short_form.Resize(length);
  if (!WideToAnsi(short_form.view(), folder)) folder.Assign({});
}

bool OwnExecutablePath(WideText& path) {
  for (DWORD size = MAX_PATH + 1; size <= 65536; size *= 2) {
    if (!path.Resize(size)) return false;
    const DWORD length = GetModuleFileNameW(nullptr, path.buffer(), size);
    if (length == 0) break;
    if (length < size) return path.Resize(length);
  }
  path.Resize(0);
  return false;
}

std::int64_t ProbePath(const char* path) {
  PathText copy;
  if (Text(path).empty() || !copy.Assign(path)) return ProbeAbsent;

  if ((copy.size() == 2 || copy.size() == 3) && copy.c_str()[1] == ':') {
    if (copy.size() == 2) copy.Append('\\');
    return GetDriveTypeA(copy.c_str()) > DRIVE_NO_ROOT_DIR ? ProbeFolder : ProbeAbsent;
  }

  if (copy.back() == '\\') copy.Truncate(copy.size() - 1);
  WIN32_FIND_DATAA entry;
  FindHandle search(FindFirstFileA(copy.c_str(), &entry));
  if (!search) return ProbeAbsent;
  if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return ProbeFolder;
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(entry.nFileSizeHigh) << 32) |
                                   entry.nFileSizeLow);
}

int DeleteFileAt(const char* path) { return DeleteFileA(path); }

int CreateFolder(const char* path) {
  PathText copy;
  if (!path || !copy.Assign(path)) return 0;
  while (!copy.empty() && (copy.back() == ' ' || IsSeparator(copy.back())))
    copy.Truncate(copy.size() - 1);
  return CreateDirectoryA(copy.c_str(), nullptr);
}

namespace {

// The tree walk's file operations, in wide characters: every name is the one
// on disk, so no name the code page cannot spell turns into a path elsewhere.
class Win32TreeFiles final : public TreeFiles {
 public:
  bool ForEach(const wchar_t* query, Visit visit, void* context) override {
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
  void ClearAttributes(const wchar_t* path) override { SetFileAttributesW(path, FILE_ATTRIBUTE_NORMAL); }
  bool RemoveFile(const wchar_t* path) override { return DeleteFileW(path); }
  bool RemoveFolder(const wchar_t* path) override { return RemoveDirectoryW(path); }
};

}  // namespace

int DeleteTree(const char* folder, const char* pattern, unsigned flags) {
  WideText base, selection;
  if (Text(folder).empty() || !AnsiToWide(Text(folder), base) ||
      !AnsiToWide(Text(pattern).empty() ? std::string_view("*.*") : Text(pattern), selection))
    return 0;
  Win32TreeFiles files;
  return DeleteTreeWith(files, base.view(), selection.view(), flags);
}
