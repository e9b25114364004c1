#include "host/file_system.h"

#include <windows.h>

#include <string_view>

#include "base/code_page.h"
#include "base/handles_win32.h"

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

std::string_view Text(const char* text) { return text ? std::string_view(text) : std::string_view(); }

// Fills `out` from a call that writes a path into a buffer of a given size and
// answers with the size it needs when the buffer is too small (the room for
// the terminator included), or with the length written (without it).
template <typename Call>
bool PathFromCall(WideText& out, Call call) {
  DWORD length = call(nullptr, 0);
  if (length == 0 || !out.Resize(length)) return false;
  length = call(out.buffer(), length);
  return length != 0 && length < out.size() && out.Resize(length);
}

}  // namespace

void GetTempFolder(PathText& folder) {
  folder.Assign({});
  WideText temp, long_form;
  if (!PathFromCall(temp, [](wchar_t* buffer, DWORD size) { return GetTempPathW(size, buffer); }) ||
      !PathFromCall(long_form, [&](wchar_t* buffer, DWORD size) { return GetLongPathNameW(temp.c_str(), buffer, size); }))
    return;
  if (WideToAnsi(long_form.view(), folder)) return;

  // A user profile the ANSI code page cannot spell: the short form names the
  // same folder in letters every ANSI call takes.
  WideText short_form;
  if (!PathFromCall(short_form,
                    [&](wchar_t* buffer, DWORD size) { return GetShortPathNameW(long_form.c_str(), buffer, size); }) ||
      !WideToAnsi(short_form.view(), folder))
    folder.Assign({});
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
class Win32TreeFiles : public TreeFiles {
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

// The same walk, scheduling each file and folder for removal at the next
// restart instead of removing it: the walk's order puts every file before its
// folder and the deepest first, the order the restart carries them out in.
// Windows takes such entries from administrators only.
class RestartTreeFiles final : public Win32TreeFiles {
 public:
  void ClearAttributes(const wchar_t*) override {}
  bool RemoveFile(const wchar_t* path) override { return Schedule(path); }
  // The walk names a folder it has entered with a separator at its end; the
  // list takes the folder's own name.
  bool RemoveFolder(const wchar_t* path) override {
    WideText name;
    if (!name.Assign(path)) return false;
    if (name.back() == L'\\') name.Resize(name.size() - 1);
    return Schedule(name.c_str());
  }

 private:
  static bool Schedule(const wchar_t* path) { return MoveFileExW(path, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT); }
};

// Pauses between tries at removing the working folder: what holds a file in it
// a moment longer (a virus scanner, an indexer, a process just ending) has
// about two seconds in all to let go.
constexpr DWORD kRemovalPauses[] = {50, 100, 200, 400, 600, 650};

}  // namespace

int DeleteTree(const char* folder, const char* pattern, unsigned flags) {
  WideText base, selection;
  if (Text(folder).empty() || !AnsiToWide(Text(folder), base) ||
      !AnsiToWide(Text(pattern).empty() ? std::string_view("*.*") : Text(pattern), selection))
    return 0;
  Win32TreeFiles files;
  return DeleteTreeWith(files, base.view(), selection.view(), flags);
}

int RemoveWorkingFolder(const char* folder) {
  if (DeleteTree(folder, "*.*", TreeRecursive | TreeForce)) return 1;
  for (DWORD pause : kRemovalPauses) {
    // Nothing left to remove: not there, or never made.
    if (ProbePath(folder) != ProbeFolder) return 1;
    Sleep(pause);
    if (DeleteTree(folder, "*.*", TreeRecursive | TreeForce)) return 1;
  }
  WideText base;
  if (ProbePath(folder) != ProbeFolder || !AnsiToWide(Text(folder), base)) return 0;
  RestartTreeFiles files;
  DeleteTreeWith(files, base.view(), L"*.*", TreeRecursive);
  return 0;
}
