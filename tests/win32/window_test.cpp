// The progress window read back from a real window under Wine and Xvfb.

#include "driver/progress_window_win32.h"
#include "driver/window_logic.h"
#include "base/stub_identity.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

constexpr wchar_t kMessage[] = L"Bitte warten: Dateien werden entpackt";

std::string ClassOf(HWND window) {
  char name[64] = {};
  GetClassNameA(window, name, sizeof(name));
  return name;
}

std::wstring TextOf(HWND window) {
  wchar_t text[1024] = {};
  GetWindowTextW(window, text, 1024);
  return text;
}

// The rectangle of a control in its parent's client coordinates.
RECT ClientRectOf(HWND control) {
  RECT rect;
  GetWindowRect(control, &rect);
  MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

void DrainAll() {
  while (PollWindowEvent() != 0) {
  }
}

class ProgressWindowTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { InitWindowLayer(GetModuleHandleA(nullptr)); }
  void SetUp() override {
    window = OpenProgressWindow(kWideWindowTitle, kMessage);
    ASSERT_NE(window, nullptr);
    DrainAll();
  }
  void TearDown() override { CloseProgressWindow(); }
  HWND window = nullptr;
};

TEST_F(ProgressWindowTest, HasOnlyACaptionAndNoBoxesOrSizingFrame) {
  // The values the stub must show, against the one header everything else
  // looks them up in.
  EXPECT_EQ(ClassOf(window), "WindowClass_0");
  EXPECT_EQ(TextOf(window), L"Morvel SFX");
  EXPECT_EQ(GetDlgCtrlID(GetDlgItem(window, 1)), kBarId);
  EXPECT_EQ(GetDlgCtrlID(GetDlgItem(window, 2)), kLabelId);
  const LONG style = GetWindowLongA(window, GWL_STYLE);
  EXPECT_EQ(style & WS_CAPTION, WS_CAPTION);
  EXPECT_EQ(style & (WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_POPUP), 0);
  EXPECT_TRUE(IsWindowVisible(window));
  EXPECT_EQ(GetWindowLongA(window, GWL_EXSTYLE) & ~WS_EX_WINDOWEDGE, 0);
  EXPECT_EQ(GetClassLongA(window, GCL_STYLE), CS_DBLCLKS);
  EXPECT_EQ(GetClassLongA(window, GCL_HBRBACKGROUND), COLOR_BTNFACE + 1);
  EXPECT_NE(GetClassLongA(window, GCL_HICON), 0u) << "icon group 1 of the executable";
  EXPECT_EQ(GetMenu(window), nullptr);
  EXPECT_EQ(GetParent(window), nullptr);
}

TEST_F(ProgressWindowTest, ClientAreaIsFixedAndTheWindowCentred) {
  RECT client;
  GetClientRect(window, &client);
  EXPECT_EQ(client.right - client.left, 340);
  EXPECT_EQ(client.bottom - client.top, 58);
  RECT outer;
  GetWindowRect(window, &outer);
  EXPECT_EQ(outer.left, (GetSystemMetrics(SM_CXSCREEN) - (outer.right - outer.left)) / 2);
  EXPECT_EQ(outer.top, (GetSystemMetrics(SM_CYSCREEN) - (outer.bottom - outer.top)) / 2);
}

TEST_F(ProgressWindowTest, BarAndLabelSitWhereTheyShould) {
  HWND bar = GetDlgItem(window, kBarId);
  HWND label = GetDlgItem(window, kLabelId);
  ASSERT_NE(bar, nullptr);
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(ClassOf(bar), "msctls_progress32");
  EXPECT_EQ(ClassOf(label), "Static");
  const RECT bar_rect = ClientRectOf(bar);
  EXPECT_EQ(bar_rect.left, 20);
  EXPECT_EQ(bar_rect.top, 30);
  EXPECT_EQ(bar_rect.right, 320);
  EXPECT_EQ(bar_rect.bottom, 46);
  const RECT label_rect = ClientRectOf(label);
  EXPECT_EQ(label_rect.left, 20);
  EXPECT_EQ(label_rect.top, 5);
  EXPECT_EQ(label_rect.right, 262);
  EXPECT_EQ(label_rect.bottom, 26);
  EXPECT_EQ(TextOf(label), kMessage);
  EXPECT_EQ(TextOf(bar), L"");
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(bar, GWL_STYLE)) & 0xFFFF0000u, 0x50000000u);
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(label, GWL_STYLE)), 0x50020000u);
  for (HWND control : {bar, label}) {
    EXPECT_EQ(GetWindowLongA(control, GWL_STYLE) & WS_TABSTOP, 0);
    EXPECT_EQ(reinterpret_cast<HGDIOBJ>(SendMessageA(control, WM_GETFONT, 0, 0)), GetStockObject(DEFAULT_GUI_FONT));
  }
  PBRANGE range;
  SendMessageA(bar, PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
  EXPECT_EQ(range.iLow, 0);
  EXPECT_EQ(range.iHigh, 100);
  EXPECT_EQ(SendMessageA(bar, PBM_GETPOS, 0, 0), 0);
}

