/*
 * Decides whether a file can serve as a stub or is a packed self-extractor. ReadStubImage reads
 * the PE headers and accepts only i386 PE32 GUI images. It sets image_end to the furthest end of
 * any section's raw data and records the certificate table. StubRefusal then requires no signature
 * and nothing past image_end. SelfExtractorRefusal requires bytes between image_end and the
 * certificate table (or the end of the file), and for a signed file a table that ends exactly at
 * the end of the file.
 */
#include "tools/pack/stub_image.h"

#include "unpack/pe_image.h"

namespace {

constexpr std::uint16_t kMachineI386 = 0x14C;
constexpr std::uint16_t kMagicPe32 = 0x10B;
constexpr std::uint16_t kSubsystemGui = 2;

}  // namespace

StubImage ReadStubImage(ArchiveFile& file) {
  StubImage image;
  PeHeaders headers;
  if (!ReadPeHeaders(file, headers) || headers.machine != kMachineI386 || headers.magic != kMagicPe32 ||
      headers.subsystem != kSubsystemGui || headers.section_count == 0) {
    image.refusal = "not a 32-bit Windows GUI program (PE32, i386)";
    return image;
  }
  for (std::uint32_t i = 0; i < headers.section_count; ++i) {
    const std::uint64_t header = headers.section_table + std::uint64_t{i} * pe::kSectionHeaderSize;
    std::uint32_t raw_size = 0, raw_offset = 0;
    if (!ReadField(file, header + pe::kSectionRawSize, 4, raw_size) ||
        !ReadField(file, header + pe::kSectionRawOffset, 4, raw_offset)) {
      image.refusal = "not a 32-bit Windows GUI program (PE32, i386): its section table is cut short";
      return image;
    }
    const std::uint64_t end = std::uint64_t{raw_offset} + raw_size;
    // Sections with no raw data take up no file bytes and are skipped. Example: sections at 0x400
    // of size 0x200 and at 0x600 of size 0x1000 give image_end 0x1600.
    if (raw_size != 0 && end > image.image_end) image.image_end = end;
  }
  if (headers.certificate_table_size != 0) {
    image.certificate_table = headers.certificate_table;
    image.certificate_table_size = headers.certificate_table_size;
  }
  if (file.Size() < image.image_end) image.refusal = "its image is cut short";
  return image;
}

std::string StubRefusal(ArchiveFile& stub) {
  const StubImage image = ReadStubImage(stub);
  if (!image.refusal.empty()) return image.refusal;
  if (image.certificate_table != 0) return "it is signed: sign the self-extractor after packing, not the stub";
  if (stub.Size() > image.image_end) return "it already carries data after its image: a packed self-extractor is no stub";
  return "";
}

std::string SelfExtractorRefusal(ArchiveFile& file, bool& is_signed) {
  const StubImage image = ReadStubImage(file);
  is_signed = image.certificate_table != 0;
  if (!image.refusal.empty()) return "no self-extractor: " + image.refusal;
  const std::uint64_t size = file.Size();
  // In a signed file the payload ends where the certificate table begins.
  const std::uint64_t payload_end = is_signed ? image.certificate_table : size;
  if (payload_end <= image.image_end) return "no self-extractor: nothing follows the stub's image";
  if (is_signed) {
    const std::uint64_t table_end = std::uint64_t{image.certificate_table} + image.certificate_table_size;
    if (table_end > size) return "the certificate table runs past the end of the file: the file was cut after signing";
    // A signed file must end exactly where its certificate table ends.
    if (table_end < size) return "bytes follow the certificate table: the file was changed after signing";
  }
  return "";
}
