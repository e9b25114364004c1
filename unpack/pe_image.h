#pragma once
// The headers of a PE image, read by their named fields as Windows lays them
// out: the one reader the stub, the packing tool and the tests share.

#include <cstdint>

#include "unpack/archive_file.h"

struct PeHeaders {
  std::uint16_t machine = 0;        // 0x14C: i386
  std::uint16_t section_count = 0;
  std::uint16_t magic = 0;          // 0x10B: PE32, 0x20B: PE32+
  std::uint16_t subsystem = 0;      // 2: Windows GUI
  std::uint32_t directory_count = 0;
  // The certificate table the security directory names (file offset and
  // size); both 0 for none, also where the image has no security directory.
  std::uint32_t certificate_table = 0;
  std::uint32_t certificate_table_size = 0;
  // Where the section table starts in the file.
  std::uint64_t section_table = 0;
};

// Offsets of the fields within the headers, for readers and for the tests
// that write images.
namespace pe {
inline constexpr std::uint32_t kHeaderOffsetField = 0x3C;  // in the DOS header: where "PE\0\0" stands
inline constexpr std::uint32_t kFileHeaderSize = 20;       // after the 4-byte signature
inline constexpr std::uint32_t kMachine = 0, kSectionCount = 2, kOptionalHeaderSize = 16;  // in the file header
inline constexpr std::uint32_t kMagic = 0, kSubsystem = 68;                               // in the optional header
inline constexpr std::uint32_t kDirectoryCountPe32 = 92, kDirectoryCountPe32Plus = 108;
inline constexpr std::uint32_t kSecurityDirectory = 4;  // the fifth data directory, 8 bytes each
inline constexpr std::uint32_t kSectionHeaderSize = 40;
// In a section header: where the section lies in memory (relative to the
// image's base) and in the file.
inline constexpr std::uint32_t kSectionAddress = 12, kSectionRawSize = 16, kSectionRawOffset = 20;
}  // namespace pe

// False when `file` holds no PE image (no "MZ", no "PE\0\0" where the DOS
// header points, headers cut short, or an optional header of neither kind).
bool ReadPeHeaders(ArchiveFile& file, PeHeaders& headers);
