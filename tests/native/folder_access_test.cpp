// The working folder's security descriptor as bytes: what it is built for.
// Windows' own parser reads each case back under Wine
// (tests/win32/working_folder_test.cpp).

#include "host/folder_access.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Sid(unsigned count) {
  std::string sid = {1, static_cast<char>(count), 0, 0, 0, 0, 0, 5};
  for (unsigned i = 0; i < count; ++i) sid += std::string("\x15\0\0\0", 4);
  return sid;
}

TEST(FolderAccessTest, IsBuiltOnlyForASecurityIdentifier) {
  unsigned char out[kFolderDescriptorSize];
  for (const std::string& no_sid : {std::string(), std::string("\x01\x01\0\0\0\0\0\x05", 8),  // count says more
                                    "\x02" + Sid(1).substr(1),                                 // another revision
                                    Sid(2) + "x"})
    EXPECT_EQ(WriteFolderDescriptor({no_sid, Elevation::kUnelevated}, out), 0u) << no_sid.size();
  // The longest identifier Windows has (15 sub-authorities) fits, at either elevation.
  for (const Elevation elevation : {Elevation::kUnelevated, Elevation::kElevated}) {
    const std::size_t size = WriteFolderDescriptor({Sid(15), elevation}, out);
    EXPECT_GT(size, 20u);
    EXPECT_LE(size, kFolderDescriptorSize);
  }
}

}  // namespace
