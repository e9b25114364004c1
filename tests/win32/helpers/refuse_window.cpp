// A CBT hook for the tests: installed for every thread of the desktop, it
// refuses the creation of the stub's progress window, as a system out of
// window resources would.

#include <windows.h>

#include <cstring>

#include "base/stub_identity.h"

extern "C" __declspec(dllexport) LRESULT CALLBACK RefuseProgressWindow(int code, WPARAM wparam, LPARAM lparam) {
  if (code == HCBT_CREATEWND) {
    const CBT_CREATEWNDA* create = reinterpret_cast<const CBT_CREATEWNDA*>(lparam);
    const char* name = create->lpcs->lpszClass;
    if (!IS_INTRESOURCE(name) && std::strcmp(name, kWindowClass) == 0) return 1;
  }
  return CallNextHookEx(nullptr, code, wparam, lparam);
}
