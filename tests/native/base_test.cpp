// What every layer uses: the buffer that grows until a call's text fits, and
// the tick arithmetic across the 32-bit tick count's wrap.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/tick_count.h"
#include "base/utf8.h"
#include "base/wide_text.h"

namespace {

// A call that writes `text`, answering as the Win32 path calls do: the size
// needed with the terminator, or (`cuts`) only the buffer's size with the text cut.
struct PathCall {
  std::wstring text;
  bool cuts = false;
  std::vector<unsigned long> sizes;  // asked with

  unsigned long operator()(wchar_t* buffer, unsigned long size) {
    sizes.push_back(size);
    if (text.size() < size) {
      text.copy(buffer, text.size());
      buffer[text.size()] = L'\0';
      return static_cast<unsigned long>(text.size());
    }
    return cuts ? size : static_cast<unsigned long>(text.size() + 1);
  }
};

TEST(FillFromCallTest, GrowsUntilTheTextFits) {
  for (const bool cuts : {false, true}) {
    for (const std::size_t length : {1u, 5u, 260u, 261u, 600u, 32767u}) {  // the longest path Windows has
      PathCall call{std::wstring(length, L'p'), cuts};
      WideText text;
      ASSERT_TRUE(FillFromCall(text, std::ref(call))) << length;
      EXPECT_EQ(std::wstring(text.view()), call.text) << length;
      EXPECT_LE(call.sizes.size(), cuts ? 9u : 2u) << length;
    }
  }
}

TEST(FillFromCallTest, FailsOnAFailureOrATextBeyond64Ki) {
  WideText text;
  text.Assign(L"stale");
  EXPECT_FALSE(FillFromCall(text, [](wchar_t*, unsigned long) { return 0ul; }));
  EXPECT_TRUE(text.empty());
  PathCall endless{std::wstring(70000, L'p'), true};
  EXPECT_FALSE(FillFromCall(text, std::ref(endless)));
  EXPECT_TRUE(text.empty());
}

TEST(TicksTest, CountAcrossTheWrap) {
  EXPECT_EQ(TicksSince(0xFFFFFFF0u, 0x10u), 0x20u);
  EXPECT_EQ(TicksLeft(0xFFFFFFF0u, 0x10u, 50), 18u);
  EXPECT_EQ(TicksLeft(0xFFFFFFF0u, 0x22u, 50), 0u);
  EXPECT_EQ(TicksLeft(100, 100, 500), 500u);
  EXPECT_EQ(TicksLeft(100, 700, 500), 0u);
}

// UTF-8 as the standard has it, into UTF-16 units; everything else refused
// whole, the text before it left as it was.
TEST(Utf8Test, ReadsOnlyStrictUtf8) {
  const struct {
    const char* bytes;
    std::u16string units;  // empty: refused
  } cases[] = {
      {"plain.txt", u"plain.txt"},
      {"\xC3\x9C" "berblick", u"\u00DCberblick"},
      {"\xE8\xAF\xB4\xE6\x98\x8E", u"\u8BF4\u660E"},
      {"\xF0\x9F\x93\xA6", u"\U0001F4E6"},                // beyond the BMP: a surrogate pair
      {"\xEF\xBC\x8E\xEF\xBC\x8F", u"\uFF0E\uFF0F"},  // full-width dot and slash stay themselves
      {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
      {"\xC0\xAE", u""},              // an overlong "."
      {"\xE0\x80\xAF", u""},          // an overlong "/"
      {"\xF0\x80\x80\xAF", u""},      // an overlong "/" in four bytes
      {"\xED\xA0\x80", u""},          // a surrogate half
      {"\xF4\x90\x80\x80", u""},      // past U+10FFFF
      {"\xE8\xAF", u""},              // cut short
      {"a\x80", u""},                 // a stray continuation byte
      {"\xE8" "a" "\xB4", u""},        // a lead byte without its continuation
      {"\xFF", u""},
  };
  for (const auto& c : cases) {
    WideText out;
    out.Assign(L"x");
    const bool read = AppendUtf8(c.bytes, out);
    EXPECT_EQ(read, !c.units.empty()) << c.bytes;
    std::u16string units;
    for (const wchar_t unit : out.view().substr(1)) units += static_cast<char16_t>(unit);
    EXPECT_EQ(units, c.units) << c.bytes;
    EXPECT_EQ(out.view().substr(0, 1), L"x");
  }
  WideText out;
  EXPECT_FALSE(AppendUtf8(std::string_view("a\0b", 3), out)) << "U+0000";
  EXPECT_TRUE(out.empty());
}

}  // namespace

