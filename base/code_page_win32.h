#pragma once
// Between the ANSI code page, the texts of the stub's interfaces, and wide
// characters, the names on disk.

#include <windows.h>

#include <string_view>

#include "base/wide_text.h"

// `text` in the ANSI code page converted to wide characters, in place of
// `wide`'s text or after it.
bool AnsiToWide(std::string_view text, WideText& wide);
bool AppendAnsi(std::string_view text, WideText& wide);

// `wide` spelt in the ANSI code page; false when it holds a character the code
// page cannot spell exactly (no best-fit substitutes) or the result does not fit.
template <typename Text>
bool WideToAnsi(std::wstring_view wide, Text& ansi) {
  BOOL lossy = FALSE;
  const int length = wide.empty() ? 0
                                  : WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(),
                                                        static_cast<int>(wide.size()), ansi.buffer(),
                                                        static_cast<int>(Text::capacity() - 1), nullptr, &lossy);
  if ((length == 0 && !wide.empty()) || lossy) return false;
  return ansi.Adopt(static_cast<std::size_t>(length));
}
