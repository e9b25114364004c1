// What a stub and a finished self-extractor must be, read from their PE headers.

#include "tools/pack/payload/stub_image.h"

#include <algorithm>
#include <vector>

#include "unpack/pe_image.h"
#include "unpack/settings_record.h"

StubImage ReadStubImage(ArchiveFile& file) {
  StubImage image;
  PeHeaders headers;
  // Any one of these five failures gives the same refusal.
  if (!ReadPeHeaders(file, headers) || headers.machine != pe::kMachineI386 ||
      headers.magic != pe::kMagicPe32 || headers.subsystem != pe::kSubsystemGui || headers.section_count == 0) {
    image.refusal = "not a 32-bit Windows GUI program (PE32, i386)";
    return image;
  }
  if (!ReadImageEnd(file, headers, image.image_end)) {
    image.refusal = "not a 32-bit Windows GUI program (PE32, i386): its section table is cut short";
    return image;
  }
  // The table is kept only when its size is nonzero. A table with an offset but a size of 0 reads
  // as unsigned.
  if (headers.certificate_table_size != 0) {
    image.certificate_table = headers.certificate_table;
    image.certificate_table_size = headers.certificate_table_size;
  }
  // image_end is filled in even when the file is too short for it.
  if (file.Size() < image.image_end) image.refusal = "its image is cut short";
  return image;
}

std::string StubRefusal(ArchiveFile& stub) {
  const StubImage image = ReadStubImage(stub);
  if (!image.refusal.empty()) return image.refusal;
  // A signed stub is refused before any data after its image is looked at.
  if (image.certificate_table != 0) return "it is signed: sign the self-extractor after packing, not the stub";
  if (stub.Size() > image.image_end) return "it already carries data after its image: a packed self-extractor is no stub";
  return "";
}

std::string SelfExtractorRefusal(ArchiveFile& file, bool& is_signed) {
  const StubImage image = ReadStubImage(file);
  is_signed = image.certificate_table != 0;
  if (!image.refusal.empty()) return "no self-extractor: " + image.refusal;
  const std::uint64_t size = file.Size();
  // In a signed file, the payload ends where the certificate table begins.
  const std::uint64_t payload_end = is_signed ? image.certificate_table : size;
  if (payload_end <= image.image_end) return "no self-extractor: nothing follows the stub's image";
  if (is_signed) {
    // The sum is taken in 64 bits, so a table near the 32-bit limit cannot wrap.
    const std::uint64_t table_end = std::uint64_t{image.certificate_table} + image.certificate_table_size;
    if (table_end > size) return "the certificate table runs past the end of the file: the file was cut after signing";
    if (table_end < size) return "bytes follow the certificate table: the file was changed after signing";
  }
  return "";
}

bool ReadsSettings(ArchiveFile& stub) {
  std::vector<unsigned char> bytes(stub.Size());
  // The whole stub is read into memory. An empty stub or a short read gives false.
  if (bytes.empty() || stub.ReadAt(0, bytes.data(), static_cast<std::uint32_t>(bytes.size())) != bytes.size()) return false;
  return std::search(bytes.begin(), bytes.end(), kSettingsMagic, kSettingsMagic + kSettingsMagicSize) != bytes.end();
}
