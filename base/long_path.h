#pragma once
// A full path in the form Windows' wide file calls take at any length: after
// "\\?\", which also turns off their changes to it (trailing dots and
// spaces dropped, "/" read as "\"), so it must be whole and use "\" only.

#include <string_view>

#include "base/wide_text.h"

// `path` with "\\?\" before a drive's path, "\\?\UNC\" for a network path's
// "\\", and as it is where it is relative or has the prefix already. False
// when out of memory.
inline bool LongPathForm(std::wstring_view path, WideText& out) {
  constexpr std::wstring_view kVerbatim = L"\\\\?\\";
  if (path.starts_with(kVerbatim)) return out.Assign(path);
  if (path.size() >= 3 && path[1] == L':' && path[2] == L'\\') return out.Assign(kVerbatim) && out.Append(path);
  if (path.starts_with(L"\\\\")) {
    path.remove_prefix(2);
    return out.Assign(L"\\\\?\\UNC\\") && out.Append(path);
  }
  return out.Assign(path);
}
