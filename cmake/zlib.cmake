# zlib for the Windows tree, built from Debian's source package (fetched into
# third_party/ by scripts/bootstrap, never committed) so that the stub takes
# only what it calls: sections per function, and the CRC-32 tables and
# inflate's fixed-code tables made at run time instead of 7 KB of them in the
# file.
set(ZLIB_SOURCE_DIR "${PROJECT_SOURCE_DIR}/third_party/zlib/source")
if(NOT EXISTS "${ZLIB_SOURCE_DIR}/inflate.c")
  message(FATAL_ERROR "zlib source missing: run scripts/bootstrap")
endif()
add_library(zlib_static STATIC)
foreach(name adler32 compress crc32 deflate infback inffast inflate inftrees trees uncompr zutil)
  target_sources(zlib_static PRIVATE "${ZLIB_SOURCE_DIR}/${name}.c")
endforeach()
target_include_directories(zlib_static SYSTEM PUBLIC "${ZLIB_SOURCE_DIR}")
target_compile_definitions(zlib_static PRIVATE DYNAMIC_CRC_TABLE BUILDFIXED NO_GZIP)
target_compile_options(zlib_static PRIVATE -O2 -ffunction-sections -fno-asynchronous-unwind-tables -w)
# inflate's inner loop for speed (inflate_fast is most of a deflated
# entry's time: 512 bytes buy about 5% there); the rest of inflate for size.
set_source_files_properties("${ZLIB_SOURCE_DIR}/inffast.c" PROPERTIES COMPILE_OPTIONS -O2)
# For size: zlib's own CRC-32 runs only where the processor has no carry-less
# multiplication, and inflate calls the one-byte-at-a-time MrvAdler32
# (unpack/crc32.h) instead of zlib's unrolled adler32: raw deflate never
# checks one, and the reference alone linked 900 bytes.
foreach(name inflate inftrees crc32 adler32)
  set_source_files_properties("${ZLIB_SOURCE_DIR}/${name}.c" PROPERTIES COMPILE_OPTIONS -Os)
endforeach()
set_source_files_properties("${ZLIB_SOURCE_DIR}/inflate.c" PROPERTIES COMPILE_DEFINITIONS adler32=MrvAdler32)
target_link_libraries(zlib_static PRIVATE mrv_crc32)
add_library(ZLIB::ZLIB ALIAS zlib_static)
