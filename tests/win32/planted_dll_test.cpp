// DLLs planted beside the self-extractor (tests/win32/planted-dlls finds their
// names and runs these).

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/win32/self_extractor_run.h"

namespace {

// Canaries planted beside a program, one for each DLL name that
// tests/win32/planted-dlls found a run of the stub to load at run time
// (MRV_PLANTED_DLLS); ctest sets native-first load order for every one of them.
class PlantedDllTest : public SelfExtractorTest {
 protected:
  void SetUp() override {
    const char* planted = std::getenv("MRV_PLANTED_DLLS");
    if (!planted) GTEST_SKIP() << "tests/win32/planted-dlls runs this";
    names_ = Split(planted, ' ');
    names_.erase(std::remove(names_.begin(), names_.end(), ""), names_.end());
    SelfExtractorTest::SetUp();
    SetEnvironmentVariableA("MRV_CANARY_MARK", mark.c_str());
  }
  void TearDown() override {
    SetEnvironmentVariableA("MRV_CANARY_MARK", nullptr);
    SelfExtractorTest::TearDown();
  }

  // Puts a canary of each name in `folder`.
  void Plant(const std::string& folder, const std::vector<std::string>& names) {
    const std::string canary = FromEnvironment("MRV_CANARY");
    for (const std::string& name : names)
      ASSERT_TRUE(CopyFileA(canary.c_str(), (folder + "\\" + name).c_str(), FALSE)) << name;
  }

  // Runs the loader helper from a folder of its own with a canary of `name`
  // beside it; the folder the canary ran from, or "" when it never ran.
  std::string LoadBeside(const std::string& name, const std::string& option = "") {
    const std::string folder = scratch / ("control-" + name + option);
    EXPECT_TRUE(MakeFolder(folder));
    Plant(folder, {name});
    EXPECT_TRUE(CopyFileA(FromEnvironment("MRV_LOAD_BESIDE").c_str(), (folder + "\\load.exe").c_str(), FALSE));
    DeleteFileA(mark.c_str());
    Run(folder + "\\load.exe\" " + (option.empty() ? "" : option + " ") + "\"" + name);
    std::string ran = FileBytes(mark);
    DeleteFileA(mark.c_str());
    return ran;
  }

  std::vector<std::string> names_;
  std::string mark = scratch / "canary-ran.txt";
};

TEST_F(PlantedDllTest, CanaryRunsForAProgramThatTrustsTheSearchOrder) {
  ASSERT_FALSE(names_.empty()) << "the trace named no DLL";
  for (const std::string& name : names_)
    EXPECT_NE(LoadBeside(name).find("control-" + name), std::string::npos) << name << " was not taken from beside the program";
}

// Each safeguard on its own keeps a planted library out.
TEST_F(PlantedDllTest, RestrictedSearchAndSystemLoadEachRefuseAPlantedDll) {
  // A library the stub itself loads at run time.
  ASSERT_NE(std::find(names_.begin(), names_.end(), "shell32.dll"), names_.end());
  for (const std::string option : {"--restrict", "--system"})
    EXPECT_EQ(LoadBeside("shell32.dll", option), "") << option;
}

TEST_F(PlantedDllTest, StubNeverLoadsADllFromItsFolder) {
  Plant(download, names_);
  ASSERT_TRUE(Run(Pack(SetupPayload())).finished);
  EXPECT_TRUE(ReadReport(report).ran);
  // Without mrv.exe the stub goes on to the shell, which it loads then.
  ASSERT_TRUE(Run(Pack({{"mrv.cfg", "x"}})).finished);
  EXPECT_EQ(FileBytes(mark), "");
}

}  // namespace
