#pragma once
// A 32-bit process's current folder and command line, read from its process
// environment block as Windows lays it out, through a reader of that process's
// memory: the layout is kept apart from the calls that read, so that it is
// tested natively.

#include <cstdint>

#include "base/wide_text.h"

class ProcessMemory {
 public:
  // Reads `size` bytes at `address`; false when they cannot all be read.
  virtual bool Read(std::uint32_t address, void* data, std::uint32_t size) = 0;

 protected:
  ~ProcessMemory() = default;
};

// Reads the current folder and the command line of the 32-bit process whose
// environment block stands at `environment_block`. A text that cannot be read
// stays empty.
void ReadProcessParameters(ProcessMemory& memory, std::uint32_t environment_block, WideText& current_folder,
                           WideText& command_line);
