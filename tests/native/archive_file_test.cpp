// Which bytes of a self-extractor the unpack routine reads: those an
// Authenticode signature covers, up to the certificate table.

#include "unpack/archive_file_memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>

#include "tests/support/pe_builder.h"
#include "tests/support/zip_builder.h"
#include "unpack/pe_image.h"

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
  EXPECT_EQ(BytesBeforeCertificateTable(file), GetParam().expected);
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
                           PutLittleEndian(bytes, pe::kHeaderOffsetField, 0xF0F0F0F0u, 4);
                           return bytes;
                         },
                         7000},
        SignedLengthCase{"CutInsideTheHeaders", [] { return Signed(5000, 2000).substr(0, 200); }, 200},
        // The optional header ends before the fifth directory: what stands
        // there belongs to the section table, whatever it says.
        SignedLengthCase{"OptionalHeaderTooShortForASecurityDirectory",
                         [] {
                           std::string bytes = Signed(5000, 2000);
                           PutLittleEndian(bytes, kPeImageHeader + 4 + pe::kOptionalHeaderSize,
                                           pe::kDirectoryCountPe32 + 4 + pe::kSecurityDirectory * 8, 2);
                           return bytes;
                         },
                         7000},
        SignedLengthCase{"TooFewDirectoriesForASecurityOne",
                         [] {
                           std::string bytes = Signed(5000, 2000);
                           bytes[kPeImageOptionalHeader + pe::kDirectoryCountPe32] = 4;
                           return bytes;
                         },
                         7000}),
    [](const testing::TestParamInfo<SignedLengthCase>& info) { return std::string(info.param.title); });

// A file read through a pointer over bytes in memory, counting the moves of
// its pointer; a read at `failing_at` fails as a broken disk would.
class PointerFile final : public SequentialArchiveFile {
 public:
  explicit PointerFile(std::string bytes) : bytes_(std::move(bytes)) {}
  std::uint64_t Size() override { return bytes_.size(); }
  int moves = 0;
  std::uint64_t failing_at = ~0ull;

 private:
  bool MoveTo(std::uint64_t offset) override {
    ++moves;
    pointer_ = offset;
    return true;
  }
  bool ReadOn(void* data, std::uint32_t length, std::uint32_t& read) override {
    if (pointer_ == failing_at) return false;
    read = pointer_ < bytes_.size() ? static_cast<std::uint32_t>(std::min<std::uint64_t>(length, bytes_.size() - pointer_)) : 0;
    std::memcpy(data, bytes_.data() + std::min<std::uint64_t>(pointer_, bytes_.size()), read);
    pointer_ += read;
    return true;
  }
  std::string bytes_;
  std::uint64_t pointer_ = 0;
};

TEST(SequentialArchiveFileTest, MovesThePointerOnlyWhereAReadDoesNotGoOn) {
  const std::string bytes = TextBytes(1000);
  PointerFile file(bytes);
  struct Read {
    std::uint64_t offset;
    std::uint32_t length;
    bool moves;
  };
  // On from the start, on again, ahead, on from there, back, again at the
  // same place, across the end, on at the end, then a read that fails.
  const Read reads[] = {{0, 10, false},    {10, 90, false}, {500, 20, true},  {520, 5, false}, {3, 4, true},
                        {3, 4, true},      {990, 64, true}, {1000, 8, false}, {200, 10, true}};
  for (const Read& read : reads) {
    SCOPED_TRACE(read.offset);
    const int moves_before = file.moves;
    std::string got(read.length, '\0');
    const std::uint32_t count = file.ReadAt(read.offset, got.data(), read.length);
    EXPECT_EQ(got.substr(0, count), bytes.substr(std::min<std::size_t>(read.offset, bytes.size()), read.length));
    EXPECT_EQ(file.moves - moves_before, read.moves ? 1 : 0);
  }
  // After a failed read the pointer's place is unknown: the next read moves it
  // even to where the failed one would have ended.
  file.failing_at = 210;
  char byte;
  EXPECT_EQ(file.ReadAt(210, &byte, 1), 0u);
  file.failing_at = ~0ull;
  const int moves_before = file.moves;
  EXPECT_EQ(file.ReadAt(210, &byte, 1), 1u);
  EXPECT_EQ(file.moves - moves_before, 1);
}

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
