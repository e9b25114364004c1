#pragma once
// What the packing tool asks of the system it runs on, the same on Linux and
// Windows. Its texts are UTF-8 throughout: on Windows the platform side takes
// the command line in UTF-16 and opens files by their wide names.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

// The tool's own entry (tools/pack/mrvsfx_pack.cpp), called by the
// platform's (tools/pack/entry_*.cpp) with the arguments in UTF-8.
int ToolMain(int argc, char** argv);

// The packing tool's own executable file.
std::filesystem::path ToolPath();

// Opens `path` with the C library's `mode`, by its wide name on Windows;
// null (and errno set) on failure.
std::FILE* OpenFile(const std::filesystem::path& path, const char* mode);
// Moves to `offset` from the start, beyond 2 GiB too; false (errno set) on failure.
bool SeekFile(std::FILE* file, std::uint64_t offset);
// The position in the file, beyond 2 GiB too; negative on failure.
std::int64_t TellFile(std::FILE* file);

// Writes the UTF-8 `text` to `stream` so that a console shows it: on a
// Windows console in its wide form, elsewhere as it is.
void WriteText(std::FILE* stream, std::string_view text);

// From now on an interruption (SIGINT, SIGTERM, and SIGHUP where there is
// one) removes the file at `path` before the tool ends as the signal would;
// null ends that. The path is kept whole, whatever its length, and removed
// with a call that is safe inside a signal handler.
void RemoveOnInterrupt(const std::filesystem::path* path);

// Whether standard error goes to a terminal, where progress may be shown.
bool ErrorsGoToATerminal();

// The UTF-8 `text` with its letters folded to upper case as Windows folds file
// names, without a language's special rules (text that is no UTF-8 is kept).
std::string FoldedAsWindowsDoes(std::string_view text);
