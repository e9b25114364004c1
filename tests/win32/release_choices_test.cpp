// What a release engineer chooses when packing, as the self-extractor then
// behaves: its payload's tree kept with names in any script, its own window
// texts, and the hand-over choices deployment tools rely on (arguments, exit
// code, its own path). Without a choice nothing differs: e2e_test.cpp.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/stub_identity.h"
#include "tests/win32/helpers/utf8.h"
#include "tests/win32/self_extractor_run.h"
#include "unpack/zip_format.h"

namespace {

Settings KeepFolders() {
  Settings settings;
  settings.keep_folders = true;
  return settings;
}

// `entry` with its name marked as UTF-8, as Info-ZIP's zip 3, 7-Zip and
// Python's zipfile mark a name outside ASCII.
ZipEntry Utf8Named(const std::string& name, const std::string& data) {
  ZipEntry entry{name, data};
  entry.flags = zip::kFlagUtf8;
  return entry;
}

// An entry stored under a plain ASCII name that carries its real name in an
// Info-ZIP Unicode Path field, which names the stored name by its CRC-32.
ZipEntry UnicodePathNamed(const std::string& stored, const std::string& name, const std::string& data) {
  ZipEntry entry{stored, data};
  AppendLittleEndian(entry.extra, zip::kExtraUnicodePath, 2);
  AppendLittleEndian(entry.extra, static_cast<std::uint32_t>(zip::kUnicodePathHeader + name.size()), 2);
  entry.extra += '\x01';
  AppendLittleEndian(entry.extra, Crc32(stored), 4);
  entry.extra += name;
  return entry;
}

// Names in many scripts and forms, each a file of its own: none of them is a
// separator or a dot to Windows, the full-width and look-alike ones included.
const char* const kNamesInEveryScript[] = {
    "Überblick.txt",        "Lizenz für Anwender.pdf", "Οδηγίες.txt",      "Справка.txt",
    "קרא אותי.txt",         "اقرأني.txt",              "说明.txt",         "説明書.txt",
    "🎉 Release.txt",       "Cafe\xCC\x81.txt",        "．．／evil.txt",   "．．＼evil.txt",
    "a∕b.txt",              "x․․y.txt",
};

TEST_F(SelfExtractorTest, KeepsTheTreeWithNamesInEveryScript) {
  std::vector<ZipEntry> delivered = SetupPayload();
  for (const char* name : kNamesInEveryScript) delivered.push_back(Utf8Named(name, std::string("file ") + name));
  delivered.push_back(Utf8Named("Dokumente für Anwender/", ""));
  delivered.push_back(Utf8Named("Dokumente für Anwender/Überblick.txt", "in a folder of that name"));
  delivered.push_back(Utf8Named("文档/手册/说明.txt", "two deep, neither folder an entry"));
  delivered.push_back({"data/a/b/c/d/e/settings.ini", "six folders deep"});
  delivered.push_back({"empty/", ""});
  delivered.push_back({"data/empty deep/inner/", ""});
  delivered.push_back({"Übersicht.txt", "named by its Unicode Path field"});
  std::vector<ZipEntry> payload = delivered;
  payload.back() = UnicodePathNamed("Ubersicht.txt", delivered.back().name, delivered.back().data);
  // Passed over: a second entry landing on a file or a folder already there,
  // and names that are no UTF-8.
  payload.push_back({"DATA/A/B/C/D/E/SETTINGS.INI", "the second of one name"});
  payload.push_back(Utf8Named("Überblick.txt/inner.txt", "below a file"));
  payload.push_back(Utf8Named("empty", "a file where a folder is"));
  payload.push_back(Utf8Named("overlong\xC0\xAF.txt", "x"));
  payload.push_back(Utf8Named("surrogate\xED\xA0\x80.txt", "x"));
  payload.push_back(Utf8Named("cut\xE8\xAF.txt", "x"));

  const RunResult run = Run(Pack(payload, KeepFolders()));
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.exit_code, 0u);
  EXPECT_EQ(run.boxes_answered, 0);
  CheckSetupSawThePayload(delivered);
  EXPECT_TRUE(WideNames(Widen(temp)).empty()) << "the tree stayed behind";
  EXPECT_EQ(Names(scratch.path()), (std::vector<std::string>{"download", "report.txt", "temp"}));
}

// The setup starts a program of the payload's sub-folder, in a folder outside
// the working folder, with a command line naming nothing in it, and ends: the
// program still finds every file, and the folder goes once it ended.
TEST_F(SelfExtractorTest, KeepsTheFolderForAProgramStartedFromASubFolder) {
  std::vector<ZipEntry> payload = SetupPayload();
  payload.push_back({"tools/helper.exe", probe_bytes()});
  SetEnvironmentVariableA("MRV_PROBE_START_PROGRAM", "{folder}\\tools\\helper.exe");
  SetEnvironmentVariableA("MRV_PROBE_START", "helper.exe");
  SetEnvironmentVariableA("MRV_PROBE_START_IN", "{parent}");
  ASSERT_TRUE(Run(Pack(payload, KeepFolders())).finished);
  const Report seen = ReadReport(report);
  ASSERT_EQ(seen.values.count("role"), 1u) << "the helper had not looked when the stub ended";
  for (const ZipEntry& entry : payload) {
    std::string path = "_MrvSfx0\\" + entry.name;
    std::replace(path.begin(), path.end(), '/', '\\');
    EXPECT_EQ(seen.files.count(path), 1u) << path;
  }
  EXPECT_TRUE(Names(temp).empty());
}

