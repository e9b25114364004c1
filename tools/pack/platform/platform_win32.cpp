// The packing tool's platform side on Windows: arguments in UTF-16, files by
// their wide names, text for the console in its wide form.

#include "tools/pack/platform/platform.h"

#include <windows.h>
#include <io.h>

#include <csignal>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

namespace {

// Wide copy of the path for the handler, so _wunlink gets the name in UTF-16.
wchar_t* volatile g_removed_on_interrupt = nullptr;

// Removes the file, then restores the default action and raises the signal again so the process
// ends as the signal would have ended it.
void RemoveAndStop(int signal_number) {
  if (wchar_t* path = g_removed_on_interrupt) _wunlink(path);
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

// The first call measures and the second converts; an empty or failed conversion gives an empty
// string.
std::wstring WideOf(std::string_view text) {
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(length > 0 ? length : 0, L'\0');
  if (length > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), length);
  return out;
}

}  // namespace

// A length equal to the 32768-character buffer means the path was cut, so only a shorter result is
// returned. A failed call gives an empty path.
std::filesystem::path ToolPath() {
  std::vector<wchar_t> path(32768);
  const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  return length > 0 && length < path.size() ? std::filesystem::path(path.data()) : std::filesystem::path();
}

// _wfopen takes its mode in wide characters as well.
std::FILE* OpenFile(const std::filesystem::path& path, const char* mode) {
  return _wfopen(path.c_str(), WideOf(mode).c_str());
}
bool SeekFile(std::FILE* file, std::uint64_t offset) {
  return _fseeki64(file, static_cast<__int64>(offset), SEEK_SET) == 0;
}
std::int64_t TellFile(std::FILE* file) { return _ftelli64(file); }

// GetConsoleMode succeeds only on a console handle. The stdio buffer is flushed first so that
// earlier output stays ahead of the direct WriteConsoleW. Pipes and files get the UTF-8 bytes
// unchanged.
void WriteText(std::FILE* stream, std::string_view text) {
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  DWORD mode = 0;
  if (handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode)) {
    std::fflush(stream);
    const std::wstring wide = WideOf(text);
    DWORD written = 0;
    WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    return;
  }
  std::fwrite(text.data(), 1, text.size(), stream);
}

void RemoveOnInterrupt(const std::filesystem::path* path) {
  wchar_t* previous = g_removed_on_interrupt;
  g_removed_on_interrupt = path ? _wcsdup(path->c_str()) : nullptr;
  std::free(previous);
  // SIGBREAK is caught here in place of SIGHUP.
  for (int signal_number : {SIGINT, SIGTERM, SIGBREAK}) std::signal(signal_number, path ? RemoveAndStop : SIG_DFL);
}

bool ErrorsGoToATerminal() { return _isatty(_fileno(stderr)) != 0; }

// An empty wide form, from empty text or a failed conversion, returns the text unchanged.
// Otherwise CharUpperBuffW folds the text in place, and the result is measured and converted back
// to UTF-8.
std::string FoldedAsWindowsDoes(std::string_view text) {
  std::wstring wide = WideOf(text);
  if (wide.empty()) return std::string(text);
  CharUpperBuffW(wide.data(), static_cast<DWORD>(wide.size()));
  const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string out(length > 0 ? length : 0, '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), length, nullptr, nullptr);
  return out;
}
