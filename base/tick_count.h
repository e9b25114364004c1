#pragma once
// Arithmetic on Windows' tick count: milliseconds since it started, in 32
// bits, so that it wraps to 0 after 49.7 days. Differences taken in 32-bit
// unsigned arithmetic stay right across the wrap.

#include <cstdint>

// Milliseconds from `start` to `now`.
inline std::uint32_t TicksSince(std::uint32_t start, std::uint32_t now) { return now - start; }

// What is left of `total` milliseconds begun at `start`, at `now`; 0 once they are over.
inline std::uint32_t TicksLeft(std::uint32_t start, std::uint32_t now, std::uint32_t total) {
  const std::uint32_t spent = TicksSince(start, now);
  return spent < total ? total - spent : 0;
}
