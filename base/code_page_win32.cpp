// Conversion from the ANSI code page to wide characters.

#include "base/code_page_win32.h"

bool AppendAnsi(std::string_view text, WideText& wide) {
  if (text.empty()) return true;
  const std::size_t before = wide.size();
  // Sized first with no buffer: the call answers only how many wide characters the text needs.
  const int length = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (length <= 0 || !wide.Resize(before + static_cast<std::size_t>(length))) return false;
  // Written after the old text; Resize has already put the terminator past them, at before +
  // length.
  MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.buffer() + before, length);
  return true;
}

bool AnsiToWide(std::string_view text, WideText& wide) { return wide.Resize(0) && AppendAnsi(text, wide); }
