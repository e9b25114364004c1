// A fake file system with Windows' rules for deletion, for the native tests.

#include "tests/support/windows_like_files.h"

#include <gtest/gtest.h>

namespace {

// The patterns the tests use: "*.*" and "*" take every name, "*.ext" the
// names with that extension; anything else is a name of its own.
bool Matches(const std::wstring& name, const std::wstring& pattern) {
  if (pattern == L"*.*" || pattern == L"*") return true;
  // The suffix after the star must end the name, compared exactly and case-sensitively: "*.txt"
  // checks the last 4 characters of "a.txt", and fails on a name shorter than 4.
  if (pattern.size() > 1 && pattern[0] == L'*')
    return name.size() >= pattern.size() - 1 &&
           name.compare(name.size() - (pattern.size() - 1), std::wstring::npos, pattern, 1, std::wstring::npos) == 0;
  return name == pattern;
}

}  // namespace

// Splits on backslashes only and drops empty and "." parts. A ".." removes the previous part, but
// never the first one, so "C:\Temp\..\.." resolves to "C:". A trailing backslash vanishes, so
// "C:\Temp\" gives "C:\Temp".
std::wstring WindowsLikeFiles::Resolved(const wchar_t* path) {
  std::vector<std::wstring> parts;
  std::wstring text(path), part;
  // Running to i == size flushes the last part as if a backslash ended the text.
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

// The query is a folder and a pattern split at the last backslash. Returns false when the folder
// is missing, is not a folder, or is a link, so links are never entered; otherwise returns whether
// any entry matched.
bool WindowsLikeFiles::ForEach(const wchar_t* query, Visit visit, void* context) {
  const std::wstring text(query);
  const std::size_t slash = text.rfind(L'\\');
  const std::wstring folder = Resolved(text.substr(0, slash).c_str()), pattern = text.substr(slash + 1);
  // A walk that enters "." would search the same folder for ever.
  if (++depth_ > 64) {
    ADD_FAILURE() << "the walk runs away";
    --depth_;
    return false;
  }
  struct Leave {
    int& depth;
    ~Leave() { --depth; }
  } leave{depth_};
  const auto found = nodes.find(folder);
  if (found == nodes.end() || !found->second.folder || found->second.link) return false;
  // "." and ".." are listed before the real children, so any walker must skip them itself.
  std::vector<std::pair<std::wstring, Node>> entries = {{L".", {true}}, {L"..", {true}}};
  for (const auto& [path, node] : nodes) {
    // Takes only direct children: the path starts with the folder plus a backslash and holds no
    // further backslash.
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

void WindowsLikeFiles::ClearAttributes(const wchar_t* path) {
  if (auto found = nodes.find(Resolved(path)); found != nodes.end()) found->second.read_only = false;
}

// A file held until a time past the fake clock `now` cannot be removed. Pauses that move the clock
// let it go later.
bool WindowsLikeFiles::RemoveFile(const wchar_t* path) {
  const auto found = nodes.find(Resolved(path));
  if (found == nodes.end() || found->second.folder || found->second.read_only || found->second.held_until > now)
    return false;
  nodes.erase(found);
  return true;
}

bool WindowsLikeFiles::RemoveFolder(const wchar_t* path) {
  const std::wstring folder = Resolved(path);
  const auto found = nodes.find(folder);
  if (found == nodes.end() || !found->second.folder || found->second.read_only || found->second.held_until > now)
    return false;
  for (const auto& [other, node] : nodes) {
    // A folder with anything under it fails, like a non-empty directory. The trailing backslash
    // keeps the folder itself and its same-prefix siblings out. A link is removed without looking
    // under it.
    if (!found->second.link && other.compare(0, folder.size() + 1, folder + L"\\") == 0) return false;
  }
  nodes.erase(found);
  return true;
}

std::vector<std::wstring> WindowsLikeFiles::Paths() const {
  std::vector<std::wstring> paths;
  for (const auto& [path, node] : nodes) paths.push_back(path);
  return paths;
}
