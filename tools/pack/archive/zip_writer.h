#pragma once
// Writes a payload archive: every file deflated on every core (or stored
// where deflate does not shrink it, or at level 0), streamed through a bounded
// number of pieces; every folder an entry of its own. A name outside ASCII is
// marked UTF-8 (an ASCII one stays as it is, so that its entry's bytes do not
// change). Offsets count from the start of the output file, the stub
// before the archive included, as `zip -A` leaves them: zip tools read the
// self-extractor without a warning. Each call gives why it failed, or nothing.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tools/pack/platform/file.h"
#include "tools/pack/payload/payload_rules.h"

// A file or folder of a payload folder, and the DOS date its entry gets.
struct PayloadFile {
  std::string name;  // UTF-8, "/" between folders, a folder's ending with "/"
  std::filesystem::path path;
  std::uint64_t size = 0;
  std::uint32_t dos_date = 0;
  bool folder() const { return !name.empty() && name.back() == '/'; }
};

// An entry as it was written.
struct WrittenEntry {
  std::string name;
  std::uint64_t size = 0;
  std::uint32_t crc = 0, packed = 0, offset = 0, dos_date = 0;
  std::uint16_t method = 0;
  bool folder = false;
};

class ZipWriter {
 public:
  // Told the count of bytes of the files read so far, as they stream.
  using Progress = std::function<void(std::uint64_t bytes)>;

  // `out` is positioned where the archive starts, `start` bytes into the file.
  ZipWriter(File& out, std::uint64_t start, int level, unsigned threads) :
      out_(out), position_(start), level_(level), threads_(threads) {}

  // Adds the files in turn. Why it could not, naming the entry.
  [[nodiscard]] std::string AddFiles(const std::vector<PayloadFile>& files, const Progress& progress);
  // Writes the central directory and the end record; `end` is where the file ends.
  [[nodiscard]] std::string Finish(std::uint64_t& end);

  const std::vector<WrittenEntry>& entries() const { return entries_; }
  // The entries as the central directory declares them.
  std::vector<PayloadEntry> Declared() const;

 private:
  [[nodiscard]] std::string Write(const void* data, std::size_t size);
  [[nodiscard]] std::string StartEntry(const PayloadFile& file);
  [[nodiscard]] std::string EndEntry(const PayloadFile& file);
  [[nodiscard]] std::string StoreInstead(const PayloadFile& file);

  File& out_;
  std::uint64_t position_;
  int level_;
  unsigned threads_;
  std::vector<WrittenEntry> entries_;
};

// One date for every entry: the DOS date its headers give, and the instant
// (seconds since 1970) the times of its extra fields give.
struct EntryDate {
  std::uint32_t dos;
  std::int64_t instant;
};

// Makes the archive copied whole into `out` between `start` and `end` the
// self-extractor's: its offsets counted from the start of the file instead of
// whatever they counted from, as `zip -A` does, and, with `date`, every entry
// dated at it. Why it could not (the archive cannot be read back or would
// need ZIP64); empty when done.
[[nodiscard]] std::string TakeArchive(File& out, std::uint64_t start, std::uint64_t end,
                                      const std::optional<EntryDate>& date);
