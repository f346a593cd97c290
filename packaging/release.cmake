# Releases: the version header, the DLL as it ships (stripped, with its version resource)
# and the two packages: sonivane-VERSION-win32.zip for host users (win32 preset) and
# sonivane-tools_VERSION_i386.deb with the Linux tools (linux preset), made by the
# package presets of the same names; the source tarball is the target source_tarball.
# scripts/release.sh makes all three and their SHA256SUMS.

# ---- the version, from project(VERSION) -------------------------------------------
# The copyright line is the licence's own.
file(STRINGS ${CMAKE_SOURCE_DIR}/LICENSE SONIVANE_COPYRIGHT REGEX "^Copyright " LIMIT_COUNT 1)
configure_file(${CMAKE_CURRENT_LIST_DIR}/sonivane_version.h.in
  ${CMAKE_BINARY_DIR}/generated/sonivane_version.h @ONLY)
# Link to it for sonivane_version.h.
add_library(sonivane_version INTERFACE)
target_include_directories(sonivane_version INTERFACE ${CMAKE_BINARY_DIR}/generated)

# For scripts: the version as plain text.
file(WRITE ${CMAKE_BINARY_DIR}/release/version.txt "${PROJECT_VERSION}\n")

set(CPACK_PACKAGE_VENDOR "The Sonivane developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
# Reproducible packages: file times, modes, time zone and the dependencies are fixed
# before cpack writes anything (cpack_project.cmake, normalize_staging.cmake).
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/cpack_project_config.cmake)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/normalize_staging.cmake)

# ---- the source tarball: build/sonivane-VERSION.tar.xz --------------------------------
# The committed tree of HEAD as git archive writes it (file times the commit's, modes
# 0644/0755), compressed single-threaded so that the bytes do not depend on the machine.
find_program(GIT_EXECUTABLE git)
find_program(XZ_EXECUTABLE xz)
if(GIT_EXECUTABLE AND XZ_EXECUTABLE AND EXISTS ${CMAKE_SOURCE_DIR}/.git)
  set(tarball ${CMAKE_SOURCE_DIR}/build/sonivane-${PROJECT_VERSION}.tar.xz)
  add_custom_target(source_tarball
    COMMAND ${CMAKE_COMMAND} -E env TZ=UTC LC_ALL=C.UTF-8
      sh -c "${GIT_EXECUTABLE} -c tar.umask=0022 archive --format=tar --prefix=sonivane-${PROJECT_VERSION}/ HEAD | ${XZ_EXECUTABLE} -9 -T1 -c >'${tarball}.part' && mv '${tarball}.part' '${tarball}'"
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
    COMMENT "Source tarball ${tarball} from the commit HEAD"
    VERBATIM)
endif()

