// The physical floor of the benchmarks: the least any unpacker of this archive
// must do, natively on the same disk. It reads the archive (raw entries through
// minizip, read ahead 1 MiB at a time), inflates the deflated entries, checks
// every entry's CRC-32 with the fastest code this machine has (the stub's own
// folding CRC, natively), and writes the files 1 MiB at a time, each in its
// folder (made as its first file needs it). No time stamps, no window. The
// clock runs from opening the archive to the last file closed.
//   inflate_floor ARCHIVE FOLDER  ->  elapsed_ms=...

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "unpack/crc32.h"
#include "unzip.h"
#include "zlib.h"

namespace {

// Makes the folders `path` (below `root`) lies in, where they are missing.
void MakeFoldersOf(const std::string& root, const std::string& path) {
  for (std::size_t cut = path.find('/'); cut != std::string::npos; cut = path.find('/', cut + 1))
    mkdir((root + "/" + path.substr(0, cut)).c_str(), 0755);
}

bool WriteAll(int fd, const char* data, std::size_t length) {
  while (length > 0) {
    const ssize_t written = write(fd, data, length);
    if (written <= 0) return false;
    data += written;
    length -= static_cast<std::size_t>(written);
  }
  return true;
}

constexpr std::size_t kChunk = 1 << 20;

// Unpacks the current entry, opened raw, into `fd`; false on any failure,
// a CRC-32 that does not match included.
bool UnpackEntry(unzFile archive, int method, unsigned long expected_crc, int fd, std::vector<char>& in,
                 std::vector<char>& out) {
  unsigned long crc = 0;
  z_stream stream = {};
  if (method != 0 && inflateInit2(&stream, -MAX_WBITS) != Z_OK) return false;
  int status = Z_OK;
  int count;
  while ((count = unzReadCurrentFile(archive, in.data(), static_cast<unsigned>(in.size()))) > 0) {
    if (method == 0) {
      crc = MrvCrc32(crc, reinterpret_cast<const unsigned char*>(in.data()), static_cast<unsigned>(count));
      if (!WriteAll(fd, in.data(), static_cast<std::size_t>(count))) return false;
      continue;
    }
    stream.next_in = reinterpret_cast<Bytef*>(in.data());
    stream.avail_in = static_cast<uInt>(count);
    while (stream.avail_in > 0 && status == Z_OK) {
      stream.next_out = reinterpret_cast<Bytef*>(out.data());
      stream.avail_out = static_cast<uInt>(out.size());
      status = inflate(&stream, Z_NO_FLUSH);
      const std::size_t produced = out.size() - stream.avail_out;
      crc = MrvCrc32(crc, reinterpret_cast<const unsigned char*>(out.data()), static_cast<unsigned>(produced));
      if (!WriteAll(fd, out.data(), produced)) return false;
    }
  }
  if (method != 0) {
    inflateEnd(&stream);
    if (status != Z_STREAM_END) return false;
  }
  return count == 0 && crc == expected_crc;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  std::vector<char> in(kChunk), out(kChunk);
  const auto start = std::chrono::steady_clock::now();
  zlib_filefunc64_def files;
  fill_fopen64_filefunc(&files);
  unzFile archive = unzOpen2_64(argv[1], &files);
  if (!archive) return 1;
  for (int status = unzGoToFirstFile(archive); status == UNZ_OK; status = unzGoToNextFile(archive)) {
    char name[256] = {};
    unz_file_info info;
    unzGetCurrentFileInfo(archive, &info, name, sizeof(name) - 1, nullptr, 0, nullptr, 0);
    int method = 0;
    if (unzOpenCurrentFile2(archive, &method, nullptr, 1) != UNZ_OK) return 1;
    MakeFoldersOf(argv[2], name);
    const int fd = open((std::string(argv[2]) + "/" + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return 1;
    const bool ok = UnpackEntry(archive, method, info.crc, fd, in, out);
    close(fd);
    unzCloseCurrentFile(archive);
    if (!ok) {
      std::fprintf(stderr, "%s: not unpacked whole\n", name);
      return 1;
    }
  }
  unzClose(archive);
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::printf("elapsed_ms=%.3f\n", ms);
  return 0;
}
