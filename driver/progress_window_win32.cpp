// The progress window on Win32: its class, controls, layout at any scale, and drain.

#include "driver/progress_window_win32.h"

#include <commctrl.h>
#include <imm.h>

#include <cstddef>
#include <cwchar>

#include "base/handles_win32.h"
#include "base/run_time_functions_win32.h"
#include "base/stub_identity.h"
#include "driver/window_logic.h"

namespace {

constexpr std::int32_t kWindowNumber = 0;

// The layer's state is constant-initialised and lives in .bss: the stub starts
// without the C runtime's start-up code, so no constructor would run for it.
// Its font is released by hand for that reason.
struct WindowLayer {
  HINSTANCE module = nullptr;
  HICON icon = nullptr;
  HCURSOR cursor = nullptr;
  HFONT stock_font = nullptr;  // the system's GUI font, made for the system's DPI; never deleted
  HFONT font = nullptr;        // the stock font, or one made for the window's DPI
  int system_dpi = 0;          // set by InitWindowLayer
  decltype(FindGetDpiForWindow()) dpi_for_window = nullptr;
  decltype(FindAdjustWindowRectExForDpi()) adjust_for_dpi = nullptr;
  const wchar_t* title = nullptr;
  const wchar_t* message = nullptr;
  HWND window = nullptr;
  HWND bar = nullptr;
  HWND label = nullptr;
  std::int32_t position = 0;  // last sent to the bar, which starts at 0
  DrainSchedule drains;
  SessionEndCallback session_end = nullptr;
  bool session_ended = false;
  EventQueue events;
};
// All zeros: kept out of the file (GCC places this constant-initialised object in .data).
__attribute__((section(".bss"))) WindowLayer g_layer;

void QueueEvent(std::int32_t code) { g_layer.events.Push({code, kWindowNumber}); }

BOOL CALLBACK ForwardSysColorChange(HWND child, LPARAM) {
  SendMessageA(child, WM_SYSCOLORCHANGE, 0, 0);
  return TRUE;
}

// The stock font for the system's DPI; for another, the same face scaled to
// it, which the caller hands to KeepFont (or deletes).
HFONT FontFor(int dpi) {
  if (dpi == g_layer.system_dpi) return g_layer.stock_font;
  LOGFONTA face = {};
  GetObjectA(g_layer.stock_font, sizeof(face), &face);
  face.lfHeight = MulDiv(face.lfHeight, dpi, g_layer.system_dpi);
  HFONT font = CreateFontIndirectA(&face);
  return font ? font : g_layer.stock_font;
}

void DeleteUnlessStock(HFONT font) {
  if (font && font != g_layer.stock_font) DeleteObject(font);
}

// Makes `font` the layer's font, deleting the one before it: call it only
// once no control uses the old one any more.
void KeepFont(HFONT font) {
  if (font != g_layer.font) DeleteUnlessStock(g_layer.font);
  g_layer.font = font;
}

SIZE TextSize(HDC dc, HFONT font, const wchar_t* text) {
  SIZE size = {};
  const Selection measuring(dc, font);
  GetTextExtentPoint32W(dc, text, static_cast<int>(std::wcslen(text)), &size);
  return size;
}

// The layout for `dpi`: the message measured in `font`, the title in the
// caption's font for that scale (the caption shows a title wider than the
// window cut short).
WindowLayout LayoutFor(int dpi, HFONT font) {
  const ScreenDc screen(GetDC(nullptr));
  const SIZE message = TextSize(screen.get(), font, g_layer.message);
  // The size Windows before Vista knows, which every later one takes too.
  NONCLIENTMETRICSA metrics = {};
  metrics.cbSize = offsetof(NONCLIENTMETRICSA, iPaddedBorderWidth);
  int title_width = 0;
  if (SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, metrics.cbSize, &metrics, 0)) {
    metrics.lfCaptionFont.lfHeight = MulDiv(metrics.lfCaptionFont.lfHeight, dpi, g_layer.system_dpi);
    const GdiObject caption(CreateFontIndirectA(&metrics.lfCaptionFont));
    if (caption) title_width = TextSize(screen.get(), static_cast<HFONT>(caption.get()), g_layer.title).cx;
  }
  return LayOutWindow(dpi, message.cx, message.cy, title_width);
}

