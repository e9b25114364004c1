#pragma once
// A FILETIME as one number: 100 ns units since 1601, as Windows counts them.

#include <windows.h>

inline ULONGLONG Ticks(const FILETIME& time) {
  return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}
