// The stub's unpack output: files written with the Win32 file calls.

#include <windows.h>

#include <cstdlib>

#include "base/path_text.h"
#include "base/win32_handles.h"
#include "unpack/buffered_writer.h"
#include "unpack/file_creation.h"
#include "unpack/file_time.h"
#include "unpack/unpack.h"
#include "unpack/win32_archive_file.h"

namespace {

bool WriteToHandle(void* file, const void* data, std::uint32_t length) {
  DWORD written = 0;
  return WriteFile(static_cast<HANDLE>(file), data, length, &written, nullptr) && written == length;
}

HANDLE CreateOutputFile(const char* path) {
  HANDLE file = INVALID_HANDLE_VALUE;
  CreateInTurn([&](FileCreation way) {
    const DWORD disposition = way == FileCreation::kNew       ? CREATE_NEW
                              : way == FileCreation::kReplace ? CREATE_ALWAYS
                                                              : TRUNCATE_EXISTING;
    // Emptying keeps the file's own attributes: asking for others is what
    // Windows refuses.
    const DWORD attributes = way == FileCreation::kEmptyExisting ? 0 : FILE_ATTRIBUTE_NORMAL;
    file = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, disposition, attributes, nullptr);
    return file != INVALID_HANDLE_VALUE;
  });
  return file;
}

class Win32Output final : public UnpackOutput {
 public:
  ~Win32Output() { Close(); }

  // Each folder along the path in turn, as MakeSureDirectoryPathExists does,
  // without loading the image-help library for it: a prefix that exists
  // already, or names a drive, simply fails.
  void MakeFolders(const char* path) override {
    PathText prefix;
    if (!prefix.Assign(path)) return;
    char* text = prefix.buffer();
    for (std::size_t i = 1; i < prefix.size(); ++i) {
      if (text[i] != '\\') continue;
      text[i] = '\0';
      CreateDirectoryA(text, nullptr);
      text[i] = '\\';
    }
  }

  bool Create(const char* path) override {
    Close();
    file_.reset(CreateOutputFile(path));
    if (!file_) return false;
    buffer_ = static_cast<char*>(std::malloc(kWriteBufferSize));
    writer_ = BufferedWriter(&WriteToHandle, file_.get(), buffer_);
    return true;
  }

  bool Write(const void* data, std::uint32_t length) override { return writer_.Write(data, length); }

  bool Flush() override { return writer_.Flush(); }

  void Stamp(DateValue date) override { StampWriteTime(file_.get(), date); }

  bool Close() override {
    std::free(buffer_);
    buffer_ = nullptr;
    file_.reset();
    return true;
  }

  void Remove(const char* path) override { DeleteFileA(path); }

 private:
  FileHandle file_;
  char* buffer_ = nullptr;
  BufferedWriter writer_{&WriteToHandle, nullptr, nullptr};
};

}  // namespace

int UnpackArchive(ArchiveFile& file, const char* pattern, const char* destination, int mode) {
  Win32Output output;
  return UnpackArchiveTo(output, file, pattern, destination, mode);
}
