#include "unpack/archive_file.h"

bool ReadField(ArchiveFile& file, std::uint64_t offset, unsigned size, std::uint32_t& value) {
  unsigned char bytes[4] = {};
  if (size > sizeof(bytes) || file.ReadAt(offset, bytes, size) != size) return false;
  value = 0;
  for (unsigned i = size; i > 0; --i) value = value << 8 | bytes[i - 1];
  return true;
}

namespace {

constexpr std::uint32_t kPeSignature = 0x00004550;  // "PE\0\0"
constexpr std::uint32_t kMagicPe32 = 0x10B;
constexpr std::uint32_t kMagicPe32Plus = 0x20B;
constexpr std::uint32_t kSecurityDirectory = 4;

}  // namespace

std::uint64_t SignedLength(ArchiveFile& file) {
  const std::uint64_t size = file.Size();
  std::uint32_t value = 0;
  if (!ReadField(file, 0, 2, value) || value != 0x5A4D) return size;  // "MZ"
  std::uint32_t pe = 0;
  if (!ReadField(file, 0x3C, 4, pe) || !ReadField(file, pe, 4, value) || value != kPeSignature) return size;
  const std::uint64_t coff = std::uint64_t{pe} + 4;
  const std::uint64_t optional = coff + 20;
  std::uint32_t optional_size = 0, magic = 0;
  if (!ReadField(file, coff + 16, 2, optional_size) || !ReadField(file, optional, 2, magic)) return size;
  std::uint32_t count_field = 0, directories = 0;
  if (magic == kMagicPe32) {
    count_field = 92;
    directories = 96;
  } else if (magic == kMagicPe32Plus) {
    count_field = 108;
    directories = 112;
  } else {
    return size;
  }
  const std::uint32_t entry = directories + kSecurityDirectory * 8;
  std::uint32_t count = 0, table = 0, table_size = 0;
  if (entry + 8 > optional_size || !ReadField(file, optional + count_field, 4, count) ||
      count <= kSecurityDirectory || !ReadField(file, optional + entry, 4, table) ||
      !ReadField(file, optional + entry + 4, 4, table_size))
    return size;
  if (table == 0 || table_size == 0) return size;
  return table < size ? table : size;
}
