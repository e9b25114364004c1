#pragma once
// Windows' system time as one number: 100 ns units since 1601, UTC, the unit
// of file times and of process creation times.

#include <windows.h>

#include <cstdint>

inline std::uint64_t TicksOf(const FILETIME& time) {
  return static_cast<std::uint64_t>(time.dwHighDateTime) << 32 | time.dwLowDateTime;
}

inline std::uint64_t SystemTimeNow() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  return TicksOf(now);
}
