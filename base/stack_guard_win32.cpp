// The stack protector's canary and failure handler, in place of libssp's.
// libssp seeds its canary from CryptAcquireContextA while the program starts,
// which loads crypto DLLs by the default search order, the download folder
// included, before the stub's first line runs.

#include "base/stack_guard.h"

#include <windows.h>

#include <cstdint>

extern "C" {

std::uintptr_t __stack_chk_guard = kUnseededStackGuard;

[[noreturn]] void __stack_chk_fail() {
  // A smashed stack: end at once, running nothing more of this process.
  TerminateProcess(GetCurrentProcess(), STATUS_STACK_BUFFER_OVERRUN);
  __builtin_trap();
}

}  // extern "C"

// Sources that differ from run to run and from process to process, mixed as
// Windows' own C runtime seeds its security cookie: no DLL is needed for any.
__attribute__((no_stack_protector)) void SeedStackGuard() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  LARGE_INTEGER counter;
  QueryPerformanceCounter(&counter);
  std::uint64_t seed = (static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  seed ^= static_cast<std::uint64_t>(counter.QuadPart) << 17;
  seed ^= static_cast<std::uint64_t>(GetCurrentProcessId()) << 32 | GetCurrentThreadId();
  seed ^= __builtin_ia32_rdtsc();
  seed ^= reinterpret_cast<std::uintptr_t>(&seed);  // where the stack lies in this run
  seed ^= static_cast<std::uint64_t>(GetTickCount()) << 40;
  // Folded and mixed (splitmix64's finaliser) so that every bit of the seed counts.
  seed ^= seed >> 30;
  seed *= 0xBF58476D1CE4E5B9ull;
  seed ^= seed >> 27;
  seed *= 0x94D049BB133111EBull;
  seed ^= seed >> 31;
  std::uintptr_t value = static_cast<std::uintptr_t>(seed ^ (seed >> 32));
  // A zero byte first stops string overflows from copying the value back.
  __stack_chk_guard = value & ~std::uintptr_t{0xFF};
}