// The window's outer size for a client area of `layout`, with the frame of `dpi`.
SIZE OuterSize(const WindowLayout& layout, int dpi) {
  RECT frame = {0, 0, layout.client_width, layout.client_height};
  if (g_layer.adjust_for_dpi) g_layer.adjust_for_dpi(&frame, WS_CAPTION, FALSE, 0, static_cast<UINT>(dpi));
  else AdjustWindowRect(&frame, WS_CAPTION, FALSE);
  return {frame.right - frame.left, frame.bottom - frame.top};
}

void PlaceControl(HWND control, const Box& box, HFONT font) {
  if (!control) return;
  MoveWindow(control, box.left, box.top, box.right - box.left, box.bottom - box.top, TRUE);
  SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), 1);
}

// The window's outer size at `dpi`, as it will lay itself out there: Windows
// asks before it suggests a place at another scale.
SIZE ScaledSize(int dpi) {
  HFONT font = FontFor(dpi);
  const SIZE outer = OuterSize(LayoutFor(dpi, font), dpi);
  if (font != g_layer.font) DeleteUnlessStock(font);
  return outer;
}

// Lays the window out anew for a monitor of another scale, where the system
// suggests it should now stand. The controls take the new font before the old
// one is deleted.
void FollowDpiChange(int dpi, const RECT& suggested) {
  HFONT font = FontFor(dpi);
  const WindowLayout layout = LayoutFor(dpi, font);
  const SIZE outer = OuterSize(layout, dpi);
  SetWindowPos(g_layer.window, nullptr, suggested.left, suggested.top, outer.cx, outer.cy,
               SWP_NOZORDER | SWP_NOACTIVATE);
  PlaceControl(g_layer.label, layout.label, font);
  PlaceControl(g_layer.bar, layout.bar, font);
  KeepFont(font);
}

LRESULT CALLBACK ProgressWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_GETDPISCALEDSIZE:
      *reinterpret_cast<SIZE*>(lparam) = ScaledSize(static_cast<int>(wparam));
      return TRUE;
    case WM_DPICHANGED:
      FollowDpiChange(LOWORD(wparam), *reinterpret_cast<const RECT*>(lparam));
      return 0;
    case WM_QUERYENDSESSION:
      // Nothing of the run needs the user: the session may end.
      return TRUE;
    case WM_ENDSESSION:
      if (!wparam) return 0;
      // From here on nothing more is written: what the callback leaves for
      // the restart is all there is.
      g_layer.session_ended = true;
      if (g_layer.session_end) g_layer.session_end();
      return 0;
    case WM_CLOSE:
      // The run cannot be cancelled: the close request is swallowed.
      QueueEvent(kEventClose);
      return 0;
    case WM_MOVE:
      QueueEvent(kEventMove);
      return 0;
    case WM_SIZE:
      if (wparam == SIZE_MINIMIZED) break;
      QueueEvent(kEventSize);
      return 0;
    case WM_ACTIVATE:
      if (LOWORD(wparam) != 0) QueueEvent(kEventActivate);
      return 1;
    case WM_ERASEBKGND:
      QueueEvent(kEventEraseBackground);
      break;
    case WM_SYSCOLORCHANGE:
      EnumChildWindows(window, ForwardSysColorChange, 0);
      break;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

HWND CreateControl(const wchar_t* window_class, const wchar_t* text, DWORD style, int x, int y, int width,
                   int height, int id) {
  HWND control = CreateWindowExW(0, window_class, text, style, x, y, width, height, g_layer.window,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), g_layer.module,
                                 nullptr);
  if (control) SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(g_layer.font), 1);
  return control;
}

}  // namespace

void InitWindowLayer(HINSTANCE module) {
  g_layer.module = module;
  g_layer.icon = LoadIconA(module, MAKEINTRESOURCEA(1));
  g_layer.cursor = LoadCursorA(nullptr, IDC_ARROW);
  g_layer.stock_font = g_layer.font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  const ScreenDc screen(GetDC(nullptr));
  const int system_dpi = screen ? GetDeviceCaps(screen.get(), LOGPIXELSY) : 0;
  g_layer.system_dpi = system_dpi > 0 ? system_dpi : 96;
  g_layer.dpi_for_window = FindGetDpiForWindow();
  g_layer.adjust_for_dpi = FindAdjustWindowRectExForDpi();
  INITCOMMONCONTROLSEX controls = {};
  controls.dwSize = sizeof(controls);
  // The progress bar's class is named too: the window creates one.
  controls.dwICC = ICC_TAB_CLASSES | ICC_DATE_CLASSES | ICC_USEREX_CLASSES | ICC_INTERNET_CLASSES |
                   ICC_PROGRESS_CLASS;
  InitCommonControlsEx(&controls);
  // Nothing in the window takes typed text: without an input method the
  // first window skips setting one up (under Wine that is COM in the
  // process, about 20 ms of the start).
  ImmDisableIME(static_cast<DWORD>(-1));
}

