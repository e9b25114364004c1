// The PE headers, and the bytes an Authenticode signature covers.

#include "unpack/pe_image.h"

bool ReadPeHeaders(ArchiveFile& file, PeHeaders& headers) {
  using namespace pe;
  std::uint32_t value = 0, at = 0;
  // The DOS header's field at kHeaderOffsetField gives the offset of the PE signature, and the
  // file header follows its 4 bytes.
  if (!ReadField(file, 0, 2, value) || value != kMzSignature || !ReadField(file, kHeaderOffsetField, 4, at) ||
      !ReadField(file, at, 4, value) || value != kPeSignature)
    return false;
  // Example: a signature at 0x80 puts the file header at 0x84 and the optional header at 0x98.
  const std::uint64_t file_header = std::uint64_t{at} + 4, optional = file_header + kFileHeaderSize;
  std::uint32_t machine = 0, sections = 0, optional_size = 0, magic = 0, subsystem = 0, characteristics = 0;
  if (!ReadField(file, file_header + kMachine, 2, machine) || !ReadField(file, file_header + kSectionCount, 2, sections) ||
      !ReadField(file, file_header + kCharacteristics, 2, characteristics) ||
      !ReadField(file, file_header + kOptionalHeaderSize, 2, optional_size) ||
      !ReadField(file, optional + kMagic, 2, magic) || !ReadField(file, optional + kSubsystem, 2, subsystem))
    return false;
  // Where the data-directory count stands depends on the optional header's kind. Any other magic
  // means the file is not taken for an image.
  std::uint32_t count_field;
  if (magic == kMagicPe32) count_field = kDirectoryCountPe32;
  else if (magic == kMagicPe32Plus) count_field = kDirectoryCountPe32Plus;
  else return false;
  std::uint32_t count = 0;
  if (!ReadField(file, optional + count_field, 4, count)) return false;
  headers = {};
  headers.machine = static_cast<std::uint16_t>(machine);
  headers.characteristics = static_cast<std::uint16_t>(characteristics);
  headers.section_count = static_cast<std::uint16_t>(sections);
  headers.magic = static_cast<std::uint16_t>(magic);
  headers.subsystem = static_cast<std::uint16_t>(subsystem);
  // The section table follows the optional header at the size the file header declares, not at a
  // fixed size.
  headers.section_table = optional + optional_size;
  // The directories follow the count; only those the optional header holds count.
  const std::uint32_t entry = count_field + 4 + kSecurityDirectory * 8;
  if (count > kSecurityDirectory && entry + 8 <= optional_size) {
    std::uint32_t table = 0, table_size = 0;
    // A read cut short leaves both fields at 0, the same as having no certificate table.
    if (ReadField(file, optional + entry, 4, table) && ReadField(file, optional + entry + 4, 4, table_size)) {
      headers.certificate_table = table;
      headers.certificate_table_size = table_size;
    }
  }
  return true;
}

bool ReadImageEnd(ArchiveFile& file, const PeHeaders& headers, std::uint64_t& end) {
  end = 0;
  // Sections with no data in the file are passed over. The end is the furthest raw end, whatever
  // order the table lists the sections in.
  for (std::uint32_t i = 0; i < headers.section_count; ++i) {
    PeSection section;
    if (!ReadPeSection(file, headers, i, section)) return false;
    // The sum is taken in 64 bits, so an offset plus a size beyond 4 GiB does not wrap around.
    const std::uint64_t section_end = std::uint64_t{section.raw_offset} + section.raw_size;
    if (section.raw_size != 0 && section_end > end) end = section_end;
  }
  return true;
}

std::uint64_t BytesBeforeCertificateTable(ArchiveFile& file) {
  const std::uint64_t size = file.Size();
  PeHeaders headers;
  // An offset or a size of 0 counts as no certificate table, and a file with no image is covered
  // whole.
  if (!ReadPeHeaders(file, headers) || headers.certificate_table == 0 || headers.certificate_table_size == 0)
    return size;
  // A table offset beyond the file's size falls back to the whole file.
  return headers.certificate_table < size ? headers.certificate_table : size;
}
