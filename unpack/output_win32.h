#pragma once
// The stub's unpack output: files written with the Win32 file calls.

#include <windows.h>

#include "base/handles_win32.h"
#include "unpack/buffered_writer.h"
#include "unpack/unpack_output.h"

class Win32Output final : public UnpackOutput {
 public:
  ~Win32Output() { Close(); }

  // Each folder along the path in turn, as MakeSureDirectoryPathExists does,
  // without loading the image-help library for it: a prefix that exists
  // already, or names a drive, simply fails.
  void MakeFolders(const char* path) override;
  bool Create(const char* path) override;
  bool Write(const void* data, std::uint32_t length) override { return writer_.Write(data, length); }
  bool Flush() override { return writer_.Flush(); }
  void Stamp(DateValue date) override;
  bool Close() override;
  void Remove(const char* path) override { DeleteFileA(path); }

 private:
  FileHandle file_;
  HeapBlock buffer_;  // made with the first file, kept for every file after it
  BufferedWriter writer_{nullptr, nullptr, nullptr};
};
