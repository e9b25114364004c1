// PE images for the tests, made by the named fields of unpack/pe_image.h.

#include "tests/support/pe_builder.h"

#include <cstring>

#include "tests/support/zip_builder.h"
#include "unpack/pe_image.h"
#include "unpack/zip_format.h"

namespace {

// 96 bytes of fixed PE32 fields followed by 16 directory entries of 8 bytes each: 96 + 128 = 224.
constexpr std::size_t kOptionalHeaderSize = 224;  // PE32 with 16 directories
// The section's raw data starts at 512 bytes. The headers end before it (0x80 + 24 + 224 + 40 =
// 416), which is why PeImage never makes an image shorter than 512 bytes.
constexpr std::size_t kSectionData = 0x200;
// Directory entries start right after the 4-byte directory count field, and each one is 8 bytes:
// an offset, then a size.
constexpr std::size_t kSecurityEntry =
    kPeImageOptionalHeader + pe::kDirectoryCountPe32 + 4 + pe::kSecurityDirectory * 8;

}  // namespace

std::string PeImage(std::size_t size) {
  // Sizes below 512 are raised so that offset 0x200 lies inside the image. The bytes from 416 on
  // keep what TextBytes filled in.
  std::string image = TextBytes(size < 512 ? 512 : size, 7);
  const std::size_t section = kPeImageOptionalHeader + kOptionalHeaderSize;
  // Every header field not written below stays zero up to the end of the one section header,
  // including the security directory, so no certificate table is named.
  std::memset(&image[0], 0, section + pe::kSectionHeaderSize);
  PutLittleEndian(image, 0, pe::kMzSignature, 2);
  PutLittleEndian(image, pe::kHeaderOffsetField, kPeImageHeader, 4);
  PutLittleEndian(image, kPeImageHeader, pe::kPeSignature, 4);
  const std::size_t file_header = kPeImageHeader + 4;
  PutLittleEndian(image, file_header + pe::kMachine, pe::kMachineI386, 2);
  PutLittleEndian(image, file_header + pe::kSectionCount, 1, 2);
  PutLittleEndian(image, file_header + pe::kOptionalHeaderSize, kOptionalHeaderSize, 2);
  PutLittleEndian(image, file_header + pe::kCharacteristics, pe::kExecutableImage, 2);
  PutLittleEndian(image, kPeImageOptionalHeader + pe::kMagic, pe::kMagicPe32, 2);
  PutLittleEndian(image, kPeImageOptionalHeader + pe::kSubsystem, pe::kSubsystemGui, 2);
  PutLittleEndian(image, kPeImageOptionalHeader + pe::kDirectoryCountPe32, 16, 4);
  // The one section's data runs from 0x200 to the image's end.
  std::memcpy(&image[section], ".text", 5);
  // The raw size makes the section end exactly at the image's end; a 1024-byte image gives 1024 -
  // 512 = 512.
  PutLittleEndian(image, section + pe::kSectionRawSize, static_cast<std::uint32_t>(image.size() - kSectionData), 4);
  PutLittleEndian(image, section + pe::kSectionRawOffset, kSectionData, 4);
  return image;
}

// Expects `bytes` to begin with the layout PeImage makes, since the entry's position is fixed to
// that layout.
void SetCertificateTable(std::string& bytes, std::uint32_t offset, std::uint32_t size) {
  PutLittleEndian(bytes, kSecurityEntry, offset, 4);
  PutLittleEndian(bytes, kSecurityEntry + 4, size, 4);
}
