#pragma once
// Writes a payload archive: every file deflated on every core (or stored
// where deflate does not shrink it, or at level 0), streamed through a bounded
// number of pieces. Offsets count from the start of the output file, the stub
// before the archive included, as `zip -A` leaves them: zip tools read the
// self-extractor without a warning. Each call gives why it failed, or nothing.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tools/pack/platform/file.h"
#include "tools/pack/payload/payload_rules.h"

// A file of a payload folder, and the DOS date its entry gets.
struct PayloadFile {
  std::string name;
  std::filesystem::path path;
  std::uint64_t size = 0;
  std::uint32_t dos_date = 0;
};

// An entry as it was written.
struct WrittenEntry {
  std::string name;
  std::uint64_t size = 0;
  std::uint32_t crc = 0, packed = 0, offset = 0, dos_date = 0;
  std::uint16_t method = 0;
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

// Counts the offsets of the archive copied whole into `out` between `start`
// and `end` from the start of the file instead of whatever its offsets
// counted from, as `zip -A` does. Why it could not (the archive cannot be
// read back or would need ZIP64); empty when done.
[[nodiscard]] std::string CountOffsetsFromFileStart(File& out, std::uint64_t start, std::uint64_t end);
