#pragma once
// The ZIP records the stub, the packing tool and the tests read and write,
// by their named fields (PKWARE's APPNOTE), and the little-endian numbers
// they are made of: one place for the format.

#include <cstddef>
#include <cstdint>
#include <string>

namespace zip {

inline constexpr std::uint32_t kLocalHeaderSignature = 0x04034b50;    // "PK\3\4"
inline constexpr std::uint32_t kCentralHeaderSignature = 0x02014b50;  // "PK\1\2"
inline constexpr std::uint32_t kEndSignature = 0x06054b50;            // "PK\5\6"
inline constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;   // "PK\6\7"
inline constexpr std::uint32_t kDataDescriptorSignature = 0x08074b50; // "PK\7\8"

// Compression methods.
inline constexpr std::uint16_t kStored = 0, kDeflated = 8;
// Bits of a record's flags.
inline constexpr std::uint16_t kFlagEncrypted = 0x0001;
inline constexpr std::uint16_t kFlagDataDescriptor = 0x0008;  // CRC-32 and sizes follow the data
inline constexpr std::uint16_t kFlagUtf8 = 0x0800;            // the name (and comment) are UTF-8
// The version a reader needs for deflate, and the one the writer is made by:
// 2.0, MS-DOS.
inline constexpr std::uint16_t kVersion20 = 20;
// The host that made an entry, beside its version: NTFS. Info-ZIP's unzip reads
// the names of entries made on FAT (host 0) in the DOS code page, UTF-8 flag
// or not; from NTFS it takes them as they are.
inline constexpr std::uint16_t kHostNtfs = 10 << 8;
// What a field holds when the value lives in a ZIP64 record instead: the
// largest a field can hold is one less.
inline constexpr std::uint16_t kZip64Count = 0xFFFF;
inline constexpr std::uint32_t kZip64Value = 0xFFFFFFFF;

// The local header before each entry's name, extra field and data.
namespace local {
inline constexpr std::size_t kSize = 30;
inline constexpr std::size_t kNeeded = 4, kFlags = 6, kMethod = 8, kDosTime = 10, kCrc = 14, kPackedSize = 18,
                             kSize32 = 22, kNameLength = 26, kExtraLength = 28;
}  // namespace local

// A record of the central directory, followed by its name, extra field and comment.
namespace central {
inline constexpr std::size_t kSize = 46;
inline constexpr std::size_t kMadeBy = 4, kNeeded = 6, kFlags = 8, kMethod = 10, kDosTime = 12, kCrc = 16,
                             kPackedSize = 20, kSize32 = 24, kNameLength = 28, kExtraLength = 30, kCommentLength = 32,
                             kExternalAttributes = 38, kLocalHeaderOffset = 42;
}  // namespace central
// The external attributes of an entry made on MS-DOS: a folder's.
inline constexpr std::uint32_t kDosFolder = 0x10;

// The end-of-central-directory record, followed by the archive comment.
namespace end {
inline constexpr std::size_t kSize = 22;
inline constexpr std::size_t kDisk = 4, kDirectoryDisk = 6, kCountHere = 8, kCount = 10, kDirectorySize = 12,
                             kDirectoryOffset = 16, kCommentLength = 20;
// minizip looks for the record's start only this far back from the file's end.
inline constexpr std::size_t kSearchReach = 0xFFFF;
}  // namespace end

inline constexpr std::size_t kZip64LocatorSize = 20;
inline constexpr std::uint16_t kExtraZip64 = 0x0001;  // the extra field's ZIP64 block
// Info-ZIP's Unicode Path block: a version (1), the CRC-32 of the name it
// stands for, and the name in UTF-8.
inline constexpr std::uint16_t kExtraUnicodePath = 0x7075;
inline constexpr std::size_t kUnicodePathHeader = 5;

// A date and time as a DOS date field holds them: the years 1980 to 2107, the
// seconds in steps of two.
struct DosFields {
  int year, month, day, hour, minute, second;
};
inline constexpr int kFirstDosYear = 1980, kLastDosYear = 2107;

// The 32 bits of a DOS time and date field (time in the low half).
inline std::uint32_t EncodeDosTime(const DosFields& f) {
  return static_cast<std::uint32_t>(f.year - kFirstDosYear) << 25 | static_cast<std::uint32_t>(f.month) << 21 |
         static_cast<std::uint32_t>(f.day) << 16 | static_cast<std::uint32_t>(f.hour) << 11 |
         static_cast<std::uint32_t>(f.minute) << 5 | static_cast<std::uint32_t>(f.second / 2);
}
inline DosFields DecodeDosTime(std::uint32_t value) {
  return {static_cast<int>(value >> 25) + kFirstDosYear, static_cast<int>(value >> 21 & 15),
          static_cast<int>(value >> 16 & 31),           static_cast<int>(value >> 11 & 31),
          static_cast<int>(value >> 5 & 63),            static_cast<int>(value & 31) * 2};
}

}  // namespace zip

// The little-endian number of `size` bytes (1 to 4) at `bytes`.
inline std::uint32_t GetLittleEndian(const void* bytes, unsigned size) {
  const unsigned char* at = static_cast<const unsigned char*>(bytes);
  std::uint32_t value = 0;
  for (unsigned i = size; i > 0; --i) value = value << 8 | at[i - 1];
  return value;
}
inline std::uint32_t GetLittleEndian(const std::string& bytes, std::size_t at, unsigned size) {
  return GetLittleEndian(bytes.data() + at, size);
}

// Writes `value` as `size` little-endian bytes at `bytes`.
inline void PutLittleEndian(void* bytes, std::uint32_t value, unsigned size) {
  unsigned char* at = static_cast<unsigned char*>(bytes);
  for (unsigned i = 0; i < size; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}
inline void PutLittleEndian(std::string& bytes, std::size_t at, std::uint32_t value, unsigned size) {
  PutLittleEndian(bytes.data() + at, value, size);
}
inline void AppendLittleEndian(std::string& bytes, std::uint32_t value, unsigned size) {
  for (unsigned i = 0; i < size; ++i) bytes += static_cast<char>(value >> (8 * i));
}

namespace zip {

// Where the last end record in `bytes` starts that has room for the whole
// record after it, as minizip looks for it from the end; npos when none has.
inline std::size_t FindLastEndRecord(const std::string& bytes) {
  for (std::size_t at = bytes.size() >= end::kSize ? bytes.size() - end::kSize + 1 : 0; at-- > 0;) {
    if (GetLittleEndian(bytes, at, 4) == kEndSignature) return at;
  }
  return std::string::npos;
}

// The length of the central-directory record at `at` in `directory`, its
// name, extra field and comment included (the fixed part must be there).
inline std::size_t CentralRecordLength(const std::string& directory, std::size_t at) {
  return central::kSize + GetLittleEndian(directory, at + central::kNameLength, 2) +
         GetLittleEndian(directory, at + central::kExtraLength, 2) +
         GetLittleEndian(directory, at + central::kCommentLength, 2);
}

}  // namespace zip