TEST_F(ProgressWindowTest, BarFollowsTheRoundedPercent) {
  HWND bar = GetDlgItem(window, kBarId);
  const struct {
    float percent;
    int position;
  } cases[] = {{12.5f, 12}, {37.5f, 38}, {33.333332f, 33}, {66.666664f, 67}, {99.5f, 100}, {100.0f, 100}, {0.0f, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(OnUnpackProgress("mrv.exe", c.percent), 0);
    EXPECT_EQ(SendMessageA(bar, PBM_GETPOS, 0, 0), c.position) << c.percent;
  }
}

// The window is drained at most every 50 ms: a test that needs a drain waits
// that long before it.
constexpr DWORD kPastDrainInterval = 120;

TEST_F(ProgressWindowTest, CloseRequestIsSwallowed) {
  PostMessageA(window, WM_CLOSE, 0, 0);
  PostMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0);
  Sleep(kPastDrainInterval);
  OnUnpackProgress("", 50.0f);
  MSG message;
  EXPECT_FALSE(PeekMessageA(&message, window, WM_CLOSE, WM_CLOSE, PM_NOREMOVE)) << "not drained";
  EXPECT_FALSE(PeekMessageA(&message, window, WM_SYSCOMMAND, WM_SYSCOMMAND, PM_NOREMOVE)) << "not drained";
  EXPECT_TRUE(IsWindow(window));
  EXPECT_TRUE(IsWindowVisible(window));
}

TEST_F(ProgressWindowTest, DrainsAtMostEvery50Milliseconds) {
  constexpr UINT kPending = WM_APP + 9;
  Sleep(kPastDrainInterval);
  OnUnpackProgress("", 10.0f);
  PostMessageA(window, kPending, 0, 0);
  OnUnpackChunk();
  OnUnpackProgress("", 20.0f);
  MSG message;
  EXPECT_TRUE(PeekMessageA(&message, window, kPending, kPending, PM_NOREMOVE)) << "drained again at once";
  EXPECT_EQ(SendMessageA(GetDlgItem(window, kBarId), PBM_GETPOS, 0, 0), 20) << "the bar moves all the same";
  Sleep(kPastDrainInterval);
  OnUnpackChunk();
  EXPECT_FALSE(PeekMessageA(&message, window, kPending, kPending, PM_NOREMOVE));
}

// The end of the session: the session may end (nothing of the run needs the
// user); once it has, the run is told, and the unpacking is asked to stop.
TEST_F(ProgressWindowTest, EndOfTheSessionIsAllowedAndStopsTheUnpacking) {
  static int told;
  told = 0;
  SetSessionEndCallback([] { ++told; });
  EXPECT_EQ(SendMessageA(window, WM_QUERYENDSESSION, 0, 0), TRUE);
  SendMessageA(window, WM_ENDSESSION, FALSE, 0);  // another program refused: it goes on
  EXPECT_EQ(told, 0);
  EXPECT_FALSE(SessionEnded());
  EXPECT_TRUE(OnUnpackChunk());
  SendMessageA(window, WM_ENDSESSION, TRUE, 0);
  EXPECT_EQ(told, 1);
  EXPECT_TRUE(SessionEnded());
  EXPECT_FALSE(OnUnpackChunk()) << "the unpacking goes on after the session ended";
  SetSessionEndCallback(nullptr);
}

