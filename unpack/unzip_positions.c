/* minizip's unzip.c as the build copies it (cmake/minizip.cmake), with two
   functions that say where minizip itself found the current entry's local
   header and the central directory, counted from the start of the file: the
   unpack routine checks with them that every entry has bytes of its own. They
   read minizip's own state, which unzip.c alone declares: hence the include
   of that file rather than of its header. */

#include "unzip.c"

#include "unzip_positions.h"

/* The fields read, of the type they are read as: a change upstream stops the
   build here rather than misreading. */
_Static_assert(sizeof(((unz64_s*)0)->byte_before_the_zipfile) == sizeof(ZPOS64_T), "unz64_s changed");
_Static_assert(sizeof(((unz64_s*)0)->offset_central_dir) == sizeof(ZPOS64_T), "unz64_s changed");
_Static_assert(sizeof(((unz64_s*)0)->cur_file_info_internal.offset_curfile) == sizeof(ZPOS64_T), "unz64_s changed");

ZPOS64_T MrvLocalHeaderAt(unzFile file) {
  const unz64_s* s = (const unz64_s*)file;
  return s->cur_file_info_internal.offset_curfile + s->byte_before_the_zipfile;
}

ZPOS64_T MrvCentralDirectoryAt(unzFile file) {
  const unz64_s* s = (const unz64_s*)file;
  return s->offset_central_dir + s->byte_before_the_zipfile;
}
