# The release: the packing tool with the stub beside it (built through the
# mingw toolchain in a tree of its own, with the branding and manifest
# choices handed on), installed, with a CMake package for consumers, and
# packaged as a .tar.gz and a .deb.
include(ExternalProject)
mrv_check_stub_choices()
set(stub_args -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/mingw-i686.cmake -DCMAKE_BUILD_TYPE=MinSizeRel
              -DMRV_TESTS=OFF)
foreach(choice ${MRV_STUB_CHOICES})
  if(DEFINED MRV_${choice})
    list(APPEND stub_args "-DMRV_${choice}=${MRV_${choice}}")
  endif()
endforeach()
ExternalProject_Add(stub
  SOURCE_DIR "${PROJECT_SOURCE_DIR}"
  BINARY_DIR "${CMAKE_BINARY_DIR}/stub"
  CMAKE_GENERATOR Ninja
  CMAKE_ARGS ${stub_args}
  BUILD_COMMAND "${CMAKE_COMMAND}" --build <BINARY_DIR> --target mrvsfx
  BUILD_BYPRODUCTS "${CMAKE_BINARY_DIR}/stub/mrvsfx.exe"
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON)
add_dependencies(mrvsfx-pack stub)
# What Debian's own stripping drops beside the symbols (cpack and
# `cmake --install --strip` strip those).
add_custom_command(TARGET mrvsfx-pack POST_BUILD
  COMMAND "${CMAKE_OBJCOPY}" --remove-section=.comment --remove-section=.note "$<TARGET_FILE:mrvsfx-pack>")
install(TARGETS mrvsfx-pack RUNTIME DESTINATION bin)
install(FILES "${CMAKE_BINARY_DIR}/stub/mrvsfx.exe" DESTINATION share/mrvsfx)

# For find_package(mrvsfx CONFIG): the tool and mrvsfx_add_self_extractor.
include(CMakePackageConfigHelpers)
write_basic_package_version_file("${CMAKE_BINARY_DIR}/mrvsfxConfigVersion.cmake"
  COMPATIBILITY SameMajorVersion ARCH_INDEPENDENT)
install(FILES cmake/mrvsfxConfig.cmake "${CMAKE_BINARY_DIR}/mrvsfxConfigVersion.cmake" DESTINATION share/cmake/mrvsfx)

# The manual page and the changelog compressed as Debian wants them: at the
# highest level, without a name or a time in the header.
foreach(document "resources/mrvsfx-pack.1|mrvsfx-pack.1.gz" "resources/debian/changelog|changelog.gz")
  string(REPLACE "|" ";" parts "${document}")
  list(GET parts 0 source)
  list(GET parts 1 compressed)
  add_custom_command(OUTPUT "${CMAKE_BINARY_DIR}/${compressed}"
    COMMAND gzip -9nc "${PROJECT_SOURCE_DIR}/${source}" > "${CMAKE_BINARY_DIR}/${compressed}"
    DEPENDS "${source}")
  list(APPEND MRV_DOCUMENTS "${CMAKE_BINARY_DIR}/${compressed}")
endforeach()
add_custom_target(documents ALL DEPENDS ${MRV_DOCUMENTS})
install(FILES "${CMAKE_BINARY_DIR}/mrvsfx-pack.1.gz" DESTINATION share/man/man1)
install(FILES "${CMAKE_BINARY_DIR}/changelog.gz" resources/debian/copyright DESTINATION share/doc/mrvsfx)

set(CPACK_PACKAGE_NAME mrvsfx)
set(CPACK_PACKAGE_VENDOR Morvel)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Morvel self-extractor: the packing tool and its Windows stub")
set(CPACK_PACKAGE_DESCRIPTION "mrvsfx-pack writes Morvel self-extracting setups: a small Windows program that
unpacks its payload into a fresh folder behind a progress window, runs the
setup program mrv.exe from there and removes the folder. It refuses any
payload the stub would not unpack faithfully, reads what it wrote back with
the stub's own routine, and checks finished, signed self-extractors.")
set(CPACK_GENERATOR TGZ DEB)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Morvel release engineering <release@morvel.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
# The same package from the same commit: cpack dates what it packs at
# SOURCE_DATE_EPOCH, taken from the commit where it is not set.
execute_process(COMMAND git -C "${PROJECT_SOURCE_DIR}" log -1 --format=%ct
                OUTPUT_VARIABLE MRV_COMMIT_TIME OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT MRV_COMMIT_TIME)
  file(TIMESTAMP "${PROJECT_SOURCE_DIR}/CMakeLists.txt" MRV_COMMIT_TIME "%s" UTC)
endif()
configure_file(cmake/cpack-options.cmake.in "${CMAKE_BINARY_DIR}/cpack-options.cmake" @ONLY)
set(CPACK_PROJECT_CONFIG_FILE "${CMAKE_BINARY_DIR}/cpack-options.cmake")
include(CPack)
