// The wait that dispatches the thread's messages while it lasts.

#include "base/waiting_win32.h"

#include "base/tick_count.h"

namespace {

void DispatchPending() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

}  // namespace

DWORD WaitAnsweringAny(const HANDLE* objects, DWORD count, DWORD timeout_ms) {
  const DWORD start = GetTickCount();
  for (;;) {
    const DWORD left = timeout_ms == INFINITE ? INFINITE : TicksLeft(start, GetTickCount(), timeout_ms);
    // Messages that came before the wait count as well as new ones.
    const DWORD result =
        MsgWaitForMultipleObjectsEx(count, count ? objects : nullptr, left, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    if (result == WAIT_OBJECT_0 + count) {
      DispatchPending();
      continue;
    }
    return result < WAIT_OBJECT_0 + count ? result - WAIT_OBJECT_0 : count;
  }
}
