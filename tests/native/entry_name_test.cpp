// Entry names split, trimmed and judged as the unpack routine needs them.

#include "unpack/entry_name.h"

#include <gtest/gtest.h>

#include <ostream>

#include <string>

namespace {

// A name, and what FilePart, FolderPart and RemoveDrivePrefix must each return for it.
struct PartCase {
  std::string name;
  std::string file_part;
  std::string folder_part;
  std::string without_drive;
};

void PrintTo(const PartCase& c, std::ostream* os) { *os << "'" << c.name << "'"; }

class EntryNameTest : public testing::TestWithParam<PartCase> {};

// The file part follows the last backslash, and the folder part keeps that backslash. A drive with
// a backslash is removed (C:\tmp\a.txt becomes tmp\a.txt), but a:b stays whole. Quotes are dropped
// from the parts, and text after a closing quote is lost ("a"b gives a), while a lone quote is
// kept. RemoveDrivePrefix keeps quotes, and a | ends the folder part early.
TEST_P(EntryNameTest, SplitsAsTheUnpackRoutineNeeds) {
  const PartCase& c = GetParam();
  EXPECT_EQ(FilePart(c.name), c.file_part);
  EXPECT_EQ(FolderPart(c.name), c.folder_part);
  EXPECT_EQ(RemoveDrivePrefix(c.name), c.without_drive);
}

INSTANTIATE_TEST_SUITE_P(
    Names, EntryNameTest,
    testing::Values(PartCase{"readme.txt", "readme.txt", "", "readme.txt"},
                    PartCase{"docs\\readme.txt", "readme.txt", "docs\\", "docs\\readme.txt"},
                    PartCase{"a\\b\\c.txt", "c.txt", "a\\b\\", "a\\b\\c.txt"},
                    PartCase{"sub\\", "", "sub\\", "sub\\"},
                    PartCase{"C:\\tmp\\a.txt", "a.txt", "C:\\tmp\\", "tmp\\a.txt"},
                    PartCase{"x:\\", "", "x:\\", ""},
                    PartCase{"a:b", "a:b", "", "a:b"},
                    PartCase{"\"dir\\q.txt\"", "q.txt", "dir\\", "\"dir\\q.txt\""},
                    PartCase{"\"a\"b", "a", "", "\"a\"b"},
                    PartCase{"a\"b", "a\"b", "", "a\"b"},
                    PartCase{"a\\b|c\\d.txt", "d.txt", "a\\", "a\\b|c\\d.txt"},
                    PartCase{"", "", "", ""}));

// Only the space character is cut, from both ends. Tabs and inner spaces stay, and a name made
// only of spaces becomes empty.
TEST(TrimSpacesTest, CutsOnlySpaceCharacters) {
  EXPECT_EQ(TrimSpaces("  setup.exe  "), "setup.exe");
  EXPECT_EQ(TrimSpaces("\tsetup.exe\t"), "\tsetup.exe\t");
  EXPECT_EQ(TrimSpaces("   "), "");
  EXPECT_EQ(TrimSpaces("a b"), "a b");
}

// A name, and whether IsSafeOutputName must accept it.
struct SafetyCase {
  std::string name;
  bool safe;
};

void PrintTo(const SafetyCase& c, std::ostream* os) { *os << "'" << c.name << "'"; }

class SafeOutputNameTest : public testing::TestWithParam<SafetyCase> {};

// Refused: any component made only of dots and spaces, a leading backslash, any colon, control
// characters and 0x7F, the characters < > " | ? *, and the names CON, NUL, AUX, PRN, COM1 and LPT9
// in any case, with an extension, with a trailing space or as a folder component. Accepted: dots
// inside a name, names such as console.txt, com10 and lpt, and the empty name.
TEST_P(SafeOutputNameTest, RefusesNamesThatLeaveTheFolderOrReachADevice) {
  EXPECT_EQ(IsSafeOutputName(GetParam().name), GetParam().safe) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    Names, SafeOutputNameTest,
    testing::Values(
        SafetyCase{"mrv.exe", true}, SafetyCase{"docs\\readme.txt", true}, SafetyCase{"sub\\", true},
        SafetyCase{"..a", true}, SafetyCase{"a..b.txt", true}, SafetyCase{"console.txt", true},
        SafetyCase{"com10", true}, SafetyCase{"lpt", true}, SafetyCase{"\xE4nderung.txt", true},
        SafetyCase{"", true},
        SafetyCase{"..", false}, SafetyCase{"..\\evil.txt", false}, SafetyCase{"a\\..\\..\\b", false},
        SafetyCase{".", false}, SafetyCase{"...", false}, SafetyCase{"a\\. .\\b", false},
        SafetyCase{"\\windows\\evil.dll", false}, SafetyCase{"\\\\server\\share\\x", false},
        SafetyCase{"c:evil.txt", false}, SafetyCase{"file.txt:stream", false},
        SafetyCase{"a b~.txt", true},  // space and tilde: the printable range's ends
        SafetyCase{"a\x01.txt", false}, SafetyCase{"a\tb", false}, SafetyCase{"a\x1F.txt", false},
        SafetyCase{"a\x7F.txt", false}, SafetyCase{"a<b", false},
        SafetyCase{"a>b", false}, SafetyCase{"a\"b", false}, SafetyCase{"a|b", false},
        SafetyCase{"a?b", false}, SafetyCase{"a*b", false},
        SafetyCase{"CON", false}, SafetyCase{"con.txt", false}, SafetyCase{"Nul", false},
        SafetyCase{"aux.tar.gz", false}, SafetyCase{"PRN ", false}, SafetyCase{"com1", false},
        SafetyCase{"LPT9.log", false}, SafetyCase{"com\xB9", false},
        SafetyCase{"sub\\nul\\x.txt", false}, SafetyCase{"sub\\lpt3 .txt", false}));

}  // namespace
