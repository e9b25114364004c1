#pragma once
// A process's current folder and command line, read from its process
// environment block as Windows lays it out for a 32-bit or a 64-bit process,
// through a reader of that process's memory: the layout is kept apart from
// the calls that read, so that it is tested natively.

#include <cstdint>

#include "base/wide_text.h"

class ProcessMemory {
 public:
  // Reads `size` bytes at `address`; false when they cannot all be read.
  virtual bool Read(std::uint64_t address, void* data, std::uint32_t size) = 0;

 protected:
  ~ProcessMemory() = default;
};

// Where the environment block and the process parameters keep what is read:
// their places differ with the width of a pointer.
struct ProcessLayout {
  std::uint32_t pointer_size;
  std::uint32_t parameters_field;      // in the environment block
  std::uint32_t current_folder_field;  // in the parameters, as the command line
  std::uint32_t command_line_field;
};
inline constexpr ProcessLayout kLayout32{4, 0x10, 0x24, 0x40};
inline constexpr ProcessLayout kLayout64{8, 0x20, 0x38, 0x70};

// Reads the current folder and the command line of the process laid out as
// `layout` whose environment block stands at `environment_block`. A text that
// cannot be read stays empty. False when the block names no parameters yet,
// or parameters with neither text (a started process always has both): a
// process that has only just been created (under Wine a new process sets
// them up itself, a few milliseconds into its life).
bool ReadProcessParameters(ProcessMemory& memory, const ProcessLayout& layout, std::uint64_t environment_block,
                           WideText& current_folder, WideText& command_line);

// Whether `answer`, what Windows gave as the place of a 32-bit program's
// environment block on 64-bit Windows, can be one: Windows maps nothing in
// the lowest 64 KiB (Wine 8 answers 1 there, a flag rather than a place).
inline bool IsPlausibleBlock(std::uint64_t answer) { return answer >= 0x10000; }
