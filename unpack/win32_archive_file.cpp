#include "unpack/win32_archive_file.h"

#include "base/code_page.h"
#include "unpack/unpack.h"

Win32ArchiveFile::Win32ArchiveFile(const wchar_t* path)
    : file_(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN,
                        nullptr)) {}

std::uint64_t Win32ArchiveFile::Size() {
  LARGE_INTEGER size = {};
  if (!file_ || !GetFileSizeEx(file_.get(), &size)) return 0;
  return static_cast<std::uint64_t>(size.QuadPart);
}

std::uint32_t Win32ArchiveFile::ReadAt(std::uint64_t offset, void* data, std::uint32_t length) {
  OVERLAPPED at = {};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD read = 0;
  if (!file_ || !ReadFile(file_.get(), data, length, &read, &at)) return 0;
  return read;
}

int UnpackArchive(const char* archive_path, const char* pattern, const char* destination, int mode) {
  WideText path;
  if (!archive_path || !AnsiToWide(archive_path, path)) return 0;
  Win32ArchiveFile file(path.c_str());
  return file ? UnpackArchive(file, pattern, destination, mode) : 0;
}
