// An archive file read with the POSIX file calls, for the tests and the fuzzer.

#include "unpack/archive_file_posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

// Opens the file read-only when constructed and closes it when destroyed. A failed open leaves fd_
// negative, so Size and ReadAt return 0 without a system call.
PosixArchiveFile::PosixArchiveFile(const char* path) : fd_(::open(path, O_RDONLY | O_CLOEXEC)) {}

PosixArchiveFile::~PosixArchiveFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::uint64_t PosixArchiveFile::Size() {
  struct stat status;
  if (fd_ < 0 || ::fstat(fd_, &status) != 0) return 0;
  return static_cast<std::uint64_t>(status.st_size);
}

std::uint32_t PosixArchiveFile::ReadAt(std::uint64_t offset, void* data, std::uint32_t length) {
  if (fd_ < 0) return 0;
  ssize_t count;
  // pread takes the offset itself and leaves the descriptor's position alone; a call cut short by
  // a signal is retried.
  do {
    count = ::pread(fd_, data, length, static_cast<off_t>(offset));
  } while (count < 0 && errno == EINTR);
  return count > 0 ? static_cast<std::uint32_t>(count) : 0;
}
