#pragma once
// Wide-character texts of any length, for names as they are on disk: the
// ANSI calls hand back a best-fit spelling of a name the code page cannot
// spell, which may name another place.

#include <cstddef>
#include <string_view>

class WideText {
 public:
  WideText() = default;
  ~WideText();
  WideText(const WideText&) = delete;
  WideText& operator=(const WideText&) = delete;

  // Makes room for `length` characters and the terminator; the text becomes
  // the first `length` characters written there. False when out of memory.
  bool Resize(std::size_t length);
  bool Assign(std::wstring_view text) { return Resize(0) && Append(text); }
  bool Append(std::wstring_view text);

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
