/*
 * Finds the running executable by reading the /proc/self/exe link, giving an empty path on
 * failure.
 */
#include "tools/pack/file_archive.h"

std::filesystem::path ToolPath() {
  std::error_code error;
  return std::filesystem::read_symlink("/proc/self/exe", error);
}
