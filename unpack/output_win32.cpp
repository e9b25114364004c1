// The unpack routine's output with the Win32 file calls.

#include "unpack/output_win32.h"

#include <cstdlib>

#include "base/code_page_win32.h"
#include "base/long_path.h"
#include "base/utf8.h"
#include "unpack/file_creation.h"
#include "unpack/file_time_win32.h"

namespace {

bool WriteToHandle(void* file, const void* data, std::uint32_t length) {
  DWORD written = 0;
  return WriteFile(static_cast<HANDLE>(file), data, length, &written, nullptr) && written == length;
}

HANDLE CreateOutputFile(const wchar_t* path, bool replace) {
  HANDLE file = INVALID_HANDLE_VALUE;
  CreateInTurn([&](FileCreation way) {
    if (way != FileCreation::kNew && !replace) return false;
    const DWORD disposition = way == FileCreation::kNew       ? CREATE_NEW
                              : way == FileCreation::kReplace ? CREATE_ALWAYS
                                                              : TRUNCATE_EXISTING;
    // Emptying keeps the file's own attributes: asking for others is what
    // Windows refuses.
    const DWORD attributes = way == FileCreation::kEmptyExisting ? 0 : FILE_ATTRIBUTE_NORMAL;
    file = CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, disposition, attributes, nullptr);
    return file != INVALID_HANDLE_VALUE;
  });
  return file;
}

// A folder that stood already, and is one to write in: no link or junction
// that leads elsewhere.
bool IsPlainFolder(const wchar_t* path) {
  const DWORD attributes = GetFileAttributesW(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
         !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

}  // namespace

bool WidePath(const OutputPath& path, WideText& wide, std::size_t& below) {
  WideText joined;
  if (!AnsiToWide(path.base, joined)) return false;
  const std::size_t base_size = joined.size();
  const bool named = path.utf8 ? AppendUtf8(path.name, joined) : AppendAnsi(path.name, joined);
  // The wide folder calls take paths up to MAX_PATH less 12 characters.
  if (!named || (joined.size() < MAX_PATH - 12 ? !wide.Assign(joined.view()) : !LongPathForm(joined.view(), wide)))
    return false;
  below = base_size + (wide.size() - joined.size());
  return true;
}

bool Win32Output::MakeFolders(const OutputPath& path) {
  WideText wide;
  std::size_t below = 0;
  if (!WidePath(path, wide, below)) return false;
  wchar_t* text = wide.buffer();
  // After the prefix "\\?\", the first separator of the path itself; below
  // a destination that stands, the first after it. Each call to the file system costs
  // (under Wine a round trip to its server), for every file of a tree.
  const std::size_t first = !path.name.empty() ? below : wide.view().starts_with(L"\\\\?\\") ? 4 : 1;
  for (std::size_t i = first; i < wide.size(); ++i) {
    if (text[i] != L'\\') continue;
    text[i] = L'\0';
    const bool made = CreateDirectoryW(text, nullptr) || i < below || IsPlainFolder(text);
    text[i] = L'\\';
    if (!made) return false;
  }
  return true;
}

bool Win32Output::Create(const OutputPath& path, bool replace) {
  Close();
  WideText wide;
  std::size_t below;
  if (!WidePath(path, wide, below)) return false;
  file_.reset(CreateOutputFile(wide.c_str(), replace));
  if (!file_) return false;
  // Without a buffer the writer writes straight through.
  if (!buffer_) buffer_.reset(static_cast<char*>(std::malloc(kWriteBufferSize)));
  writer_ = BufferedWriter(&WriteToHandle, file_.get(), buffer_.get());
  return true;
}

void Win32Output::Remove(const OutputPath& path) {
  WideText wide;
  std::size_t below;
  if (WidePath(path, wide, below)) DeleteFileW(wide.c_str());
}

void Win32Output::Stamp(DateValue date) { StampWriteTime(file_.get(), date); }

bool Win32Output::Close() {
  file_.reset();
  return true;
}
