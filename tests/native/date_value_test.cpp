// Entry dates as DateValues, the same in every time zone.

#include "unpack/date_value.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cstdlib>
#include <ctime>
#include <string>

namespace {

// A date as separate fields, and the value MakeDateValue must give for it, or kInvalidDate where
// it must refuse.
struct DateCase {
  int year, month, day, hour, minute, second;
  DateValue expected;
};

// Lets a failing parameter print as a date rather than as raw bytes.
void PrintTo(const DateCase& c, std::ostream* os) { *os << c.year << "-" << c.month << "-" << c.day << " " << c.hour << ":" << c.minute << ":" << c.second; }

class MakeDateValueTest : public testing::TestWithParam<DateCase> {};

// Fields are counted as UTC: 1970-01-01 01:02:03 is 3600 + 2 × 60 + 3 = 3723 seconds.
TEST_P(MakeDateValueTest, CountsTheFieldsAsUtc) {
  const DateCase& c = GetParam();
  EXPECT_EQ(MakeDateValue(c.year, c.month, c.day, c.hour, c.minute, c.second), c.expected)
      << c.year << "-" << c.month << "-" << c.day << " " << c.hour << ":" << c.minute << ":" << c.second;
}

// Leap days in 2000 and 2004 are accepted, and 2038-01-19 03:14:07 gives 2147483647, the largest
// value a signed 32-bit count holds.
INSTANTIATE_TEST_SUITE_P(
    Values, MakeDateValueTest,
    testing::Values(DateCase{1970, 1, 1, 1, 2, 3, 3723}, DateCase{1980, 1, 1, 0, 0, 0, 315532800},
                    DateCase{2006, 11, 9, 14, 30, 0, 1163082600},
                    DateCase{2000, 2, 29, 0, 0, 0, 951782400}, DateCase{2004, 2, 29, 12, 0, 0, 1078056000},
                    DateCase{2038, 1, 19, 3, 14, 7, 2147483647},
                    DateCase{1999, 12, 31, 23, 59, 59, 946684799}));

// Refused: February 29 in 2006 and in 2100, which is divisible by 100 but not by 400 and so is no
// leap year; the 31st of each 30-day month; each field one past its range; a negative hour; and
// year 0.
INSTANTIATE_TEST_SUITE_P(
    Refusals, MakeDateValueTest,
    testing::Values(DateCase{2006, 2, 29, 0, 0, 0, kInvalidDate}, DateCase{2100, 2, 29, 0, 0, 0, kInvalidDate},
                    DateCase{2006, 4, 31, 0, 0, 0, kInvalidDate},
                    DateCase{2006, 6, 31, 0, 0, 0, kInvalidDate}, DateCase{2006, 9, 31, 0, 0, 0, kInvalidDate},
                    DateCase{2006, 11, 31, 0, 0, 0, kInvalidDate}, DateCase{2004, 2, 30, 0, 0, 0, kInvalidDate},
                    DateCase{2006, 0, 1, 0, 0, 0, kInvalidDate}, DateCase{2006, 13, 1, 0, 0, 0, kInvalidDate},
                    DateCase{2006, 1, 0, 0, 0, 0, kInvalidDate}, DateCase{2006, 1, 32, 0, 0, 0, kInvalidDate},
                    DateCase{2006, 1, 1, 24, 0, 0, kInvalidDate}, DateCase{2006, 1, 1, 0, 60, 0, kInvalidDate},
                    DateCase{2006, 1, 1, 0, 0, 60, kInvalidDate}, DateCase{2006, 1, 1, -1, 0, 0, kInvalidDate},
                    DateCase{0, 1, 1, 0, 0, 0, kInvalidDate},
                    // Past what a DateValue holds: the latest DOS dates.
                    DateCase{2038, 1, 19, 3, 14, 8, kInvalidDate}, DateCase{2107, 12, 31, 23, 59, 0, kInvalidDate}));

// The value never depends on the machine's zone, also in zones whose rules
// changed since 1970 (London kept UTC+1 all year then; Kiritimati moved from
// UTC-10:40 to UTC+14).
class TimeZoneTest : public testing::TestWithParam<const char*> {
 protected:
  // Saves the old TZ first, then sets TZ to the zone under test and calls tzset so the C library
  // rereads it.
  void SetUp() override {
    const char* old = std::getenv("TZ");
    saved_ = old ? old : "";
    // Kept apart from saved_ because an unset TZ and an empty one are different states to restore.
    had_ = old != nullptr;
    setenv("TZ", GetParam(), 1);
    tzset();
  }
  // Puts TZ back as it was, or removes it, and calls tzset again so that later tests run in the
  // original zone.
  void TearDown() override {
    if (had_) setenv("TZ", saved_.c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }
  std::string saved_;
  bool had_ = false;
};

TEST_P(TimeZoneTest, GivesTheSameValueInEveryZone) {
  EXPECT_EQ(MakeDateValue(2006, 11, 9, 14, 30, 0), 1163082600);
  // A summer date, where zones with daylight saving would shift a local-time conversion by an
  // hour.
  EXPECT_EQ(MakeDateValue(2006, 7, 1, 12, 0, 0), 1151755200);
  EXPECT_EQ(MakeDateValue(1980, 1, 1, 0, 0, 0), 315532800);
  EXPECT_EQ(MakeDateValue(1970, 1, 1, 1, 2, 3), 3723);
}

INSTANTIATE_TEST_SUITE_P(Zones, TimeZoneTest,
                         testing::Values("UTC", "Europe/Berlin", "America/New_York", "Asia/Kolkata",
                                         "Europe/London", "Pacific/Kiritimati", "America/St_Johns"));

}  // namespace
