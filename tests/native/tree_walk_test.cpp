// DeleteTree's walk against a file system that behaves as Windows does:
// read-only files and folders refuse deletion, a folder must be empty to go,
// links are entries of their own, and names are exact wide-character texts.

#include "host/tree_walk.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace {

struct Node {
  bool folder = false;
  bool read_only = false;
  bool link = false;  // to a folder elsewhere, which the link does not hold
};

class WindowsLikeFiles final : public TreeFiles {
 public:
  std::map<std::wstring, Node> nodes;

  bool ForEach(const wchar_t* query, Visit visit, void* context) override {
    const std::wstring text(query);
    const std::size_t slash = text.rfind(L'\\');
    const std::wstring folder = Trimmed(text.substr(0, slash).c_str()), pattern = text.substr(slash + 1);
    // A walk that enters "." would search the same folder for ever.
    if (++depth_ > 64) {
      ADD_FAILURE() << "the walk runs away";
      return false;
    }
    struct Leave {
      int& depth;
      ~Leave() { --depth; }
    } leave{depth_};
    const auto found = nodes.find(folder);
    if (found == nodes.end() || !found->second.folder || found->second.link) return false;
    std::vector<std::pair<std::wstring, Node>> entries = {{L".", {true}}, {L"..", {true}}};
    for (const auto& [path, node] : nodes) {
      if (path.size() > folder.size() + 1 && path.compare(0, folder.size() + 1, folder + L"\\") == 0 &&
          path.find(L'\\', folder.size() + 1) == std::wstring::npos)
        entries.push_back({path.substr(folder.size() + 1), node});
    }
    bool any = false;
    for (const auto& [name, node] : entries) {
      if (!Matches(name, pattern)) continue;
      any = true;
      visit(context, TreeEntry{name.c_str(), node.folder, node.link});
    }
    return any;
  }
  void ClearAttributes(const wchar_t* path) override {
    if (auto found = nodes.find(Trimmed(path)); found != nodes.end()) found->second.read_only = false;
  }
  bool RemoveFile(const wchar_t* path) override {
    const auto found = nodes.find(Trimmed(path));
    if (found == nodes.end() || found->second.folder || found->second.read_only) return false;
    nodes.erase(found);
    return true;
  }
  bool RemoveFolder(const wchar_t* path) override {
    const std::wstring folder = Trimmed(path);
    const auto found = nodes.find(folder);
    if (found == nodes.end() || !found->second.folder || found->second.read_only) return false;
    for (const auto& [other, node] : nodes) {
      if (!found->second.link && other.compare(0, folder.size() + 1, folder + L"\\") == 0) return false;
    }
    nodes.erase(found);
    return true;
  }

 private:
  // The path as Windows resolves it: "." and ".." components taken out, no
  // trailing separator.
  static std::wstring Trimmed(const wchar_t* path) {
    std::vector<std::wstring> parts;
    std::wstring text(path), part;
    for (std::size_t i = 0; i <= text.size(); ++i) {
      if (i < text.size() && text[i] != L'\\') {
        part += text[i];
        continue;
      }
      if (part == L"..") {
        if (parts.size() > 1) parts.pop_back();
      } else if (!part.empty() && part != L".") {
        parts.push_back(part);
      }
      part.clear();
    }
    std::wstring resolved;
    for (const std::wstring& p : parts) resolved += (resolved.empty() ? L"" : L"\\") + p;
    return resolved;
  }
  int depth_ = 0;
  // The patterns the tests use: "*.*" and "*" take every name, "*.ext" the
  // names with that extension; anything else is a name of its own.
  static bool Matches(const std::wstring& name, const std::wstring& pattern) {
    if (pattern == L"*.*" || pattern == L"*") return true;
    if (pattern.size() > 1 && pattern[0] == L'*')
      return name.size() >= pattern.size() - 1 && name.compare(name.size() - (pattern.size() - 1), std::wstring::npos,
                                                                pattern, 1, std::wstring::npos) == 0;
    return name == pattern;
  }
};

// Full-width dots and backslashes, which a best-fit ANSI spelling turns into
// "..\..\Victim".
const std::wstring kEscape = L"\xFF0E\xFF0E\xFF3C\xFF0E\xFF0E\xFF3CVictim";

struct WalkCase {
  const char* title;
  std::map<std::wstring, Node> tree;
  std::wstring folder;
  std::wstring pattern;
  unsigned flags;
  bool removed;
  std::vector<std::wstring> left;
};

void PrintTo(const WalkCase& c, std::ostream* os) { *os << c.title; }

class TreeWalkTest : public testing::TestWithParam<WalkCase> {};

TEST_P(TreeWalkTest, RemovesWhatThePolicySaysAndNothingElse) {
  WindowsLikeFiles files;
  files.nodes = GetParam().tree;
  EXPECT_EQ(DeleteTreeWith(files, GetParam().folder, GetParam().pattern, GetParam().flags), GetParam().removed);
  std::vector<std::wstring> left;
  for (const auto& [path, node] : files.nodes) left.push_back(path);
  EXPECT_EQ(left, GetParam().left);
}

const Node kFolder{true}, kReadOnlyFolder{true, true}, kFile{}, kReadOnlyFile{false, true}, kLink{true, false, true};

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
