# One target per layer: base <- host, unpack <- driver, and the packing tool
# on unpack and base. A layer sees the headers of its own folder and of the
# layers it links, through a folder of links that holds its folder alone, so
# that an include across the layering fails to build. Of a layer's sources,
# those whose names end in _win32 join it on Windows only, those ending in
# _posix everywhere else only.

# `sources` without those of the other platform.
function(mrv_platform_sources out)
  set(kept)
  foreach(source ${ARGN})
    if((WIN32 AND source MATCHES "_posix\\.[a-z]+$") OR (NOT WIN32 AND source MATCHES "_win32\\.[a-z]+$"))
      continue()
    endif()
    list(APPEND kept "${source}")
  endforeach()
  set(${out} ${kept} PARENT_SCOPE)
endfunction()

# Lets `target` see the headers of `folder` as "folder/name.h".
function(mrv_layer target folder)
  set(view "${CMAKE_BINARY_DIR}/layers/${folder}")
  file(MAKE_DIRECTORY "${view}")
  file(CREATE_LINK "${PROJECT_SOURCE_DIR}/${folder}" "${view}/${folder}" SYMBOLIC)
  target_include_directories(${target} PUBLIC "${view}")
endfunction()

# mrv_library(TARGET FOLDER SOURCES... [LINKS...] [STUB]): STUB builds it
# with the stub's flags.
function(mrv_library target folder)
  cmake_parse_arguments(ARG "STUB" "" "SOURCES;LINKS" ${ARGN})
  mrv_platform_sources(sources ${ARG_SOURCES})
  add_library(${target} STATIC ${sources})
  mrv_layer(${target} ${folder})
  if(ARG_STUB)
    target_compile_options(${target} PRIVATE ${MRV_STUB_FLAGS})
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra)
  endif()
  target_link_libraries(${target} PUBLIC ${ARG_LINKS})
endfunction()
