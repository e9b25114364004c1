#pragma once
// The stack canary's value, seeded by the stub itself.

#include <cstdint>

// The canary's value until SeedStackGuard gives it one of this run (the tests
// look for it in the stub's data to find the canary).
inline constexpr std::uint32_t kUnseededStackGuard = 0x2B992DDFu;

// Gives the canary a value of this run. Called first thing at entry, from a
// function that returns never (or checks no canary): frames open across the
// change would fail their check. Loads no DLL, so it may run before the DLL
// search is restricted.
void SeedStackGuard();
