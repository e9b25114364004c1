// Self-extractors signed after packing (tests/win32/signed-stubs makes them).

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/win32/self_extractor_run.h"

namespace {

// Self-extractors signed after packing, made by tests/win32/signed-stubs
// (MRV_SIGNED names their folder): each must run the payload the signature
// covers, whatever else its certificate table holds or claims.
class SignedSelfExtractorTest : public SelfExtractorTest, public testing::WithParamInterface<const char*> {
 protected:
  // The skip comes first, so the base SetUp runs only when MRV_SIGNED names the folder of signed
  // stubs.
  void SetUp() override {
    if (!std::getenv("MRV_SIGNED")) GTEST_SKIP() << "tests/win32/signed-stubs runs this";
    SelfExtractorTest::SetUp();
  }
};

TEST_P(SignedSelfExtractorTest, RunsTheSignedPayload) {
  // The stub named by the parameter is copied over sfx; FALSE lets it replace a file already
  // there.
  ASSERT_TRUE(CopyFileA((FromEnvironment("MRV_SIGNED") + "\\" + GetParam()).c_str(), sfx.c_str(), FALSE));
  const RunResult run = Run(sfx);
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.exit_code, 0u);
  EXPECT_EQ(run.boxes_answered, 0);
  const Report seen = ReadReport(report);
  ASSERT_TRUE(seen.ran);
  ASSERT_EQ(seen.files.count("mrv.cfg"), 1u);
  const std::string settings = "signed payload\r\n";
  // Element 1 of a reported file is checked against the hex CRC-32 of the text the signed payload
  // holds, so a run of any other payload fails here.
  EXPECT_EQ(seen.files.at("mrv.cfg")[1], Hex(Crc32(settings))) << "not the signed payload";
  // The file's content is its own forward-slash path, while the report names it with a backslash.
  const std::string in_tree = "说明/手册.txt";
  ASSERT_EQ(seen.files.count("说明\\手册.txt"), 1u) << "the signed payload's tree was not kept";
  EXPECT_EQ(seen.files.at("说明\\手册.txt")[1], Hex(Crc32(in_tree)));
  EXPECT_EQ(seen.folders.count("leer\\tiefer"), 1u);
  // The run must leave nothing behind in temp.
  EXPECT_TRUE(Names(temp).empty());
}

INSTANTIATE_TEST_SUITE_P(Signed, SignedSelfExtractorTest,
                         testing::Values("signed.exe", "large.exe", "smuggled.exe", "offset-past-end.exe",
                                         "size-past-end.exe"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           // A test name must be letters, digits and underscores:
                           // "offset-past-end.exe" is cut at its first '.' to "offset-past-end",
                           // then loses each '-' to give "offsetpastend".
                           std::string name = info.param;
                           name.erase(name.find('.'));
                           name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                           return name;
                         });

}  // namespace
