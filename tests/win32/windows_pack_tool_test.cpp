// The Windows packing tool with folders and files named in the user's own
// language: it takes its command line in UTF-16, and packs, checks and runs
// what it is given by those names.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/handles_win32.h"
#include "tests/win32/helpers/utf8.h"
#include "tests/win32/self_extractor_run.h"

namespace {

// One parameter set: a payload folder, a stub and an output name, each joined to the scratch
// folder and spelled in one language's letters, with `title` naming the test instance.
struct NamesCase {
  const char* title;
  const wchar_t* payload;  // the folder
  const wchar_t* stub;
  const wchar_t* output;
};

// Lets gtest name a failing case by its title instead of printing the struct's bytes.
void PrintTo(const NamesCase& c, std::ostream* os) { *os << c.title; }

class WindowsPackToolTest : public SelfExtractorTest, public testing::WithParamInterface<NamesCase> {
 protected:
  // Runs the Windows packing tool with `arguments`; its exit code, and what
  // it wrote to its standard output and error in `said`.
  DWORD Tool(const std::wstring& arguments, std::string& said) {
    // The tool's output goes to a file in the scratch folder, opened with an inheritable handle so
    // the child process can write to it through its standard handles.
    const std::wstring log = Widen(scratch / "tool.log");
    SECURITY_ATTRIBUTES inherited = {sizeof(inherited), nullptr, TRUE};
    // Left at 99 if the process cannot be started, so callers comparing against 0 fail.
    DWORD code = 99;
    {
      // The log handle and the process handles are closed when this block ends, before the log is
      // read back.
      const FileHandle out(CreateFileW(log.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherited, CREATE_ALWAYS, 0, nullptr));
      // The tool path is quoted so that a path with spaces stays one argument; `arguments` follows
      // unchanged, so callers quote their own paths.
      std::wstring command = L"\"" + Widen(FromEnvironment("MRV_PACK_TOOL")) + L"\" " + arguments;
      STARTUPINFOW startup = {};
      startup.cb = sizeof(startup);
      startup.dwFlags = STARTF_USESTDHANDLES;
      startup.hStdOutput = startup.hStdError = out.get();
      PROCESS_INFORMATION started = {};
      // Handles are inherited (TRUE) so the child gets `out`; the command line is passed through a
      // writable buffer, as CreateProcessW requires; the child starts in the scratch folder.
      if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, Widen(scratch.path()).c_str(),
                          &startup, &started))
        return code;
      const ProcessHandles process(started);
      // If the tool is still running after two minutes, GetExitCodeProcess reports STILL_ACTIVE
      // rather than an exit code, and the comparison with 0 fails.
      WaitForSingleObject(process.process.get(), 120000);
      GetExitCodeProcess(process.process.get(), &code);
    }
    said = FileBytes(scratch / "tool.log");
    return code;
  }
};

TEST_P(WindowsPackToolTest, PacksChecksAndRunsByThoseNames) {
  const std::wstring root = Widen(scratch.path()) + L"\\";
  const std::wstring payload = root + GetParam().payload, stub = root + GetParam().stub, output = root + GetParam().output;
  ASSERT_TRUE(CreateDirectoryW(payload.c_str(), nullptr));
  const std::vector<ZipEntry> entries = SetupPayload();
  for (const ZipEntry& entry : entries) {
    const FileHandle file(CreateFileW((payload + L"\\" + Widen(entry.name)).c_str(), GENERIC_WRITE, 0, nullptr,
                                      CREATE_ALWAYS, 0, nullptr));
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file.get(), entry.data.data(), static_cast<DWORD>(entry.data.size()), &written, nullptr));
  }
  // The stub is copied under the case's name so that the tool must open it by its wide name; FALSE
  // lets the copy overwrite one already there.
  ASSERT_TRUE(CopyFileW(Widen(FromEnvironment("MRV_STUB")).c_str(), stub.c_str(), FALSE));

  std::string said;
  ASSERT_EQ(Tool(L"--stub=\"" + stub + L"\" \"" + payload + L"\" -o \"" + output + L"\"", said), 0u) << said;
  // The output path must appear in the report as UTF-8 bytes, not in a narrow code page.
  EXPECT_NE(said.find("wrote " + Utf8(output) + ": 3 entries"), std::string::npos) << "named in UTF-8: " << said;
  EXPECT_EQ(Tool(L"check \"" + output + L"\"", said), 0u) << said;
  EXPECT_NE(said.find("3 entries: all intact"), std::string::npos) << said;

  // The packed output is run; the setup it starts must see every payload entry, and nothing may be
  // left in `temp` afterwards.
  const RunResult run = Run(output, Widen(download));
  ASSERT_TRUE(run.finished);
  CheckSetupSawThePayload(entries);
  EXPECT_TRUE(Names(temp).empty());
}

// Literals such as L"Gr\xF6\xDF" L"e" are split so that the hex escape stops before the next
// letter; without the split, "\xDFe" would be read as one escape.
INSTANTIATE_TEST_SUITE_P(
    Languages, WindowsPackToolTest,
    testing::Values(NamesCase{"Chinese", L"\x8F7D\x8377", L"\x5B58\x6839.exe", L"\x8F93\x51FA.exe"},
                    NamesCase{"German", L"Nutzlast f\xFCr Gr\xF6\xDF" L"e", L"St\xFC" L"b.exe", L"Ausgabe-\xE4\xF6\xFC.exe"}),
    [](const testing::TestParamInfo<NamesCase>& info) { return std::string(info.param.title); });

}  // namespace