TEST_F(ProgressWindowTest, RepeatedEventIsQueuedOnce) {
  SendMessageA(window, WM_MOVE, 0, 0);
  SendMessageA(window, WM_MOVE, 0, 0);
  EXPECT_EQ(PollWindowEvent(), kEventMove);
  EXPECT_NE(PollWindowEvent(), kEventMove);
}

TEST_F(ProgressWindowTest, RepeatAfterAnotherEventIsQueuedAgain) {
  SendMessageA(window, WM_MOVE, 0, 0);
  EXPECT_EQ(SendMessageA(window, WM_CLOSE, 0, 0), 0);
  SendMessageA(window, WM_MOVE, 0, 0);
  EXPECT_EQ(PollWindowEvent(), kEventMove);
  EXPECT_EQ(PollWindowEvent(), kEventClose);
  EXPECT_EQ(PollWindowEvent(), kEventMove);
}

TEST_F(ProgressWindowTest, ActivationAndSizeEvents) {
  EXPECT_EQ(SendMessageA(window, WM_ACTIVATE, WA_INACTIVE, 0), 1);
  EXPECT_EQ(SendMessageA(window, WM_SIZE, SIZE_MINIMIZED, 0), 0);
  EXPECT_EQ(SendMessageA(window, WM_ACTIVATE, WA_ACTIVE, 0), 1);
  EXPECT_EQ(SendMessageA(window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(340, 58)), 0);
  EXPECT_EQ(PollWindowEvent(), kEventActivate);
  EXPECT_EQ(PollWindowEvent(), kEventSize);
}

TEST_F(ProgressWindowTest, NullMessageEndsTheDrainEarly) {
  constexpr UINT kLater = WM_APP + 7;
  PostMessageA(window, WM_NULL, 0, 0);
  PostMessageA(window, kLater, 0, 0);
  Sleep(kPastDrainInterval);
  OnUnpackProgress("", 10.0f);
  MSG message;
  EXPECT_TRUE(PeekMessageA(&message, window, kLater, kLater, PM_NOREMOVE));
  Sleep(kPastDrainInterval);
  OnUnpackProgress("", 20.0f);
  EXPECT_FALSE(PeekMessageA(&message, window, kLater, kLater, PM_NOREMOVE));
}

TEST_F(ProgressWindowTest, HideKeepsTheWindowAndCloseDestroysIt) {
  SetProgressPosition(100);
  HideProgressWindow();
  EXPECT_TRUE(IsWindow(window));
  EXPECT_FALSE(IsWindowVisible(window));
  EXPECT_EQ(SendMessageA(GetDlgItem(window, kBarId), PBM_GETPOS, 0, 0), 100);
  CloseProgressWindow();
  EXPECT_FALSE(IsWindow(window));
  WNDCLASSA info;
  EXPECT_FALSE(GetClassInfoA(GetModuleHandleA(nullptr), kWindowClass, &info));
  CloseProgressWindow();  // a second close does nothing
}

// What the controls saw when they were given a font: whether the font they had
// till then still existed (a control draws with its font until it has another).
int g_fonts_given = 0, g_given_over_deleted = 0;
WNDPROC g_control_procs[2] = {};

template <int kControl>
LRESULT CALLBACK WatchFonts(HWND control, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_SETFONT) {
    ++g_fonts_given;
    const auto current = reinterpret_cast<HGDIOBJ>(CallWindowProcA(g_control_procs[kControl], control, WM_GETFONT, 0, 0));
    if (current && GetObjectType(current) != OBJ_FONT) ++g_given_over_deleted;
  }
  return CallWindowProcA(g_control_procs[kControl], control, message, wparam, lparam);
}

