#pragma once
// Where minizip itself found the current entry's local header and the central
// directory, counted from the start of the file (unpack/unzip_positions.c).

#include "unzip.h"

#ifdef __cplusplus
extern "C" {
#endif

ZPOS64_T MrvLocalHeaderAt(unzFile file);
ZPOS64_T MrvCentralDirectoryAt(unzFile file);

#ifdef __cplusplus
}
#endif
