# minizip from Debian's source package, which scripts/bootstrap fetches into
# third_party/ (never committed).
set(MINIZIP_DIR "${PROJECT_SOURCE_DIR}/third_party/minizip/source")
if(NOT EXISTS "${MINIZIP_DIR}/unzip.c")
  message(FATAL_ERROR "minizip source missing: run scripts/bootstrap")
endif()

# The unzip half, built from a copy in the build tree (the fetched source is
# never changed) with the stored-entry copy loop, a byte at a time, replaced by
# memcpy. The CRC-32 and size checks that follow it stay as they are.
file(READ "${MINIZIP_DIR}/unzip.c" unzip_source)
# A newly fetched unzip.c makes the copy anew.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${MINIZIP_DIR}/unzip.c")
set(byte_copy [=[
            for (i=0;i<uDoCopy;i++)
                *(pfile_in_zip_read_info->stream.next_out+i) =
                        *(pfile_in_zip_read_info->stream.next_in+i);
]=])
set(block_copy [=[
            memcpy(pfile_in_zip_read_info->stream.next_out, pfile_in_zip_read_info->stream.next_in, uDoCopy);
]=])
string(FIND "${unzip_source}" "${byte_copy}" first_copy)
string(FIND "${unzip_source}" "${byte_copy}" last_copy REVERSE)
if(first_copy EQUAL -1 OR NOT first_copy EQUAL last_copy OR NOT unzip_source MATCHES "#include <string.h>")
  message(FATAL_ERROR "minizip's unzip.c (${MINIZIP_DIR}) no longer holds its stored-entry copy loop once as "
                      "expected: the build-time change to it needs a look")
endif()
string(REPLACE "${byte_copy}" "${block_copy}" unzip_source "${unzip_source}")
# Every caller names its file functions (unzOpen2_64): without the fallback to
# minizip's stdio ones the stub links none of the C library's file calls.
set(stdio_fallback "        fill_fopen64_filefunc(&us.z_filefunc.zfile_func64);\n")
string(FIND "${unzip_source}" "${stdio_fallback}" first_fallback)
string(FIND "${unzip_source}" "${stdio_fallback}" last_fallback REVERSE)
if(first_fallback EQUAL -1 OR NOT first_fallback EQUAL last_fallback)
  message(FATAL_ERROR "minizip's unzip.c (${MINIZIP_DIR}) no longer falls back on its stdio file functions once "
                      "as expected: the build-time change to it needs a look")
endif()
string(REPLACE "${stdio_fallback}" "        return NULL;\n" unzip_source "${unzip_source}")
file(WRITE "${CMAKE_BINARY_DIR}/minizip/unzip.c.new" "${unzip_source}")
configure_file("${CMAKE_BINARY_DIR}/minizip/unzip.c.new" "${CMAKE_BINARY_DIR}/minizip/unzip.c" COPYONLY)

# The copy is built through unpack/unzip_positions.c, which includes it and
# adds two functions that read minizip's own state; the copy's folder comes
# first, before the fetched source's. minizip calls MrvCrc32 (unpack's
# mrv_crc32) in place of zlib's crc32.
add_library(minizip_unzip STATIC "${PROJECT_SOURCE_DIR}/unpack/unzip_positions.c" "${MINIZIP_DIR}/ioapi.c")
target_include_directories(minizip_unzip PRIVATE "${CMAKE_BINARY_DIR}/minizip")
target_include_directories(minizip_unzip SYSTEM PUBLIC "${MINIZIP_DIR}")
# Reads of 128 KiB, larger than the unpack routine's read-ahead, go straight
# into minizip's buffer instead of through the read-ahead.
target_compile_definitions(minizip_unzip PRIVATE crc32=MrvCrc32 UNZ_BUFSIZE=131072)
target_link_libraries(minizip_unzip PUBLIC ZLIB::ZLIB mrv_crc32)
target_compile_options(minizip_unzip PRIVATE -w ${MRV_SIZE_FLAGS})
if(WIN32)
  # minizip's stdio file functions, which every caller replaces with its own,
  # on the C library's plain calls: the 64-bit ones of mingw-w64 would bring
  # their unwind tables into the stub, though nothing calls them.
  target_compile_definitions(minizip_unzip PUBLIC USE_FILE32API)
endif()

# The zip half: for the packing tool and for tests that build archives.
add_library(minizip_zip STATIC "${MINIZIP_DIR}/zip.c")
target_link_libraries(minizip_zip PUBLIC minizip_unzip)
target_compile_options(minizip_zip PRIVATE -w)
target_compile_definitions(minizip_zip PRIVATE NOCRYPT)
