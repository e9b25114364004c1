#pragma once
// zlib's CRC-32, computed by folding with carry-less multiplication where the
// processor has it (PCLMULQDQ and SSE4.1), four bits at a time otherwise.
// minizip is built to call MrvCrc32 in place of zlib's crc32.

#include <cstddef>

extern "C" unsigned long MrvCrc32(unsigned long crc, const unsigned char* data, unsigned int length);

// zlib's Adler-32, one byte at a time: the Windows tree's inflate is built to
// call it in place of zlib's own, which is unrolled for speed. Only a
// zlib-wrapped stream is checked with it, and the stub's entries are raw
// deflate: a few dozen bytes of code instead of 900.
extern "C" unsigned long MrvAdler32(unsigned long adler, const unsigned char* data, unsigned int length);

// The two ways MrvCrc32 chooses between, for the tests.
bool CpuHasCarrylessMultiply();
unsigned long Crc32Portable(unsigned long crc, const unsigned char* data, std::size_t length);
// Only where CpuHasCarrylessMultiply().
unsigned long Crc32Carryless(unsigned long crc, const unsigned char* data, std::size_t length);
