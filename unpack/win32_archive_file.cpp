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

// Reads at the file pointer rather than at an offset in an OVERLAPPED: a read
// with an OVERLAPPED also posts its completion, and Wine takes that to its
// server on every call, whether a completion port waits or not.
std::uint32_t Win32ArchiveFile::ReadAt(std::uint64_t offset, void* data, std::uint32_t length) {
  if (!file_) return 0;
  if (offset != position_) {
    LARGE_INTEGER to = {};
    to.QuadPart = static_cast<LONGLONG>(offset);
    if (!SetFilePointerEx(file_.get(), to, nullptr, FILE_BEGIN)) {
      position_ = kUnknownPosition;
      return 0;
    }
    position_ = offset;
  }
  DWORD read = 0;
  if (!ReadFile(file_.get(), data, length, &read, nullptr)) {
    position_ = kUnknownPosition;
    return 0;
  }
  position_ += read;
  return read;
}

int UnpackArchive(const char* archive_path, const char* pattern, const char* destination, int mode) {
  WideText path;
  if (!archive_path || !AnsiToWide(archive_path, path)) return 0;
  Win32ArchiveFile file(path.c_str());
  return file ? UnpackArchive(file, pattern, destination, mode) : 0;
}
