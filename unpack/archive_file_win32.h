#pragma once
// An archive file opened by its wide path, read with the Win32 file calls.

#include <windows.h>

#include "base/handles_win32.h"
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
