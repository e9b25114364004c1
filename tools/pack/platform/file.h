#pragma once
// A file the packing tool reads or writes, opened by its path as the user gave
// it, with the system's reason for every failure: each call gives the reason,
// or nothing when it went through.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

class File {
 public:
  enum class Mode { kRead, kReplace /* made empty, written and read back */ };

  File() = default;
  ~File();
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  [[nodiscard]] std::string Open(const std::filesystem::path& path, Mode mode);
  // Reads up to `size` bytes into `data`; fewer (`got`) only at the end.
  [[nodiscard]] std::string Read(void* data, std::size_t size, std::size_t& got);
  [[nodiscard]] std::string Write(const void* data, std::size_t size);
  [[nodiscard]] std::string Seek(std::uint64_t offset);
  [[nodiscard]] std::string Size(std::uint64_t& size);
  // Writes what waits in the buffer and closes the file.
  [[nodiscard]] std::string Close();

  explicit operator bool() const { return file_ != nullptr; }

 private:
  std::FILE* file_ = nullptr;
};
