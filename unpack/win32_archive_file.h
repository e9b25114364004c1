#pragma once
// An archive file opened by its wide path, read with the Win32 file calls.

#include <windows.h>

#include "base/win32_handles.h"
#include "unpack/archive_file.h"

class Win32ArchiveFile final : public SequentialArchiveFile {
 public:
  explicit Win32ArchiveFile(const wchar_t* path);
  explicit operator bool() const { return static_cast<bool>(file_); }
  std::uint64_t Size() override;

 private:
  bool MoveTo(std::uint64_t offset) override;
  bool ReadOn(void* data, std::uint32_t length, std::uint32_t& read) override;

  FileHandle file_;
};

// UnpackArchiveTo with the platform's own file output.
int UnpackArchive(ArchiveFile& file, const char* pattern, const char* destination, int mode);
