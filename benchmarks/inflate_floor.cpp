// The physical floor of the benchmarks: writing the archive's unpacked bytes
// to files natively on the same disk, inflating the deflated entries on the
// way, and nothing else (no CRC, no time stamps). The entries' raw data is
// read into memory before the clock starts.
//   inflate_floor ARCHIVE FOLDER  ->  elapsed_ms=...

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "unzip.h"
#include "zlib.h"

namespace {

struct Entry {
  std::string name;
  int method = 0;
  std::string raw;
};

bool WriteAll(int fd, const char* data, std::size_t length) {
  while (length > 0) {
    const ssize_t written = write(fd, data, length);
    if (written <= 0) return false;
    data += written;
    length -= static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  zlib_filefunc64_def files;
  fill_fopen64_filefunc(&files);
  unzFile archive = unzOpen2_64(argv[1], &files);
  if (!archive) return 1;
  std::vector<Entry> entries;
  std::vector<char> chunk(1 << 20);
  for (int status = unzGoToFirstFile(archive); status == UNZ_OK; status = unzGoToNextFile(archive)) {
    char name[256] = {};
    unz_file_info info;
    unzGetCurrentFileInfo(archive, &info, name, sizeof(name) - 1, nullptr, 0, nullptr, 0);
    Entry entry{name};
    if (unzOpenCurrentFile2(archive, &entry.method, nullptr, 1) != UNZ_OK) return 1;
    int count;
    while ((count = unzReadCurrentFile(archive, chunk.data(), static_cast<unsigned>(chunk.size()))) > 0)
      entry.raw.append(chunk.data(), static_cast<std::size_t>(count));
    unzCloseCurrentFile(archive);
    entries.push_back(std::move(entry));
  }
  unzClose(archive);

  const auto start = std::chrono::steady_clock::now();
  for (const Entry& entry : entries) {
    const int fd = open((std::string(argv[2]) + "/" + entry.name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return 1;
    if (entry.method == 0) {
      for (std::size_t at = 0; at < entry.raw.size(); at += chunk.size()) {
        if (!WriteAll(fd, entry.raw.data() + at, std::min(chunk.size(), entry.raw.size() - at))) return 1;
      }
    } else {
      z_stream stream = {};
      inflateInit2(&stream, -MAX_WBITS);
      stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(entry.raw.data()));
      stream.avail_in = static_cast<uInt>(entry.raw.size());
      int status;
      do {
        stream.next_out = reinterpret_cast<Bytef*>(chunk.data());
        stream.avail_out = static_cast<uInt>(chunk.size());
        status = inflate(&stream, Z_NO_FLUSH);
        if (!WriteAll(fd, chunk.data(), chunk.size() - stream.avail_out)) return 1;
      } while (status == Z_OK);
      inflateEnd(&stream);
      if (status != Z_STREAM_END) return 1;
    }
    close(fd);
  }
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::printf("elapsed_ms=%.3f\n", ms);
  return 0;
}
