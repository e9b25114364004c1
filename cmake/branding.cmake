# What a release chooses of its stub: branding (icon and version information)
# and what Windows reads from the manifest. MRV_STUB_CHOICES names every
# choice, for the release build to hand on to the stub's own build.
set(MRV_STUB_CHOICES BRAND_ICON BRAND_PRODUCT_NAME BRAND_COMPANY BRAND_FILE_VERSION BRAND_PRODUCT_VERSION
    BRAND_DESCRIPTION BRAND_COPYRIGHT BRAND_ORIGINAL_FILENAME BRAND_INTERNAL_NAME EXECUTION_LEVEL SUPPORTED_OS)

# Checks the choices given, before anything is built, with messages that say
# what to do: the release build calls it before it hands them on, the stub's
# own build before it uses them. A relative MRV_BRAND_ICON is taken from the
# source folder and made absolute in the cache.
function(mrv_check_stub_choices)
  if(NOT "${MRV_BRAND_ICON}" STREQUAL "")
    get_filename_component(icon "${MRV_BRAND_ICON}" ABSOLUTE BASE_DIR "${PROJECT_SOURCE_DIR}")
    if(NOT EXISTS "${icon}" OR IS_DIRECTORY "${icon}")
      message(FATAL_ERROR "MRV_BRAND_ICON must be the path of an icon file: there is none at ${icon} "
                          "(a relative path is taken from ${PROJECT_SOURCE_DIR})")
    endif()
    file(READ "${icon}" head LIMIT 4 HEX)
    if(NOT head STREQUAL "00000100")
      message(FATAL_ERROR "MRV_BRAND_ICON must be a Windows icon (.ico, beginning 00 00 01 00): ${icon} is none; "
                          "convert it first, e.g. convert logo.png -define icon:auto-resize=48,32,16 brand.ico")
    endif()
    if(NOT icon STREQUAL MRV_BRAND_ICON)
      set(MRV_BRAND_ICON "${icon}" CACHE FILEPATH "Icon (.ico) of the stub; empty: Morvel's, drawn at build time" FORCE)
    endif()
  endif()
  foreach(kind FILE PRODUCT)
    if(DEFINED MRV_BRAND_${kind}_VERSION)
      set(version "${MRV_BRAND_${kind}_VERSION}")
      if(NOT version MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+$")
        message(FATAL_ERROR "MRV_BRAND_${kind}_VERSION must be four numbers such as 1.2.3.4, not '${version}'")
      endif()
      string(REPLACE "." ";" numbers "${version}")
      foreach(number IN LISTS numbers)
        if(number GREATER 65535)
          message(FATAL_ERROR "MRV_BRAND_${kind}_VERSION must be four numbers of at most 65535 each, not '${version}'")
        endif()
      endforeach()
    endif()
  endforeach()
  if(NOT "${MRV_EXECUTION_LEVEL}" MATCHES "^(|asInvoker|highestAvailable|requireAdministrator)$")
    message(FATAL_ERROR "MRV_EXECUTION_LEVEL must be empty, asInvoker, highestAvailable or requireAdministrator, "
                        "not '${MRV_EXECUTION_LEVEL}'")
  endif()
endfunction()

# The choices as cache options, and from them, in the build tree: the icon
# (mrvsfx.ico), the version information (version.rc) and the manifest
# (mrvsfx.manifest). The defaults are Morvel's.
function(mrv_configure_stub_resources)
  mrv_check_stub_choices()
  set(MRV_BRAND_ICON "" CACHE FILEPATH "Icon (.ico) of the stub; empty: Morvel's, drawn at build time")
  set(MRV_BRAND_PRODUCT_NAME "Morvel" CACHE STRING "Product name in the stub's version information")
  set(MRV_BRAND_COMPANY "Morvel" CACHE STRING "Company name in the stub's version information")
  set(MRV_BRAND_FILE_VERSION "${PROJECT_VERSION}.0" CACHE STRING "File version, four numbers: 1.2.3.4")
  set(MRV_BRAND_PRODUCT_VERSION "${PROJECT_VERSION}.0" CACHE STRING "Product version, four numbers: 1.2.3.4")
  set(MRV_BRAND_DESCRIPTION "Morvel setup" CACHE STRING "File description in the stub's version information")
  set(MRV_BRAND_COPYRIGHT "Copyright Morvel" CACHE STRING "Copyright notice in the stub's version information")
  set(MRV_BRAND_ORIGINAL_FILENAME "mrvsfx.exe" CACHE STRING "Original file name in the stub's version information")
  set(MRV_BRAND_INTERNAL_NAME "mrvsfx" CACHE STRING "Internal name in the stub's version information")
  # The execution level (unset: Windows' installer detection decides, which
  # elevates a setup named like one) and the Windows releases the stub is
  # known to run on (declared: no compatibility dialog after a setup that
  # installed nothing, no legacy handling).
  set(MRV_EXECUTION_LEVEL "" CACHE STRING
      "requestedExecutionLevel of the stub's manifest: empty, asInvoker, highestAvailable or requireAdministrator")
  set_property(CACHE MRV_EXECUTION_LEVEL PROPERTY STRINGS "" asInvoker highestAvailable requireAdministrator)
  option(MRV_SUPPORTED_OS "Declare Windows Vista to 11 as supported in the stub's manifest" ON)

  foreach(kind FILE PRODUCT)
    string(REPLACE "." "," MRV_${kind}_VERSION_COMMAS "${MRV_BRAND_${kind}_VERSION}")
  endforeach()
  # Texts in a resource script double their quotes; they may be any UTF-8.
  foreach(field PRODUCT_NAME COMPANY DESCRIPTION COPYRIGHT ORIGINAL_FILENAME INTERNAL_NAME)
    string(REPLACE "\"" "\"\"" MRV_RC_${field} "${MRV_BRAND_${field}}")
  endforeach()
  configure_file("${PROJECT_SOURCE_DIR}/resources/version.rc.in" "${CMAKE_BINARY_DIR}/version.rc" @ONLY)

  # The manifest from its template and the fragments each choice adds.
  set(manifest "${PROJECT_SOURCE_DIR}/resources/manifest")
  set(MRV_MANIFEST_EXECUTION_LEVEL "")
  if(MRV_EXECUTION_LEVEL)
    configure_file("${manifest}/execution-level.xml.in" "${CMAKE_BINARY_DIR}/execution-level.xml" @ONLY)
    file(READ "${CMAKE_BINARY_DIR}/execution-level.xml" MRV_MANIFEST_EXECUTION_LEVEL)
  endif()
  set(MRV_MANIFEST_SUPPORTED_OS "")
  if(MRV_SUPPORTED_OS)
    file(READ "${manifest}/supported-os.xml" MRV_MANIFEST_SUPPORTED_OS)
  endif()
  configure_file("${manifest}/mrvsfx.manifest.in" "${CMAKE_BINARY_DIR}/mrvsfx.manifest" @ONLY)

  if(MRV_BRAND_ICON)
    add_custom_command(
      OUTPUT "${CMAKE_BINARY_DIR}/mrvsfx.ico"
      COMMAND "${CMAKE_COMMAND}" -E copy "${MRV_BRAND_ICON}" "${CMAKE_BINARY_DIR}/mrvsfx.ico"
      DEPENDS "${MRV_BRAND_ICON}"
      COMMENT "Taking the stub's icon from ${MRV_BRAND_ICON}")
  else()
    add_custom_command(
      OUTPUT "${CMAKE_BINARY_DIR}/mrvsfx.ico"
      COMMAND python3 "${PROJECT_SOURCE_DIR}/resources/make_icon.py" "${CMAKE_BINARY_DIR}/mrvsfx.ico"
      DEPENDS "${PROJECT_SOURCE_DIR}/resources/make_icon.py"
      COMMENT "Drawing the stub's icon")
  endif()
  set_source_files_properties("${PROJECT_SOURCE_DIR}/resources/mrvsfx.rc" PROPERTIES
    OBJECT_DEPENDS "${CMAKE_BINARY_DIR}/mrvsfx.ico;${CMAKE_BINARY_DIR}/mrvsfx.manifest")
endfunction()
