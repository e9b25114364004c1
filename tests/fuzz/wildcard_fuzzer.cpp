// Differential: the wildcard matcher against a plain reference written for
// this test, step by step as the matching rules state them (copies folded,
// the name normalised into a new text, positions counted from 1). The input
// is the name, a zero byte, then the pattern.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "unpack/wildcard.h"

namespace {

std::string Folded(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if ((byte >= 0x41 && byte <= 0x5A) || (byte >= 0xC0 && byte <= 0xDE)) c = static_cast<char>(byte + 0x20);
  }
  return out;
}

int ReferenceMatch(std::string_view name_text, std::string_view pattern_text) {
  std::string name = Folded(name_text);
  const std::string pattern = Folded(pattern_text);
  if (name == pattern) return 1;
  if (name.find('.') == std::string::npos) name += '.';
  if (name[0] == '.') name = "*" + name;

  // One character at a 1-based position; past the end, none (-1).
  auto at = [](const std::string& text, std::size_t position) {
    return position >= 1 && position <= text.size() ? static_cast<int>(static_cast<unsigned char>(text[position - 1]))
                                                     : -1;
  };
  const std::size_t N = name.size(), P = pattern.size();
  std::size_t n = 1, p = 0;
  bool star = false, failed = false;
  int result = 0;
  while (p < P && result == 0) {
    p = p + 1;
    const int ch = at(pattern, p);
    if (ch == '*') {
      if (p == P || at(pattern, p + 1) == '|') result = 1;
      else star = true;
    } else if (ch == '|') {
      if (n == N + 1) {
        result = 1;
      } else {
        n = 1;
        star = false;
      }
    } else if (ch == '?') {
      if (n > N) failed = true;
      else n = n + 1;
    } else {
      if (star) {
        star = false;
        n = n + 1;
        while (!(n > N || at(name, n) == ch)) n = n + 1;
      }
      if (at(name, n) == ch) n = n + 1;
      else failed = true;
    }
    if (!failed && n == N + 1 && p == P) result = 1;
    if (failed) {
      const std::size_t bar = pattern.find('|', p);  // from position p + 1 on
      if (bar == std::string::npos) break;
      p = bar + 1;
      failed = false;
      star = false;
      n = 1;
    }
  }
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\0');
  const std::string_view name = input.substr(0, split);
  const std::string_view pattern = split == std::string_view::npos ? std::string_view() : input.substr(split + 1);
  const int got = MatchWildcard(name, pattern), expected = ReferenceMatch(name, pattern);
  if (got != expected) {
    std::fprintf(stderr, "'%.*s' against '%.*s': %d, the reference says %d\n", static_cast<int>(name.size()),
                 name.data(), static_cast<int>(pattern.size()), pattern.data(), got, expected);
    std::abort();
  }
  return 0;
}
