#pragma once
// The stub's unpack output: files written with the Win32 wide file calls, by
// their paths whole (long ones after "\\?\"), so that any name and any depth
// is reached and no name is spelt in the ANSI code page.

#include <windows.h>

#include "base/handles_win32.h"
#include "base/wide_text.h"
#include "unpack/buffered_writer.h"
#include "unpack/unpack_output.h"

class Win32Output final : public UnpackOutput {
 public:
  ~Win32Output() { Close(); }

  // Each folder along the path in turn, as MakeSureDirectoryPathExists does,
  // without loading the image-help library for it: a prefix that exists
  // already, or names a drive, simply fails; below the destination one that
  // exists must be a plain folder.
  bool MakeFolders(const OutputPath& path) override;
  bool Create(const OutputPath& path, bool replace) override;
  bool Write(const void* data, std::uint32_t length) override { return writer_.Write(data, length); }
  bool Flush() override { return writer_.Flush(); }
  void Stamp(DateValue date) override;
  bool Close() override;
  void Remove(const OutputPath& path) override;

 private:
  FileHandle file_;
  HeapBlock buffer_;  // made with the first file, kept for every file after it
  BufferedWriter writer_{nullptr, nullptr, nullptr};
};

// `path` whole in wide characters, after "\\?\" where the ANSI calls' length
// would not take it; `below` is where the destination's own folders end in it.
bool WidePath(const OutputPath& path, WideText& wide, std::size_t& below);
