// The file-system services of the main sequence, with the Win32 calls.

#include "host/file_system.h"
#include "host/file_system_win32.h"

#include <windows.h>

#include <string_view>

#include "base/code_page_win32.h"
#include "base/handles_win32.h"
#include "host/tree_files_win32.h"

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// A null pointer reads as an empty text, so callers test both cases in one check.
std::string_view Text(const char* text) { return text ? std::string_view(text) : std::string_view(); }

}  // namespace

// The folder is cleared first, so every early return leaves it empty. The path from GetTempPathW
// is passed through GetLongPathNameW, so short components in the temporary path come out in long
// form.
void GetTempFolder(PathText& folder) {
  folder.Assign({});
  WideText temp, long_form;
  if (!FillFromCall(temp, [](wchar_t* buffer, DWORD size) { return GetTempPathW(size, buffer); }) ||
      !FillFromCall(long_form, [&](wchar_t* buffer, DWORD size) { return GetLongPathNameW(temp.c_str(), buffer, size); }))
    return;
  if (WideToAnsi(long_form.view(), folder)) return;

  // A user profile the ANSI code page cannot spell: the short form names the
  // same folder in letters every ANSI call takes.
  WideText short_form;
  if (!FillFromCall(short_form,
                    [&](wchar_t* buffer, DWORD size) { return GetShortPathNameW(long_form.c_str(), buffer, size); }) ||
      !WideToAnsi(short_form.view(), folder))
    folder.Assign({});
}

// GetModuleFileNameW answers a buffer too small with its whole size, the text cut.
bool OwnExecutablePath(WideText& path) {
  return FillFromCall(path, [](wchar_t* buffer, DWORD size) { return GetModuleFileNameW(nullptr, buffer, size); });
}

// A drive alone, as C: or C:\, is answered from its drive type rather than a search. A bare C:
// first gets its backslash. A null, empty or too-long path is absent.
std::int64_t ProbePath(const char* path) {
  PathText copy;
  if (Text(path).empty() || !copy.Assign(path)) return ProbeAbsent;

  if ((copy.size() == 2 || copy.size() == 3) && copy.c_str()[1] == ':') {
    if (copy.size() == 2) copy.Append('\\');
    return GetDriveTypeA(copy.c_str()) > DRIVE_NO_ROOT_DIR ? ProbeFolder : ProbeAbsent;
  }

  // FindFirstFileA finds nothing for a path ending in a backslash, so one trailing backslash is
  // cut.
  if (copy.back() == '\\') copy.Truncate(copy.size() - 1);
  WIN32_FIND_DATAA entry;
  FindHandle search(FindFirstFileA(copy.c_str(), &entry));
  if (!search) return ProbeAbsent;
  if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return ProbeFolder;
  // The two 32-bit halves make the size: high 1 and low 0 give 4294967296.
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(entry.nFileSizeHigh) << 32) |
                                   entry.nFileSizeLow);
}

int DeleteFileAt(const char* path) { return DeleteFileA(path); }

int CreateFolder(const char* path) { return CreateFolderWith(path, nullptr); }

int CreateFolderWith(const char* path, SECURITY_ATTRIBUTES* attributes, MakeFolderCall make) {
  PathText copy;
  if (!path || !copy.Assign(path)) return 0;
  while (!copy.empty() && (copy.back() == ' ' || IsSeparator(copy.back())))
    copy.Truncate(copy.size() - 1);
  return make(copy.c_str(), attributes);
}

// An empty or null pattern means *.*. A null or empty folder, or a failed conversion to wide
// characters, returns 0 before anything on disk is touched.
int DeleteTree(const char* folder, const char* pattern, unsigned flags) {
  WideText base, selection;
  if (Text(folder).empty() || !AnsiToWide(Text(folder), base) ||
      !AnsiToWide(Text(pattern).empty() ? std::string_view("*.*") : Text(pattern), selection))
    return 0;
  Win32TreeFiles files;
  return DeleteTreeWith(files, base.view(), selection.view(), flags);
}
