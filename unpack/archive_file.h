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

// An archive file read through a file pointer, as the platform's file calls
// read. A read that goes on from where the last one ended needs no move of
// the pointer: a move is a system call of its own (under Wine a round trip to
// its server), and the unpack routine reads mostly onward.
class SequentialArchiveFile : public ArchiveFile {
 public:
  std::uint32_t ReadAt(std::uint64_t offset, void* data, std::uint32_t length) final {
    if (offset != position_) {
      if (!MoveTo(offset)) {
        position_ = kUnknownPosition;
        return 0;
      }
      position_ = offset;
    }
    std::uint32_t read = 0;
    if (!ReadOn(data, length, read)) {
      position_ = kUnknownPosition;
      return 0;
    }
    position_ += read;
    return read;
  }

 protected:
  ~SequentialArchiveFile() = default;
  // Moves the file pointer to `offset`; false on a failure.
  virtual bool MoveTo(std::uint64_t offset) = 0;
  // Reads up to `length` bytes at the file pointer, which moves past them:
  // false on a failure, else `read` is the count (0 at the end).
  virtual bool ReadOn(void* data, std::uint32_t length, std::uint32_t& read) = 0;

 private:
  static constexpr std::uint64_t kUnknownPosition = ~std::uint64_t{0};
  std::uint64_t position_ = 0;  // where the file pointer stands
};

// Reads the little-endian field of `size` bytes (1 to 4) at `offset`; false
// when the file ends before it.
bool ReadField(ArchiveFile& file, std::uint64_t offset, unsigned size, std::uint32_t& value);
