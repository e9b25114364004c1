// The packing tool's platform side on Linux.

#include "tools/pack/platform/platform.h"

#include <sys/types.h>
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

std::FILE* OpenFile(const std::filesystem::path& path, const char* mode) { return std::fopen(path.c_str(), mode); }
bool SeekFile(std::FILE* file, std::uint64_t offset) { return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0; }
std::int64_t TellFile(std::FILE* file) { return ftello(file); }

void WriteText(std::FILE* stream, std::string_view text) { std::fwrite(text.data(), 1, text.size(), stream); }

void RemoveOnInterrupt(const std::filesystem::path* path) {
  char* previous = g_removed_on_interrupt;
  g_removed_on_interrupt = path ? strdup(path->c_str()) : nullptr;
  std::free(previous);
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) std::signal(signal_number, path ? RemoveAndStop : SIG_DFL);
}

bool ErrorsGoToATerminal() { return isatty(STDERR_FILENO) != 0; }
