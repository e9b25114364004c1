# Tests of the Win32 code, run for real under Wine through the cross-compiling
# emulator, in one WINEPREFIX for this build tree.
set(MRV_WINE_PREFIX "${CMAKE_BINARY_DIR}/wineprefix")
set(CMAKE_CROSSCOMPILING_EMULATOR "${PROJECT_SOURCE_DIR}/tests/wine-run;--alone;${MRV_WINE_PREFIX}")

add_library(win32_test_support STATIC win32/scratch.cpp)
target_link_libraries(win32_test_support PUBLIC test_support mrv_driver GTest::gtest)

# add_wine_test(NAME SOURCES... [ENV VAR=VALUE...])
function(add_wine_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;ENV;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE win32_test_support GTest::gtest_main ${ARG_LIBS})
  add_test(NAME ${name} COMMAND ${name})
  # Tests share the Wine prefix's temporary folder and its display.
  set_tests_properties(${name} PROPERTIES RESOURCE_LOCK wine TIMEOUT 300 ENVIRONMENT "${ARG_ENV}")
endfunction()

# A Unix symbolic link, which Wine shows as a reparse point, reached through
# Wine's Z: drive (the Unix root).
set(MRV_LINK_ROOT "${CMAKE_BINARY_DIR}/link-test")
string(REPLACE "/" "\\" MRV_LINK_ROOT_WINDOWS "Z:${MRV_LINK_ROOT}")
add_wine_test(file_system_test SOURCES win32/file_system_test.cpp
  ENV "MRV_LINK_TREE=${MRV_LINK_ROOT_WINDOWS}\\tree;MRV_LINK_TARGET=${MRV_LINK_ROOT_WINDOWS}\\target")
add_test(NAME file_system_test_links
  COMMAND sh -c "rm -rf '${MRV_LINK_ROOT}' && mkdir -p '${MRV_LINK_ROOT}/tree' '${MRV_LINK_ROOT}/target/sub' && echo keep > '${MRV_LINK_ROOT}/target/keep.txt' && echo deep > '${MRV_LINK_ROOT}/target/sub/deep.txt' && echo p > '${MRV_LINK_ROOT}/tree/plain.txt' && ln -s ../target '${MRV_LINK_ROOT}/tree/link'")
set_tests_properties(file_system_test_links PROPERTIES FIXTURES_SETUP links)
set_tests_properties(file_system_test PROPERTIES FIXTURES_REQUIRED links)

add_wine_test(working_folder_test SOURCES win32/working_folder_test.cpp LIBS advapi32
  ENV "MRV_LINK_TREE=${MRV_LINK_ROOT_WINDOWS}\\tree;MRV_LINK_TARGET=${MRV_LINK_ROOT_WINDOWS}\\target")
set_tests_properties(working_folder_test PROPERTIES FIXTURES_REQUIRED links)
add_wine_test(stamp_test_berlin SOURCES win32/stamp_test.cpp ENV "TZ=Europe/Berlin")
add_test(NAME stamp_test_new_york COMMAND stamp_test_berlin)
set_tests_properties(stamp_test_new_york PROPERTIES RESOURCE_LOCK wine ENVIRONMENT "TZ=America/New_York")

add_executable(record_launch win32/helpers/record_launch.cpp)
add_wine_test(launcher_test SOURCES win32/launcher_test.cpp)
add_dependencies(launcher_test record_launch)

# Linked with the stub's resources: its icon and its common-controls manifest.
add_wine_test(window_test SOURCES win32/window_test.cpp ${PROJECT_SOURCE_DIR}/resources/mrvsfx.rc)
target_include_directories(window_test PRIVATE "${CMAKE_BINARY_DIR}" "${PROJECT_SOURCE_DIR}/resources")
add_dependencies(window_test mrvsfx)
add_test(NAME window_test_narrow_screen COMMAND window_test --gtest_filter=ProgressWindowNarrowScreenTest.*)
set_tests_properties(window_test_narrow_screen PROPERTIES RESOURCE_LOCK wine
  ENVIRONMENT "MRV_PRIVATE_SCREEN=300x60")

add_test(NAME window_test_scales COMMAND "${PROJECT_SOURCE_DIR}/tests/win32/scaled-windows"
  "${PROJECT_SOURCE_DIR}/tests/wine-run" "${MRV_WINE_PREFIX}" "$<TARGET_FILE:window_test>")
set_tests_properties(window_test_scales PROPERTIES RESOURCE_LOCK wine TIMEOUT 300)

add_wine_test(unpack_test SOURCES win32/unpack_test.cpp ENV "TZ=Europe/Berlin")

