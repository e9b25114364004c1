// The unpack routine's output on the POSIX file system, for the tests and the fuzzer.

#include "unpack/output_posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

// Writes the whole block to the descriptor that travels inside the opaque pointer, looping over
// partial writes. A write interrupted by a signal is retried, and an error or a write of zero
// bytes fails.
bool WriteToDescriptor(void* file, const void* data, std::uint32_t length) {
  const int fd = static_cast<int>(reinterpret_cast<std::intptr_t>(file));
  const char* bytes = static_cast<const char*>(data);
  while (length > 0) {
    ssize_t written = ::write(fd, bytes, length);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes += written;
    length -= static_cast<std::uint32_t>(written);
  }
  return true;
}

}  // namespace

// Only the separators change: the name's other bytes stay exactly as they were.
std::string PosixOutput::ToPosix(std::string_view path) {
  std::string result(path);
  for (char& c : result) {
    if (c == '\\') c = '/';
  }
  return result;
}

namespace {

std::string Joined(const OutputPath& path) { return PosixOutput::ToPosix(path.base) + PosixOutput::ToPosix(path.name); }

}  // namespace

bool PosixOutput::MakeFolders(const OutputPath& path) {
  const std::string posix = Joined(path);
  const std::size_t below = path.base.size();  // where the destination's own folders end
  // Below a destination that stands, only the folders after it.
  for (std::size_t slash = posix.find('/', path.name.empty() ? 1 : below); slash != std::string::npos;
       slash = posix.find('/', slash + 1)) {
    const std::string folder = posix.substr(0, slash);
    // Within the destination's own path, any failure is let pass. Below it, a failure counts only
    // when something stands there already and is a directory; lstat does not follow a symlink, so
    // a link is refused.
    if (::mkdir(folder.c_str(), 0755) == 0 || slash < below) continue;
    struct stat standing;
    if (errno != EEXIST || ::lstat(folder.c_str(), &standing) != 0 || !S_ISDIR(standing.st_mode)) return false;
  }
  return true;
}

bool PosixOutput::Create(const OutputPath& path, bool replace) {
  Close();
  // Without replace, O_EXCL makes the open fail when anything, a symlink included, stands at the
  // name. With replace, O_TRUNC empties the file that stands there.
  fd_ = ::open(Joined(path).c_str(), O_WRONLY | O_CREAT | (replace ? O_TRUNC : O_EXCL) | O_CLOEXEC, 0644);
  if (fd_ < 0) return false;
  // The writer fills this object's own buffer and hands full blocks to WriteToDescriptor through
  // the descriptor packed into the pointer.
  writer_ = BufferedWriter(&WriteToDescriptor, reinterpret_cast<void*>(static_cast<std::intptr_t>(fd_)),
                           buffer_);
  return true;
}

bool PosixOutput::Write(const void* data, std::uint32_t length) { return writer_.Write(data, length); }

bool PosixOutput::Flush() { return writer_.Flush(); }

void PosixOutput::Stamp(DateValue date) {
  if (date == kInvalidDate) return;
  // The first slot is the access time, which UTIME_OMIT leaves alone.
  const struct timespec times[2] = {{0, UTIME_OMIT}, {date, 0}};
  ::futimens(fd_, times);
}

bool PosixOutput::Close() {
  // Closing with nothing open counts as success, so Create and the destructor can call it at any
  // time.
  if (fd_ < 0) return true;
  const bool closed = ::close(fd_) == 0;
  // The descriptor is dropped even when close fails, so it is never closed twice.
  fd_ = -1;
  return closed;
}

void PosixOutput::Remove(const OutputPath& path) { ::unlink(Joined(path).c_str()); }
