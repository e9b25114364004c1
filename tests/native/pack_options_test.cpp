// The packing tool's dates as tar takes them, and its compressor's one stream
// from pieces made on any number of threads.

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/zip_builder.h"
#include "tools/pack/archive/compressor.h"
#include "tools/pack/options/dates.h"
#include "unpack/zip_format.h"
#include "zlib.h"

namespace {

struct InstantCase {
  const char* text;
  std::optional<std::int64_t> instant;
  bool dos = true;  // a DOS date holds it
};

void PrintTo(const InstantCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class InstantTest : public testing::TestWithParam<InstantCase> {};

TEST_P(InstantTest, ReadsTheFormsTarTakes) {
  const std::optional<std::int64_t> instant = ParseInstant(GetParam().text);
  EXPECT_EQ(instant, GetParam().instant);
  if (instant) EXPECT_EQ(InDosRange(*instant), GetParam().dos);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, InstantTest,
    testing::Values(InstantCase{"1700000000", 1700000000}, InstantCase{"@1700000000", 1700000000},
                    InstantCase{"2023-11-14T22:13:20Z", 1700000000}, InstantCase{"2023-11-14T22:13:20", 1700000000},
                    InstantCase{"2023-11-14 22:13:20", 1700000000}, InstantCase{"2023-11-14T23:13:20+01:00", 1700000000},
                    InstantCase{"2023-11-14T17:13:20-0500", 1700000000}, InstantCase{"2023-11-14", 1699920000},
                    InstantCase{"2023-11-14T22:13", 1699999980}, InstantCase{"2024-02-29", 1709164800},
                    // The ends of what a DOS date holds, and past them.
                    InstantCase{"315532800", kFirstDosInstant}, InstantCase{"1980-01-01", kFirstDosInstant},
                    InstantCase{"315532799", 315532799, false}, InstantCase{"4354819199", kLastDosInstant},
                    InstantCase{"2107-12-31T23:59:59Z", kLastDosInstant},
                    InstantCase{"2108-01-01", 4354819200, false}, InstantCase{"1979-12-31T23:59:59Z", 315532799, false},
                    InstantCase{"1", 1, false},
                    // Not a date.
                    InstantCase{"", std::nullopt}, InstantCase{"@", std::nullopt}, InstantCase{"12abc", std::nullopt},
                    InstantCase{"-1700000000", std::nullopt}, InstantCase{"99999999999999999999999", std::nullopt},
                    InstantCase{"2023-02-29", std::nullopt}, InstantCase{"2023-13-01", std::nullopt},
                    InstantCase{"2023-11-14T24:00", std::nullopt}, InstantCase{"2023-11-14T22:13:20+2", std::nullopt},
                    InstantCase{"2023-11-14x", std::nullopt}, InstantCase{"14.11.2023", std::nullopt}));

TEST(DosDateTest, ClampsOnlyOutsideTheYearsADosDateHolds) {
  DateClamp clamped;
  // 2107-06-01 12:00:00 UTC and 1980-01-01 00:00:00 UTC are inside.
  EXPECT_EQ(DosDateOf(4336372800, false, clamped), zip::EncodeDosTime({2107, 6, 1, 12, 0, 0}));
  EXPECT_EQ(clamped, DateClamp::kNone);
  EXPECT_EQ(DosDateOf(kFirstDosInstant, false, clamped), zip::EncodeDosTime({1980, 1, 1, 0, 0, 0}));
  EXPECT_EQ(clamped, DateClamp::kNone);
  DosDateOf(kLastDosInstant + 1, false, clamped);
  EXPECT_EQ(clamped, DateClamp::kAfter2107);
  DosDateOf(kFirstDosInstant - 1, false, clamped);
  EXPECT_EQ(clamped, DateClamp::kBefore1980);
}

// The pieces of `data` at `level` on `threads` threads, joined (pieces of
// the default levels' size at every level, so that best pieces join too).
std::string Compressed(const std::string& data, int level, unsigned threads, std::uint32_t& crc,
                       std::size_t piece_size = kPieceSize) {
  Compressor compressor(level, threads);
  std::string stream;
  crc = 0;
  std::vector<unsigned char> dictionary;
  std::size_t done = 0;
  auto take_back = [&] {
    const std::unique_ptr<Piece> piece = compressor.Next();
    crc = piece->first ? piece->crc : static_cast<std::uint32_t>(crc32_combine(crc, piece->crc, piece->size));
    stream.append(piece->output.begin(), piece->output.end());
  };
  do {
    auto piece = std::make_unique<Piece>();
    piece->size = std::min(piece_size, data.size() - done);
    piece->input.assign(data.begin() + done, data.begin() + done + piece->size);
    piece->first = done == 0;
    piece->dictionary = dictionary;
    done += piece->size;
    piece->last = done == data.size();
    const std::size_t keep = std::min<std::size_t>(done, 32768);
    dictionary.assign(data.begin() + done - keep, data.begin() + done);
    compressor.Submit(std::move(piece));
    while (compressor.waiting() >= compressor.most_waiting()) take_back();
  } while (done < data.size());
  while (compressor.waiting() > 0) take_back();
  return stream;
}

std::string Inflated(const std::string& stream, std::size_t size) {
  std::string out(size + 1, '\0');
  z_stream z = {};
  inflateInit2(&z, -MAX_WBITS);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
  z.avail_in = static_cast<uInt>(stream.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int status = inflate(&z, Z_FINISH);
  out.resize(z.total_out);
  inflateEnd(&z);
  return status == Z_STREAM_END && z.avail_in == 0 ? out : "(no whole stream)";
}

// Pieces made apart join into one stream that inflates to the data, with the
// data's CRC-32, and the same bytes on one thread and on several.
TEST(CompressorTest, JoinsPiecesIntoOneStreamWhateverTheThreads) {
  const std::string data = TextBytes(2 * kPieceSize + 12345, 3) + NoiseBytes(60000, 4);
  std::size_t sizes[kBestLevel + 1] = {};
  for (const int level : {1, 9, kBestLevel, kStoreLevel}) {
    SCOPED_TRACE(level);
    std::uint32_t crc = 0;
    const std::string one = Compressed(data, level, 1, crc);
    EXPECT_EQ(crc, Crc32(data));
    EXPECT_EQ(Compressed(data, level, 3, crc), one);
    if (level == kStoreLevel) EXPECT_EQ(one, data);
    else EXPECT_EQ(Inflated(one, data.size()), data);
    sizes[level] = one.size();
  }
  EXPECT_LT(sizes[kBestLevel], sizes[9]);
  EXPECT_LT(sizes[9], sizes[1]);
  std::uint32_t crc = 0;
  EXPECT_EQ(Inflated(Compressed("", kDefaultLevel, 2, crc), 0), "");
}

// A best piece's stream ends anywhere in its last byte; whichever bit it is,
// the next piece's blocks follow on. Pieces of 1 to 40 bytes end at every
// one, in blocks of every kind.
TEST(CompressorTest, BestPiecesJoinWhereverTheirStreamsEnd) {
  for (std::size_t size = 1; size <= 40; ++size) {
    SCOPED_TRACE(size);
    const std::uint32_t seed = static_cast<std::uint32_t>(size);
    const std::string data = size % 2 ? TextBytes(size * 9, seed) : NoiseBytes(size * 9, seed);
    std::uint32_t crc = 0;
    EXPECT_EQ(Inflated(Compressed(data, kBestLevel, 2, crc, size), data.size()), data);
  }
}

}  // namespace
