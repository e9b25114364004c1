#pragma once
// What the stub is known by to the packing tool, the tests, their probe setup
// program and hook, and the benchmarks, in one place (benchmarks/bench.py
// reads it too). The tests hold these values to the ones the stub must show.

// The setup program at the payload's root, which the stub starts.
inline constexpr char kSetupProgram[] = "mrv.exe";
// The working folder's name: this prefix and a number, in the temporary folder.
inline constexpr char kWorkingFolderPrefix[] = "_MrvSfx";

// The progress window's class and title, as the wide calls of the stub and
// the 8-bit calls of the tests take them.
#define MRV_WINDOW_CLASS "WindowClass_0"
#define MRV_WINDOW_TITLE "Morvel SFX"
inline constexpr char kWindowClass[] = MRV_WINDOW_CLASS;
inline constexpr char kWindowTitle[] = MRV_WINDOW_TITLE;
inline constexpr wchar_t kWideWindowClass[] = L"" MRV_WINDOW_CLASS;
inline constexpr wchar_t kWideWindowTitle[] = L"" MRV_WINDOW_TITLE;
#undef MRV_WINDOW_CLASS
#undef MRV_WINDOW_TITLE

// The environment variable in which the setup program finds the
// self-extractor's own full path, where the release asked for it.
inline constexpr wchar_t kSelfPathVariable[] = L"MRVSFX_PATH";
// The exit code of a self-extractor that passes the setup program's on,
// when the setup program could not be started.
inline constexpr unsigned kSetupNotStarted = 1603;
// The control identifiers of the bar and the label with the wait message.
inline constexpr int kBarId = 1;
inline constexpr int kLabelId = 2;
// How long the full bar stays on screen before the setup program starts, in ms.
inline constexpr unsigned kFullBarPauseMs = 500;
