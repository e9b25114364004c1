// The tool's files through C stdio, with the system's reason for every failure.

#include "tools/pack/platform/file.h"

#include <cerrno>
#include <cstring>

#include "tools/pack/platform/platform.h"

namespace {

// The system's reason for the failure that set errno; a general one where
// the C library set none.
std::string Reason() { return errno ? std::strerror(errno) : "input/output error"; }

}  // namespace

File::~File() {
  if (file_) std::fclose(file_);
}

std::string File::Open(const std::filesystem::path& path, Mode mode) {
  errno = 0;
  file_ = OpenFile(path, mode == Mode::kRead ? "rb" : "w+b");
  return file_ ? "" : Reason();
}

std::string File::Read(void* data, std::size_t size, std::size_t& got) {
  errno = 0;
  got = std::fread(data, 1, size, file_);
  return got < size && std::ferror(file_) ? Reason() : "";
}

std::string File::Write(const void* data, std::size_t size) {
  errno = 0;
  return std::fwrite(data, 1, size, file_) == size ? "" : Reason();
}

std::string File::Seek(std::uint64_t offset) {
  errno = 0;
  return SeekFile(file_, offset) ? "" : Reason();
}

std::string File::Size(std::uint64_t& size) {
  errno = 0;
  if (std::fseek(file_, 0, SEEK_END) != 0) return Reason();
  const std::int64_t end = TellFile(file_);
  if (end < 0) return Reason();
  size = static_cast<std::uint64_t>(end);
  return "";
}

std::string File::Close() {
  errno = 0;
  const int result = std::fclose(file_);
  file_ = nullptr;
  return result == 0 ? "" : Reason();
}
