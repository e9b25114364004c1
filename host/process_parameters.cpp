// A 32-bit process's current folder and command line, from its parameters block.

#include "host/process_parameters.h"

#include <cstring>

namespace {

// In the environment block: where the process parameters stand.
constexpr std::uint32_t kParametersField = 0x10;
// In the process parameters: their flags, and two texts (UNICODE_STRING: a
// length in bytes, the room, and where the characters stand).
constexpr std::uint32_t kFlagsField = 0x08;
constexpr std::uint32_t kCurrentFolderField = 0x24;
constexpr std::uint32_t kCommandLineField = 0x40;
// Set once the process has started: the texts' places are addresses. Before,
// they count from the parameters' own start.
constexpr std::uint32_t kNormalised = 0x1;
// The longest text Windows keeps there, in bytes.
constexpr std::uint32_t kLongestText = 0xFFFE;

std::uint32_t Number(const unsigned char* bytes, unsigned size) {
  std::uint32_t value = 0;
  std::memcpy(&value, bytes, size);  // little-endian, as the platform
  return value;
}

bool ReadText(ProcessMemory& memory, std::uint32_t parameters, bool normalised, std::uint32_t field,
              WideText& text) {
  unsigned char header[8];
  if (!memory.Read(parameters + field, header, sizeof(header))) return false;
  const std::uint32_t length = Number(header, 2);
  std::uint32_t at = Number(header + 4, 4);
  if (length % 2 != 0 || length > kLongestText) return false;
  if (!normalised) at += parameters;
  // In pieces, as UTF-16 units: wchar_t is wider where the tests run.
  std::uint16_t units[256];
  for (std::uint32_t done = 0; done < length;) {
    const std::uint32_t piece = length - done < sizeof(units) ? length - done : sizeof(units);
    if (!memory.Read(at + done, units, piece)) return false;
    for (std::uint32_t i = 0; i < piece / 2; ++i) {
      const wchar_t unit = units[i];
      if (!text.Append({&unit, 1})) return false;
    }
    done += piece;
  }
  return true;
}

void ReadTextOrNone(ProcessMemory& memory, std::uint32_t parameters, bool normalised, std::uint32_t field,
                    WideText& text) {
  text.Resize(0);
  if (!ReadText(memory, parameters, normalised, field, text)) text.Resize(0);
}

}  // namespace

void ReadProcessParameters(ProcessMemory& memory, std::uint32_t environment_block, WideText& current_folder,
                           WideText& command_line) {
  current_folder.Resize(0);
  command_line.Resize(0);
  unsigned char field[4];
  if (!memory.Read(environment_block + kParametersField, field, sizeof(field))) return;
  const std::uint32_t parameters = Number(field, 4);
  if (!memory.Read(parameters + kFlagsField, field, sizeof(field))) return;
  const bool normalised = (Number(field, 4) & kNormalised) != 0;
  ReadTextOrNone(memory, parameters, normalised, kCurrentFolderField, current_folder);
  ReadTextOrNone(memory, parameters, normalised, kCommandLineField, command_line);
}
