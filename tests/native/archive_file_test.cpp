// Which bytes of a self-extractor the unpack routine reads: those an
// Authenticode signature covers, up to the certificate table.

#include "unpack/memory_archive_file.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "tests/support/zip_builder.h"

namespace {

struct SignedLengthCase {
  const char* title;
  std::function<std::string()> make;
  std::uint64_t expected;
};

void PrintTo(const SignedLengthCase& c, std::ostream* os) { *os << c.title; }

std::string Signed(std::uint32_t table, std::uint32_t size) {
  std::string bytes = PeImage(7000);
  SetCertificateTable(bytes, table, size);
  return bytes;
}

class SignedLengthTest : public testing::TestWithParam<SignedLengthCase> {};

TEST_P(SignedLengthTest, EndsAtTheCertificateTable) {
  const std::string bytes = GetParam().make();
  MemoryArchiveFile file(bytes.data(), bytes.size());
  EXPECT_EQ(SignedLength(file), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Files, SignedLengthTest,
    testing::Values(
        SignedLengthCase{"NotAnExecutable", [] { return TextBytes(7000); }, 7000},
        SignedLengthCase{"UnsignedImage", [] { return PeImage(7000); }, 7000},
        SignedLengthCase{"SignedImage", [] { return Signed(5000, 2000); }, 5000},
        SignedLengthCase{"TableOfNoSizeIsNone", [] { return Signed(5000, 0); }, 7000},
        SignedLengthCase{"TableStartingPastTheEndWidensNothing", [] { return Signed(9000, 100); }, 7000},
        SignedLengthCase{"TableRunningPastTheEnd", [] { return Signed(5000, 0xFFFFFFF0u); }, 5000},
        SignedLengthCase{"HeaderOffsetPastTheEnd",
                         [] {
                           std::string bytes = Signed(5000, 2000);
                           bytes[0x3C] = bytes[0x3D] = bytes[0x3E] = bytes[0x3F] = '\xF0';
                           return bytes;
                         },
                         7000},
        SignedLengthCase{"CutInsideTheHeaders", [] { return Signed(5000, 2000).substr(0, 200); }, 200},
        SignedLengthCase{"TooFewDirectoriesForASecurityOne",
                         [] {
                           std::string bytes = Signed(5000, 2000);
                           bytes[0x80 + 24 + 92] = 4;
                           return bytes;
                         },
                         7000}),
    [](const testing::TestParamInfo<SignedLengthCase>& info) { return std::string(info.param.title); });

TEST(MemoryArchiveFileTest, ReadsWithinItsBytesOnly) {
  const std::string bytes = "0123456789";
  MemoryArchiveFile file(bytes.data(), bytes.size());
  char out[8] = {};
  EXPECT_EQ(file.ReadAt(6, out, 8), 4u);
  EXPECT_EQ(std::string(out, 4), "6789");
  EXPECT_EQ(file.ReadAt(10, out, 8), 0u);
  EXPECT_EQ(file.ReadAt(~0ull, out, 8), 0u);
}

}  // namespace
