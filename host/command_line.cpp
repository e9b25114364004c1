// The command line of a program start, built without the platform.

#include "host/command_line.h"

#include <cstring>

#include "base/text_view.h"

// The 4 is counted even when the quotes or the space are not written, so the buffer can be larger
// than needed.
std::size_t CommandLineCapacity(std::wstring_view program, std::wstring_view parameters) {
  return program.size() + parameters.size() + 4;
}

void BuildCommandLine(std::wstring_view program, std::wstring_view parameters, wchar_t* buffer) {
  // A program that starts with a quote is copied as it is, closing quote included. An empty
  // program becomes two quotes.
  const bool quote = program.empty() || program.front() != L'"';
  wchar_t* out = buffer;
  if (quote) *out++ = L'"';
  std::memcpy(out, program.data(), program.size() * sizeof(wchar_t));
  out += program.size();
  if (quote) *out++ = L'"';
  if (!parameters.empty()) {
    *out++ = L' ';
    std::memcpy(out, parameters.data(), parameters.size() * sizeof(wchar_t));
    out += parameters.size();
  }
  *out = L'\0';
}

// C:\Tools\setup.exe gives C:\Tools\. A name with no backslash gives empty, and so does
// \setup.exe, whose only backslash comes first.
std::wstring_view ProgramFolder(std::wstring_view program) {
  const std::wstring_view::size_type slash = program.rfind(L'\\');
  if (slash == std::wstring_view::npos || slash == 0) return {};
  return Head(program, slash + 1);
}

// A quote that never closes makes the whole line the name, leaving nothing. A quoted name with two
// spaces and then -q yields -q.
std::wstring_view ArgumentsOf(std::wstring_view command_line) {
  std::size_t at = 0;
  if (!command_line.empty() && command_line[0] == L'"') {
    const std::size_t quote = command_line.find(L'"', 1);
    at = quote == std::wstring_view::npos ? command_line.size() : quote + 1;
  } else {
    while (at < command_line.size() && command_line[at] != L' ' && command_line[at] != L'\t') ++at;
  }
  while (at < command_line.size() && (command_line[at] == L' ' || command_line[at] == L'\t')) ++at;
  return From(command_line, at);
}
