#pragma once
// The policy of DeleteTree over the few file operations it needs, so that it
// is tested natively against a file system that behaves as Windows does as
// well as for real under Wine.

#include <cstdint>

#include "base/wide_text.h"

// DeleteTree flags.
inline constexpr unsigned TreeRecursive = 1;  // descend into sub-folders
inline constexpr unsigned TreeForce = 2;      // clear attributes before deleting

struct TreeEntry {
  const wchar_t* name;  // as it is on disk
  bool folder;
  bool link;  // a junction or symbolic link
};

class TreeFiles {
 public:
  using Visit = void (*)(void* context, const TreeEntry& entry);
  // Calls `visit` for every entry that the search `query` (a folder, a
  // separator and a pattern) yields, in its order; false when the search finds
  // nothing or fails.
  virtual bool ForEach(const wchar_t* query, Visit visit, void* context) = 0;
  // Sets the attributes to normal: clears read-only, hidden and system.
  virtual void ClearAttributes(const wchar_t* path) = 0;
  virtual bool RemoveFile(const wchar_t* path) = 0;
  // Removes an empty folder, or a link to one without touching its target.
  virtual bool RemoveFolder(const wchar_t* path) = 0;

 protected:
  ~TreeFiles() = default;
};

// Deletes what `pattern` selects in `folder` (and, with TreeRecursive, in its
// sub-folders, depth first), then the folder itself. A link is removed as a
// link, never entered; with TreeForce every file's and folder's attributes
// are cleared first. True when the folder itself was removed.
bool DeleteTreeWith(TreeFiles& files, std::wstring_view folder, std::wstring_view pattern, unsigned flags);
