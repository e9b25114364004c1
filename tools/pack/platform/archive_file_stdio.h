#pragma once
// An archive file the packing tool reads at offsets through its File, on
// every platform it builds for.

#include <filesystem>
#include <string>

#include "tools/pack/platform/file.h"
#include "unpack/archive_file.h"

class StdioArchiveFile final : public ArchiveFile {
 public:
  // Opened for reading; `error` says why it could not be, or is empty.
  StdioArchiveFile(const std::filesystem::path& path, std::string& error) { error = file_.Open(path, File::Mode::kRead); }
  explicit operator bool() const { return static_cast<bool>(file_); }

  std::uint64_t Size() override {
    std::uint64_t size = 0;
    return file_.Size(size).empty() ? size : 0;
  }
  std::uint32_t ReadAt(std::uint64_t offset, void* data, std::uint32_t length) override {
    std::size_t got = 0;
    if (!file_.Seek(offset).empty() || !file_.Read(data, length, got).empty()) return 0;
    return static_cast<std::uint32_t>(got);
  }

 private:
  File file_;
};
