/*
 * Gets the running module's path into a 32768-character buffer; a failed call, or one that fills
 * the buffer, gives an empty path.
 */
#include <windows.h>

#include "tools/pack/file_archive.h"

std::filesystem::path ToolPath() {
  wchar_t path[32768];
  const DWORD length = GetModuleFileNameW(nullptr, path, 32768);
  return length > 0 && length < 32768 ? std::filesystem::path(path) : std::filesystem::path();
}
