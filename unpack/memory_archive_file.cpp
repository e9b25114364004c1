/*
 * Serves archive reads by copying out of a byte block the caller holds.
 */
#include "unpack/memory_archive_file.h"

#include <cstring>

std::uint32_t MemoryArchiveFile::ReadAt(std::uint64_t offset, void* data, std::uint32_t length) {
  if (offset >= size_) return 0;
  const std::uint64_t left = size_ - offset;
  // Near the end the count is cut short: size 10, offset 7 and length 8 copy 3 bytes.
  const std::uint32_t count = left < length ? static_cast<std::uint32_t>(left) : length;
  std::memcpy(data, data_ + offset, count);
  return count;
}
