#pragma once
// Wide texts as UTF-8 and back: the form the helper programs report names
// in and the tests spell them in, so that a name outside the ANSI code page
// reaches them as it is.

#include <windows.h>

#include <string>

inline std::string Utf8(const std::wstring& text) {
  std::string out(text.size() * 3, '\0');
  const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(),
                                         static_cast<int>(out.size()), nullptr, nullptr);
  out.resize(length > 0 ? length : 0);
  return out;
}

inline std::wstring FromUtf8(const std::string& text) {
  std::wstring out(text.size(), L'\0');
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(),
                                         static_cast<int>(out.size()));
  out.resize(length > 0 ? length : 0);
  return out;
}