// Another scale, as Windows tells a window moved to a monitor of it: the
// controls in the layout for that scale with the font for it, the whole
// message in the label, the window where Windows suggests and as large as the
// layout needs; and no control left with a font that was deleted.
TEST_F(ProgressWindowTest, FollowsAChangeOfScale) {
  HWND label = GetDlgItem(window, kLabelId), bar = GetDlgItem(window, kBarId);
  g_control_procs[0] = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(label, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(WatchFonts<0>)));
  g_control_procs[1] = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(bar, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(WatchFonts<1>)));
  g_fonts_given = g_given_over_deleted = 0;
  const auto adjust_for_dpi = reinterpret_cast<BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT)>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("user32.dll"), "AdjustWindowRectExForDpi")));
  ASSERT_NE(adjust_for_dpi, nullptr);
  HGDIOBJ previous_font = nullptr;
  for (const int dpi : {144, 192, 120, 96}) {
    // Windows asks for the size at the new scale before it suggests a place.
    SIZE asked = {};
    EXPECT_TRUE(SendMessageA(window, WM_GETDPISCALEDSIZE, dpi, reinterpret_cast<LPARAM>(&asked)));
    RECT suggested = {40 + dpi, 30 + dpi, 40 + dpi + asked.cx, 30 + dpi + asked.cy};
    SendMessageA(window, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));

    const auto font = reinterpret_cast<HFONT>(SendMessageA(label, WM_GETFONT, 0, 0));
    EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageA(bar, WM_GETFONT, 0, 0)), font) << dpi;
    LOGFONTA face = {};
    ASSERT_NE(GetObjectA(font, sizeof(face), &face), 0) << dpi;
    EXPECT_NEAR(std::abs(face.lfHeight), 11.0 * dpi / 96, 1.0) << "not the GUI font for " << dpi << " DPI";
    if (previous_font && previous_font != GetStockObject(DEFAULT_GUI_FONT))
      EXPECT_EQ(GetObjectType(previous_font), 0u) << "the font for the scale before stayed (" << dpi << " DPI)";
    previous_font = font;

    // The layout for this scale, the message measured in the label's font.
    HDC dc = GetDC(label);
    HGDIOBJ chosen = SelectObject(dc, font);
    SIZE text = {};
    GetTextExtentPoint32W(dc, kMessage, lstrlenW(kMessage), &text);
    const WindowLayout layout = LayOutWindow(dpi, text.cx, text.cy);
    const RECT label_rect = ClientRectOf(label), bar_rect = ClientRectOf(bar);
    EXPECT_EQ(label_rect.left, layout.label.left) << dpi;
    EXPECT_EQ(label_rect.top, layout.label.top) << dpi;
    EXPECT_EQ(label_rect.right, layout.label.right) << dpi;
    EXPECT_EQ(label_rect.bottom, layout.label.bottom) << dpi;
    EXPECT_EQ(bar_rect.left, layout.bar.left) << dpi;
    EXPECT_EQ(bar_rect.top, layout.bar.top) << dpi;
    EXPECT_EQ(bar_rect.right, layout.bar.right) << dpi;
    EXPECT_EQ(bar_rect.bottom, layout.bar.bottom) << dpi;
    RECT drawn = {0, 0, label_rect.right - label_rect.left, 0};
    DrawTextW(dc, kMessage, -1, &drawn, DT_CALCRECT | DT_WORDBREAK | DT_LEFT);
    SelectObject(dc, chosen);
    ReleaseDC(label, dc);
    EXPECT_LE(drawn.right, label_rect.right - label_rect.left) << "the message is cut at " << dpi << " DPI";
    EXPECT_LE(drawn.bottom, label_rect.bottom - label_rect.top) << "the message wraps out of the label at " << dpi << " DPI";

    RECT frame = {0, 0, layout.client_width, layout.client_height}, outer;
    adjust_for_dpi(&frame, WS_CAPTION, FALSE, 0, static_cast<UINT>(dpi));
    GetWindowRect(window, &outer);
    EXPECT_EQ(outer.left, suggested.left) << dpi;
    EXPECT_EQ(outer.top, suggested.top) << dpi;
    EXPECT_EQ(outer.right - outer.left, frame.right - frame.left) << dpi;
    EXPECT_EQ(outer.bottom - outer.top, frame.bottom - frame.top) << dpi;
    EXPECT_EQ(asked.cx, frame.right - frame.left) << dpi;
    EXPECT_EQ(asked.cy, frame.bottom - frame.top) << dpi;
  }
  EXPECT_EQ(g_fonts_given, 8);
  EXPECT_EQ(g_given_over_deleted, 0) << "a control drew with a deleted font until it was given the new one";
  EXPECT_EQ(reinterpret_cast<HGDIOBJ>(SendMessageA(label, WM_GETFONT, 0, 0)), GetStockObject(DEFAULT_GUI_FONT))
      << "back at the system's scale, the stock font";
}

LRESULT CALLBACK RefuseCreation(int code, WPARAM wparam, LPARAM lparam) {
  return code == HCBT_CREATEWND ? 1 : CallNextHookEx(nullptr, code, wparam, lparam);
}

