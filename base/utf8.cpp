// UTF-8 read strictly into UTF-16 units.

#include "base/utf8.h"

namespace {

// What the lead byte of a sequence says: how many bytes follow it, and the
// smallest value a sequence of that length may carry (smaller ones are
// overlong forms).
struct Lead {
  unsigned follow;
  char32_t value, least;
};

bool ReadLead(unsigned char byte, Lead& lead) {
  if (byte < 0x80) lead = {0, byte, 0x01};
  else if (byte >= 0xC2 && byte < 0xE0) lead = {1, static_cast<char32_t>(byte & 0x1F), 0x80};
  else if (byte >= 0xE0 && byte < 0xF0) lead = {2, static_cast<char32_t>(byte & 0x0F), 0x800};
  else if (byte >= 0xF0 && byte < 0xF5) lead = {3, static_cast<char32_t>(byte & 0x07), 0x10000};
  else return false;  // a continuation byte, an overlong two-byte lead, or past U+10FFFF
  return true;
}

// Decodes `text`, handing `emit` each UTF-16 unit; false at the first fault
// of the text or when `emit` fails.
template <typename Emit>
bool Decode(std::string_view text, Emit emit) {
  for (std::size_t at = 0; at < text.size();) {
    Lead lead;
    if (!ReadLead(static_cast<unsigned char>(text[at]), lead) || lead.follow > text.size() - at - 1) return false;
    char32_t value = lead.value;
    for (unsigned i = 1; i <= lead.follow; ++i) {
      const unsigned char byte = static_cast<unsigned char>(text[at + i]);
      if ((byte & 0xC0) != 0x80) return false;
      value = value << 6 | (byte & 0x3F);
    }
    at += lead.follow + 1;
    if (value < lead.least || value > 0x10FFFF || (value >= 0xD800 && value < 0xE000)) return false;
    if (value < 0x10000) {
      if (!emit(value)) return false;
    } else {
      value -= 0x10000;
      if (!emit(0xD800 + (value >> 10)) || !emit(0xDC00 + (value & 0x3FF))) return false;
    }
  }
  return true;
}

}  // namespace

bool AppendUtf8(std::string_view text, WideText& out) {
  const std::size_t before = out.size();
  if (Decode(text, [&](char32_t unit) {
        const wchar_t character = static_cast<wchar_t>(unit);
        return out.Append({&character, 1});
      }))
    return true;
  out.Resize(before);
  return false;
}

bool IsStrictUtf8(std::string_view text) {
  return Decode(text, [](char32_t) { return true; });
}
