#pragma once
// The headers of a PE image, read by their named fields as Windows lays them
// out: the one reader the stub, the packing tool and the tests share.

#include <cstdint>

#include "unpack/archive_file.h"

struct PeHeaders {
  std::uint16_t machine = 0;
  std::uint16_t characteristics = 0;  // of the file: an executable image, a DLL
  std::uint16_t section_count = 0;
  std::uint16_t magic = 0;  // PE32 or PE32+
  std::uint16_t subsystem = 0;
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
inline constexpr std::uint16_t kMzSignature = 0x5A4D;      // "MZ", the DOS header's first bytes
inline constexpr std::uint32_t kPeSignature = 0x00004550;  // "PE\0\0", before the file header
inline constexpr std::uint32_t kHeaderOffsetField = 0x3C;  // in the DOS header: where "PE\0\0" stands
inline constexpr std::uint32_t kFileHeaderSize = 20;       // after the 4-byte signature
inline constexpr std::uint32_t kMachine = 0, kSectionCount = 2, kOptionalHeaderSize = 16,
                               kCharacteristics = 18;  // in the file header
inline constexpr std::uint32_t kMagic = 0, kSubsystem = 68;                               // in the optional header
inline constexpr std::uint32_t kDirectoryCountPe32 = 92, kDirectoryCountPe32Plus = 108;
inline constexpr std::uint32_t kSecurityDirectory = 4;  // the fifth data directory, 8 bytes each
inline constexpr std::uint32_t kSectionHeaderSize = 40;
// In a section header: where the section lies in memory (relative to the
// image's base) and in the file.
inline constexpr std::uint32_t kSectionAddress = 12, kSectionRawSize = 16, kSectionRawOffset = 20;

// Values of those fields.
inline constexpr std::uint16_t kMachineI386 = 0x14C, kMachineAmd64 = 0x8664;
inline constexpr std::uint16_t kExecutableImage = 0x0002, kDll = 0x2000;  // characteristics
inline constexpr std::uint16_t kMagicPe32 = 0x10B, kMagicPe32Plus = 0x20B;
inline constexpr std::uint16_t kSubsystemGui = 2, kSubsystemConsole = 3;
}  // namespace pe

// One entry of the section table: where the section lies in memory
// (relative to the image's base) and in the file.
struct PeSection {
  std::uint32_t address = 0;
  std::uint32_t raw_size = 0;
  std::uint32_t raw_offset = 0;
};

// False when `file` holds no PE image (no "MZ", no "PE\0\0" where the DOS
// header points, headers cut short, or an optional header of neither kind).
bool ReadPeHeaders(ArchiveFile& file, PeHeaders& headers);

// Section `index` (below headers.section_count) of the image `headers`
// were read from; false when the section table is cut short there.
inline bool ReadPeSection(ArchiveFile& file, const PeHeaders& headers, std::uint32_t index, PeSection& section) {
  const std::uint64_t header = headers.section_table + std::uint64_t{index} * pe::kSectionHeaderSize;
  return ReadField(file, header + pe::kSectionAddress, 4, section.address) &&
         ReadField(file, header + pe::kSectionRawSize, 4, section.raw_size) &&
         ReadField(file, header + pe::kSectionRawOffset, 4, section.raw_offset);
}

// Where the image `headers` were read from ends in the file: the end of its
// last section's data (what follows is no part of the program: a payload, a
// signature). False when the section table is cut short.
bool ReadImageEnd(ArchiveFile& file, const PeHeaders& headers, std::uint64_t& end);

// How many of the file's leading bytes an Authenticode signature covers: up to
// the certificate table that the executable's security directory names, or the
// whole file when it names none (or the file is no executable). The archive is
// looked for only there, so that nothing outside the signed bytes is unpacked.
// A directory that points past the end of the file never widens the range.
std::uint64_t BytesBeforeCertificateTable(ArchiveFile& file);
