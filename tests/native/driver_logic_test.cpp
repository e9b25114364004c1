// The progress window's arithmetic and bookkeeping, and the wait message by language.

#include <gtest/gtest.h>

#include <ostream>

#include <string>

#include "driver/wait_message.h"
#include "driver/window_logic.h"

namespace {

// A percentage, and the bar position ProgressPosition must give for it.
struct PositionCase {
  float percent;
  int position;
};

void PrintTo(const PositionCase& c, std::ostream* os) { *os << c.percent; }

class ProgressPositionTest : public testing::TestWithParam<PositionCase> {};

// Exact halves go to the even neighbour (12.5 → 12, 37.5 → 38, 0.5 → 0, 99.5 → 100). Anything else
// goes to the nearest, so 50.49 → 50 and 50.51 → 51.
TEST_P(ProgressPositionTest, RoundsHalfToEven) {
  EXPECT_EQ(ProgressPosition(GetParam().percent), GetParam().position) << GetParam().percent;
}

INSTANTIATE_TEST_SUITE_P(Percents, ProgressPositionTest,
                         testing::Values(PositionCase{0.0f, 0}, PositionCase{12.5f, 12},
                                         PositionCase{37.5f, 38}, PositionCase{33.333332f, 33},
                                         PositionCase{66.666664f, 67}, PositionCase{99.5f, 100},
                                         PositionCase{100.0f, 100}, PositionCase{0.5f, 0},
                                         PositionCase{1.5f, 2}, PositionCase{50.49f, 50},
                                         PositionCase{50.51f, 51}));

struct PlacementCase {
  int width, height, screen_width, screen_height;
  Placement expected;
};

void PrintTo(const PlacementCase& c, std::ostream* os) {
  *os << c.width << "x" << c.height << " on " << c.screen_width << "x" << c.screen_height;
}

class CentreOnScreenTest : public testing::TestWithParam<PlacementCase> {};

// Each axis is handled apart. A window that fits is centred with the remainder dropped: (1024 −
// 347) / 2 = 338.5 → 338, and (768 − 85) / 2 = 341.5 → 341. One larger than the screen is cut to
// the screen's size and placed at 0.
TEST_P(CentreOnScreenTest, CentresDroppingTheRemainderAndCutsToTheScreen) {
  const PlacementCase& c = GetParam();
  const Placement place = CentreOnScreen(c.width, c.height, c.screen_width, c.screen_height);
  EXPECT_EQ(place.x, c.expected.x);
  EXPECT_EQ(place.y, c.expected.y);
  EXPECT_EQ(place.width, c.expected.width);
  EXPECT_EQ(place.height, c.expected.height);
}

INSTANTIATE_TEST_SUITE_P(Screens, CentreOnScreenTest,
                         testing::Values(PlacementCase{347, 85, 1024, 768, {338, 341, 347, 85}},
                                         PlacementCase{347, 85, 300, 60, {0, 0, 300, 60}},
                                         PlacementCase{347, 85, 300, 768, {0, 341, 300, 85}},
                                         PlacementCase{347, 85, 1024, 60, {338, 0, 347, 60}}));

// From 0xFFFFFFE0, start + 50 wraps to 18. Due must still report true although 18 is below start,
// and must stay false at start + 49.
TEST(DrainScheduleTest, DrainsEvery50MillisecondsAcrossTheTickCountsWrap) {
  for (const std::uint32_t start : {1000u, 0xFFFFFFE0u}) {
    DrainSchedule schedule;
    schedule.Drained(start);
    EXPECT_FALSE(schedule.Due(start)) << start;
    EXPECT_FALSE(schedule.Due(start + 49)) << start;
    EXPECT_TRUE(schedule.Due(start + 50)) << start;
    EXPECT_TRUE(schedule.Due(start + 5000)) << start;
  }
}

// Pops until the queue is empty and returns the codes in order, each followed by a space, so that
// one string compare checks both order and count.
std::string Drain(EventQueue& queue) {
  std::string codes;
  EventQueue::Event event;
  while (queue.Pop(event)) codes += std::to_string(event.code) + " ";
  return codes;
}

// The title also names the test instance; title_width stays 0 unless a case gives a wide title.
struct LayoutCase {
  const char* title;
  int dpi, text_width, text_height;
  int client_width, client_height;
  Box label, bar;
  int title_width = 0;
};

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.title; }

