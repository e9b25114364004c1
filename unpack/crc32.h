#pragma once
// zlib's CRC-32, computed by folding with carry-less multiplication where the
// processor has it (PCLMULQDQ and SSE4.1), four bits at a time otherwise.
// minizip is built to call MrvCrc32 in place of zlib's crc32.

#include <cstddef>

extern "C" unsigned long MrvCrc32(unsigned long crc, const unsigned char* data, unsigned int length);

// The two ways MrvCrc32 chooses between, for the tests.
bool CpuHasCarrylessMultiply();
unsigned long Crc32Portable(unsigned long crc, const unsigned char* data, std::size_t length);
// Only where CpuHasCarrylessMultiply().
unsigned long Crc32Carryless(unsigned long crc, const unsigned char* data, std::size_t length);
