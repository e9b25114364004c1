// The packing tool's platform side on Linux.

#include "tools/pack/platform/platform.h"

#include <locale.h>
#include <sys/types.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <cwctype>

#include "base/utf8.h"

namespace {

// Heap copy of the path for the signal handler; volatile so the handler reads the pointer as last
// stored.
char* volatile g_removed_on_interrupt = nullptr;

// unlink may be called inside a handler. Restoring the default action and raising the signal again
// then ends the process as the signal itself would.
void RemoveAndStop(int signal_number) {
  if (char* path = g_removed_on_interrupt) unlink(path);
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

}  // namespace

// read_symlink with an error_code gives an empty path when /proc/self/exe cannot be read.
std::filesystem::path ToolPath() {
  std::error_code error;
  return std::filesystem::read_symlink("/proc/self/exe", error);
}

std::FILE* OpenFile(const std::filesystem::path& path, const char* mode) { return std::fopen(path.c_str(), mode); }
bool SeekFile(std::FILE* file, std::uint64_t offset) { return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0; }
std::int64_t TellFile(std::FILE* file) { return ftello(file); }

void WriteText(std::FILE* stream, std::string_view text) { std::fwrite(text.data(), 1, text.size(), stream); }

// The new copy is stored before the old one is freed. A null path restores the default action for
// all three signals.
void RemoveOnInterrupt(const std::filesystem::path* path) {
  char* previous = g_removed_on_interrupt;
  g_removed_on_interrupt = path ? strdup(path->c_str()) : nullptr;
  std::free(previous);
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) std::signal(signal_number, path ? RemoveAndStop : SIG_DFL);
}

bool ErrorsGoToATerminal() { return isatty(STDERR_FILENO) != 0; }

// towupper in the C.UTF-8 locale folds as Windows' upper-case table does for
// the letters of every script with cases.
std::string FoldedAsWindowsDoes(std::string_view text) {
  // The locale is made once. When it is unavailable, or the text is not strict UTF-8, the text
  // comes back unchanged.
  static const locale_t kUtf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  if (!kUtf8 || !IsStrictUtf8(text)) return std::string(text);
  std::string folded;
  for (std::size_t at = 0; at < text.size();) {
    // A character of strict UTF-8: its lead byte says how many follow.
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    const std::size_t follow = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
    // 0x3F >> follow keeps the lead byte's payload bits: 0x1F for two-byte, 0x0F for three-byte
    // and 0x07 for four-byte characters. Example: C3 A9 decodes to (0x03 << 6) | 0x29 = 0xE9;
    // towupper_l maps it to 0xC9, which the encoder below writes as C3 89.
    char32_t character = follow == 0 ? lead : lead & (0x3F >> follow);
    for (std::size_t i = 1; i <= follow; ++i) character = character << 6 | (static_cast<unsigned char>(text[at + i]) & 0x3F);
    at += follow + 1;
    const char32_t upper = static_cast<char32_t>(towupper_l(static_cast<wint_t>(character), kUtf8));
    if (upper < 0x80) {
      folded += static_cast<char>(upper);
    } else {
      // tail counts the continuation bytes the upper-case character needs, and kLead gives the
      // marker bits of its lead byte.
      const int tail = upper < 0x800 ? 1 : upper < 0x10000 ? 2 : 3;
      constexpr unsigned char kLead[] = {0, 0xC0, 0xE0, 0xF0};
      folded += static_cast<char>(kLead[tail] | (upper >> (6 * tail)));
      for (int i = tail - 1; i >= 0; --i) folded += static_cast<char>(0x80 | ((upper >> (6 * i)) & 0x3F));
    }
  }
  return folded;
}
