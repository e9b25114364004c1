#pragma once
// Builds ZIP archives for the tests with minizip's zip half, including the
// damaged ones a hostile or broken payload would be.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "unpack/zip_format.h"

struct ZipEntry {
  std::string name;
  std::string data;
  int method = 8;                   // 8 deflated, 0 stored
  std::uint32_t dos_date = 0x356973DD;  // 2006-11-09 14:30:58
  std::uint16_t flags = 0;              // zip::kFlagUtf8, say
  std::string extra;                    // the extra field, local and central
  // Damage: a CRC-32 or a declared size other than the data's, or deflate
  // data cut to this many bytes.
  std::optional<std::uint32_t> crc;
  std::optional<std::uint32_t> declared_size;
  std::optional<std::size_t> cut_compressed_to;
  // Deflate data given as it is, for entries too large to hold unpacked
  // (declared size and CRC-32 then come from the fields above).
  std::optional<std::string> deflated;
};

// A payload the packing tool and its rules take: the setup program and a
// stored cab.
std::vector<ZipEntry> SmallPayload();

// A deflated entry of `size` zero bytes, made without holding them.
ZipEntry ZeroEntry(const std::string& name, std::uint32_t size);

// Writes the archive to `path`, after `prefix` (standing for an executable
// image). False when minizip refused.
bool WriteZip(const std::string& path, const std::vector<ZipEntry>& entries,
              const std::string& prefix = "");

// The archive's bytes, as WriteZip would write them without a prefix.
std::string ZipBytes(const std::vector<ZipEntry>& entries);

std::string ReadFileBytes(const std::string& path);
bool WriteFileBytes(const std::string& path, const std::string& bytes);

// Deterministic bytes: compressible text, or noise that deflate cannot shrink.
std::string TextBytes(std::size_t size, std::uint32_t seed = 1);
std::string NoiseBytes(std::size_t size, std::uint32_t seed = 1);

std::uint32_t Crc32(const std::string& data);

// Where the records of an archive stand in `bytes` (any bytes may precede the
// archive): each entry's local header and central header, and the central
// directory and the end record, all counted from the start of `bytes`; and
// how many bytes precede the archive, which its own offsets leave out.
struct ZipLayout {
  std::vector<std::size_t> local, central;
  std::size_t directory = 0, end = 0, shift = 0;
};
ZipLayout LayoutOf(const std::string& bytes);

// The archive in `bytes` with every entry's CRC-32 and sizes moved from its
// local header into a data descriptor after its data (flag bit 3), as
// streaming writers make them.
std::string WithDataDescriptors(std::string bytes);

// The archive in `bytes` with its central records in the order `order` gives
// (each still naming its own local header).
std::string WithDirectoryInOrder(const std::string& bytes, const std::vector<std::size_t>& order);

// The archive in `bytes` with entry `entry`'s compressed size given in a
// ZIP64 block of its central record as `packed`, the 32-bit field saying so.
std::string WithZip64PackedSize(std::string bytes, std::size_t entry, std::uint64_t packed);
