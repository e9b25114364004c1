#pragma once
// An archive held in memory, for the packing tool's checks, tests and fuzzing.
// Defined whole in the header: the tests, built with RTTI, need its type
// information, which the layer's own build without RTTI does not emit.

#include <cstring>

#include "unpack/archive_file.h"

class MemoryArchiveFile final : public ArchiveFile {
 public:
  MemoryArchiveFile(const void* data, std::uint64_t size) : data_(static_cast<const char*>(data)), size_(size) {}
  std::uint64_t Size() override { return size_; }
  std::uint32_t ReadAt(std::uint64_t offset, void* data, std::uint32_t length) override {
    if (offset >= size_) return 0;
    const std::uint64_t left = size_ - offset;
    const std::uint32_t count = left < length ? static_cast<std::uint32_t>(left) : length;
    std::memcpy(data, data_ + offset, count);
    return count;
  }

 private:
  const char* data_;
  std::uint64_t size_;
};
