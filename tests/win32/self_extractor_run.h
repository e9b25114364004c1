#pragma once
// Running the whole self-extractor as a user meets it, for the end-to-end
// tests: the stub with a payload appended, started from a download folder,
// with a probe for mrv.exe that writes down what it sees
// (tests/win32/helpers/probe_setup.cpp).

#include <windows.h>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/handles_win32.h"
#include "tests/support/zip_builder.h"
#include "unpack/settings_record.h"
#include "tests/win32/scratch.h"

// The value of environment variable `name`, its slashes turned into backslashes.
std::string FromEnvironment(const char* name);

// What the probe wrote down: values by key, each file it saw beside it and
// below by its path there (size, CRC-32, write time), and each folder.
struct Report {
  std::map<std::string, std::string> values;
  std::map<std::string, std::vector<std::string>> files;
  std::set<std::string> folders;
  bool ran = false;
};
Report ReadReport(const std::string& path);

std::string Hex(std::uint32_t value);

// The paths the restart's list names for removal or renaming (their new
// names, the empty ones included, left out), and its clearing.
std::vector<std::wstring> PendingRemovals();
void ClearPendingRemovals();

struct RunResult {
  DWORD exit_code = 0xFFFFFFFF;
  int boxes_answered = 0;
  bool finished = false;
};

class SelfExtractorTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Checks that the setup program (or the program that wrote the report last)
  // saw every entry of `payload` in its place, whole, and nothing else: each
  // file, and each folder an entry names (the entries' folders kept), or
  // every file right beside it (the entries flat).
  void CheckSetupSawThePayload(const std::vector<ZipEntry>& payload);

  static const std::string& stub_bytes();
  static const std::string& probe_bytes();

  // What a release ships: the setup program, a stored cabinet and a settings file.
  std::vector<ZipEntry> SetupPayload() const;

  // The stub with `entries` appended, as download\setup.exe; with the
  // record of `settings` between them where any is chosen.
  std::string Pack(const std::vector<ZipEntry>& entries, const Settings& settings = {});

  // Starts the self-extractor from the download folder (or `folder`), as a
  // double click would, and waits for it. The shell's error box, where it
  // comes, is answered like a user would.
  // `arguments` follow the program's quoted path on its command line.
  RunResult Run(const std::string& program);
  RunResult Run(const std::wstring& program, const std::wstring& folder, const std::wstring& arguments = L"");

  // Starts `program` from the download folder (or `folder`); its process, or none.
  KernelHandle Start(const std::string& program);
  KernelHandle Start(const std::wstring& program, const std::wstring& folder, const std::wstring& arguments = L"");

  static void AnswerErrorBoxes(DWORD process_id, RunResult& result);

  std::string WorkingFolder(int number) const;

  ScratchFolder scratch;
  std::string temp = scratch / "temp";
  std::string download = scratch / "download";
  std::string report = scratch / "report.txt";
  std::string sfx = download + "\\setup.exe";
  std::string saved_tmp_ = SystemTempFolder();
};