// Run once per language by ctest (MRV_EXPECT_MESSAGE, MRV_EXPECT_GERMAN): the
// chosen texts of that language, in any script, whole.
TEST_F(SelfExtractorTest, ShowsTheChosenTextsOfTheUsersLanguage) {
  const char* german = std::getenv("MRV_EXPECT_GERMAN");
  if (!german) GTEST_SKIP() << "ctest runs this once per language";
  Settings settings;
  settings.title = "Fabrikam 安装程序";
  settings.message = "请稍候：正在准备 Fabrikam 的安装程序";
  settings.german_title = "Fabrikam Einrichtung";
  settings.german_message = "Bitte warten: Fabrikam wird für Sie vorbereitet";
  ASSERT_TRUE(Run(Pack(SetupPayload(), settings)).finished);
  const Report seen = ReadReport(report);
  ASSERT_TRUE(seen.ran);
  const bool is_german = std::string(german) == "1";
  EXPECT_EQ(seen.values.at("title"), is_german ? settings.german_title : settings.title);
  EXPECT_EQ(seen.values.at("message"), is_german ? settings.german_message : settings.message);
}

// Arguments a deployment tool gives, with spaces, quotes and letters outside
// ASCII.
constexpr wchar_t kDeploymentArguments[] =
    L"/S /D=C:\\Program Files\\Fabrikam \"two words\" \"say \\\"hi\\\"\" \x00DC" L"berblick \x8BF4\x660E";

TEST_F(SelfExtractorTest, HandsItsArgumentsPathAndExitCodeOn) {
  Settings settings;
  settings.pass_arguments = settings.pass_exit_code = settings.self_path = true;
  const std::wstring folder = Widen(scratch.path()) + L"\\\x4E0B\x8F7D \x00DC";
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  const std::wstring program = folder + L"\\setup.exe";
  ASSERT_TRUE(MoveFileW(Widen(Pack(SetupPayload(), settings)).c_str(), program.c_str()));
  for (const char* code : {"0", "3", "3010"}) {
    SetEnvironmentVariableA("MRV_PROBE_EXIT", code);
    const RunResult run = Run(program, folder, kDeploymentArguments);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exit_code, std::strtoul(code, nullptr, 10));
    Report seen = ReadReport(report);
    ASSERT_TRUE(seen.ran);
    EXPECT_EQ(seen.values["cmdline"], "\"" + WorkingFolder(0) + "\\mrv.exe\" " + Utf8(kDeploymentArguments));
    EXPECT_EQ(seen.values["self_path"], Utf8(program));
  }
  EXPECT_TRUE(Names(temp).empty());
}

// A real NSIS installer as the setup, started for a silent deployment: it
// gets /S and its folder (/D= takes the rest of the line, spaces and all),
// finds the data tree beside it, and its exit code comes back.
TEST_F(SelfExtractorTest, DeploysARealNsisSetupSilently) {
  const std::string installer = FileBytes(FromEnvironment("MRV_NSIS_SETUP"));
  ASSERT_FALSE(installer.empty()) << "MRV_NSIS_SETUP names no installer";
  Settings settings = KeepFolders();
  settings.pass_arguments = settings.pass_exit_code = true;
  const std::vector<ZipEntry> payload = {{kSetupProgram, installer},
                                         {"data/a/b/c/d/e/settings.ini", "six folders deep"},
                                         Utf8Named("data/说明/手册.txt", "manual"),
                                         {"data/empty/", ""}};
  const std::string installed = scratch / "Programme\\Fabrikam Suite";
  const RunResult run = Run(Widen(Pack(payload, settings)), Widen(download), L"/S /D=" + Widen(installed));
  ASSERT_TRUE(run.finished) << "the installer did not run silently";
  EXPECT_EQ(run.exit_code, 3u);
  EXPECT_EQ(run.boxes_answered, 0);
  // Installed where /D= said (NSIS takes it off the command line it shows).
  EXPECT_EQ(FileBytes(installed + "\\data\\a\\b\\c\\d\\e\\settings.ini"), "six folders deep");
  EXPECT_NE(GetFileAttributesW((Widen(installed) + L"\\data\\" + FromUtf8("说明/手册.txt")).c_str()),
            INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(IsFolder(installed + "\\data\\empty"));
  EXPECT_EQ(FileBytes(installed + "\\installed.txt"), "cmdline=\"" + WorkingFolder(0) + "\\mrv.exe\" /S\r\n");
  EXPECT_TRUE(Names(temp).empty());
}

TEST_F(SelfExtractorTest, WithoutTheChoicesHandsNothingOn) {
  SetEnvironmentVariableA("MRV_PROBE_EXIT", "3010");
  const RunResult run = Run(Widen(Pack(SetupPayload())), Widen(download), kDeploymentArguments);
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.exit_code, 0u);
  const Report seen = ReadReport(report);
  ASSERT_TRUE(seen.ran);
  EXPECT_EQ(seen.values.at("cmdline"), "\"" + WorkingFolder(0) + "\\mrv.exe\"");
  EXPECT_EQ(seen.values.count("self_path"), 0u);
  EXPECT_EQ(seen.values.at("title"), kWindowTitle);
}

// A setup program that cannot be started ends the self-extractor with the
// documented code, and without the shell's box no deployment could answer.
TEST_F(SelfExtractorTest, EndsWithTheNotStartedCodeWithoutABox) {
  Settings settings;
  settings.pass_exit_code = true;
  for (const std::vector<ZipEntry>& payload :
       {std::vector<ZipEntry>{{"mrv.cfg", "no setup program"}},
        std::vector<ZipEntry>{{kSetupProgram, "MZ but no program"}, {"mrv.cfg", "x"}}}) {
    const RunResult run = Run(Pack(payload, settings));
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exit_code, kSetupNotStarted);
    EXPECT_EQ(run.boxes_answered, 0);
    EXPECT_TRUE(Names(temp).empty());
  }
}

}  // namespace
