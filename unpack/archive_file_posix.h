#pragma once
// An archive file on the POSIX file system, for the packing tool, tests and fuzzing.

#include "unpack/archive_file.h"

class PosixArchiveFile final : public ArchiveFile {
 public:
  explicit PosixArchiveFile(const char* path);
  ~PosixArchiveFile();
  PosixArchiveFile(const PosixArchiveFile&) = delete;
  PosixArchiveFile& operator=(const PosixArchiveFile&) = delete;

  explicit operator bool() const { return fd_ >= 0; }
  std::uint64_t Size() override;
  std::uint32_t ReadAt(std::uint64_t offset, void* data, std::uint32_t length) override;

 private:
  int fd_;
};
