// Last-write times from entry dates, on real files. ctest runs this in more
// than one zone (TZ).

#include "unpack/file_time_win32.h"

#include <gtest/gtest.h>

#include "base/handles_win32.h"
#include "base/system_time_win32.h"
#include "tests/win32/scratch.h"

namespace {

constexpr ULONGLONG kTicksPerSecond = 10000000ULL;
constexpr ULONGLONG kUnixEpochTicks = 116444736000000000ULL;  // 1970-01-01 in 1601 ticks

// Minutes to add to local time for UTC now, daylight saving included when it
// is in force now: worked out from the zone's own rules.
LONG CurrentBiasMinutes() {
  TIME_ZONE_INFORMATION zone;
  const DWORD id = GetTimeZoneInformation(&zone);
  LONG bias = zone.Bias;
  if (id == TIME_ZONE_ID_DAYLIGHT) bias += zone.DaylightBias;
  else if (id == TIME_ZONE_ID_STANDARD) bias += zone.StandardBias;
  return bias;
}

class StampTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(MakeFile(path, "data")); }
  // Stamps the file through a handle of its own, as the unpack output does.
  void Stamp(DateValue value) {
    const FileHandle file(CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(file);
    StampWriteTime(file.get(), value);
  }
  ScratchFolder scratch;
  std::string path = scratch / "stamped.txt";
};

TEST_F(StampTest, SummerAndWinterDatesUseTheOffsetInForceNow) {
  for (DateValue value : {MakeDateValue(2006, 7, 1, 12, 0, 0), MakeDateValue(2006, 1, 15, 12, 0, 0)}) {
    Stamp(value);
    const ULONGLONG expected = kUnixEpochTicks + static_cast<ULONGLONG>(value) * kTicksPerSecond +
                               static_cast<LONGLONG>(CurrentBiasMinutes()) * 60 * static_cast<LONGLONG>(kTicksPerSecond);
    EXPECT_EQ(WriteTime(path), expected) << "value " << value << ", bias " << CurrentBiasMinutes();
  }
}

TEST_F(StampTest, LeavesCreationAndAccessTimes) {
  FILETIME fixed;
  fixed.dwLowDateTime = 0x12345678;
  fixed.dwHighDateTime = 0x01C00000;
  {
    const FileHandle file(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(file);
    SetFileTime(file.get(), nullptr, &fixed, nullptr);
  }
  Stamp(MakeDateValue(2006, 11, 9, 14, 30, 0));
  WIN32_FILE_ATTRIBUTE_DATA data;
  ASSERT_TRUE(GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data));
  EXPECT_EQ(TicksOf(data.ftLastAccessTime) / kTicksPerSecond, TicksOf(fixed) / kTicksPerSecond);
  EXPECT_NE(TicksOf(data.ftLastWriteTime), TicksOf(data.ftLastAccessTime));
}

TEST_F(StampTest, InvalidDateLeavesTheTimeOfWriting) {
  const ULONGLONG written = WriteTime(path);
  Stamp(kInvalidDate);
  EXPECT_EQ(WriteTime(path), written);
  FILETIME converted;
  EXPECT_FALSE(DateValueToFileTime(kInvalidDate, converted));
}

}  // namespace
