// A process's current folder and command line, from its parameters block.

#include "host/process_parameters.h"

namespace {

// In the process parameters: their flags, set once the process has started:
// the texts' places are addresses; before, they count from the parameters'
// own start.
constexpr std::uint32_t kFlagsField = 0x08;
constexpr std::uint32_t kNormalised = 0x1;
// The longest text Windows keeps there, in bytes.
constexpr std::uint32_t kLongestText = 0xFFFE;

std::uint64_t Number(const unsigned char* bytes, unsigned size) {
  std::uint64_t value = 0;
  for (unsigned i = size; i > 0; --i) value = value << 8 | bytes[i - 1];
  return value;
}

// A text (UNICODE_STRING: a length in bytes, the room, and, aligned to a
// pointer, where the characters stand) at `field` of the parameters.
bool ReadText(ProcessMemory& memory, const ProcessLayout& layout, std::uint64_t parameters, bool normalised,
              std::uint32_t field, WideText& text) {
  unsigned char header[16];
  if (!memory.Read(parameters + field, header, 2 * layout.pointer_size)) return false;
  const std::uint64_t length = Number(header, 2);
  std::uint64_t at = Number(header + layout.pointer_size, layout.pointer_size);
  if (length % 2 != 0 || length > kLongestText) return false;
  if (!normalised) at += parameters;
  // In pieces, as UTF-16 units: wchar_t is wider where the tests run.
  unsigned char units[512];
  for (std::uint64_t done = 0; done < length;) {
    const std::uint32_t piece = length - done < sizeof(units) ? static_cast<std::uint32_t>(length - done) : sizeof(units);
    if (!memory.Read(at + done, units, piece)) return false;
    for (std::uint32_t i = 0; i < piece; i += 2) {
      const wchar_t unit = static_cast<wchar_t>(Number(units + i, 2));
      if (!text.Append({&unit, 1})) return false;
    }
    done += piece;
  }
  return true;
}

void ReadTextOrNone(ProcessMemory& memory, const ProcessLayout& layout, std::uint64_t parameters, bool normalised,
                    std::uint32_t field, WideText& text) {
  text.Resize(0);
  if (!ReadText(memory, layout, parameters, normalised, field, text)) text.Resize(0);
}

}  // namespace

bool ReadProcessParameters(ProcessMemory& memory, const ProcessLayout& layout, std::uint64_t environment_block,
                           WideText& current_folder, WideText& command_line) {
  current_folder.Resize(0);
  command_line.Resize(0);
  unsigned char field[8];
  if (!memory.Read(environment_block + layout.parameters_field, field, layout.pointer_size)) return true;
  const std::uint64_t parameters = Number(field, layout.pointer_size);
  if (parameters == 0) return false;
  if (!memory.Read(parameters + kFlagsField, field, 4)) return true;
  const bool normalised = (Number(field, 4) & kNormalised) != 0;
  ReadTextOrNone(memory, layout, parameters, normalised, layout.current_folder_field, current_folder);
  ReadTextOrNone(memory, layout, parameters, normalised, layout.command_line_field, command_line);
  return !current_folder.empty() || !command_line.empty();
}
