#pragma once
// A file read at offsets with the standard library, on every platform the
// packing tool builds for.

#include <filesystem>
#include <fstream>

#include "unpack/archive_file.h"

class StreamArchiveFile final : public ArchiveFile {
 public:
  explicit StreamArchiveFile(const std::filesystem::path& path) : in_(path, std::ios::binary) {}
  explicit operator bool() const { return static_cast<bool>(in_); }
  std::uint64_t Size() override {
    in_.clear();
    in_.seekg(0, std::ios::end);
    const std::streamoff size = in_.tellg();
    return size > 0 ? static_cast<std::uint64_t>(size) : 0;
  }
  std::uint32_t ReadAt(std::uint64_t offset, void* data, std::uint32_t length) override {
    in_.clear();
    in_.seekg(static_cast<std::streamoff>(offset));
    in_.read(static_cast<char*>(data), length);
    return static_cast<std::uint32_t>(in_.gcount());
  }

 private:
  std::ifstream in_;
};
