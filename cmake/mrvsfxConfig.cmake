# The Morvel self-extractor's packing tool, for a project that builds its
# setup with CMake:
#
#   find_package(mrvsfx CONFIG REQUIRED)
#   mrvsfx_add_self_extractor(<name> PAYLOAD <folder|file.zip> [OUTPUT <file>]
#                             [STUB <file>] [LEVEL <0-9>|BEST] [MTIME <date>]
#                             [TITLE <text>] [MESSAGE <text>]
#                             [GERMAN_TITLE <text>] [GERMAN_MESSAGE <text>]
#                             [PASS_ARGUMENTS] [PASS_EXIT_CODE] [SELF_PATH])
#
# packs <folder> (whose files and sub-folders are the payload, mrv.exe at its
# root) or a .zip into the self-extractor <file> (default: <name>.exe in the
# current binary folder) at build time, as the target <name>, built by
# default. It is made again when a payload file changes, or one is added or
# removed, when the stub changes, and when a choice does. STUB is a stub of
# your own (a branded one; relative to the current source folder), LEVEL the
# tool's compression level (BEST its --best), MTIME dates every entry as the
# tool's --mtime does, for reproducible builds; the others are the tool's
# options of the same names (--title, --pass-arguments, ...). mrvsfx::pack is
# the tool itself.

get_filename_component(_mrvsfx_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
if(NOT TARGET mrvsfx::pack)
  add_executable(mrvsfx::pack IMPORTED)
  set_target_properties(mrvsfx::pack PROPERTIES IMPORTED_LOCATION "${_mrvsfx_prefix}/bin/mrvsfx-pack")
endif()

function(mrvsfx_add_self_extractor name)
  set(choices PASS_ARGUMENTS PASS_EXIT_CODE SELF_PATH)
  set(texts TITLE MESSAGE GERMAN_TITLE GERMAN_MESSAGE)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "BEST;${choices}" "PAYLOAD;OUTPUT;STUB;LEVEL;MTIME;${texts}" "")
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "mrvsfx_add_self_extractor: unexpected ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  # LEVEL BEST reads as LEVEL without a value and the keyword BEST.
  if(ARG_BEST)
    list(REMOVE_ITEM ARG_KEYWORDS_MISSING_VALUES LEVEL)
  endif()
  if(ARG_KEYWORDS_MISSING_VALUES)
    message(FATAL_ERROR "mrvsfx_add_self_extractor: ${ARG_KEYWORDS_MISSING_VALUES} needs a value")
  endif()
  if(NOT ARG_PAYLOAD)
    message(FATAL_ERROR "mrvsfx_add_self_extractor: PAYLOAD <folder> is needed")
  endif()
  get_filename_component(payload "${ARG_PAYLOAD}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  if(NOT EXISTS "${payload}")
    message(FATAL_ERROR "mrvsfx_add_self_extractor: PAYLOAD '${payload}' does not exist")
  endif()
  set(output "${CMAKE_CURRENT_BINARY_DIR}/${name}.exe")
  if(ARG_OUTPUT)
    get_filename_component(output "${ARG_OUTPUT}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
  endif()
  set(options)
  set(stub)
  if(ARG_STUB)
    get_filename_component(stub "${ARG_STUB}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    # A stub this project builds need not stand yet.
    get_source_file_property(generated "${stub}" GENERATED)
    if(NOT EXISTS "${stub}" AND NOT generated)
      message(FATAL_ERROR "mrvsfx_add_self_extractor: STUB '${stub}' does not exist: "
                          "name a stub built and branded beforehand, or one a rule of this project makes")
    endif()
    list(APPEND options "--stub=${stub}")
  endif()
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
  foreach(text IN LISTS texts)
    if(DEFINED ARG_${text})
      string(TOLOWER "${text}" option)
      string(REPLACE "_" "-" option "${option}")
      # A text is one argument of the tool whatever it holds: a ';' in it
      # would otherwise split it in two as the options list is expanded.
      string(REPLACE ";" "\\;" value "${ARG_${text}}")
      list(APPEND options "--${option}=${value}")
    endif()
  endforeach()
  foreach(choice IN LISTS choices)
    if(ARG_${choice})
      string(TOLOWER "${choice}" option)
      string(REPLACE "_" "-" option "${option}")
      list(APPEND options "--${option}")
    endif()
  endforeach()
  # The options in a file that changes only when they do: a choice changed
  # packs again whatever the generator (some do not compare command lines).
  set(choices_file "${CMAKE_CURRENT_BINARY_DIR}/${name}.mrvsfx-options")
  string(REPLACE ";" "\n" written "${options}\n")
  set(standing "")
  if(EXISTS "${choices_file}")
    file(READ "${choices_file}" standing)
  endif()
  if(NOT standing STREQUAL written)
    file(WRITE "${choices_file}" "${written}")
  endif()
  # The payload's files and folders as they stand at each build, and the
  # folder itself, which changes when one is added or removed.
  set(files "${payload}")
  if(IS_DIRECTORY "${payload}")
    file(GLOB_RECURSE files LIST_DIRECTORIES true CONFIGURE_DEPENDS "${payload}/*")
    list(APPEND files "${payload}")
  endif()
  add_custom_command(OUTPUT "${output}"
    COMMAND mrvsfx::pack --quiet ${options} "${payload}" -o "${output}"
    DEPENDS ${files} ${stub} "${choices_file}" mrvsfx::pack
    COMMENT "Packing the self-extractor ${name}"
    VERBATIM)
  add_custom_target(${name} ALL DEPENDS "${output}")
endfunction()
