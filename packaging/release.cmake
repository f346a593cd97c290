# Releases: the version header, the DLL as it ships (stripped, with its version resource)
# and the two packages: sonivane-VERSION-win32.zip for host users (win32 preset) and
# sonivane-tools_VERSION_i386.deb with the Linux tools (linux preset). Made by CPack;
# scripts/release.sh makes both.

# ---- the version, from project(VERSION) -------------------------------------------
# The copyright line is the licence's own.
file(STRINGS ${CMAKE_SOURCE_DIR}/LICENSE SONIVANE_COPYRIGHT REGEX "^Copyright " LIMIT_COUNT 1)
configure_file(${CMAKE_CURRENT_LIST_DIR}/sonivane_version.h.in
  ${CMAKE_BINARY_DIR}/generated/sonivane_version.h @ONLY)
# Link to it for sonivane_version.h.
add_library(sonivane_version INTERFACE)
target_include_directories(sonivane_version INTERFACE ${CMAKE_BINARY_DIR}/generated)

set(CPACK_PACKAGE_VENDOR "The Sonivane developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)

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
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/release/settings.txt
    COMMAND describe_settings ${CMAKE_BINARY_DIR}/release/settings.txt
    DEPENDS describe_settings sonivane
    COMMENT "Reading the settings of sonivane.dll for the guide"
    VERBATIM)
  # The longest frequency-domain sweep, for the guide, from the synthesis's own limit.
  file(STRINGS ${CMAKE_SOURCE_DIR}/src/noise/frequency_sweep.h fd_limit
    REGEX "kMaxFrequencySweepLength = 1 << [0-9]+;")
  if(NOT fd_limit MATCHES "1 << ([0-9]+)")
    message(FATAL_ERROR "kMaxFrequencySweepLength not found in src/noise/frequency_sweep.h")
  endif()
  set(fd_log2 ${CMAKE_MATCH_1})
  math(EXPR fd_max "1 << ${fd_log2}")
  math(EXPR fd_tenths "(${fd_max} * 10 + 24000) / 48000")
  math(EXPR fd_whole "${fd_tenths} / 10")
  math(EXPR fd_tenth "${fd_tenths} % 10")
  add_custom_command(OUTPUT ${guide} ${CMAKE_BINARY_DIR}/release/LICENSE.txt ${CMAKE_BINARY_DIR}/release/SHA256SUMS
    COMMAND ${CMAKE_COMMAND}
      -DTEMPLATE=${CMAKE_CURRENT_LIST_DIR}/README.txt.in
      -DSETTINGS=${CMAKE_BINARY_DIR}/release/settings.txt
      -DLICENSE=${CMAKE_SOURCE_DIR}/LICENSE
      -DDLL=$<TARGET_FILE:sonivane>
      -DOUT=${CMAKE_BINARY_DIR}/release
      -DVERSION=${PROJECT_VERSION}
      -DFD_MAX=${fd_max} -DFD_MAX_LOG2=${fd_log2} -DFD_MAX_SECONDS=${fd_whole}.${fd_tenth}
      -P ${CMAKE_CURRENT_LIST_DIR}/release_files.cmake
    DEPENDS ${CMAKE_CURRENT_LIST_DIR}/README.txt.in ${CMAKE_CURRENT_LIST_DIR}/release_files.cmake
      ${CMAKE_BINARY_DIR}/release/settings.txt ${CMAKE_SOURCE_DIR}/LICENSE sonivane
    COMMENT "The guide, licence and SHA256SUMS of the release"
    VERBATIM)
  add_custom_target(release_files ALL DEPENDS ${guide})

  # ---- sonivane-VERSION-win32.zip ----------------------------------------------------
  install(PROGRAMS $<TARGET_FILE:sonivane> DESTINATION .)
  install(FILES ${guide} ${CMAKE_BINARY_DIR}/release/LICENSE.txt ${CMAKE_BINARY_DIR}/release/SHA256SUMS
    DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_NAME sonivane)
  set(CPACK_PACKAGE_FILE_NAME sonivane-${PROJECT_VERSION}-win32)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  # ---- sonivane-tools_VERSION_i386.deb ---------------------------------------------
  # The files and their places come from the install rules of the plug-in and of
  # tools/: PREFIX/bin/sonivane-render, PREFIX/lib/sonivane/libsonivane.so and the
  # manual page PREFIX/share/man/man1/sonivane-render.1.

  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGE_NAME sonivane-tools)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_STRIP_FILES ON)
  set(CPACK_DEBIAN_PACKAGE_NAME sonivane-tools)
  set(CPACK_DEBIAN_FILE_NAME sonivane-tools_${PROJECT_VERSION}_i386.deb)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE i386)
  set(CPACK_DEBIAN_PACKAGE_SECTION sound)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The Sonivane developers <sonivane@localhost>")
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Sonivane signal generator: render its signals, measure with its sweeps")
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "sonivane-render drives the Linux build of the Sonivane signal-generator plug-in\n"
    "exactly as its host does and writes the signals (noise, maximum-length sequences,\n"
    "pulse trains, tones with harmonics and sine sweeps) to WAV, RF64, W64, FLAC or raw\n"
    "files through libsndfile. sonivane-measure turns recordings of its sweeps into\n"
    "impulse responses, frequency responses and harmonic distortion, with plots.")
  string(REPLACE ";" "" CPACK_DEBIAN_PACKAGE_DESCRIPTION "${CPACK_DEBIAN_PACKAGE_DESCRIPTION}")
  # The dependencies (libsndfile1, libstdc++6, libc6, of this architecture) from the
  # libraries the binaries link, as Debian's own packages declare them.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # PLplot loads its output drivers at run time, so no linked library names this one.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "plplot-driver-cairo")
  set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/compress_man_pages.cmake)
endif()

include(CPack)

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
