#pragma once
// Writes a payload archive entry by entry, streaming every file through fixed
// buffers: deflated, or stored where deflate does not shrink it. Offsets count
// from the start of the output file, the stub before the archive included, as
// `zip -A` leaves them: zip tools read the self-extractor without a warning.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tools/pack/payload_rules.h"

class ZipWriter {
 public:
  // How one entry was written.
  struct Written {
    std::uint32_t offset, crc, packed, size, dos_date;
    std::uint16_t method;
  };
  // Told the count of bytes of a file read so far, as it streams.
  using Progress = std::function<void(std::uint64_t bytes)>;

  // `out` is open for reading and writing, positioned where the archive starts.
  ZipWriter(std::fstream& out, Progress progress);

  // Adds the file at `path` as `name` with the DOS date and time `dos_date`.
  // Why it could not (it cannot be read, or the archive would need ZIP64);
  // empty when it was added.
  [[nodiscard]] std::string AddFile(const std::string& name, const std::filesystem::path& path, std::uint32_t dos_date);

  // Writes the central directory and the end record; why that failed, or empty.
  [[nodiscard]] std::string Finish();

  // What was added, as the central directory declares it, and how.
  const std::vector<PayloadEntry>& entries() const { return entries_; }
  const std::vector<Written>& written() const { return written_; }

 private:
  std::string WriteEntryData(std::ifstream& in, bool deflate, std::uint64_t& packed, std::uint32_t& crc);
  std::uint64_t Position();

  std::fstream& out_;
  Progress progress_;
  std::vector<PayloadEntry> entries_;
  std::vector<Written> written_;
  std::vector<char> in_buffer_, out_buffer_;
};

// The DOS date and time of `when` (seconds since 1970), in UTC or local time.
// A DOS date holds 1980-01-01 to 2107-12-31: a time outside is clamped to the
// nearer end, and `clamped` says which.
enum class DateClamp { kNone, kBefore1980, kAfter2107 };
std::uint32_t DosDateTime(std::int64_t when, bool local, DateClamp& clamped);

// The instants of that range's ends, in seconds since 1970 (UTC).
inline constexpr std::int64_t kFirstDosInstant = 315532800;   // 1980-01-01 00:00:00
inline constexpr std::int64_t kLastDosInstant = 4354819199;   // 2107-12-31 23:59:59

// Counts the offsets of the archive copied whole into `out` between `start`
// and `end` from the start of the file instead of the archive's own start (or
// whatever its offsets counted from), as `zip -A` does. Why it could not (the
// archive cannot be read back or would need ZIP64); empty when done.
[[nodiscard]] std::string CountOffsetsFromFileStart(std::fstream& out, std::uint64_t start, std::uint64_t end);
