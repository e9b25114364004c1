#pragma once
// The working folder's access list for the user this process runs as, ready
// for the call that makes the folder.

#include <windows.h>

#include "host/folder_access.h"

class FolderAccess {
 public:
  // Builds the access list for the user this process's token names, at the
  // elevation it says; false when the token cannot be read.
  bool Prepare();
  // Builds it for `user`; false when `user` names no one.
  bool PrepareFor(const RunningUser& user);
  // What CreateDirectory takes; null until prepared.
  SECURITY_ATTRIBUTES* attributes() { return attributes_.lpSecurityDescriptor ? &attributes_ : nullptr; }

 private:
  alignas(4) unsigned char descriptor_[kFolderDescriptorSize] = {};
  SECURITY_ATTRIBUTES attributes_ = {sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
};