add_executable(probe_setup win32/helpers/probe_setup.cpp)
target_link_libraries(probe_setup PRIVATE mrv_base ZLIB::ZLIB psapi)
target_include_directories(probe_setup PRIVATE "${PROJECT_SOURCE_DIR}")
# A small MSI package for the setup that hands over to the system's
# installer, made with wixl from Debian's packages.
set(MRV_TEST_MSI "${CMAKE_CURRENT_BINARY_DIR}/msi/product.msi")
add_custom_command(OUTPUT "${MRV_TEST_MSI}"
  COMMAND "${CMAKE_COMMAND}" -E echo "installed by msiexec" > installed.txt
  COMMAND wixl -o product.msi "${PROJECT_SOURCE_DIR}/tests/win32/helpers/product.wxs"
  WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}/msi"
  DEPENDS "${PROJECT_SOURCE_DIR}/tests/win32/helpers/product.wxs")
file(MAKE_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}/msi")
add_custom_target(test_msi DEPENDS "${MRV_TEST_MSI}")
# A small NSIS installer, made with makensis from Debian's packages.
set(MRV_NSIS_SETUP "${CMAKE_CURRENT_BINARY_DIR}/nsis_setup.exe")
add_custom_command(OUTPUT "${MRV_NSIS_SETUP}"
  COMMAND makensis -V2 "-DOUT=${MRV_NSIS_SETUP}" "${PROJECT_SOURCE_DIR}/tests/win32/helpers/setup.nsi"
  DEPENDS "${PROJECT_SOURCE_DIR}/tests/win32/helpers/setup.nsi")
add_custom_target(nsis_setup DEPENDS "${MRV_NSIS_SETUP}")

set(MRV_E2E_ENV "MRV_PACK_TOOL=Z:${CMAKE_BINARY_DIR}/mrvsfx-pack.exe;MRV_TEST_MSI=Z:${MRV_TEST_MSI};MRV_NSIS_SETUP=Z:${MRV_NSIS_SETUP};MRV_STUB=Z:${CMAKE_BINARY_DIR}/mrvsfx.exe;MRV_PROBE=Z:${CMAKE_CURRENT_BINARY_DIR}/probe_setup.exe;MRV_CANARY=Z:${CMAKE_CURRENT_BINARY_DIR}/canary.dll;MRV_LOAD_BESIDE=Z:${CMAKE_CURRENT_BINARY_DIR}/load_beside.exe;MRV_REFUSE_WINDOW=Z:${CMAKE_CURRENT_BINARY_DIR}/refuse_window.dll;TZ=Europe/Berlin")
# A UTF-8 locale, in which Wine spells names outside the ANSI code page on disk.
add_library(e2e_fixture STATIC win32/self_extractor_run.cpp)
target_link_libraries(e2e_fixture PUBLIC win32_test_support advapi32)
add_wine_test(e2e_test SOURCES win32/e2e_test.cpp win32/release_choices_test.cpp win32/planted_dll_test.cpp
  win32/signed_test.cpp win32/stub_build_test.cpp win32/windows_pack_tool_test.cpp
  ENV "${MRV_E2E_ENV};LC_ALL=C.UTF-8" LIBS e2e_fixture version)
add_dependencies(e2e_test mrvsfx mrvsfx-pack probe_setup test_msi nsis_setup)

# The self-extractor on a desktop, in this 32-bit prefix and in a 64-bit one,
# where it runs as a 32-bit program among 64-bit ones, as on most Windows.
add_wine_test(desktop_test SOURCES win32/desktop_test.cpp ENV "${MRV_E2E_ENV};LC_ALL=C.UTF-8" LIBS e2e_fixture)
add_dependencies(desktop_test mrvsfx probe_setup test_msi)
add_test(NAME desktop_test_64 COMMAND "${PROJECT_SOURCE_DIR}/tests/wine-run" --alone "${MRV_WINE_PREFIX}64"
  "$<TARGET_FILE:desktop_test>")
set_tests_properties(desktop_test_64 PROPERTIES RESOURCE_LOCK wine TIMEOUT 600
  ENVIRONMENT "${MRV_E2E_ENV};LC_ALL=C.UTF-8;MRV_WINE_ARCH=win64")
