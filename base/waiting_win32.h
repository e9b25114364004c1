#pragma once
// Waiting as a good citizen of the desktop. A thread that owns a window, even
// a hidden one, must answer what is sent to it while it waits: broadcasts (a
// setup telling every window that the environment changed), DDE
// conversations and the end of the session each wait for every window.

#include <windows.h>

// Waits until `object` is signalled or `timeout_ms` (INFINITE: no limit) is
// over, dispatching every message sent or posted to this thread meanwhile. A
// null `object` makes it a pause. True when the object was signalled.
bool WaitAnswering(HANDLE object, DWORD timeout_ms);
