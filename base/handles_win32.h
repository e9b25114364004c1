#pragma once
// Owners of the Win32 handles the stub uses.

#include <windows.h>

#include "base/unique_handle.h"

// Files, find searches and snapshots fail with INVALID_HANDLE_VALUE;
// processes, threads, jobs, events, libraries, DCs and GDI objects with a
// null handle.
struct FileHandleTraits {
  using Value = HANDLE;
  static Value Invalid() { return INVALID_HANDLE_VALUE; }
  static void Close(Value h) { CloseHandle(h); }
};
struct KernelHandleTraits {
  using Value = HANDLE;
  static Value Invalid() { return nullptr; }
  static void Close(Value h) { CloseHandle(h); }
};
struct FindHandleTraits {
  using Value = HANDLE;
  static Value Invalid() { return INVALID_HANDLE_VALUE; }
  static void Close(Value h) { FindClose(h); }
};
struct LibraryTraits {
  using Value = HMODULE;
  static Value Invalid() { return nullptr; }
  static void Close(Value h) { FreeLibrary(h); }
};

// The screen's DC, from GetDC(nullptr).
struct ScreenDcTraits {
  using Value = HDC;
  static Value Invalid() { return nullptr; }
  static void Close(Value h) { ReleaseDC(nullptr, h); }
};
// A font, pen, brush or bitmap the program made (never a stock object).
struct GdiObjectTraits {
  using Value = HGDIOBJ;
  static Value Invalid() { return nullptr; }
  static void Close(Value h) { DeleteObject(h); }
};

using FileHandle = UniqueHandle<FileHandleTraits>;
using KernelHandle = UniqueHandle<KernelHandleTraits>;
using FindHandle = UniqueHandle<FindHandleTraits>;
using Library = UniqueHandle<LibraryTraits>;
using ScreenDc = UniqueHandle<ScreenDcTraits>;
using GdiObject = UniqueHandle<GdiObjectTraits>;

// An object selected into a DC for as long as this lives; the DC's previous
// object is selected again at its end.
class Selection {
 public:
  Selection(HDC dc, HGDIOBJ object) : dc_(dc), previous_(dc ? SelectObject(dc, object) : nullptr) {}
  ~Selection() {
    if (previous_) SelectObject(dc_, previous_);
  }
  Selection(const Selection&) = delete;
  Selection& operator=(const Selection&) = delete;

 private:
  HDC dc_;
  HGDIOBJ previous_;
};

// The two handles CreateProcessA hands back.
struct ProcessHandles {
  KernelHandle process;
  KernelHandle thread;

  explicit ProcessHandles(const PROCESS_INFORMATION& info)
      : process(info.hProcess), thread(info.hThread) {}
};
