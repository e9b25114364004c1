#pragma once
// An archive held in memory, for the packing tool's checks, tests and fuzzing.

#include "unpack/archive_file.h"

class MemoryArchiveFile final : public ArchiveFile {
 public:
  MemoryArchiveFile(const void* data, std::uint64_t size) : data_(static_cast<const char*>(data)), size_(size) {}
  std::uint64_t Size() override { return size_; }
  std::uint32_t ReadAt(std::uint64_t offset, void* data, std::uint32_t length) override;

 private:
  const char* data_;
  std::uint64_t size_;
};
