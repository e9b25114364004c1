#pragma once
// An archive file opened by its wide path, read with the Win32 file calls.

#include <windows.h>

#include "base/win32_handles.h"
#include "unpack/archive_file.h"

class Win32ArchiveFile final : public ArchiveFile {
 public:
  explicit Win32ArchiveFile(const wchar_t* path);
  explicit operator bool() const { return static_cast<bool>(file_); }
  std::uint64_t Size() override;
  std::uint32_t ReadAt(std::uint64_t offset, void* data, std::uint32_t length) override;

 private:
  static constexpr std::uint64_t kUnknownPosition = ~std::uint64_t{0};
  FileHandle file_;
  // Where the file pointer stands, so that reading on from the last read
  // needs no seek.
  std::uint64_t position_ = 0;
};

// UnpackArchiveTo with the platform's own file output.
int UnpackArchive(ArchiveFile& file, const char* pattern, const char* destination, int mode);
