// The Win32 tests' scratch folders and file fixtures, made with plain Win32 calls.

#include "tests/win32/scratch.h"

#include <algorithm>
#include <cstdlib>

#include "base/handles_win32.h"
#include "base/system_time_win32.h"

namespace {

// Creates a new folder below `parent` and returns its path, named by this process's id and a
// counter that only grows, e.g. parent\mrv-test-4120-0 and then -1; a name already taken is passed
// over, and any other failure aborts the whole process.
std::string FreshName(const std::string& parent) {
  static int counter = 0;
  for (;;) {
    std::string name = parent + "\\mrv-test-" + std::to_string(GetCurrentProcessId()) + "-" +
                       std::to_string(counter++);
    if (CreateDirectoryA(name.c_str(), nullptr)) return name;
    if (GetLastError() != ERROR_ALREADY_EXISTS) std::abort();
  }
}

}  // namespace

std::string SystemTempFolder() {
  // Taken once: tests point TMP elsewhere for the programs they start.
  static const std::string temp = [] {
    char buffer[MAX_PATH + 1];
    // The length returned leaves out the terminator; a failed call returns 0 and gives an empty
    // folder.
    DWORD length = GetTempPathA(sizeof(buffer), buffer);
    std::string folder(buffer, length);
    // GetTempPathA's path ends with a backslash, which goes so that joining with "\\" and a name
    // gives a single separator.
    if (!folder.empty() && folder.back() == '\\') folder.pop_back();
    return folder;
  }();
  return temp;
}

ScratchFolder::ScratchFolder() : ScratchFolder(SystemTempFolder()) {}
ScratchFolder::ScratchFolder(const std::string& parent) : path_(FreshName(parent)) {}
// Removes the folder and everything left in it, read-only files included.
ScratchFolder::~ScratchFolder() { ForceRemove(path_); }

bool MakeFile(const std::string& path, const std::string& bytes, DWORD attributes) {
  bool ok;
  {
    // The handle closes at the end of this block, before the attributes are set, so they are set
    // on a file no handle holds open.
    const FileHandle file(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                      nullptr));
    if (!file) return false;
    DWORD written = 0;
    // An empty `bytes` writes nothing; a short write counts as a failure.
    ok = bytes.empty() || (WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                           written == bytes.size());
  }
  // Attributes are set even after a failed write, and their own failure makes the result false;
  // zero keeps FILE_ATTRIBUTE_NORMAL.
  if (attributes) ok = SetFileAttributesA(path.c_str(), attributes) && ok;
  return ok;
}

bool MakeFolder(const std::string& path) { return CreateDirectoryA(path.c_str(), nullptr); }

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool IsFolder(const std::string& path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::string FileBytes(const std::string& path) {
  std::string bytes;
  // Sharing reads and writes lets it read a file another process still has open; a file that
  // cannot be opened gives "", the same as an empty one.
  const FileHandle file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, 0, nullptr));
  if (!file) return bytes;
  char chunk[65536];
  DWORD count = 0;
  while (ReadFile(file.get(), chunk, sizeof(chunk), &count, nullptr) && count > 0) bytes.append(chunk, count);
  return bytes;
}

namespace {

// Wide calls: a name the code page cannot spell is removed as it is on disk.
void ForceRemoveWide(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  // Clearing read-only and the other attributes first lets DeleteFileW and RemoveDirectoryW go
  // through.
  SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    DeleteFileW(path.c_str());
    return;
  }
  // A junction or other reparse folder is removed without walking into it, so the folder it points
  // to is left as it is.
  if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    for (const std::wstring& name : WideNames(path)) ForceRemoveWide(path + L"\\" + name);
  }
  RemoveDirectoryW(path.c_str());
}

}  // namespace

void ForceRemove(const std::string& path) { ForceRemoveWide(Widen(path)); }

std::wstring Widen(const std::string& text) {
  // Each ANSI byte gives at most one wide character, so the size of `text` is room enough; a
  // failed conversion gives an empty string.
  std::wstring wide(text.size(), L'\0');
  const int length = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                                         static_cast<int>(wide.size()));
  wide.resize(length > 0 ? length : 0);
  return wide;
}

std::vector<std::wstring> WideNames(const std::wstring& folder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW entry;
  const FindHandle search(FindFirstFileW((folder + L"\\*").c_str(), &entry));
  if (!search) return names;
  do {
    std::wstring name = entry.cFileName;
    if (name != L"." && name != L"..") names.push_back(name);
  } while (FindNextFileW(search.get(), &entry));
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA entry;
  const FindHandle search(FindFirstFileA((folder + "\\*").c_str(), &entry));
  if (!search) return names;
  do {
    std::string name = entry.cFileName;
    if (name != "." && name != "..") names.push_back(name);
  } while (FindNextFileA(search.get(), &entry));
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    // "a  b" split at ' ' gives "a", "" and "b", and an empty text gives one empty part; at the
    // last part `end` is npos and substr takes the rest.
    const std::size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

std::vector<std::pair<std::string, std::string>> ReadRecordLines(const std::string& path) {
  std::vector<std::pair<std::string, std::string>> lines;
  for (const std::string& line : Split(FileBytes(path), '\n')) {
    if (line.empty()) continue;
    const std::size_t equals = line.find('=');
    // Only the first "=" splits, so "cmdline=a=b" gives ("cmdline", "a=b"); empty lines are
    // skipped.
    lines.emplace_back(line.substr(0, equals), equals == std::string::npos ? "" : line.substr(equals + 1));
  }
  return lines;
}

ULONGLONG WriteTime(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  // A path whose attributes cannot be read gives 0.
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return 0;
  return TicksOf(data.ftLastWriteTime);
}
