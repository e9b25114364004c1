// DeleteTree's walk over the file operations it is given.

#include "host/tree_walk.h"

namespace {

struct Walk {
  TreeFiles& files;
  const WideText& base;
  std::wstring_view pattern;
  unsigned flags;
};

bool IsDotName(std::wstring_view name) { return name == L"." || name == L".."; }

void VisitEntry(void* context, const TreeEntry& entry) {
  Walk& walk = *static_cast<Walk*>(context);
  const std::wstring_view name(entry.name);
  WideText full;
  if (!full.Assign(walk.base.view()) || !full.Append(name)) return;
  if (entry.folder) {
    if (!(walk.flags & TreeRecursive) || IsDotName(name)) return;
    // A link is removed, never entered: what it points to is not ours. Its
    // attributes are left alone, as changing them may reach the target.
    if (entry.link) {
      if (!walk.files.RemoveFolder(full.c_str())) walk.files.RemoveFile(full.c_str());
    } else {
      DeleteTreeWith(walk.files, full.view(), walk.pattern, walk.flags);
    }
    return;
  }
  if (walk.flags & TreeForce) walk.files.ClearAttributes(full.c_str());
  walk.files.RemoveFile(full.c_str());
}

}  // namespace

bool DeleteTreeWith(TreeFiles& files, std::wstring_view folder, std::wstring_view pattern, unsigned flags) {
  WideText base, query;
  if (folder.empty() || !base.Assign(folder) || (base.back() != L'\\' && !base.Append(L"\\")) ||
      !query.Assign(base.view()) || !query.Append(pattern))
    return false;
  Walk walk{files, base, pattern, flags};
  if (!files.ForEach(query.c_str(), VisitEntry, &walk)) return false;
  if (flags & TreeForce) files.ClearAttributes(base.c_str());
  return files.RemoveFolder(base.c_str());
}
