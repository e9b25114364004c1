#pragma once
// The file-system services' Win32 side, for callers that pass what Windows takes.

#include <windows.h>

// How a folder is made: CreateDirectoryA, or a stand-in that watches it.
using MakeFolderCall = BOOL(WINAPI*)(LPCSTR path, LPSECURITY_ATTRIBUTES attributes);

// CreateFolder, the folder made by `make` with `attributes` (null: those it
// inherits) in the same call.
int CreateFolderWith(const char* path, SECURITY_ATTRIBUTES* attributes, MakeFolderCall make = CreateDirectoryA);
