// The unpack routine's output with the Win32 file calls.

#include "unpack/output_win32.h"

#include <cstdlib>

#include "base/path_text.h"
#include "unpack/file_creation.h"
#include "unpack/file_time_win32.h"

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

}  // namespace

void Win32Output::MakeFolders(const char* path) {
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

bool Win32Output::Create(const char* path) {
  Close();
  file_.reset(CreateOutputFile(path));
  if (!file_) return false;
  // Without a buffer the writer writes straight through.
  if (!buffer_) buffer_.reset(static_cast<char*>(std::malloc(kWriteBufferSize)));
  writer_ = BufferedWriter(&WriteToHandle, file_.get(), buffer_.get());
  return true;
}

void Win32Output::Stamp(DateValue date) { StampWriteTime(file_.get(), date); }

bool Win32Output::Close() {
  file_.reset();
  return true;
}
