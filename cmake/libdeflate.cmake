# libdeflate, whose strongest level the packing tool's --best takes: the
# system's on Linux (Debian's libdeflate-dev); for the Windows tool its
# compressor built from Debian's source package, which scripts/bootstrap
# fetches into third_party/ (never committed).
if(WIN32)
  set(LIBDEFLATE_DIR "${PROJECT_SOURCE_DIR}/third_party/libdeflate/source")
  if(NOT EXISTS "${LIBDEFLATE_DIR}/lib/deflate_compress.c")
    message(FATAL_ERROR "libdeflate source missing: run scripts/bootstrap")
  endif()
  add_library(libdeflate_static STATIC "${LIBDEFLATE_DIR}/lib/deflate_compress.c" "${LIBDEFLATE_DIR}/lib/utils.c"
                                       "${LIBDEFLATE_DIR}/lib/x86/cpu_features.c")
  target_include_directories(libdeflate_static SYSTEM PUBLIC "${LIBDEFLATE_DIR}")
  target_compile_options(libdeflate_static PRIVATE -O2 -w)
  add_library(Libdeflate::libdeflate ALIAS libdeflate_static)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(LIBDEFLATE REQUIRED IMPORTED_TARGET libdeflate)
  add_library(Libdeflate::libdeflate ALIAS PkgConfig::LIBDEFLATE)
endif()