class WindowLayoutTest : public testing::TestWithParam<LayoutCase> {};

// The client width scales as 340 × dpi / 96: 425 at 120, 510 at 144, 680 at 192. A wide message
// sets the label's right edge to its left margin plus the text width, 30 + 480 = 510 at 144, and
// the window adds one more margin, giving 540. A wide title sets the window to the title plus two
// margins, 400 + 40 = 440 at 96, and the bar ends one margin in, at 420. A title of 300 fits,
// since 300 + 40 ≤ 340.
TEST_P(WindowLayoutTest, ScalesTheLayoutAndMakesRoomForTheMessage) {
  const LayoutCase& c = GetParam();
  const WindowLayout layout = LayOutWindow(c.dpi, c.text_width, c.text_height, c.title_width);
  EXPECT_EQ(layout.client_width, c.client_width);
  EXPECT_EQ(layout.client_height, c.client_height);
  // Compares all four edges of the label, and then of the bar, against the case.
  for (const auto& [got, want] : {std::pair{layout.label, c.label}, std::pair{layout.bar, c.bar}}) {
    EXPECT_EQ(got.left, want.left);
    EXPECT_EQ(got.top, want.top);
    EXPECT_EQ(got.right, want.right);
    EXPECT_EQ(got.bottom, want.bottom);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Scales, WindowLayoutTest,
    testing::Values(
        // At 96 DPI a message that fits leaves every place as it always was.
        LayoutCase{"At96", 96, 190, 13, 340, 58, {20, 5, 262, 26}, {20, 30, 320, 46}},
        LayoutCase{"At120", 120, 240, 16, 425, 73, {25, 6, 328, 32}, {25, 38, 400, 58}},
        LayoutCase{"At144", 144, 290, 20, 510, 88, {30, 8, 393, 40}, {30, 46, 480, 70}},
        LayoutCase{"At192", 192, 380, 26, 680, 116, {40, 10, 524, 52}, {40, 60, 640, 92}},
        // A message wider and taller than the label widens the label and the
        // window, and moves the bar down.
        LayoutCase{"WideMessageAt144", 144, 480, 40, 540, 96, {30, 8, 510, 48}, {30, 54, 510, 78}},
        LayoutCase{"WideMessageAt96", 96, 310, 13, 350, 58, {20, 5, 330, 26}, {20, 30, 330, 46}},
        // A title wider than the window less its margins widens the window
        // and the bar, not the label; one that fits changes nothing.
        LayoutCase{"WideTitleAt96", 96, 190, 13, 440, 58, {20, 5, 262, 26}, {20, 30, 420, 46}, 400},
        LayoutCase{"WideTitleAt192", 192, 380, 26, 880, 116, {40, 10, 524, 52}, {40, 60, 840, 92}, 800},
        LayoutCase{"TitleThatFitsAt96", 96, 190, 13, 340, 58, {20, 5, 262, 26}, {20, 30, 320, 46}, 300}),
    [](const testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.title); });

// Pushing an event equal to the newest one still waiting adds nothing.
TEST(EventQueueTest, DropsAnEventEqualToTheNewestWaiting) {
  EventQueue queue;
  queue.Push({3, 0});
  queue.Push({3, 0});
  EXPECT_EQ(Drain(queue), "3 ");
}

// Only the newest waiting event is compared, so a repeat with another event between is kept.
TEST(EventQueueTest, KeepsRepeatsWithAnotherEventBetween) {
  EventQueue queue;
  queue.Push({3, 0});
  queue.Push({16, 0});
  queue.Push({3, 0});
  EXPECT_EQ(Drain(queue), "3 16 3 ");
}

