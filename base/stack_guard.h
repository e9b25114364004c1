#pragma once
// The stack canary's value, seeded by the stub itself.

// Gives the canary a value of this run. Called first thing at entry, from a
// function that returns never (or checks no canary): frames open across the
// change would fail their check. Loads no DLL, so it may run before the DLL
// search is restricted.
void SeedStackGuard();
