#pragma once
// The pieces of a program start that need no platform, in wide characters.

#include <cstddef>
#include <string_view>

// Characters of the buffer BuildCommandLine needs: the program, the
// parameters, two quotes, a space and the terminator.
std::size_t CommandLineCapacity(std::wstring_view program, std::wstring_view parameters);

// Writes into `buffer` (of CommandLineCapacity characters) the program between
// double quotes, unless it already begins with one, followed by a space and
// the parameters when there are any.
void BuildCommandLine(std::wstring_view program, std::wstring_view parameters, wchar_t* buffer);

// The folder the shell is to start `program` in when the caller named none:
// the text up to and including its last backslash, unless that backslash is
// its first character; empty for none.
std::wstring_view ProgramFolder(std::wstring_view program);

// What follows the program's own name on `command_line`, as Windows programs
// read the name: up to the closing double quote where it begins with one,
// else up to the first space or tab; the spaces and tabs after it skipped,
// the rest unchanged.
std::wstring_view ArgumentsOf(std::wstring_view command_line);