if(WIN32)
  # ---- the DLL as it ships --------------------------------------------------------
  # Nothing in the DLL unwinds: it has no exceptions and no unwinder, and Windows does
  # not read DWARF unwind tables. Debuggers find the frames in sonivane.dll.debug.
  target_compile_options(sonivane_core PRIVATE -fno-asynchronous-unwind-tables -fno-unwind-tables)
  target_compile_options(sonivane PRIVATE -fno-asynchronous-unwind-tables -fno-unwind-tables)
  enable_language(RC)
  target_sources(sonivane PRIVATE ${CMAKE_CURRENT_LIST_DIR}/sonivane.rc)
  target_link_libraries(sonivane PRIVATE sonivane_version)
  # The file version in the PE header as well, from the same number.
  set_target_properties(sonivane PROPERTIES VERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR})
  # Stripped of symbols and debug information; the linked file stays beside it as
  # sonivane.dll.debug, which the debug link names, for debuggers and the call-graph walk.
  # strip and objcopy write the time into the PE header unless SOURCE_DATE_EPOCH names
  # one: 0, as the linker's --no-insert-timestamp.
  add_custom_command(TARGET sonivane POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy sonivane.dll sonivane.dll.debug
    COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=0 ${CMAKE_STRIP} --strip-all sonivane.dll
    COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=0
      ${CMAKE_OBJCOPY} --add-gnu-debuglink=sonivane.dll.debug sonivane.dll
    WORKING_DIRECTORY $<TARGET_FILE_DIR:sonivane>
    BYPRODUCTS ${CMAKE_BINARY_DIR}/sonivane.dll.debug
    VERBATIM)

  # ---- the host user's guide, its settings read from the plug-in ---------------------
  add_executable(describe_settings ${CMAKE_CURRENT_LIST_DIR}/describe_settings.cpp)
  target_link_libraries(describe_settings PRIVATE testhost)
  add_dependencies(describe_settings sonivane)
  set(guide ${CMAKE_BINARY_DIR}/release/README.txt)
  # The settings section and the limits the guide's text quotes (the longest
  # frequency-domain sweep), both as the plug-in applies them.
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/release/settings.txt ${CMAKE_BINARY_DIR}/release/limits.cmake
    COMMAND describe_settings ${CMAKE_BINARY_DIR}/release/settings.txt ${CMAKE_BINARY_DIR}/release/limits.cmake
    DEPENDS describe_settings sonivane
    COMMENT "Reading the settings of sonivane.dll for the guide"
    VERBATIM)
  # What the DLL holds of the compiler's runtime, and those licences' texts.
  set(notices ${CMAKE_BINARY_DIR}/release/THIRD-PARTY-NOTICES.txt)
  set(licences ${CMAKE_CURRENT_LIST_DIR}/licenses/ZPL-2.1.txt ${CMAKE_CURRENT_LIST_DIR}/licenses/GCC-exception-3.1.txt
    ${CMAKE_CURRENT_LIST_DIR}/licenses/GPL-3.txt)
  add_custom_command(OUTPUT ${notices}
    COMMAND ${CMAKE_COMMAND} -DNOTICE=${CMAKE_CURRENT_LIST_DIR}/notices-win32.txt "-DLICENSES=${licences}"
      -DOUT=${notices} -DCRLF=ON -P ${CMAKE_CURRENT_LIST_DIR}/notices.cmake
    DEPENDS ${CMAKE_CURRENT_LIST_DIR}/notices-win32.txt ${CMAKE_CURRENT_LIST_DIR}/notices.cmake ${licences}
    VERBATIM)
  add_custom_command(OUTPUT ${guide} ${CMAKE_BINARY_DIR}/release/LICENSE.txt ${CMAKE_BINARY_DIR}/release/SHA256SUMS
    COMMAND ${CMAKE_COMMAND}
      -DTEMPLATE=${CMAKE_CURRENT_LIST_DIR}/README.txt.in
      -DSETTINGS=${CMAKE_BINARY_DIR}/release/settings.txt
      -DLICENSE=${CMAKE_SOURCE_DIR}/LICENSE
      -DDLL=$<TARGET_FILE:sonivane>
      -DNOTICES=${notices}
      -DOUT=${CMAKE_BINARY_DIR}/release
      -DVERSION=${PROJECT_VERSION}
      -DLIMITS=${CMAKE_BINARY_DIR}/release/limits.cmake
      -P ${CMAKE_CURRENT_LIST_DIR}/release_files.cmake
    DEPENDS ${CMAKE_CURRENT_LIST_DIR}/README.txt.in ${CMAKE_CURRENT_LIST_DIR}/release_files.cmake
      ${CMAKE_BINARY_DIR}/release/settings.txt ${CMAKE_BINARY_DIR}/release/limits.cmake
      ${CMAKE_SOURCE_DIR}/LICENSE ${notices} sonivane
    COMMENT "The guide, licence and SHA256SUMS of the release"
    VERBATIM)
  add_custom_target(release_files ALL DEPENDS ${guide})

  # ---- sonivane-VERSION-win32.zip ----------------------------------------------------
  install(PROGRAMS $<TARGET_FILE:sonivane> DESTINATION .)
  install(FILES ${guide} ${CMAKE_BINARY_DIR}/release/LICENSE.txt ${notices}
    ${CMAKE_BINARY_DIR}/release/SHA256SUMS DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_NAME sonivane)
  set(CPACK_PACKAGE_FILE_NAME sonivane-${PROJECT_VERSION}-win32)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  # ---- sonivane-tools_VERSION_i386.deb ---------------------------------------------
  # The files and their places come from the install rules of the plug-in and of
  # tools/: PREFIX/bin/sonivane-render, sonivane-measure and sonivane-test-system,
  # PREFIX/lib/sonivane/libsonivane.so and their manual pages; here the documents
  # Debian asks for.
  set(docdir share/doc/sonivane-tools)
  set(deb_notices ${CMAKE_BINARY_DIR}/release/THIRD-PARTY-NOTICES.txt)
  add_custom_command(OUTPUT ${deb_notices}
    COMMAND ${CMAKE_COMMAND} -DNOTICE=${CMAKE_CURRENT_LIST_DIR}/notices-linux.txt
      -DLICENSES=${CMAKE_CURRENT_LIST_DIR}/licenses/GCC-exception-3.1.txt
      -DOUT=${deb_notices} -P ${CMAKE_CURRENT_LIST_DIR}/notices.cmake
    DEPENDS ${CMAKE_CURRENT_LIST_DIR}/notices-linux.txt ${CMAKE_CURRENT_LIST_DIR}/notices.cmake
      ${CMAKE_CURRENT_LIST_DIR}/licenses/GCC-exception-3.1.txt
    VERBATIM)
  add_custom_target(release_notices ALL DEPENDS ${deb_notices})
  # The Debian changelog's newest entry is this version.
  file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/debian/changelog top LIMIT_COUNT 1)
  if(NOT top MATCHES "^sonivane-tools \\(${PROJECT_VERSION}\\) ")
    message(FATAL_ERROR "packaging/debian/changelog starts with \"${top}\", not version ${PROJECT_VERSION}")
  endif()
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/copyright ${deb_notices} DESTINATION ${docdir})
  # Compressed by normalize_staging.cmake, as Debian installs changelogs.
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/changelog DESTINATION ${docdir})

  # The plug-in's imports bound when it is loaded, read-only after: no lazy binding
  # (the dynamic linker, with its lock) on a first call inside the block call.
  target_link_options(sonivane PRIVATE -Wl,-z,relro -Wl,-z,now)
  if(NOT SONIVANE_SANITIZE AND NOT SONIVANE_LIBFUZZER AND EXISTS ${CMAKE_SOURCE_DIR}/tools/CMakeLists.txt)
    include(${CMAKE_SOURCE_DIR}/cmake/hardening.cmake)
    sonivane_harden_directory(${CMAKE_SOURCE_DIR}/tools)
  endif()

  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGE_NAME sonivane-tools)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_STRIP_FILES ON)
  set(CPACK_DEBIAN_PACKAGE_NAME sonivane-tools)
  set(CPACK_DEBIAN_FILE_NAME sonivane-tools_${PROJECT_VERSION}_i386.deb)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE i386)
  set(CPACK_DEBIAN_PACKAGE_SECTION sound)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Sonivane developers <developers@sonivane.org>")
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://sonivane.org/")
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Sonivane signal generator: render its signals, measure with its sweeps")
  # Extended description lines stay within 80 columns with the leading space.
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "sonivane-render drives the Linux build of the Sonivane signal-generator\n"
    "plug-in exactly as its host does and writes its signals (noise,\n"
    "maximum-length sequences, pulse trains, tones with harmonics and sine\n"
    "sweeps) to WAV, RF64, W64, FLAC or raw files. sonivane-measure turns\n"
    "recordings of its sweeps into impulse responses, frequency responses and\n"
    "harmonic distortion, with plots. sonivane-test-system is a synthetic\n"
    "device under test to try the measurement on.")
  string(REPLACE ";" "" CPACK_DEBIAN_PACKAGE_DESCRIPTION "${CPACK_DEBIAN_PACKAGE_DESCRIPTION}")
  # The dependencies come from dpkg-shlibdeps run by cpack_project.cmake on the
  # binaries: CPack's own run would also add ldconfig calls, which a private library
  # in /usr/lib/sonivane does not need. PLplot loads its output drivers at run time,
  # so no linked library names the cairo driver.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
  set(SONIVANE_DEB_EXTRA_DEPENDS "plplot-driver-cairo")
  set(SONIVANE_DEB_BINARIES $<TARGET_FILE:sonivane-render> $<TARGET_FILE:sonivane-measure>
    $<TARGET_FILE:sonivane-test-system> $<TARGET_FILE:sonivane>)
