# The compiler flags every build shares, and those of the stub's own code.

# The stub's code has no RTTI, which UBSan's check of dynamic types needs
# where the tests' and fuzz targets' code calls into it.
if(MRV_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize=vptr -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
if(MRV_FUZZ)
  # Every library the fuzz targets call is instrumented for them.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize=vptr)
endif()

if(MRV_PACKAGE AND NOT WIN32)
  # The released tool is built as Debian builds its own packages: with its
  # hardening flags (all of them), and against the system's zlib.
  foreach(kind CPPFLAGS CXXFLAGS CFLAGS LDFLAGS)
    execute_process(COMMAND "${CMAKE_COMMAND}" -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get ${kind}
                    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    separate_arguments(MRV_DEB_${kind} UNIX_COMMAND "${flags}")
  endforeach()
  add_compile_options(${MRV_DEB_CPPFLAGS} "$<$<COMPILE_LANGUAGE:CXX>:${MRV_DEB_CXXFLAGS}>"
                      "$<$<COMPILE_LANGUAGE:C>:${MRV_DEB_CFLAGS}>")
  add_link_options(${MRV_DEB_LDFLAGS})
endif()

# No build path in any output: the same commit builds the same bytes anywhere.
add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}/=)

# The stub's own code: no exceptions, no RTTI, small; on Windows with stack
# canaries, whose value the stub seeds itself (base/stack_guard_win32.cpp).
# MRV_SIZE_FLAGS let the linker drop what the stub does not call.
set(MRV_STUB_FLAGS -Wall -Wextra -fno-exceptions -fno-rtti)
set(MRV_SIZE_FLAGS "")
if(WIN32)
  list(APPEND MRV_STUB_FLAGS -fstack-protector-strong)
  if(CMAKE_BUILD_TYPE STREQUAL "MinSizeRel")
    # Compares instead of jump tables: a few bytes for each switch.
    set(MRV_SIZE_FLAGS -ffunction-sections -fdata-sections -fno-asynchronous-unwind-tables -fno-jump-tables)
    list(APPEND MRV_STUB_FLAGS ${MRV_SIZE_FLAGS})
  endif()
  # Every declaration of the SDK is seen, the newest Windows' included:
  # tests/check-stub-image keeps the stub's imports to Windows XP SP3 and
  # names what must be looked up at run time (base/run_time_functions_win32.h).
  add_compile_definitions(WIN32_LEAN_AND_MEAN _WIN32_WINNT=0x0A00 WINVER=0x0A00)
endif()
