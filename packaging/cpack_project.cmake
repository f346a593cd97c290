# Read by cpack before it makes each package: what makes two packages of one commit
# the same bytes on any machine, in any time zone, locale and umask.

# File times: the commit's time. A source tarball carries it in source-date-epoch
# (git archive writes it there); a checkout asks git.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  file(STRINGS ${SONIVANE_SOURCE_DIR}/packaging/source-date-epoch epoch LIMIT_COUNT 1)
  if(NOT epoch MATCHES "^[0-9]+$")
    execute_process(COMMAND git log -1 --format=%ct WORKING_DIRECTORY ${SONIVANE_SOURCE_DIR}
      OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
  if(NOT epoch MATCHES "^[0-9]+$")
    message(FATAL_ERROR "No SOURCE_DATE_EPOCH: set it, or package from a git checkout or a release tarball")
  endif()
  set(ENV{SOURCE_DATE_EPOCH} ${epoch})
endif()
# The zip's DOS time fields are written in local time.
set(ENV{TZ} UTC)
set(ENV{LC_ALL} C.UTF-8)

# The modes of the files inside are set by normalize_staging.cmake, but CPack writes
# the Debian package's members (control.tar, data.tar) with the modes the umask
# gives; only 022 gives the usual ones.
if(CPACK_GENERATOR STREQUAL "DEB")
  execute_process(COMMAND sh -c umask OUTPUT_VARIABLE mask OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT mask STREQUAL "0022")
    message(FATAL_ERROR "The Debian package needs umask 022 (this is ${mask}): "
      "run cpack as (umask 022; cpack ...), as scripts/release.sh does")
  endif()

  # The dependencies, from the libraries the binaries link, as Debian's own packages
  # declare them (dpkg-shlibdeps looks for a debian/control where it runs).
  set(work ${CPACK_PACKAGE_DIRECTORY}/_CPack_Packages/shlibdeps)
  file(REMOVE_RECURSE ${work})
  file(MAKE_DIRECTORY ${work}/debian)
  file(WRITE ${work}/debian/control "")
  set(args)
  foreach(binary IN LISTS SONIVANE_DEB_BINARIES)
    list(APPEND args -e ${binary})
  endforeach()
  execute_process(COMMAND dpkg-shlibdeps -O ${args}
    WORKING_DIRECTORY ${work}
    OUTPUT_VARIABLE found ERROR_VARIABLE problems RESULT_VARIABLE failed
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(failed OR NOT found MATCHES "shlibs:Depends=([^\n]+)")
    message(FATAL_ERROR "dpkg-shlibdeps found no dependencies: ${problems}")
  endif()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${CMAKE_MATCH_1}, ${SONIVANE_DEB_EXTRA_DEPENDS}")
endif()
