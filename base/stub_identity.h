#pragma once
// What the stub is known by to the packing tool, the tests, their probe setup
// program and hook, and the benchmarks, in one place (benchmarks/bench.py
// reads it too). The tests hold these values to the ones the stub must show.

// The setup program at the payload's root, which the stub starts.
inline constexpr char kSetupProgram[] = "mrv.exe";
// The working folder's name: this prefix and a number, in the temporary folder.
inline constexpr char kWorkingFolderPrefix[] = "_MrvSfx";

// The progress window's class and title.
inline constexpr char kWindowClass[] = "WindowClass_0";
inline constexpr char kWindowTitle[] = "Morvel SFX";
// The control identifiers of the bar and the label with the wait message.
inline constexpr int kBarId = 1;
inline constexpr int kLabelId = 2;
// How long the full bar stays on screen before the setup program starts, in ms.
inline constexpr unsigned kFullBarPauseMs = 500;
