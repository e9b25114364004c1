#pragma once
// UTF-8 read strictly into the UTF-16 units of wide texts, for names and
// command lines that come as UTF-8 bytes: a text that is not UTF-8 as the
// standard has it is refused whole, never read leniently, so that no byte
// sequence can hide a character ("." or "/" as an overlong form, say).

#include <string_view>

#include "base/wide_text.h"

// Appends the UTF-16 units of the UTF-8 `text` to `out` (as UTF-16 units
// wherever wchar_t is wider). False, with `out` as it was, when `text` holds
// an overlong form, a surrogate half, a value past U+10FFFF, a sequence cut
// short or a stray continuation byte, or U+0000; or when out of memory.
bool AppendUtf8(std::string_view text, WideText& out);

// Whether `text` is UTF-8 as AppendUtf8 takes it.
bool IsStrictUtf8(std::string_view text);

// Whether `text` holds ASCII alone: the same in UTF-8 and every ANSI code page.
inline bool IsAscii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}