HWND OpenProgressWindow(const wchar_t* title, const wchar_t* message) {
  WNDCLASSW window_class = {};
  window_class.style = CS_DBLCLKS;
  window_class.lpfnWndProc = ProgressWindowProc;
  window_class.hInstance = g_layer.module;
  window_class.hIcon = g_layer.icon;
  window_class.hCursor = g_layer.cursor;
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  window_class.lpszClassName = kWideWindowClass;
  RegisterClassW(&window_class);

  // Laid out for the system's scale, then, where the window opens on a
  // monitor of another scale, for that one.
  g_layer.title = title ? title : L"";
  g_layer.message = message ? message : L"";
  int dpi = g_layer.system_dpi;
  WindowLayout layout = LayoutFor(dpi, g_layer.font);
  auto centred = [&] {
    const SIZE outer = OuterSize(layout, dpi);
    return CentreOnScreen(outer.cx, outer.cy, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
  };
  Placement place = centred();
  g_layer.window = CreateWindowExW(0, kWideWindowClass, g_layer.title, WS_CAPTION, place.x, place.y,
                                   place.width, place.height, nullptr, nullptr, g_layer.module, nullptr);
  if (!g_layer.window) {
    UnregisterClassW(kWideWindowClass, g_layer.module);
    return nullptr;
  }
  const int window_dpi = g_layer.dpi_for_window ? static_cast<int>(g_layer.dpi_for_window(g_layer.window)) : dpi;
  if (window_dpi > 0 && window_dpi != dpi) {
    dpi = window_dpi;
    KeepFont(FontFor(dpi));
    layout = LayoutFor(dpi, g_layer.font);
    place = centred();
    SetWindowPos(g_layer.window, nullptr, place.x, place.y, place.width, place.height, SWP_NOZORDER | SWP_NOACTIVATE);
  }
  ShowWindow(g_layer.window, SW_SHOWNORMAL);

  g_layer.position = 0;
  g_layer.session_ended = false;
  const Box& bar = layout.bar;
  g_layer.bar = CreateControl(PROGRESS_CLASSW, nullptr, WS_CHILD | WS_VISIBLE, bar.left, bar.top,
                              bar.right - bar.left, bar.bottom - bar.top, kBarId);
  if (g_layer.bar) SendMessageA(g_layer.bar, PBM_SETRANGE32, 0, 100);
  const Box& label = layout.label;
  g_layer.label = CreateControl(L"Static", g_layer.message, WS_CHILD | WS_VISIBLE | WS_GROUP | SS_LEFT, label.left,
                                label.top, label.right - label.left, label.bottom - label.top, kLabelId);
  return g_layer.window;
}

// Most entries of a large archive leave the rounded percent where it was: the
// bar is told only of a change.
void SetProgressPosition(std::int32_t position) {
  if (!g_layer.bar || position == g_layer.position) return;
  SendMessageA(g_layer.bar, PBM_SETPOS, static_cast<WPARAM>(position), 0);
  g_layer.position = position;
}

std::int32_t PollWindowEvent() {
  EventQueue::Event event;
  if (g_layer.events.Pop(event)) return event.code;
  MSG message;
  if (!PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE | PM_NOYIELD)) return 0;
  TranslateMessage(&message);
  DispatchMessageW(&message);
  return static_cast<std::int32_t>(message.message);
}

void HideProgressWindow() {
  if (g_layer.window) ShowWindow(g_layer.window, SW_HIDE);
}

void CloseProgressWindow() {
  if (!g_layer.window) return;
  DestroyWindow(g_layer.window);
  UnregisterClassW(kWideWindowClass, g_layer.module);
  KeepFont(g_layer.stock_font);
  g_layer.window = g_layer.bar = g_layer.label = nullptr;
}

void SetSessionEndCallback(SessionEndCallback callback) { g_layer.session_end = callback; }

bool SessionEnded() { return g_layer.session_ended; }

bool OnUnpackChunk() {
  if (g_layer.drains.Due(GetTickCount())) {
    while (PollWindowEvent() != 0) {
    }
    g_layer.drains.Drained(GetTickCount());
  }
  return !g_layer.session_ended;
}

int OnUnpackProgress(const char*, float percent) {
  SetProgressPosition(ProgressPosition(percent));
  OnUnpackChunk();
  return 0;
}
