// The order in which the output makes a file, against Windows' rules for
// each way (which Wine does not follow for hidden files).

#include "unpack/file_creation.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>

namespace {

enum class Existing { kNone, kPlain, kHidden, kReadOnly };

// What Windows' CreateFile does with each way, by what stands at the path:
// CREATE_NEW fails on any file; CREATE_ALWAYS with plain attributes fails on a
// hidden (or system) file and on a read-only one; TRUNCATE_EXISTING needs a
// file that it may write.
bool WindowsAllows(FileCreation way, Existing existing) {
  switch (way) {
    case FileCreation::kNew: return existing == Existing::kNone;
    case FileCreation::kReplace: return existing == Existing::kNone || existing == Existing::kPlain;
    case FileCreation::kEmptyExisting: return existing == Existing::kPlain || existing == Existing::kHidden;
  }
  return false;
}

struct CreationCase {
  const char* title;
  Existing existing;
  std::optional<FileCreation> taken;  // none: the file cannot be made
};

void PrintTo(const CreationCase& c, std::ostream* os) { *os << c.title; }

class FileCreationTest : public testing::TestWithParam<CreationCase> {};

TEST_P(FileCreationTest, TakesTheFirstWayWindowsAllows) {
  std::optional<FileCreation> taken;
  int attempts = 0;
  const bool made = CreateInTurn([&](FileCreation way) {
    ++attempts;
    if (!WindowsAllows(way, GetParam().existing)) return false;
    taken = way;
    return true;
  });
  EXPECT_EQ(made, GetParam().taken.has_value());
  EXPECT_EQ(taken, GetParam().taken);
  EXPECT_EQ(attempts, made ? static_cast<int>(*taken) + 1 : 3) << "tried on after success, or stopped early";
}

INSTANTIATE_TEST_SUITE_P(
    Files, FileCreationTest,
    testing::Values(CreationCase{"NothingThere", Existing::kNone, FileCreation::kNew},
                    CreationCase{"PlainFile", Existing::kPlain, FileCreation::kReplace},
                    CreationCase{"HiddenFile", Existing::kHidden, FileCreation::kEmptyExisting},
                    CreationCase{"ReadOnlyFile", Existing::kReadOnly, std::nullopt}),
    [](const testing::TestParamInfo<CreationCase>& info) { return std::string(info.param.title); });

}  // namespace
