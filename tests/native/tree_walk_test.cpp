// DeleteTree's walk against a file system that behaves as Windows does
// (tests/support/windows_like_files.h).

#include "host/tree_walk.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/windows_like_files.h"

namespace {

// Full-width dots and backslashes, which a best-fit ANSI spelling turns into
// "..\..\Victim".
const std::wstring kEscape = L"\xFF0E\xFF0E\xFF3C\xFF0E\xFF0E\xFF3CVictim";

// One row of the table: the tree the fake file system starts with, the folder text and pattern
// given to DeleteTreeWith, its flags, the value it must return, and the paths that must remain.
// `left` is compared with files.Paths() as a whole vector, so it must list the survivors in the
// order that function yields them.
struct WalkCase {
  const char* title;
  std::map<std::wstring, Node> tree;
  std::wstring folder;
  std::wstring pattern;
  unsigned flags;
  // In every row this is true exactly when the starting folder itself is gone afterwards. Where
  // anything below it stays, the folder stays too and the result is false.
  bool removed;
  std::vector<std::wstring> left;
};

// Lets gtest name a failing parameter by its title instead of dumping the map of nodes.
void PrintTo(const WalkCase& c, std::ostream* os) { *os << c.title; }

class TreeWalkTest : public testing::TestWithParam<WalkCase> {};

// The walk runs against an in-memory copy of the row's tree. Both the return value and the full
// list of survivors are checked, so a case that returns the right value but removes one path too
// many or too few still fails.
TEST_P(TreeWalkTest, RemovesWhatThePolicySaysAndNothingElse) {
  WindowsLikeFiles files;
  files.nodes = GetParam().tree;
  EXPECT_EQ(DeleteTreeWith(files, GetParam().folder, GetParam().pattern, GetParam().flags), GetParam().removed);
  EXPECT_EQ(files.Paths(), GetParam().left);
}

INSTANTIATE_TEST_SUITE_P(
    Trees, TreeWalkTest,
    testing::Values(
        WalkCase{"ForceRemovesReadOnlyFilesAndFolders",
                 {{L"C:\\w", kReadOnlyFolder}, {L"C:\\w\\a.txt", kReadOnlyFile}, {L"C:\\w\\sub", kReadOnlyFolder},
                  {L"C:\\w\\sub\\b.dat", kReadOnlyFile}, {L"C:\\other.txt", kReadOnlyFile}},
                 L"C:\\w", L"*.*", TreeRecursive | TreeForce, true, {L"C:\\other.txt"}},
        WalkCase{"TrailingBackslashChangesNothing",
                 {{L"C:\\w", kFolder}, {L"C:\\w\\a.txt", kReadOnlyFile}}, L"C:\\w\\", L"*.*", TreeRecursive | TreeForce,
                 true, {}},
        WalkCase{"WithoutForceReadOnlyFilesAndTheirFoldersStay",
                 {{L"C:\\w", kFolder}, {L"C:\\w\\a.txt", kFile}, {L"C:\\w\\sub", kFolder},
                  {L"C:\\w\\sub\\ro.txt", kReadOnlyFile}, {L"C:\\w\\sub\\b.txt", kFile}},
                 L"C:\\w", L"*.*", TreeRecursive, false, {L"C:\\w", L"C:\\w\\sub", L"C:\\w\\sub\\ro.txt"}},
        WalkCase{"WithoutRecursionOnlyFilesHereGo",
                 {{L"C:\\w", kFolder}, {L"C:\\w\\a.txt", kFile}, {L"C:\\w\\sub", kFolder}, {L"C:\\w\\sub\\b.txt", kFile}},
                 L"C:\\w", L"*.*", 0, false, {L"C:\\w", L"C:\\w\\sub", L"C:\\w\\sub\\b.txt"}},
        WalkCase{"EmptyFolderGoesWithFlagsZero", {{L"C:\\w", kFolder}}, L"C:\\w", L"*.*", 0, true, {}},
        WalkCase{"PatternMatchingNothingLeavesTheFolder", {{L"C:\\w", kFolder}}, L"C:\\w", L"*.cab",
                 TreeRecursive | TreeForce, false, {L"C:\\w"}},
        WalkCase{"PatternSelectsFilesAndFoldersAlike",
                 {{L"C:\\w", kFolder}, {L"C:\\w\\a.cab", kFile}, {L"C:\\w\\b.txt", kFile}, {L"C:\\w\\s.cab", kFolder},
                  {L"C:\\w\\s.cab\\c.cab", kFile}, {L"C:\\w\\s.cab\\d.txt", kFile}},
                 L"C:\\w", L"*.cab", TreeRecursive | TreeForce, false,
                 {L"C:\\w", L"C:\\w\\b.txt", L"C:\\w\\s.cab", L"C:\\w\\s.cab\\d.txt"}},
        WalkCase{"LinkIsRemovedNeverEntered",
                 {{L"C:\\w", kFolder}, {L"C:\\w\\link", kLink}, {L"C:\\target", kFolder},
                  {L"C:\\target\\keep.txt", kReadOnlyFile}},
                 L"C:\\w", L"*.*", TreeRecursive | TreeForce, true, {L"C:\\target", L"C:\\target\\keep.txt"}},
        WalkCase{"NamesOutsideTheCodePageAreRemovedAsTheyAre",
                 {{L"C:\\t", kFolder}, {L"C:\\t\\w", kFolder}, {L"C:\\t\\w\\" + kEscape, kFolder},
                  {L"C:\\t\\w\\" + kEscape + L"\\inside.txt", kReadOnlyFile}, {L"C:\\t\\w\\\x4E2D\x6587.txt", kReadOnlyFile},
                  {L"C:\\Victim", kFolder}, {L"C:\\Victim\\keep.txt", kReadOnlyFile}},
                 L"C:\\t\\w", L"*.*", TreeRecursive | TreeForce, true, {L"C:\\Victim", L"C:\\Victim\\keep.txt", L"C:\\t"}},
        WalkCase{"EmptyFolderTextTouchesNothing", {{L"C:\\w", kFolder}}, L"", L"*.*", TreeRecursive | TreeForce, false,
                 {L"C:\\w"}}),
    [](const testing::TestParamInfo<WalkCase>& info) { return std::string(info.param.title); });

}  // namespace
