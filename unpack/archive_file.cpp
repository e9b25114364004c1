// Fields read from an archive file at offsets.

#include "unpack/archive_file.h"

#include "unpack/zip_format.h"

bool ReadField(ArchiveFile& file, std::uint64_t offset, unsigned size, std::uint32_t& value) {
  unsigned char bytes[4] = {};
  if (size > sizeof(bytes) || file.ReadAt(offset, bytes, size) != size) return false;
  value = GetLittleEndian(bytes, size);
  return true;
}
