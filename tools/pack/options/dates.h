#pragma once
// The dates the packing tool gives entries: from --mtime and
// SOURCE_DATE_EPOCH, or from the files' modification times, as DOS dates.

#include <cstdint>
#include <optional>
#include <string_view>

// The instants a DOS date holds, in seconds since 1970 (UTC):
// 1980-01-01 00:00:00 to 2107-12-31 23:59:59.
inline constexpr std::int64_t kFirstDosInstant = 315532800;
inline constexpr std::int64_t kLastDosInstant = 4354819199;

// The forms a fixed date may take, for the message that refuses another.
inline constexpr char kDateForms[] =
    "seconds since 1970 (1700000000 or @1700000000), or a date and time as ISO 8601 has them "
    "(2023-11-14, 2023-11-14T22:13:20, with Z or an offset such as +01:00; UTC where none is given)";

// The instant `text` names in one of kDateForms, in seconds since 1970;
// none when it names none.
std::optional<std::int64_t> ParseInstant(std::string_view text);

// Whether a DOS date holds `instant`.
inline bool InDosRange(std::int64_t instant) { return instant >= kFirstDosInstant && instant <= kLastDosInstant; }

// The DOS date and time of `when` (seconds since 1970), in UTC or local time.
// A time outside what a DOS date holds is clamped to the nearer end, and
// `clamped` says which.
enum class DateClamp { kNone, kBefore1980, kAfter2107 };
std::uint32_t DosDateOf(std::int64_t when, bool local, DateClamp& clamped);
