#pragma once
// Writes a payload archive entry by entry, streaming every file through fixed
// buffers: deflated, or stored where deflate does not shrink it. Offsets count
// from where the archive starts in the output, so that it can follow a stub.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tools/pack/payload_rules.h"

class ZipWriter {
 public:
  // `out` is open for reading and writing, positioned where the archive starts.
  explicit ZipWriter(std::fstream& out);

  // Adds the file at `path` as `name` with the DOS date and time `dos_date`.
  // False, with `error` set, when it cannot be read or the archive would need ZIP64.
  bool AddFile(const std::string& name, const std::filesystem::path& path, std::uint32_t dos_date, std::string& error);

  // Writes the central directory and the end record. False when writing failed.
  bool Finish(std::string& error);

  // What was added, as the central directory declares it.
  const std::vector<PayloadEntry>& entries() const { return entries_; }

 private:
  struct Written {
    std::uint32_t offset, crc, packed, size, dos_date;
    std::uint16_t method;
  };
  bool WriteEntryData(std::ifstream& in, bool deflate, std::uint64_t& packed, std::uint32_t& crc, std::string& error);
  std::uint64_t Position();

  std::fstream& out_;
  std::streamoff start_;
  std::vector<PayloadEntry> entries_;
  std::vector<Written> written_;
  std::vector<char> in_buffer_, out_buffer_;
};

// The DOS date and time of `when` (seconds since 1970), in UTC or local time;
// times before 1980 become 1980-01-01 00:00 (`clamped` tells).
std::uint32_t DosDateTime(std::int64_t when, bool local, bool& clamped);
