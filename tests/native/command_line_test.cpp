// The launcher's command line and its fallback folder, built without the platform.

#include "host/command_line.h"

#include <gtest/gtest.h>

#include <ostream>

#include <string>
#include <vector>

namespace {

// One program and its parameters, with the exact command line expected from them.
struct CommandCase {
  std::wstring program;
  std::wstring parameters;
  std::wstring command_line;
};

// Prints only the length of the command line; none of the wide text goes to the narrow stream.
void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.command_line.size() << " characters"; }

class CommandLineTest : public testing::TestWithParam<CommandCase> {};

// CommandLineCapacity is checked first to leave room for the expected line and its terminator, and
// only then is the line built into a buffer of that size.
TEST_P(CommandLineTest, QuotesTheProgramAndAppendsTheParameters) {
  const CommandCase& c = GetParam();
  const std::size_t capacity = CommandLineCapacity(c.program, c.parameters);
  EXPECT_GE(capacity, c.command_line.size() + 1) << "no room for the command line and its terminator";
  // One guard byte past the buffer shows that nothing is written beyond it.
  std::vector<wchar_t> buffer(capacity + 1, L'#');
  BuildCommandLine(c.program, c.parameters, buffer.data());
  EXPECT_EQ(std::wstring(buffer.data()), c.command_line);
  EXPECT_EQ(buffer[capacity], L'#');
}

// The program is wrapped in quotes, and any parameters follow after one space, copied as they are.
// A program that already begins with a quote is kept unchanged, even an unclosed one, and an empty
// program still gives a pair of quotes.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineTest,
    testing::Values(
        CommandCase{L"C:\\users\\me\\Temp\\_MrvSfx0\\mrv.exe", L"", L"\"C:\\users\\me\\Temp\\_MrvSfx0\\mrv.exe\""},
        CommandCase{L"C:\\Program Files\\x.exe", L"", L"\"C:\\Program Files\\x.exe\""},
        CommandCase{L"x.exe", L"/s  two words", L"\"x.exe\" /s  two words"},
        CommandCase{L"x.exe", L"/D=\"C:\\Gr\u00fc\u00dfe\" \u8bf4\u660e", L"\"x.exe\" /D=\"C:\\Gr\u00fc\u00dfe\" \u8bf4\u660e"},
        CommandCase{L"\"C:\\a b\\x.exe\" /q", L"", L"\"C:\\a b\\x.exe\" /q"},
        CommandCase{L"\"unclosed", L"p", L"\"unclosed p"},
        CommandCase{L"", L"", L"\"\""}));

// A program path and the folder expected from it.
struct FolderCase {
  std::wstring program;
  std::wstring folder;
};

void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.program.size() << " characters"; }

class ProgramFolderTest : public testing::TestWithParam<FolderCase> {};

TEST_P(ProgramFolderTest, IsTheTextUpToTheLastBackslash) {
  EXPECT_EQ(ProgramFolder(GetParam().program), GetParam().folder);
}

// The folder keeps its trailing backslash, and a name without one gives empty. A backslash at the
// very first character also gives empty: \x.txt yields nothing, while \a\x.txt yields \a\.
INSTANTIATE_TEST_SUITE_P(Cases, ProgramFolderTest,
                         testing::Values(FolderCase{L"C:\\a\\b\\x.txt", L"C:\\a\\b\\"},
                                         FolderCase{L"C:\\x.txt", L"C:\\"}, FolderCase{L"x.txt", L""},
                                         FolderCase{L"\\x.txt", L""}, FolderCase{L"\\a\\x.txt", L"\\a\\"},
                                         FolderCase{L"", L""}));

// What a self-extractor passes on: its command line after its own name,
// exactly as it was given.
TEST(ArgumentsOfTest, AreWhatFollowsTheProgramsOwnName) {
  // After a quoted name the arguments start past the closing quote, with no space needed. After an
  // unquoted name they start past its first blank. Leading spaces and tabs are skipped and
  // trailing ones kept, and an unclosed quote leaves no arguments.
  const struct {
    const wchar_t* line;
    const wchar_t* arguments;
  } cases[] = {{L"\"C:\\Down loads\\setup.exe\" /S /D=C:\\x", L"/S /D=C:\\x"},
               {L"setup.exe  \t/S   \"a  b\"  ", L"/S   \"a  b\"  "},
               {L"\"C:\\setup.exe\"/S", L"/S"},
               {L"C:\\a\"b c\\setup.exe /q", L"c\\setup.exe /q"},  // no quote first: the name ends at a space
               {L"\"C:\\setup.exe\"", L""},
               {L"setup.exe", L""},
               {L"\"unclosed setup.exe /S", L""},
               {L"", L""},
               {L"x \u00fc\u8bf4 \"\u00e9 \"", L"\u00fc\u8bf4 \"\u00e9 \""}};
  for (const auto& c : cases) EXPECT_EQ(std::wstring(ArgumentsOf(c.line)), c.arguments) << c.line;
}

}  // namespace
