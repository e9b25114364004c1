# The Morvel self-extractor's packing tool, for a project that builds its
# setup with CMake:
#
#   find_package(mrvsfx CONFIG REQUIRED)
#   mrvsfx_add_self_extractor(<name> PAYLOAD <folder> [OUTPUT <file>]
#                             [LEVEL <0-9>|BEST] [MTIME <date>])
#
# packs <folder> (whose files are the payload, mrv.exe among them) into the
# self-extractor <file> (default: <name>.exe in the current binary folder)
# at build time, as the target <name>, built by default. It is made again when
# a payload file changes, or one is added or removed. LEVEL is the tool's
# compression level (BEST its --best); MTIME dates every entry as the tool's
# --mtime does, for reproducible builds. mrvsfx::pack is the tool itself.

get_filename_component(_mrvsfx_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
if(NOT TARGET mrvsfx::pack)
  add_executable(mrvsfx::pack IMPORTED)
  set_target_properties(mrvsfx::pack PROPERTIES IMPORTED_LOCATION "${_mrvsfx_prefix}/bin/mrvsfx-pack")
endif()

function(mrvsfx_add_self_extractor name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "BEST" "PAYLOAD;OUTPUT;LEVEL;MTIME" "")
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "mrvsfx_add_self_extractor: unexpected ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT ARG_PAYLOAD)
    message(FATAL_ERROR "mrvsfx_add_self_extractor: PAYLOAD <folder> is needed")
  endif()
  get_filename_component(payload "${ARG_PAYLOAD}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  set(output "${CMAKE_CURRENT_BINARY_DIR}/${name}.exe")
  if(ARG_OUTPUT)
    get_filename_component(output "${ARG_OUTPUT}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
  endif()
  set(options)
  if(ARG_BEST OR ARG_LEVEL STREQUAL "BEST")
    list(APPEND options --best)
  elseif(ARG_LEVEL MATCHES "^[0-9]$")
    list(APPEND options -${ARG_LEVEL})
  elseif(DEFINED ARG_LEVEL)
    message(FATAL_ERROR "mrvsfx_add_self_extractor: LEVEL takes 0 to 9 or BEST, not '${ARG_LEVEL}'")
  endif()
  if(DEFINED ARG_MTIME)
    list(APPEND options "--mtime=${ARG_MTIME}")
  endif()
  # The payload's files as they stand at each build, and the folder itself,
  # which changes when one is added or removed.
  file(GLOB files LIST_DIRECTORIES false CONFIGURE_DEPENDS "${payload}/*")
  add_custom_command(OUTPUT "${output}"
    COMMAND mrvsfx::pack --quiet ${options} "${payload}" -o "${output}"
    DEPENDS ${files} "${payload}" mrvsfx::pack
    COMMENT "Packing the self-extractor ${name}"
    VERBATIM)
  add_custom_target(${name} ALL DEPENDS "${output}")
endfunction()
