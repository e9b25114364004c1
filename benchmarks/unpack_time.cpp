// The stub's own unpack routine alone, under Wine's clock: the archive ARCHIVE
// unpacked into FOLDER with the stub's file output (CRC-32 and size checks,
// time stamps included), without process start-up, window or setup program;
// flat, or with "tree" as the stub unpacks a payload whose tree it keeps.
//   unpack_time ARCHIVE FOLDER [tree]  ->  elapsed_ms=... written=...

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "unpack/unpack.h"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  LARGE_INTEGER frequency, start, end;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  const int mode = argc > 3 && std::strcmp(argv[3], "tree") == 0 ? UnpackWithFolders : UnpackFlat;
  const int written = UnpackArchive(argv[1], "*.*", argv[2], mode);
  QueryPerformanceCounter(&end);
  std::printf("elapsed_ms=%.3f written=%d\n", (end.QuadPart - start.QuadPart) * 1000.0 / frequency.QuadPart, written);
  return written > 0 ? 0 : 1;
}