// After the first is popped nothing is waiting, so the same event is queued again.
TEST(EventQueueTest, QueuesARepeatAgainOnceTheFirstWasTaken) {
  EventQueue queue;
  queue.Push({3, 0});
  EventQueue::Event event;
  ASSERT_TRUE(queue.Pop(event));
  queue.Push({3, 0});
  EXPECT_EQ(Drain(queue), "3 ");
}

// After 100 pushes the oldest event still waiting is code 36 and the newest is 99; the earlier
// ones were dropped to make room.
TEST(EventQueueTest, MakesRoomByDroppingTheOldestWhenFull) {
  EventQueue queue;
  for (int i = 0; i < 100; ++i) queue.Push({i, 0});
  EventQueue::Event event;
  ASSERT_TRUE(queue.Pop(event));
  EXPECT_EQ(event.code, 36);
  int last = event.code;
  while (queue.Pop(event)) last = event.code;
  EXPECT_EQ(last, 99);
}

// A language identifier, and whether the German wait message is expected for it.
struct LanguageCase {
  unsigned language;
  bool german;
};

void PrintTo(const LanguageCase& c, std::ostream* os) { *os << std::hex << c.language; }

class WaitMessageTest : public testing::TestWithParam<LanguageCase> {};

// Every identifier marked German here has the low byte 0x07; 0x0417 and 0 get the English text.
TEST_P(WaitMessageTest, IsGermanForEveryGermanSublanguage) {
  EXPECT_EQ(std::wstring(WaitMessageFor(GetParam().language)),
            GetParam().german ? L"Bitte warten: Dateien werden entpackt" : L"Please wait: Files extract");
}

// The release's texts replace the built-in ones, German ones for German first.
TEST_P(WaitMessageTest, TakesTheReleasesTextsWhereItChoseThem) {
  const bool german = GetParam().german;
  // The third case shows the order of the settings' texts after the leading bool: title, German
  // title, message, German message. Empty texts fall back, so a German title alone changes only
  // the German title, and the message stays built-in.
  const struct {
    Settings settings;
    const wchar_t* title;
    const wchar_t* message;
  } cases[] = {
      {{}, L"Morvel SFX", german ? L"Bitte warten: Dateien werden entpackt" : L"Please wait: Files extract"},
      {{false, "Fabrikam \xE2\x80\x93 \xE8\xAF\xB4\xE6\x98\x8E", "", "Unpacking \xC3\xBC", ""},
       L"Fabrikam \u2013 \u8BF4\u660E", L"Unpacking \u00FC"},
      {{false, "Fabrikam", "Fabrikam DE", "Unpacking", "Entpacke \xC3\x9C"}, german ? L"Fabrikam DE" : L"Fabrikam",
       german ? L"Entpacke \u00DC" : L"Unpacking"},
      {{false, "", "Nur Deutsch", "", ""}, german ? L"Nur Deutsch" : L"Morvel SFX",
       german ? L"Bitte warten: Dateien werden entpackt" : L"Please wait: Files extract"},
  };
  for (const auto& c : cases) {
    WideText title, message;
    // Choosing must succeed before the texts are compared; the byte strings in the settings must
    // come out as the wide characters of the expected texts.
    ASSERT_TRUE(ChooseWindowTexts(c.settings, GetParam().language, title, message));
    EXPECT_EQ(std::wstring(title.view()), c.title);
    EXPECT_EQ(std::wstring(message.view()), c.message);
  }
}

INSTANTIATE_TEST_SUITE_P(Languages, WaitMessageTest,
                         testing::Values(LanguageCase{0x0407, true}, LanguageCase{0x0807, true},
                                         LanguageCase{0x0C07, true}, LanguageCase{0x1007, true},
                                         LanguageCase{0x0409, false}, LanguageCase{0x040C, false},
                                         LanguageCase{0x0000, false}, LanguageCase{0x0417, false}));

}  // namespace
