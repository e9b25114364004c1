/*
 * The same tool path and interrupt cleanup on Windows. The UTF-8 path is converted to a heap-held
 * wide string that RemoveAndStop passes to _wunlink on SIGINT, SIGTERM or SIGBREAK, before raising
 * the signal again with its default action. The module path comes from GetModuleFileNameW.
 */
#include "tools/pack/platform.h"

#include <windows.h>
#include <io.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace {

wchar_t* volatile g_removed_on_interrupt = nullptr;

void RemoveAndStop(int signal_number) {
  if (wchar_t* path = g_removed_on_interrupt) _wunlink(path);
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

}  // namespace

std::filesystem::path ToolPath() {
  wchar_t path[32768];
  const DWORD length = GetModuleFileNameW(nullptr, path, 32768);
  return length > 0 && length < 32768 ? std::filesystem::path(path) : std::filesystem::path();
}

// The path arrives in UTF-8, as the tool's texts are.
void RemoveOnInterrupt(const char* path) {
  wchar_t* previous = g_removed_on_interrupt;
  wchar_t* copy = nullptr;
  if (path) {
    const int length = MultiByteToWideChar(CP_UTF8, 0, path, -1, nullptr, 0);
    // Allocates at least one zeroed wide character, so a failed conversion leaves a non-null empty
    // string rather than null.
    copy = static_cast<wchar_t*>(std::calloc(length > 0 ? length : 1, sizeof(wchar_t)));
    if (copy && length > 0) MultiByteToWideChar(CP_UTF8, 0, path, -1, copy, length);
  }
  g_removed_on_interrupt = copy;
  std::free(previous);
  for (int signal_number : {SIGINT, SIGTERM, SIGBREAK}) std::signal(signal_number, path ? RemoveAndStop : SIG_DFL);
}

bool ErrorsGoToATerminal() { return _isatty(_fileno(stderr)) != 0; }