endif()

include(CPack)
file(GENERATE OUTPUT ${CPACK_PROJECT_CONFIG_FILE}
  CONTENT "set(SONIVANE_SOURCE_DIR \"${CMAKE_SOURCE_DIR}\")\nset(SONIVANE_DEB_BINARIES \"${SONIVANE_DEB_BINARIES}\")\nset(SONIVANE_DEB_EXTRA_DEPENDS \"${SONIVANE_DEB_EXTRA_DEPENDS}\")\ninclude(\"${CMAKE_CURRENT_LIST_DIR}/cpack_project.cmake\")\n")

# ---- tests of the release ------------------------------------------------------------
if(SONIVANE_TESTS)
  if(WIN32)
    add_test(NAME release_reproducible_dll
      COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/tests/reproducible_dll.sh ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR})
    add_test(NAME release_win32_zip
      COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/tests/win32_zip.sh ${CMAKE_BINARY_DIR} ${PROJECT_VERSION}
        ${CMAKE_SOURCE_DIR}/cmake/wine-run.sh)
    set_tests_properties(release_reproducible_dll PROPERTIES PROCESSORS 4 TIMEOUT 600)
    set_tests_properties(release_win32_zip PROPERTIES PROCESSORS 2 TIMEOUT 600)
  elseif(NOT SONIVANE_SANITIZE)
    add_test(NAME release_tools_deb
      COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/tests/tools_deb.sh ${CMAKE_BINARY_DIR} ${PROJECT_VERSION})
  endif()
endif()
