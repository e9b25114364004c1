#pragma once
// The progress window: title, wait message and a bar that follows the
// unpacking. It has no close box and swallows close requests; it is serviced
// from the unpack routine's callbacks, between entries and between the chunks
// of an entry, and, hidden, by every wait of the run (base/waiting_win32.h).
// It lets the session end, and tells the run when it does.

#include <windows.h>

#include <cstdint>

// Event codes the window procedure queues. Their numbers are part of the
// window layer's contract and some equal message identifiers (15 is WM_PAINT's);
// PollWindowEvent returns both through one value, which its one caller in the
// stub, the drain, only counts as "something was pending" and discards.
inline constexpr std::int32_t kEventClose = 16;
inline constexpr std::int32_t kEventMove = 3;
inline constexpr std::int32_t kEventSize = 5;
inline constexpr std::int32_t kEventActivate = 13104;
inline constexpr std::int32_t kEventEraseBackground = 15;

// Takes the icon, cursor and font, and makes the common controls available.
void InitWindowLayer(HINSTANCE module);

// Creates and shows the window with its label and bar at 0; null when the
// window could not be created.
HWND OpenProgressWindow(const wchar_t* title, const wchar_t* message);

// Moves the bar, when there is one, to `position` unchanged.
void SetProgressPosition(std::int32_t position);

// The oldest queued window event, else the identifier of the next pending
// message after dispatching it, else 0. Never waits.
std::int32_t PollWindowEvent();

void HideProgressWindow();

// Called when the session ends for real (WM_ENDSESSION): the process may be
// ended at any moment after it returns.
using SessionEndCallback = void (*)();
void SetSessionEndCallback(SessionEndCallback callback);
// Whether the session has ended (the callback has been called).
bool SessionEnded();

// Destroys the window and unregisters its class; nothing when it never opened.
void CloseProgressWindow();

// The unpack routine's chunk callback: takes every pending event and message
// when the last drain is 50 ms or more ago, so that the window keeps answering
// while one large entry unpacks, and 5,000 small entries do not pay for 5,000
// drains. False once the session has ended: nothing more is to be written.
bool OnUnpackChunk();

// The unpack routine's progress callback: moves the bar to the rounded percent,
// then drains as OnUnpackChunk does. Returns 0.
int OnUnpackProgress(const char* name, float percent);
