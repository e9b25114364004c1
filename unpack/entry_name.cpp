// Entry names split, trimmed and judged safe to write.

#include "unpack/entry_name.h"

#include <cstddef>

#include "base/text_view.h"
#include "unpack/crc32.h"
#include "unpack/zip_format.h"

namespace {

constexpr std::string_view::size_type npos = std::string_view::npos;

std::string_view SkipLeadingQuote(std::string_view name) {
  if (!name.empty() && name.front() == '"') name.remove_prefix(1);
  return name;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

// Whether `digit` is one Windows takes for a port's number: 1 to 9, and the
// superscript one, two and three (one byte in the ANSI code page, two in UTF-8).
bool IsPortDigit(std::string_view digit, bool utf8) {
  if (digit.size() == 1 && digit[0] >= '1' && digit[0] <= '9') return true;
  for (const char superscript : {'\xB9', '\xB2', '\xB3'}) {
    if (utf8 ? digit.size() == 2 && digit[0] == '\xC2' && digit[1] == superscript
             : digit.size() == 1 && digit[0] == superscript)
      return true;
  }
  return false;
}

// Windows drops trailing dots and spaces of a component, and takes a device
// name before any extension: "nul", "NUL.txt" and "com1 .log" all name devices.
bool IsDeviceName(std::string_view component, bool utf8) {
  std::string_view stem = Head(component, component.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  for (std::string_view device : {"con", "prn", "aux", "nul", "conin$", "conout$"}) {
    if (EqualsIgnoringCase(stem, device)) return true;
  }
  if (stem.size() < 4) return false;
  std::string_view family = Head(stem, 3);
  return (EqualsIgnoringCase(family, "com") || EqualsIgnoringCase(family, "lpt")) && IsPortDigit(From(stem, 3), utf8);
}

// "." and ".." and what Windows shortens to them ("...", ". .").
bool IsDotsOnly(std::string_view component) {
  if (component.empty()) return false;
  for (char c : component) {
    if (c != '.' && c != ' ') return false;
  }
  return true;
}

}  // namespace

EntryName ReadEntryName(std::string_view stored, std::string_view extra, std::uint32_t flags) {
  for (std::size_t at = 0; at + 4 <= extra.size();) {
    const std::uint32_t id = GetLittleEndian(extra.data() + at, 2), size = GetLittleEndian(extra.data() + at + 2, 2);
    const std::string_view block = Head(From(extra, at + 4), size);
    if (id == zip::kExtraUnicodePath && block.size() >= zip::kUnicodePathHeader && block[0] == 1 &&
        GetLittleEndian(block.data() + 1, 4) ==
            MrvCrc32(0, reinterpret_cast<const unsigned char*>(stored.data()), static_cast<unsigned>(stored.size())))
      return {From(block, zip::kUnicodePathHeader), true};
    at += 4 + size;
  }
  return {stored, (flags & zip::kFlagUtf8) != 0};
}

std::string_view TrimSpaces(std::string_view name) {
  while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  return name;
}

std::string_view FilePart(std::string_view name) {
  bool quoted = !name.empty() && name.front() == '"';
  name = SkipLeadingQuote(name);
  std::string_view::size_type slash = name.rfind('\\');
  if (slash != npos) name.remove_prefix(slash + 1);
  if (quoted) name = Head(name, name.find('"'));
  return name;
}

std::string_view FolderPart(std::string_view name) {
  name = SkipLeadingQuote(name);
  std::string_view before_bar = Head(name, name.find('|'));
  std::string_view::size_type slash = before_bar.rfind('\\');
  return slash == npos ? std::string_view() : Head(name, slash + 1);
}

std::string_view RemoveDrivePrefix(std::string_view name) {
  std::string_view::size_type colon = name.find(":\\");
  return colon == npos ? name : From(name, colon + 2);
}

bool IsSafeOutputName(std::string_view name, const NameRules& rules) {
  if (!name.empty() && name.front() == '\\') return false;
  for (char c : name) {
    unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return false;
    if (std::string_view(":<>\"|?*").find(c) != npos) return false;
  }
  while (!name.empty()) {
    std::string_view::size_type slash = name.find('\\');
    std::string_view component = Head(name, slash);
    if (IsDotsOnly(component) || IsDeviceName(component, rules.utf8)) return false;
    // Made as written, a component may not end in what Windows drops
    // elsewhere, nor be empty between two separators.
    if (rules.exact_components &&
        (component.empty() ? slash != npos : component.back() == '.' || component.back() == ' '))
      return false;
    if (slash == npos) break;
    name.remove_prefix(slash + 1);
  }
  return true;
}
