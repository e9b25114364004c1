// Fixed dates as tar takes them, and files' dates as DOS dates.

#include "tools/pack/options/dates.h"

#include <ctime>

#include "unpack/date_value.h"
#include "unpack/zip_format.h"

namespace {

int DaysInMonth(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month must be 1 to 12: February 2024 gives 29, February 2023 gives 28.
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Reads exactly `digits` decimal digits at the front of `text`.
bool TakeNumber(std::string_view& text, int digits, std::int64_t& value) {
  // Text is consumed only on success; `value` may still be partly set after a failure.
  if (text.size() < static_cast<std::size_t>(digits)) return false;
  value = 0;
  for (int i = 0; i < digits; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  text.remove_prefix(digits);
  return true;
}

bool Take(std::string_view& text, char c) {
  if (text.empty() || text.front() != c) return false;
  text.remove_prefix(1);
  return true;
}

// Whole seconds, with an optional "@" before them.
std::optional<std::int64_t> ParseSeconds(std::string_view text) {
  // The "@" is optional, so its result is ignored. At most 18 digits keeps the value below 10^18,
  // inside int64_t; a sign or an empty string fails.
  Take(text, '@');
  if (text.empty() || text.size() > 18) return std::nullopt;
  std::int64_t value;
  if (!TakeNumber(text, static_cast<int>(text.size()), value)) return std::nullopt;
  return value;
}

// YYYY-MM-DD, then T or a space and hh:mm or hh:mm:ss, then Z, +hh:mm,
// -hh:mm, +hhmm or -hhmm.
std::optional<std::int64_t> ParseIso(std::string_view text) {
  // A time part is optional, and so are its seconds. For "2024-03-01T12:30+01:00", the offset of
  // 3600 is subtracted, giving 11:30 UTC. A time given without an offset counts as UTC.
  std::int64_t year, month, day, hour = 0, minute = 0, second = 0;
  if (!TakeNumber(text, 4, year) || year < 1 || !Take(text, '-') || !TakeNumber(text, 2, month) || !Take(text, '-') ||
      !TakeNumber(text, 2, day) || month < 1 || month > 12 || day < 1 || day > DaysInMonth(int(year), int(month)))
    return std::nullopt;
  if (Take(text, 'T') || Take(text, ' ')) {
    if (!TakeNumber(text, 2, hour) || !Take(text, ':') || !TakeNumber(text, 2, minute) || hour > 23 || minute > 59)
      return std::nullopt;
    if (Take(text, ':') && (!TakeNumber(text, 2, second) || second > 59)) return std::nullopt;
  }
  std::int64_t offset = 0;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    const int sign = text.front() == '-' ? -1 : 1;
    text.remove_prefix(1);
    std::int64_t hours, minutes;
    if (!TakeNumber(text, 2, hours)) return std::nullopt;
    // The colon between the offset's hours and minutes is optional.
    Take(text, ':');
    if (!TakeNumber(text, 2, minutes) || hours > 23 || minutes > 59) return std::nullopt;
    offset = sign * (hours * 3600 + minutes * 60);
  } else {
    Take(text, 'Z');
  }
  // Any text left over, such as a stray suffix, rejects the whole date.
  if (!text.empty()) return std::nullopt;
  return std::int64_t{DaysFromCivil(int(year), int(month), int(day))} * 86400 + hour * 3600 + minute * 60 + second -
         offset;
}

}  // namespace

std::optional<std::int64_t> ParseInstant(std::string_view text) {
  // A '-' after the first character selects ISO dates, so "@1700000000" and "1700000000" are read
  // as seconds. A leading '-' alone is read as seconds and fails, and empty text fails in
  // ParseSeconds.
  return text.find('-', 1) == std::string_view::npos ? ParseSeconds(text) : ParseIso(text);
}

std::uint32_t DosDateOf(std::int64_t when, bool local, DateClamp& clamped) {
  const std::time_t instant = static_cast<std::time_t>(when);
  const std::tm* fields = local ? std::localtime(&instant) : std::gmtime(&instant);
  // Where the conversion yields no fields, the sign of `when` decides which end the date is
  // clamped to.
  clamped = !fields                        ? (when < 0 ? DateClamp::kBefore1980 : DateClamp::kAfter2107)
            : fields->tm_year + 1900 < zip::kFirstDosYear ? DateClamp::kBefore1980
            : fields->tm_year + 1900 > zip::kLastDosYear  ? DateClamp::kAfter2107
                                                          : DateClamp::kNone;
  if (clamped == DateClamp::kBefore1980) return zip::EncodeDosTime({zip::kFirstDosYear, 1, 1, 0, 0, 0});
  // DOS times count seconds in twos, so 59 cannot be stored and 58 is the latest second.
  if (clamped == DateClamp::kAfter2107) return zip::EncodeDosTime({zip::kLastDosYear, 12, 31, 23, 59, 58});
  return zip::EncodeDosTime({fields->tm_year + 1900, fields->tm_mon + 1, fields->tm_mday, fields->tm_hour,
                             fields->tm_min, fields->tm_sec});
}
