// DateValues counted directly from the calendar fields.

#include "unpack/date_value.h"

#include <limits>

// The Gregorian rule. (A rule that also refuses February 29 of 3600 has no
// reach for a DateValue: every date after 2038-01-19 03:14:07 lies beyond it
// and is refused below whatever its day.)
bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysFromCivil(int year, int month, int day) {
  year -= month <= 2;
  const int era = year / 400;
  const int year_of_era = year - era * 400;
  const int day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

namespace {

// A DateValue holds 1901-12-13 20:45:52 to 2038-01-19 03:14:07.
constexpr int kFirstYear = 1901, kLastYear = 2038;

}  // namespace

DateValue MakeDateValue(int year, int month, int day, int hour, int minute, int second) {
  if (day == 31 && (month == 4 || month == 6 || month == 9 || month == 11)) return kInvalidDate;
  if (month == 2 && day >= 30) return kInvalidDate;
  if (month == 2 && day == 29 && !IsLeapYear(year)) return kInvalidDate;
  if (second < 0 || second > 59 || minute < 0 || minute > 59 || hour < 0 || hour > 23 ||
      day < 1 || day > 31 || month < 1 || month > 12 || year < kFirstYear || year > kLastYear)
    return kInvalidDate;

  // Counted directly rather than through the local-time functions: those read
  // the fields in today's zone rules, which differ from the rules of 1970 in
  // many zones (the United Kingdom kept UTC+1 all year then).
  const std::int64_t seconds =
      std::int64_t{DaysFromCivil(year, month, day)} * 86400 + hour * 3600 + minute * 60 + second;
  if (seconds < std::numeric_limits<DateValue>::min() || seconds > std::numeric_limits<DateValue>::max())
    return kInvalidDate;
  return static_cast<DateValue>(seconds);
}