TEST(ProgressWindowFailureTest, RefusedWindowGivesNullAndUnregistersTheClass) {
  InitWindowLayer(GetModuleHandleA(nullptr));
  HHOOK hook = SetWindowsHookExA(WH_CBT, RefuseCreation, nullptr, GetCurrentThreadId());
  ASSERT_NE(hook, nullptr);
  HWND window = OpenProgressWindow(kWideWindowTitle, kMessage);
  UnhookWindowsHookEx(hook);
  EXPECT_EQ(window, nullptr);
  WNDCLASSA info;
  EXPECT_FALSE(GetClassInfoA(GetModuleHandleA(nullptr), kWindowClass, &info));
  SetProgressPosition(50);
  CloseProgressWindow();
}

// Run by ctest on a private screen smaller than the window (MRV_PRIVATE_SCREEN).
TEST(ProgressWindowNarrowScreenTest, IsCutToTheScreen) {
  const char* screen = std::getenv("MRV_PRIVATE_SCREEN");
  if (!screen) GTEST_SKIP() << "needs a screen smaller than the window";
  // Judged only on the screen asked for: a Wine server of an earlier run may
  // still hold another display.
  ASSERT_EQ(std::to_string(GetSystemMetrics(SM_CXSCREEN)) + "x" + std::to_string(GetSystemMetrics(SM_CYSCREEN)), screen)
      << "not the screen asked for";
  InitWindowLayer(GetModuleHandleA(nullptr));
  HWND window = OpenProgressWindow(kWideWindowTitle, kMessage);
  ASSERT_NE(window, nullptr);
  RECT outer;
  GetWindowRect(window, &outer);
  CloseProgressWindow();
  EXPECT_EQ(outer.left, 0);
  EXPECT_EQ(outer.top, 0);
  EXPECT_EQ(outer.right - outer.left, GetSystemMetrics(SM_CXSCREEN));
  EXPECT_EQ(outer.bottom - outer.top, GetSystemMetrics(SM_CYSCREEN));
}

}  // namespace

namespace {

struct WindowTexts {
  const char* language;
  const wchar_t* title;
  const wchar_t* message;
};

void PrintTo(const WindowTexts& texts, std::ostream* os) { *os << texts.language; }

// The window at the display scale tests/win32/scaled-windows sets in the Wine
// prefix (MRV_EXPECT_DPI), with the title and message of each language.
class ProgressWindowScaleTest : public testing::TestWithParam<WindowTexts> {
 protected:
  void SetUp() override {
    const char* expected = std::getenv("MRV_EXPECT_DPI");
    if (!expected) GTEST_SKIP() << "tests/win32/scaled-windows runs this at each scale";
    expected_dpi = std::atoi(expected);
    InitWindowLayer(GetModuleHandleA(nullptr));
    window = OpenProgressWindow(GetParam().title, GetParam().message);
    ASSERT_NE(window, nullptr);
    DrainAll();
  }
  void TearDown() override { CloseProgressWindow(); }
  int Scaled(int value) const { return MulDiv(value, expected_dpi, 96); }

