#pragma once
// What the packing tool asks of the system it runs on, the same on Linux and
// Windows.

#include <filesystem>

// The packing tool's own executable file.
std::filesystem::path ToolPath();

// From now on an interruption (SIGINT, SIGTERM, and SIGHUP where there is
// one) removes the file at `path` before the tool ends as the signal would;
// null ends that. The path is kept whole, whatever its length, and removed
// with a call that is safe inside a signal handler.
void RemoveOnInterrupt(const char* path);

// Whether standard error goes to a terminal, where progress may be shown.
bool ErrorsGoToATerminal();
