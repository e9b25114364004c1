// The start-up reference of the benchmarks: what any program in the stub's
// place must do before it starts a setup program, and no more. It carries
// the stub's manifest (common controls 6, the DPI awareness) and icon, makes
// the common controls available, opens the same window with its bar and label
// in the system's GUI font, paints it once, hides it and starts mrv.exe from
// its own folder, waiting for it. No archive, no working folder.

#include <windows.h>
#include <commctrl.h>
#include <imm.h>

#include <string>

#include "base/stub_identity.h"
#include "driver/wait_message.h"
#include "driver/window_logic.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  // The same classes as the stub, and no input method, as the stub.
  INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_TAB_CLASSES | ICC_DATE_CLASSES | ICC_USEREX_CLASSES |
                                                          ICC_INTERNET_CLASSES | ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&controls);
  ImmDisableIME(static_cast<DWORD>(-1));
  WNDCLASSA window_class = {};
  window_class.lpfnWndProc = DefWindowProcA;
  window_class.hInstance = instance;
  window_class.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(1));
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  window_class.lpszClassName = "MinimalLauncher";
  RegisterClassA(&window_class);
  // The stub's layout and message at 96 DPI, where the message fits the label as it is.
  const WindowLayout layout = LayOutWindow(96, 0, 0);
  const wchar_t* wait_message = WaitMessageFor(GetUserDefaultLangID());
  RECT frame = {0, 0, layout.client_width, layout.client_height};
  AdjustWindowRect(&frame, WS_CAPTION, FALSE);
  HWND window = CreateWindowExA(0, "MinimalLauncher", kWindowTitle, WS_CAPTION, 100, 100, frame.right - frame.left,
                                frame.bottom - frame.top, nullptr, nullptr, instance, nullptr);
  ShowWindow(window, SW_SHOWNORMAL);
  HFONT font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  const Box& b = layout.bar;
  HWND bar = CreateWindowExA(0, PROGRESS_CLASSA, nullptr, WS_CHILD | WS_VISIBLE, b.left, b.top, b.right - b.left,
                             b.bottom - b.top, window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kBarId)), instance,
                             nullptr);
  const Box& l = layout.label;
  HWND label = CreateWindowExW(0, L"Static", wait_message, WS_CHILD | WS_VISIBLE | SS_LEFT, l.left, l.top, l.right - l.left,
                               l.bottom - l.top, window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kLabelId)),
                               instance, nullptr);
  SendMessageA(bar, WM_SETFONT, reinterpret_cast<WPARAM>(font), 1);
  SendMessageA(label, WM_SETFONT, reinterpret_cast<WPARAM>(font), 1);
  SendMessageA(bar, PBM_SETPOS, 100, 0);
  // Painted once, as the stub's window is at its first drain.
  UpdateWindow(window);
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
  ShowWindow(window, SW_HIDE);

  char self[MAX_PATH + 1] = {};
  GetModuleFileNameA(nullptr, self, sizeof(self));
  std::string command(self);
  command = "\"" + command.substr(0, command.rfind('\\') + 1) + "mrv.exe\"";
  STARTUPINFOA startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  if (CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
  }
  DestroyWindow(window);
  return 0;
}