  int expected_dpi = 96;
  HWND window = nullptr;
};

TEST_P(ProgressWindowScaleTest, DrawsTheWholeMessageInTheScaledLayout) {
  using DpiForWindowFn = UINT(WINAPI*)(HWND);
  const auto dpi_for_window = reinterpret_cast<DpiForWindowFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("user32.dll"), "GetDpiForWindow")));
  ASSERT_NE(dpi_for_window, nullptr);
  ASSERT_EQ(static_cast<int>(dpi_for_window(window)), expected_dpi) << "the window is not shown at the scale set";

  // The message as the label's font draws it, wrapped at the label's width
  // as the Static control wraps it, fits the label whole.
  HWND label = GetDlgItem(window, kLabelId);
  const RECT label_rect = ClientRectOf(label);
  HFONT font = reinterpret_cast<HFONT>(SendMessageA(label, WM_GETFONT, 0, 0));
  LOGFONTA face = {};
  ASSERT_NE(GetObjectA(font, sizeof(face), &face), 0);
  EXPECT_NEAR(std::abs(face.lfHeight), 11.0 * expected_dpi / 96, 1.0) << "not the GUI font for this scale";
  HDC dc = GetDC(label);
  HGDIOBJ previous = SelectObject(dc, font);
  RECT drawn = {0, 0, label_rect.right - label_rect.left, 0};
  DrawTextW(dc, GetParam().message, -1, &drawn, DT_CALCRECT | DT_WORDBREAK | DT_LEFT);
  SelectObject(dc, previous);
  ReleaseDC(label, dc);
  EXPECT_LE(drawn.right, label_rect.right - label_rect.left) << "the message is cut";
  EXPECT_LE(drawn.bottom, label_rect.bottom - label_rect.top) << "the message wraps out of the label";
  EXPECT_EQ(TextOf(label), GetParam().message);

  // The bar inside the client area with the margins scaled, below the label.
  RECT client;
  GetClientRect(window, &client);
  const RECT bar = ClientRectOf(GetDlgItem(window, kBarId));
  EXPECT_EQ(bar.left, Scaled(20));
  EXPECT_EQ(client.right - bar.right, Scaled(20));
  EXPECT_EQ(client.bottom - bar.bottom, Scaled(12));
  EXPECT_EQ(bar.bottom - bar.top, Scaled(16));
  EXPECT_GE(bar.top, label_rect.bottom);
  EXPECT_GE(client.right, Scaled(340));

  // The title as the caption's font for this scale draws it (asked of
  // Windows for this scale, as the caption is drawn) fits the window with
  // its margins: the caption shows it whole.
  using ForDpiFn = BOOL(WINAPI*)(UINT, UINT, void*, UINT, UINT);
  const auto metrics_for_dpi = reinterpret_cast<ForDpiFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("user32.dll"), "SystemParametersInfoForDpi")));
  ASSERT_NE(metrics_for_dpi, nullptr);
  NONCLIENTMETRICSW metrics = {};
  metrics.cbSize = sizeof(metrics);
  ASSERT_TRUE(metrics_for_dpi(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0, expected_dpi));
  HFONT caption = CreateFontIndirectW(&metrics.lfCaptionFont);
  HDC screen = GetDC(nullptr);
  previous = SelectObject(screen, caption);
  SIZE title = {};
  GetTextExtentPoint32W(screen, GetParam().title, static_cast<int>(std::wcslen(GetParam().title)), &title);
  SelectObject(screen, previous);
  ReleaseDC(nullptr, screen);
  DeleteObject(caption);
  EXPECT_LE(title.cx + 2 * Scaled(20), client.right) << "the title is cut";
  wchar_t shown[256] = {};
  GetWindowTextW(window, shown, 256);
  EXPECT_STREQ(shown, GetParam().title);

  RECT outer;
  GetWindowRect(window, &outer);
  EXPECT_EQ(outer.left, (GetSystemMetrics(SM_CXSCREEN) - (outer.right - outer.left)) / 2);
  EXPECT_EQ(outer.top, (GetSystemMetrics(SM_CYSCREEN) - (outer.bottom - outer.top)) / 2);
}

// The built-in texts, and a release's own in German and in Chinese: a long
// message, and a title longer than the built-in window is wide (on this
// display's 1024 pixels even at 192 DPI).
INSTANTIATE_TEST_SUITE_P(
    Languages, ProgressWindowScaleTest,
    testing::Values(
        WindowTexts{"English", kWideWindowTitle, L"Please wait: Files extract"},
        WindowTexts{"German", kWideWindowTitle, L"Bitte warten: Dateien werden entpackt"},
        WindowTexts{"LongGerman", L"Fabrikam Einrichtung",
                    L"Fabrikam Gro\u00dfhandel: Einrichtung wird vorbereitet, einen Augenblick bitte"},
        WindowTexts{"LongGermanTitle",
                    L"Fabrikam Gro\u00dfhandel Warenwirtschaft 2027 \u2013 Einrichtung f\u00fcr Kassen",
                    L"Bitte warten: Dateien werden entpackt"},
        WindowTexts{"Chinese", L"Fabrikam \u5b89\u88c5\u7a0b\u5e8f",
                    L"\u6b63\u5728\u89e3\u538b\u5b89\u88c5\u6587\u4ef6\uff0c\u8bf7\u7a0d\u5019"}),
    [](const testing::TestParamInfo<WindowTexts>& info) { return std::string(info.param.language); });

}  // namespace