# The wait message, and the texts a release chose, by the user's language.
foreach(locale_case "de_DE.UTF-8|Bitte warten: Dateien werden entpackt|1"
                    "de_AT.UTF-8|Bitte warten: Dateien werden entpackt|1"
                    "de_CH.UTF-8|Bitte warten: Dateien werden entpackt|1" "en_US.UTF-8|Please wait: Files extract|0"
                    "fr_FR.UTF-8|Please wait: Files extract|0")
  string(REPLACE "|" ";" parts "${locale_case}")
  list(GET parts 0 locale)
  list(GET parts 1 message)
  list(GET parts 2 german)
  add_test(NAME e2e_message_${locale} COMMAND e2e_test --gtest_filter=*OfTheUsersLanguage)
  set_tests_properties(e2e_message_${locale} PROPERTIES RESOURCE_LOCK wine TIMEOUT 120
    ENVIRONMENT "${MRV_E2E_ENV};LC_ALL=${locale};MRV_EXPECT_MESSAGE=${message};MRV_EXPECT_GERMAN=${german}")
endforeach()

add_library(canary SHARED win32/helpers/canary_dll.cpp)
set_target_properties(canary PROPERTIES PREFIX "")
add_executable(load_beside win32/helpers/load_beside.cpp)
target_link_libraries(load_beside PRIVATE mrv_host)
add_library(refuse_window SHARED win32/helpers/refuse_window.cpp)
set_target_properties(refuse_window PROPERTIES PREFIX "")
target_include_directories(refuse_window PRIVATE "${PROJECT_SOURCE_DIR}")
target_link_options(refuse_window PRIVATE -Wl,--kill-at)
add_dependencies(e2e_test canary load_beside refuse_window)
add_test(NAME stub_image COMMAND "${PROJECT_SOURCE_DIR}/tests/check-stub-image" "${CMAKE_OBJDUMP}" "$<TARGET_FILE:mrvsfx>")
add_test(NAME e2e_planted_dlls COMMAND "${PROJECT_SOURCE_DIR}/tests/win32/planted-dlls"
  "${PROJECT_SOURCE_DIR}/tests/wine-run" "${MRV_WINE_PREFIX}" "${CMAKE_OBJDUMP}" "$<TARGET_FILE:mrvsfx>"
  "$<TARGET_FILE:e2e_test>")
set_tests_properties(e2e_planted_dlls PROPERTIES RESOURCE_LOCK wine TIMEOUT 300 ENVIRONMENT "${MRV_E2E_ENV}")

# The Linux packing tool that the Windows one must agree with, built in this
# tree with the host's compiler.
include(ExternalProject)
ExternalProject_Add(host_pack_tool
  SOURCE_DIR "${PROJECT_SOURCE_DIR}"
  BINARY_DIR "${CMAKE_BINARY_DIR}/host"
  CMAKE_GENERATOR Ninja
  CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DMRV_TESTS=OFF -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++
  BUILD_COMMAND "${CMAKE_COMMAND}" --build <BINARY_DIR> --target mrvsfx-pack
  BUILD_BYPRODUCTS "${CMAKE_BINARY_DIR}/host/mrvsfx-pack"
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON)
add_dependencies(e2e_test host_pack_tool)

# Self-extractors packed by the Windows packing tool (the same bytes as the
# Linux one's), signed with osslsigncode,
# with a long chain, a payload smuggled into the certificate table and
# damaged security directories; each checked by the tool and run.
add_test(NAME e2e_signed COMMAND "${PROJECT_SOURCE_DIR}/tests/win32/signed-stubs"
  "${PROJECT_SOURCE_DIR}/tests/wine-run" "${MRV_WINE_PREFIX}" "$<TARGET_FILE:mrvsfx>"
  "$<TARGET_FILE:probe_setup>" "$<TARGET_FILE:e2e_test>" "${CMAKE_CURRENT_BINARY_DIR}/signed"
  "$<TARGET_FILE:mrvsfx-pack>" "${CMAKE_BINARY_DIR}/host/mrvsfx-pack")
set_tests_properties(e2e_signed PROPERTIES RESOURCE_LOCK wine TIMEOUT 300 ENVIRONMENT "${MRV_E2E_ENV}")

# The stub built again from a copy of the tree at another path (the same
# bytes), and branded with an icon and version information of its own.
add_test(NAME other_builds COMMAND "${PROJECT_SOURCE_DIR}/tests/other-builds"
  "${CMAKE_TOOLCHAIN_FILE}" "$<TARGET_FILE:mrvsfx>" "${CMAKE_CURRENT_BINARY_DIR}/other-builds"
  "$<TARGET_FILE:e2e_test>" "${PROJECT_SOURCE_DIR}/tests/wine-run" "${MRV_WINE_PREFIX}" "$<TARGET_FILE:mrvsfx-pack>")
set_tests_properties(other_builds PROPERTIES RESOURCE_LOCK wine TIMEOUT 600 ENVIRONMENT "${MRV_E2E_ENV}")
