#pragma once
// Waiting as a good citizen of the desktop. A thread that owns a window, even
// a hidden one, must answer what is sent to it while it waits: broadcasts (a
// setup telling every window that the environment changed), DDE
// conversations and the end of the session each wait for every window.

#include <windows.h>

// The most objects one wait takes: Windows' limit, less the thread's message queue.
inline constexpr DWORD kMostWaitedObjects = MAXIMUM_WAIT_OBJECTS - 1;

// Waits until one of the `count` (up to kMostWaitedObjects) `objects` is
// signalled or `timeout_ms` (INFINITE: no limit) is over, dispatching every
// message sent or posted to this thread meanwhile. No objects make it a
// pause. The index of a signalled object, or `count` when none was.
DWORD WaitAnsweringAny(const HANDLE* objects, DWORD count, DWORD timeout_ms);

// The same for one object (or, null, none). True when it was signalled.
inline bool WaitAnswering(HANDLE object, DWORD timeout_ms) {
  const DWORD count = object ? 1 : 0;
  return WaitAnsweringAny(&object, count, timeout_ms) < count;
}
