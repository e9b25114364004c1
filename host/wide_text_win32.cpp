/*
 * Backs WideText with a process-heap block that Resize grows by doubling, and converts ANSI text
 * into it. Append and AnsiToWide both size the text through Resize, which keeps it
 * zero-terminated.
 */
#include "host/wide_text.h"

#include <cstring>

// Capacity starts at 64 and doubles until the length plus the terminator fits: a 200-character
// text takes 64, 128, then 256. When the heap call fails, the old block, size and capacity stay as
// they were.
bool WideText::Resize(std::size_t length) {
  if (length + 1 > capacity_) {
    std::size_t capacity = capacity_ ? capacity_ : 64;
    while (capacity < length + 1) capacity *= 2;
    void* grown = text_ ? HeapReAlloc(GetProcessHeap(), 0, text_, capacity * sizeof(wchar_t))
                        : HeapAlloc(GetProcessHeap(), 0, capacity * sizeof(wchar_t));
    if (!grown) return false;
    text_ = static_cast<wchar_t*>(grown);
    capacity_ = capacity;
  }
  size_ = length;
  text_[size_] = L'\0';
  return true;
}

// The old size is taken first because Resize moves size_ to the new end; the copy then fills the
// gap that Resize opened.
bool WideText::Append(std::wstring_view text) {
  const std::size_t old = size_;
  if (!Resize(old + text.size())) return false;
  if (!text.empty()) std::memcpy(text_ + old, text.data(), text.size() * sizeof(wchar_t));
  return true;
}

// Only shortens: a length at or past the size leaves the text as it is.
void WideText::Truncate(std::size_t length) {
  if (length < size_) {
    size_ = length;
    text_[size_] = L'\0';
  }
}

// Asks first for the length in wide characters, then converts into a text resized to exactly that.
// An empty text skips the call, which would return zero and be taken for a failure.
bool AnsiToWide(std::string_view text, WideText& wide) {
  if (text.empty()) return wide.Resize(0);
  const int length = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (length <= 0 || !wide.Resize(static_cast<std::size_t>(length))) return false;
  MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.buffer(), length);
  return true;
}
