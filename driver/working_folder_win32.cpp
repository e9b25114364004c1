// The working folder's host calls carried out with Win32.

#include "driver/working_folder_win32.h"

#include <windows.h>

#include "base/code_page_win32.h"
#include "base/handles_win32.h"
#include "base/long_path.h"
#include "base/run_time_functions_win32.h"
#include "base/waiting_win32.h"
#include "host/file_system.h"

std::int64_t Win32WorkingFolderHost::ProbePath(const char* path) { return ::ProbePath(path); }
int Win32WorkingFolderHost::DeleteFileAt(const char* path) { return ::DeleteFileAt(path); }
int Win32WorkingFolderHost::CreateFolder(const char* path) { return CreateFolderWith(path, access_.attributes(), make_); }
// In the form the wide calls take at any length: the clean-up reaches every
// depth of a tree the setup unpacked or left.
bool Win32WorkingFolderHost::Widen(std::string_view path, WideText& wide) {
  WideText named;
  return AnsiToWide(path, named) && LongPathForm(named.view(), wide);
}

void Win32WorkingFolderHost::OtherForms(FolderForms& forms) {
  const wchar_t* folder = forms.named.c_str();
  FillFromCall(forms.long_form, [&](wchar_t* buffer, DWORD size) { return GetLongPathNameW(folder, buffer, size); });
  FillFromCall(forms.short_form, [&](wchar_t* buffer, DWORD size) { return GetShortPathNameW(folder, buffer, size); });
  forms.final_form.Resize(0);
  const auto final_path = FindGetFinalPathNameByHandleW();
  if (!final_path) return;
  // Opened only to be named, which a folder allows with backup semantics
  // alone; shared every way, so that it holds up nobody.
  const FileHandle opened(CreateFileW(folder, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (opened) {
    FillFromCall(forms.final_form, [&](wchar_t* buffer, DWORD size) {
      return final_path(opened.get(), buffer, size, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    });
  }
}

// Upper case without a language's special rules, as the file system folds.
void Win32WorkingFolderHost::FoldCase(WideText& text) {
  if (!text.empty()) CharUpperBuffW(text.buffer(), static_cast<DWORD>(text.size()));
}

void Win32WorkingFolderHost::Pause(unsigned ms) { WaitAnswering(nullptr, ms); }
