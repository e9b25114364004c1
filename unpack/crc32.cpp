// CRC-32 with carry-less multiplication where the processor has it.

#include "unpack/crc32.h"

#include <cpuid.h>
#include <immintrin.h>

#include <cstdint>

namespace {

// Below this the set-up of the folding costs more than it saves.
constexpr std::size_t kFoldMinimum = 64;

// The constants of the reflected CRC-32 polynomial 0x04C11DB7 for folding by
// 512 and 128 bits, folding 128 to 64 bits, and Barrett's reduction to 32 bits,
// as in Intel's paper on CRC computation with PCLMULQDQ.
alignas(16) constexpr std::uint64_t kFold512[] = {0x0154442bd4, 0x01c6e41596};
alignas(16) constexpr std::uint64_t kFold128[] = {0x01751997d0, 0x00ccaa009e};
alignas(16) constexpr std::uint64_t kFold64[] = {0x0163cd6124, 0x0000000000};
alignas(16) constexpr std::uint64_t kBarrett[] = {0x01db710641, 0x01f7011641};

#define MRV_CARRYLESS __attribute__((target("pclmul,sse4.1")))

MRV_CARRYLESS inline __m128i Load(const unsigned char* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// `x` folded by the pair of constants `k` onto `next`.
MRV_CARRYLESS inline __m128i FoldOnto(__m128i x, __m128i k, __m128i next) {
  const __m128i low = _mm_clmulepi64_si128(x, k, 0x00);
  return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x11), next), low);
}

// The CRC register (not inverted) after `length` bytes, a multiple of 16 of
// at least 64.
MRV_CARRYLESS std::uint32_t Fold(const unsigned char* data, std::size_t length, std::uint32_t crc) {
  __m128i x1 = Load(data), x2 = Load(data + 16), x3 = Load(data + 32), x4 = Load(data + 48);
  x1 = _mm_xor_si128(x1, _mm_cvtsi32_si128(static_cast<int>(crc)));
  __m128i k = _mm_load_si128(reinterpret_cast<const __m128i*>(kFold512));
  data += 64;
  length -= 64;

  // Four lanes of 128 bits, folded 512 bits ahead at a time.
  while (length >= 64) {
    x1 = FoldOnto(x1, k, Load(data));
    x2 = FoldOnto(x2, k, Load(data + 16));
    x3 = FoldOnto(x3, k, Load(data + 32));
    x4 = FoldOnto(x4, k, Load(data + 48));
    data += 64;
    length -= 64;
  }

  // The four lanes into one, then the rest 128 bits at a time.
  k = _mm_load_si128(reinterpret_cast<const __m128i*>(kFold128));
  x1 = FoldOnto(x1, k, x2);
  x1 = FoldOnto(x1, k, x3);
  x1 = FoldOnto(x1, k, x4);
  while (length >= 16) {
    x1 = FoldOnto(x1, k, Load(data));
    data += 16;
    length -= 16;
  }

  // 128 bits to 64.
  const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);
  x2 = _mm_clmulepi64_si128(x1, k, 0x10);
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x2);
  k = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kFold64));
  x2 = _mm_srli_si128(x1, 4);
  x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, low32), k, 0x00), x2);

  // Barrett's reduction to 32 bits.
  k = _mm_load_si128(reinterpret_cast<const __m128i*>(kBarrett));
  x2 = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), k, 0x10);
  x2 = _mm_clmulepi64_si128(_mm_and_si128(x2, low32), k, 0x00);
  x1 = _mm_xor_si128(x1, x2);
  return static_cast<std::uint32_t>(_mm_extract_epi32(x1, 1));
}

}  // namespace

bool CpuHasCarrylessMultiply() {
  // Asked once; a plain flag, as the stub has one thread.
  static int known = 0;  // 1: no, 2: yes
  if (!known) {
    unsigned a = 0, b = 0, c = 0, d = 0;
    known = __get_cpuid(1, &a, &b, &c, &d) && (c & bit_PCLMUL) && (c & bit_SSE4_1) ? 2 : 1;
  }
  return known == 2;
}

// Four bits at a time through a table of 16 (64 bytes): small, for the
// processors before carry-less multiplication and for what folding leaves.
unsigned long Crc32Portable(unsigned long crc, const unsigned char* data, std::size_t length) {
  static constexpr std::uint32_t kNibbles[16] = {
      0x00000000, 0x1db71064, 0x3b6e20c8, 0x26d930ac, 0x76dc4190, 0x6b6b51f4, 0x4db26158, 0x5005713c,
      0xedb88320, 0xf00f9344, 0xd6d6a3e8, 0xcb61b38c, 0x9b64c2b0, 0x86d3d2d4, 0xa00ae278, 0xbdbdf21c};
  std::uint32_t c = ~static_cast<std::uint32_t>(crc);
  for (; length > 0; --length) {
    c ^= *data++;
    c = kNibbles[c & 15] ^ (c >> 4);
    c = kNibbles[c & 15] ^ (c >> 4);
  }
  return ~c;
}

unsigned long Crc32Carryless(unsigned long crc, const unsigned char* data, std::size_t length) {
  if (length >= kFoldMinimum) {
    const std::size_t folded = length & ~std::size_t{15};
    crc = ~Fold(data, folded, ~static_cast<std::uint32_t>(crc)) & 0xFFFFFFFFu;
    data += folded;
    length -= folded;
  }
  return length ? Crc32Portable(crc, data, length) : crc;
}

extern "C" unsigned long MrvCrc32(unsigned long crc, const unsigned char* data, unsigned int length) {
  // zlib's convention: no data asks for the initial value.
  if (!data) return 0;
  return CpuHasCarrylessMultiply() ? Crc32Carryless(crc, data, length) : Crc32Portable(crc, data, length);
}

extern "C" unsigned long MrvAdler32(unsigned long adler, const unsigned char* data, unsigned int length) {
  // zlib's convention: no data asks for the initial value.
  if (!data) return 1;
  constexpr unsigned long kBase = 65521;  // the largest prime below 2^16
  unsigned long a = adler & 0xFFFF, b = (adler >> 16) & 0xFFFF;
  for (; length > 0; --length) {
    a = (a + *data++) % kBase;
    b = (b + a) % kBase;
  }
  return b << 16 | a;
}
