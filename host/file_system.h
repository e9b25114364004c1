#pragma once
// File-system services the main sequence builds the working folder's life on.

#include <cstdint>

#include "base/path_text.h"
#include "base/wide_text.h"
#include "host/tree_walk.h"

// ProbePath results besides a file's size.
inline constexpr std::int64_t ProbeAbsent = -1;
inline constexpr std::int64_t ProbeFolder = -2;

// The user's temporary folder in long form, ending with a backslash; in short
// form where the ANSI code page cannot spell the long one; empty when the
// platform cannot tell it or neither form can be spelt.
void GetTempFolder(PathText& folder);

// The full path of the running executable, in wide characters so that any
// download folder is reached; false (and empty) when the platform cannot tell it.
bool OwnExecutablePath(WideText& path);

// The size of the file at `path`, ProbeFolder for a folder or a known drive
// root, ProbeAbsent for nothing there (or a path too long to name exactly).
std::int64_t ProbePath(const char* path);

// Deletes the file at `path`; attributes are left alone. Nonzero on success.
int DeleteFileAt(const char* path);

// Creates the last level of `path`, trailing spaces and separators cut first.
// Nonzero on success.
int CreateFolder(const char* path);

// Deletes what `pattern` selects in `folder` (and, with TreeRecursive, in its
// sub-folders), then the folder itself. Links are never entered, and the walk
// sees every name as it is on disk. Nonzero when the folder itself was removed.
int DeleteTree(const char* folder, const char* pattern, unsigned flags);
