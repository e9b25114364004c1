// Wide-character texts of any length, grown with realloc.

#include "base/wide_text.h"

#include <cstdlib>
#include <cstring>

WideText::~WideText() { std::free(text_); }

bool WideText::Resize(std::size_t length) {
  if (length + 1 > capacity_) {
    // Starts at 64 characters and doubles: room for 100 characters and the terminator gives 128.
    std::size_t capacity = capacity_ ? capacity_ : 64;
    while (capacity < length + 1) capacity *= 2;
    void* grown = std::realloc(text_, capacity * sizeof(wchar_t));
    // A failed realloc keeps the old block, so text, size and capacity stay as they were.
    if (!grown) return false;
    text_ = static_cast<wchar_t*>(grown);
    capacity_ = capacity;
  }
  size_ = length;
  text_[size_] = L'\0';
  return true;
}

bool WideText::Append(std::wstring_view text) {
  const std::size_t old = size_;
  // Resize places the terminator at the new end before the copy fills the gap.
  if (!Resize(old + text.size())) return false;
  if (!text.empty()) std::memcpy(text_ + old, text.data(), text.size() * sizeof(wchar_t));
  return true;
}
