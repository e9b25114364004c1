#pragma once
// An unpack output on the POSIX file system, for tests and fuzzing. Paths
// arrive with "\" as separator and are used with "/"; names are bytes.

#include <string>

#include "unpack/buffered_writer.h"
#include "unpack/unpack_output.h"

class PosixOutput final : public UnpackOutput {
 public:
  ~PosixOutput() { Close(); }

  bool MakeFolders(const OutputPath& path) override;
  bool Create(const OutputPath& path, bool replace) override;
  bool Write(const void* data, std::uint32_t length) override;
  bool Flush() override;
  // Sets the modification time to the value itself, read as UTC.
  void Stamp(DateValue date) override;
  bool Close() override;
  void Remove(const OutputPath& path) override;

  static std::string ToPosix(std::string_view path);

 private:
  int fd_ = -1;
  char buffer_[kWriteBufferSize];
  BufferedWriter writer_{nullptr, nullptr, nullptr};
};
