// Loads a DLL by its bare name. With no option it trusts the search order, as
// many programs do: proves that a canary planted beside a program is found and
// runs. "--restrict" first restricts the search as the stub does at entry;
// "--system" loads it the way the stub loads the libraries it needs.

#include <windows.h>

#include <cstring>

#include "host/system_library_win32.h"

int main(int argc, char** argv) {
  if (argc == 2) return LoadLibraryA(argv[1]) ? 0 : 1;
  if (argc != 3) return 2;
  if (std::strcmp(argv[1], "--restrict") == 0) {
    RestrictDllSearchToSystem();
    return LoadLibraryA(argv[2]) ? 0 : 1;
  }
  if (std::strcmp(argv[1], "--system") == 0) return LoadSystemLibrary(argv[2]) ? 0 : 1;
  return 2;
}
