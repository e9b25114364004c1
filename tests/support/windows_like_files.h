#pragma once
// A file system that behaves as Windows does, for the tree walk and the
// working folder's clean-up: read-only files and folders refuse deletion, a
// folder must be empty to go, links are entries of their own, names are exact
// wide-character texts, and a file another program holds refuses deletion
// until it lets go (at a time on the fake's own clock).

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "host/tree_walk.h"

struct Node {
  bool folder = false;
  bool read_only = false;
  bool link = false;              // to a folder elsewhere, which the link does not hold
  std::uint64_t held_until = 0;  // ms on the fake's clock until which a program holds it
};

inline const Node kFolder{true}, kReadOnlyFolder{true, true}, kFile{}, kReadOnlyFile{false, true},
    kLink{true, false, true};

class WindowsLikeFiles : public TreeFiles {
 public:
  std::map<std::wstring, Node> nodes;
  std::uint64_t now = 0;  // ms

  bool ForEach(const wchar_t* query, Visit visit, void* context) override;
  void ClearAttributes(const wchar_t* path) override;
  bool RemoveFile(const wchar_t* path) override;
  bool RemoveFolder(const wchar_t* path) override;

  // The paths that stand, in order.
  std::vector<std::wstring> Paths() const;

  // The path as Windows resolves it: "." and ".." components taken out, no
  // trailing separator.
  static std::wstring Resolved(const wchar_t* path);

 private:
  int depth_ = 0;
};

// The list of what Windows removes at the next restart: walks the files as
// they stand and notes, in order, what it is asked to remove.
class RestartListRecorder final : public TreeFiles {
 public:
  explicit RestartListRecorder(WindowsLikeFiles& files) : files_(files) {}
  std::vector<std::wstring> scheduled;

  bool ForEach(const wchar_t* query, Visit visit, void* context) override {
    return files_.ForEach(query, visit, context);
  }
  void ClearAttributes(const wchar_t*) override {}
  bool RemoveFile(const wchar_t* path) override { return Note(path); }
  bool RemoveFolder(const wchar_t* path) override { return Note(path); }

 private:
  bool Note(const wchar_t* path) {
    scheduled.push_back(WindowsLikeFiles::Resolved(path));
    return true;
  }
  WindowsLikeFiles& files_;
};
