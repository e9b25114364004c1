// The unpack routine with the stub's own archive file and output.

#include "base/code_page_win32.h"
#include "unpack/archive_file_win32.h"
#include "unpack/output_win32.h"
#include "unpack/unpack.h"

int UnpackArchive(ArchiveFile& file, const char* pattern, const char* destination, int mode) {
  Win32Output output;
  return UnpackArchiveTo(output, file, pattern, destination, mode);
}

// The ANSI path is converted to wide text so the archive opens by its wide path. A null path, a
// failed conversion or a file that does not open each give 0 files written.
int UnpackArchive(const char* archive_path, const char* pattern, const char* destination, int mode) {
  WideText path;
  if (!archive_path || !AnsiToWide(archive_path, path)) return 0;
  Win32ArchiveFile file(path.c_str());
  return file ? UnpackArchive(file, pattern, destination, mode) : 0;
}
