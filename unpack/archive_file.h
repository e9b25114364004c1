#pragma once
// The file the unpack routine reads the archive from, read at offsets.

#include <cstdint>

class ArchiveFile {
 public:
  // The file's size in bytes.
  virtual std::uint64_t Size() = 0;
  // Reads up to `length` bytes at `offset`: the count read, 0 past the end or
  // on a failure.
  virtual std::uint32_t ReadAt(std::uint64_t offset, void* data, std::uint32_t length) = 0;

 protected:
  ~ArchiveFile() = default;
};

// Reads the little-endian field of `size` bytes (1 to 4) at `offset`; false
// when the file ends before it.
bool ReadField(ArchiveFile& file, std::uint64_t offset, unsigned size, std::uint32_t& value);

// How many of the file's leading bytes an Authenticode signature covers: up to
// the certificate table that the executable's security directory names, or the
// whole file when it names none (or the file is no executable). The archive is
// looked for only there, so that nothing outside the signed bytes is unpacked.
// A directory that points past the end of the file never widens the range.
std::uint64_t SignedLength(ArchiveFile& file);
