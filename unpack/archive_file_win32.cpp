// An archive file read with the Win32 file calls, opened by its wide path.

#include "unpack/archive_file_win32.h"

Win32ArchiveFile::Win32ArchiveFile(const wchar_t* path)
    : file_(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN,
                        nullptr)) {}

std::uint64_t Win32ArchiveFile::Size() {
  LARGE_INTEGER size = {};
  if (!file_ || !GetFileSizeEx(file_.get(), &size)) return 0;
  return static_cast<std::uint64_t>(size.QuadPart);
}

// The file pointer rather than an offset in an OVERLAPPED: a read with an
// OVERLAPPED also posts its completion, and Wine takes that to its server on
// every call, whether a completion port waits or not.
bool Win32ArchiveFile::MoveTo(std::uint64_t offset) {
  LARGE_INTEGER to = {};
  to.QuadPart = static_cast<LONGLONG>(offset);
  return file_ && SetFilePointerEx(file_.get(), to, nullptr, FILE_BEGIN);
}

bool Win32ArchiveFile::ReadOn(void* data, std::uint32_t length, std::uint32_t& read) {
  DWORD count = 0;
  if (!file_ || !ReadFile(file_.get(), data, length, &count, nullptr)) return false;
  read = count;
  return true;
}
