#pragma once
// Wide-character texts for the calls that must see every name as it is on
// disk: the ANSI calls hand back a best-fit spelling of a name the code page
// cannot spell, which may name another place.

#include <windows.h>

#include <cstddef>
#include <string_view>

// A wide text in a heap block, of any length.
class WideText {
 public:
  WideText() = default;
  ~WideText() { HeapFree(GetProcessHeap(), 0, text_); }
  WideText(const WideText&) = delete;
  WideText& operator=(const WideText&) = delete;

  // Makes room for `length` characters and the terminator; the text becomes
  // the first `length` characters written there. False when out of memory.
  bool Resize(std::size_t length);
  bool Assign(std::wstring_view text) { return Resize(0) && Append(text); }
  bool Append(std::wstring_view text);
  void Truncate(std::size_t length);

  wchar_t* buffer() { return text_; }
  const wchar_t* c_str() const { return text_ ? text_ : L""; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  wchar_t back() const { return size_ ? text_[size_ - 1] : L'\0'; }
  std::wstring_view view() const { return {c_str(), size_}; }

 private:
  wchar_t* text_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// `text` in the ANSI code page converted to wide characters.
bool AnsiToWide(std::string_view text, WideText& wide);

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
