/*
 * Finds the tool's path on Linux and removes a file on interruption. RemoveOnInterrupt keeps a
 * heap copy of the path in a global, and RemoveAndStop, installed for SIGINT, SIGTERM and SIGHUP,
 * unlinks that file before raising the signal again with its default action.
 */
#include "tools/pack/platform.h"

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>

namespace {

char* volatile g_removed_on_interrupt = nullptr;

void RemoveAndStop(int signal_number) {
  if (char* path = g_removed_on_interrupt) unlink(path);
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

}  // namespace

std::filesystem::path ToolPath() {
  std::error_code error;
  return std::filesystem::read_symlink("/proc/self/exe", error);
}

void RemoveOnInterrupt(const char* path) {
  char* previous = g_removed_on_interrupt;
  g_removed_on_interrupt = path ? strdup(path) : nullptr;
  std::free(previous);
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) std::signal(signal_number, path ? RemoveAndStop : SIG_DFL);
}

bool ErrorsGoToATerminal() { return isatty(STDERR_FILENO) != 0; }
