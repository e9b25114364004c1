// The output writer's buffering, against a file that records every write.

#include "unpack/buffered_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The file as the raw writes reached it, one element a write.
struct RecordingFile {
  // One element per raw write, so a test sees how the writer split or joined its data.
  std::vector<std::string> writes;
  // While set, every raw write fails and records nothing.
  bool fail = false;

  // Has the writer's callback shape: the opaque first argument is the RecordingFile handed to the
  // writer beside it.
  static bool Write(void* file, const void* data, std::uint32_t length) {
    auto* self = static_cast<RecordingFile*>(file);
    if (self->fail) return false;
    self->writes.emplace_back(static_cast<const char*>(data), length);
    return true;
  }
};

class BufferedWriterTest : public testing::Test {
 protected:
  RecordingFile file;
  // The writer keeps waiting bytes in this caller-owned block of kWriteBufferSize bytes.
  char buffer[kWriteBufferSize];
  BufferedWriter writer{&RecordingFile::Write, &file, buffer};
};

// Two short writes join in the buffer and reach the file as one raw write, and only at Flush.
TEST_F(BufferedWriterTest, KeepsAShortWriteUntilTheFlush) {
  ASSERT_TRUE(writer.Write("abc", 3));
  ASSERT_TRUE(writer.Write("de", 2));
  EXPECT_TRUE(file.writes.empty());
  ASSERT_TRUE(writer.Flush());
  ASSERT_EQ(file.writes.size(), 1u);
  EXPECT_EQ(file.writes[0], "abcde");
}

// A write as large as the buffer first sends the two waiting bytes, then goes out on its own. The
// Flush after it has nothing left to send.
TEST_F(BufferedWriterTest, SendsALargeWriteAtOnceAfterWhatWaits) {
  const std::string big(kWriteBufferSize, 'x');
  ASSERT_TRUE(writer.Write("ab", 2));
  ASSERT_TRUE(writer.Write(big.data(), static_cast<std::uint32_t>(big.size())));
  ASSERT_EQ(file.writes.size(), 2u);
  EXPECT_EQ(file.writes[0], "ab");
  EXPECT_EQ(file.writes[1], big);
  ASSERT_TRUE(writer.Flush());
  EXPECT_EQ(file.writes.size(), 2u);
}

// Fills all but ten bytes, so the next write of ten lands exactly on the boundary.
TEST_F(BufferedWriterTest, StartsAnewWhenTheBufferWouldFillExactly) {
  const std::string first(kWriteBufferSize - 10, 'a');
  const std::string second(10, 'b');
  ASSERT_TRUE(writer.Write(first.data(), static_cast<std::uint32_t>(first.size())));
  // Ten bytes free is not more than ten: the buffer goes out, the ten wait.
  ASSERT_TRUE(writer.Write(second.data(), 10));
  ASSERT_EQ(file.writes.size(), 1u);
  EXPECT_EQ(file.writes[0], first);
  ASSERT_TRUE(writer.Flush());
  ASSERT_EQ(file.writes.size(), 2u);
  EXPECT_EQ(file.writes[1], second);
}

// Neither a Flush with nothing waiting nor a write of zero length may reach the file, and the test
// also expects Write(nullptr, 5) to succeed without sending anything.
TEST_F(BufferedWriterTest, FlushOfAFreshWriterWritesNothing) {
  ASSERT_TRUE(writer.Flush());
  ASSERT_TRUE(writer.Write(nullptr, 5));
  ASSERT_TRUE(writer.Write("x", 0));
  ASSERT_TRUE(writer.Flush());
  EXPECT_TRUE(file.writes.empty());
}

// The failure shows only at Flush, since the three bytes sit in the buffer until then.
TEST_F(BufferedWriterTest, ReportsAFailedFlush) {
  ASSERT_TRUE(writer.Write("abc", 3));
  file.fail = true;
  EXPECT_FALSE(writer.Flush());
}

// Twice the buffer size bypasses the buffer, so Write itself reports the failing raw write.
TEST_F(BufferedWriterTest, ReportsAFailedDirectWrite) {
  const std::string big(2 * kWriteBufferSize, 'x');
  file.fail = true;
  EXPECT_FALSE(writer.Write(big.data(), static_cast<std::uint32_t>(big.size())));
}

// With a null buffer each Write goes out at once as its own raw write, and Flush adds none.
TEST(UnbufferedWriterTest, WritesEverythingStraightThrough) {
  RecordingFile file;
  BufferedWriter writer(&RecordingFile::Write, &file, nullptr);
  ASSERT_TRUE(writer.Write("ab", 2));
  ASSERT_TRUE(writer.Write("c", 1));
  ASSERT_TRUE(writer.Flush());
  ASSERT_EQ(file.writes.size(), 2u);
  EXPECT_EQ(file.writes[0], "ab");
  EXPECT_EQ(file.writes[1], "c");
}

}  // namespace
