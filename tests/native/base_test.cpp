// What every layer uses: the buffer that grows until a call's text fits, and
// the tick arithmetic across the 32-bit tick count's wrap.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/tick_count.h"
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

}  // namespace
