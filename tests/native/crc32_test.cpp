// The CRC-32 minizip checks every entry with: zlib's results for every length
// and alignment, by either way; and the Adler-32 inflate calls: zlib's
// results, continued from any value (long runs of 0xFF push both sums past
// the modulus).

#include "unpack/crc32.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/zip_builder.h"
#include "zlib.h"

namespace {

// The reference every way is checked against: zlib's own crc32_z over the same bytes from the same
// start value.
unsigned long Zlib(unsigned long crc, const unsigned char* data, std::size_t length) {
  return crc32_z(crc, data, length);
}

// Pairs a CRC function with a name, so that a failed assertion says which way disagreed with zlib.
struct Way {
  const char* name;
  unsigned long (*crc)(unsigned long, const unsigned char*, std::size_t);
};

// The portable way and the dispatched entry point are always tried. The carry-less way joins only
// when the CPU reports carry-less multiply, so on other machines two ways run.
std::vector<Way> Ways() {
  std::vector<Way> ways = {
      {"portable", Crc32Portable},
      {"dispatched", [](unsigned long crc, const unsigned char* data, std::size_t length) {
         // MrvCrc32 takes an unsigned length, and the longest length these tests pass, 100003,
         // fits in it.
         return MrvCrc32(crc, data, static_cast<unsigned>(length));
       }}};
  if (CpuHasCarrylessMultiply()) ways.push_back({"carry-less", Crc32Carryless});
  return ways;
}

TEST(Crc32Test, GivesZlibsResultForEveryLengthAndAlignment) {
  // The 64 spare bytes keep every read inside the buffer: the furthest loop read is offset 15 plus
  // length 1100, and offset 3 plus length 4097 ends at byte 4100 of 4160.
  const std::string bytes = NoiseBytes(4096 + 64, 11);
  const auto* base = reinterpret_cast<const unsigned char*>(bytes.data());
  for (const Way& way : Ways()) {
    for (std::size_t offset = 0; offset < 16; ++offset) {
      for (std::size_t length = 0; length <= 1100; ++length) {
        ASSERT_EQ(way.crc(0, base + offset, length), Zlib(0, base + offset, length))
            << way.name << ", offset " << offset << ", length " << length;
      }
    }
    // Lengths around 4096, beyond the 1100 the loop reaches, are checked once at an odd offset.
    for (std::size_t length : {4095u, 4096u, 4097u}) ASSERT_EQ(way.crc(0, base + 3, length), Zlib(0, base + 3, length));
  }
}

TEST(Crc32Test, ContinuesFromAnyValue) {
  const std::string bytes = NoiseBytes(100003, 5);
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const unsigned long whole = Zlib(0, data, bytes.size());
  for (const Way& way : Ways()) {
    for (std::size_t cut : {0u, 1u, 63u, 64u, 65u, 50000u, 100002u}) {
      // Feeding the CRC of the first cut bytes in as the start for the rest must give the CRC of
      // the whole. Cuts 0 and 100002 leave an empty head and a one-byte tail.
      EXPECT_EQ(way.crc(way.crc(0, data, cut), data + cut, bytes.size() - cut), whole) << way.name << " cut at " << cut;
    }
    EXPECT_EQ(way.crc(0xFFFFFFFFul, data, 200), Zlib(0xFFFFFFFFul, data, 200)) << way.name;
  }
}

TEST(Crc32Test, NoDataGivesTheInitialValue) {
  EXPECT_EQ(MrvCrc32(12345, nullptr, 0), Zlib(12345, nullptr, 0));
  EXPECT_EQ(MrvAdler32(12345, nullptr, 0), adler32(12345, nullptr, 0));
}

TEST(Adler32Test, GivesZlibsResultContinuedFromAnyValue) {
  for (const std::string& bytes : {NoiseBytes(20011, 3), std::string(70000, '\xFF'), std::string()}) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto length = static_cast<unsigned>(bytes.size());
    for (unsigned long start : {1ul, 0ul, 0xFFF0FFF0ul, 0x12345678ul}) {
      const unsigned long whole = adler32(start, data, length);
      ASSERT_EQ(MrvAdler32(start, data, length), whole) << "from " << start << ", " << length << " bytes";
      // For 20011 bytes the cut is 6670; for the empty input it is 0, so both halves are empty.
      const unsigned cut = length / 3;
      EXPECT_EQ(MrvAdler32(MrvAdler32(start, data, cut), data + cut, length - cut), whole);
    }
  }
}

}  // namespace
