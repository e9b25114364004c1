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
# Where minizip itself found the current entry's local header and the central
# directory, counted from the start of the file: the unpack routine checks
# with them that every entry has bytes of its own (unpack/entry_layout.h).
string(APPEND unzip_source [=[

ZPOS64_T MrvLocalHeaderAt(unzFile file) {
    unz64_s* s = (unz64_s*)file;
    return s->cur_file_info_internal.offset_curfile + s->byte_before_the_zipfile;
}

ZPOS64_T MrvCentralDirectoryAt(unzFile file) {
    unz64_s* s = (unz64_s*)file;
    return s->offset_central_dir + s->byte_before_the_zipfile;
}
]=])
file(WRITE "${CMAKE_BINARY_DIR}/minizip/unzip.c.new" "${unzip_source}")
configure_file("${CMAKE_BINARY_DIR}/minizip/unzip.c.new" "${CMAKE_BINARY_DIR}/minizip/unzip.c" COPYONLY)

# CRC-32 with carry-less multiplication where the processor has it: minizip
# calls MrvCrc32 in place of zlib's crc32. It is the stub's hottest code:
# optimised for speed.
add_library(mrv_crc32 STATIC "${PROJECT_SOURCE_DIR}/unpack/crc32.cpp")
target_compile_options(mrv_crc32 PRIVATE ${MRV_STUB_FLAGS} -O2)
target_include_directories(mrv_crc32 PRIVATE "${CMAKE_BINARY_DIR}/layers/unpack")
target_link_libraries(mrv_crc32 PUBLIC ZLIB::ZLIB)

add_library(minizip_unzip STATIC "${CMAKE_BINARY_DIR}/minizip/unzip.c" "${MINIZIP_DIR}/ioapi.c")
target_include_directories(minizip_unzip SYSTEM PUBLIC "${MINIZIP_DIR}")
# Reads of 128 KiB, larger than the unpack routine's read-ahead, go straight
# into minizip's buffer instead of through the read-ahead.
target_compile_definitions(minizip_unzip PRIVATE crc32=MrvCrc32 UNZ_BUFSIZE=131072)
target_link_libraries(minizip_unzip PUBLIC ZLIB::ZLIB mrv_crc32)
target_compile_options(minizip_unzip PRIVATE -w ${MRV_SIZE_FLAGS})

# The zip half: for the packing tool and for tests that build archives.
add_library(minizip_zip STATIC "${MINIZIP_DIR}/zip.c")
target_link_libraries(minizip_zip PUBLIC minizip_unzip)
target_compile_options(minizip_zip PRIVATE -w)
target_compile_definitions(minizip_zip PRIVATE NOCRYPT)
