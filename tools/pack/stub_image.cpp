#include "tools/pack/stub_image.h"

#include <cstdint>

namespace {

constexpr std::uint32_t kMachineI386 = 0x14C;
constexpr std::uint32_t kMagicPe32 = 0x10B;
constexpr std::uint32_t kSubsystemGui = 2;
constexpr unsigned kSectionHeaderSize = 40;

}  // namespace

std::string StubRefusal(ArchiveFile& stub) {
  const std::string not_a_stub = "not a 32-bit Windows GUI program (PE32, i386)";
  std::uint32_t value = 0, pe = 0;
  if (!ReadField(stub, 0, 2, value) || value != 0x5A4D || !ReadField(stub, 0x3C, 4, pe) || !ReadField(stub, pe, 4, value) ||
      value != 0x00004550)
    return not_a_stub;
  const std::uint64_t coff = std::uint64_t{pe} + 4, optional = coff + 20;
  std::uint32_t machine = 0, sections = 0, optional_size = 0, magic = 0, subsystem = 0;
  if (!ReadField(stub, coff, 2, machine) || !ReadField(stub, coff + 2, 2, sections) || !ReadField(stub, coff + 16, 2, optional_size) ||
      !ReadField(stub, optional, 2, magic) || !ReadField(stub, optional + 68, 2, subsystem) || machine != kMachineI386 ||
      magic != kMagicPe32 || subsystem != kSubsystemGui || sections == 0)
    return not_a_stub;

  std::uint32_t directories = 0, table = 0, table_size = 0;
  if (!ReadField(stub, optional + 92, 4, directories)) return not_a_stub;
  if (directories > 4 && 96 + 5 * 8 <= optional_size && ReadField(stub, optional + 128, 4, table) &&
      ReadField(stub, optional + 132, 4, table_size) && table != 0 && table_size != 0)
    return "it is signed: sign the self-extractor after packing, not the stub";

  std::uint64_t image_end = 0;
  for (std::uint32_t i = 0; i < sections; ++i) {
    const std::uint64_t header = optional + optional_size + std::uint64_t{i} * kSectionHeaderSize;
    std::uint32_t raw_size = 0, raw_offset = 0;
    if (!ReadField(stub, header + 16, 4, raw_size) || !ReadField(stub, header + 20, 4, raw_offset)) return not_a_stub;
    if (raw_size != 0 && std::uint64_t{raw_offset} + raw_size > image_end) image_end = std::uint64_t{raw_offset} + raw_size;
  }
  if (stub.Size() < image_end) return "its image is cut short";
  if (stub.Size() > image_end) return "it already carries data after its image: a packed self-extractor is no stub";
  return "";
}
