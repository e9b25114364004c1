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

// Fills `text` from `call(buffer, size)`, a call that writes a text into a
// buffer of `size` characters and answers with the length it wrote (less than
// `size`), with the size it needs when the buffer is too small (`size` or
// more: with the terminator, or just `size` where the call only says it cut
// the text), or with 0 when it failed (an empty text is a failure, as the
// Win32 path calls report one). The buffer grows until the text fits.
// False, and `text` empty, when the call fails or wants more than 64 Ki.
template <typename Call>
bool FillFromCall(WideText& text, Call call) {
  constexpr std::size_t kLongest = 65536;
  for (std::size_t size = 261; size <= kLongest;) {
    if (!text.Resize(size - 1)) break;
    const std::size_t answer = call(text.buffer(), static_cast<unsigned long>(size));
    if (answer == 0) break;
    if (answer < size) return text.Resize(answer);
    size = answer > size ? answer : 2 * size;
  }
  text.Resize(0);
  return false;
}
