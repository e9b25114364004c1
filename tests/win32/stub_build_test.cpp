// Stubs built with the build's choices, read back: tests/other-builds builds
// each and runs these with what it asked for.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/win32/helpers/utf8.h"
#include "tests/win32/self_extractor_run.h"

namespace {

// A stub built with branding options (tests/other-builds sets MRV_STUB to it
// and MRV_EXPECT_BRAND to what was asked: product, company, file version,
// product version, description, copyright, original file name, internal
// name), read in wide characters, as Explorer shows them.
TEST(BrandedStubTest, CarriesTheIconAndVersionInformationAsked) {
  wchar_t expected[1024] = {};
  if (!GetEnvironmentVariableW(L"MRV_EXPECT_BRAND", expected, 1024)) GTEST_SKIP() << "tests/other-builds runs this";
  std::vector<std::wstring> fields;
  for (std::wstring rest = expected;;) {
    const std::size_t bar = rest.find(L'|');
    fields.push_back(rest.substr(0, bar));
    if (bar == std::wstring::npos) break;
    rest.erase(0, bar + 1);
  }
  ASSERT_EQ(fields.size(), 8u);
  const std::wstring stub = Widen(FromEnvironment("MRV_STUB"));

  std::vector<char> info(GetFileVersionInfoSizeW(stub.c_str(), nullptr));
  ASSERT_FALSE(info.empty());
  ASSERT_TRUE(GetFileVersionInfoW(stub.c_str(), 0, static_cast<DWORD>(info.size()), info.data()));
  auto text = [&](const wchar_t* name) {
    void* value = nullptr;
    UINT length = 0;
    const std::wstring key = std::wstring(L"\\StringFileInfo\\040904b0\\") + name;
    if (!VerQueryValueW(info.data(), key.c_str(), &value, &length)) return std::wstring(L"(none)");
    return std::wstring(static_cast<const wchar_t*>(value));
  };
  const wchar_t* names[] = {L"ProductName",     L"CompanyName",    L"FileVersion",      L"ProductVersion",
                            L"FileDescription", L"LegalCopyright", L"OriginalFilename", L"InternalName"};
  for (std::size_t i = 0; i < fields.size(); ++i) EXPECT_EQ(Utf8(text(names[i])), Utf8(fields[i])) << Utf8(names[i]);
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00040003u);
  EXPECT_EQ(fixed->dwFileVersionLS, 0x00020001u);

  // Icon group 1 holds the images of the icon file, byte for byte.
  const std::string icon = FileBytes(FromEnvironment("MRV_BRAND_ICON"));
  ASSERT_GE(icon.size(), 6u);
  HMODULE image = LoadLibraryExW(stub.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(image, nullptr);
  HRSRC group = FindResourceA(image, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(14));  // RT_GROUP_ICON
  ASSERT_NE(group, nullptr);
  const auto* directory = static_cast<const unsigned char*>(LockResource(LoadResource(image, group)));
  const int count = directory[4] | directory[5] << 8;
  ASSERT_EQ(count, icon[4] | icon[5] << 8);
  for (int i = 0; i < count; ++i) {
    const unsigned char* entry = directory + 6 + 14 * i;  // packed GRPICONDIRENTRY
    const unsigned char* file_entry = reinterpret_cast<const unsigned char*>(icon.data()) + 6 + 16 * i;
    EXPECT_EQ(entry[0], file_entry[0]) << "width of image " << i;
    const int id = entry[12] | entry[13] << 8;
    HRSRC bits = FindResourceA(image, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(3));  // RT_ICON
    ASSERT_NE(bits, nullptr);
    const std::uint32_t size = file_entry[8] | file_entry[9] << 8 | file_entry[10] << 16 | file_entry[11] << 24;
    const std::uint32_t offset = file_entry[12] | file_entry[13] << 8 | file_entry[14] << 16 | file_entry[15] << 24;
    ASSERT_EQ(SizeofResource(image, bits), size);
    EXPECT_EQ(std::memcmp(LockResource(LoadResource(image, bits)), icon.data() + offset, size), 0) << "image " << i;
  }
  FreeLibrary(image);
}

// A stub built with a manifest choice (tests/other-builds sets MRV_STUB to it
// and MRV_EXPECT_MANIFEST to the execution level asked, empty for none, and
// "supported" or "none" for the supported Windows releases).
TEST(ManifestTest, DeclaresWhatWasChosen) {
  const char* expected = std::getenv("MRV_EXPECT_MANIFEST");
  if (!expected) GTEST_SKIP() << "tests/other-builds runs this";
  const std::vector<std::string> fields = Split(expected, '|');
  ASSERT_EQ(fields.size(), 2u);
  HMODULE image = LoadLibraryExW(Widen(FromEnvironment("MRV_STUB")).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(image, nullptr);
  HRSRC resource = FindResourceA(image, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));  // RT_MANIFEST
  ASSERT_NE(resource, nullptr);
  const std::string manifest(static_cast<const char*>(LockResource(LoadResource(image, resource))),
                             SizeofResource(image, resource));
  FreeLibrary(image);
  auto count = [&](const std::string& text) {
    int found = 0;
    for (std::size_t at = manifest.find(text); at != std::string::npos; at = manifest.find(text, at + 1)) ++found;
    return found;
  };
  if (fields[0].empty()) EXPECT_EQ(count("requestedExecutionLevel"), 0) << manifest;
  else EXPECT_EQ(count("<requestedExecutionLevel level=\"" + fields[0] + "\" uiAccess=\"false\"/>"), 1) << manifest;
  // Windows Vista, 7, 8, 8.1, and 10 and 11.
  EXPECT_EQ(count("<supportedOS Id="), fields[1] == "supported" ? 5 : 0) << manifest;
  EXPECT_EQ(count("Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""), 1);
  EXPECT_EQ(count(">true/pm</dpiAware>"), 1);
  EXPECT_EQ(count(">PerMonitorV2,PerMonitor</dpiAwareness>"), 1);
}

}  // namespace
