# Builds that depend only on the sources: two builds of one commit, from any two folders,
# on any two machines, give the same bytes. No build path reaches a binary (the debug
# information, __FILE__ and the compilation folder are written relative to the source
# and build roots), and the Windows linker writes no time stamp into the PE header.
#
# The more specific mapping comes last: GCC tries the maps from the last one given.
add_compile_options(
  "-ffile-prefix-map=${CMAKE_SOURCE_DIR}/="
  "-ffile-prefix-map=${CMAKE_BINARY_DIR}/=")
if(WIN32)
  add_link_options(-Wl,--no-insert-timestamp)
endif()

# The commit's time, for the build steps that write a date (help2man's manual pages):
# SOURCE_DATE_EPOCH when set, else the commit's time from git, else the time git
# archive wrote into a source tarball. Configuring again picks up a new commit.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(SONIVANE_SOURCE_DATE_EPOCH $ENV{SOURCE_DATE_EPOCH})
else()
  file(STRINGS ${CMAKE_SOURCE_DIR}/packaging/source-date-epoch SONIVANE_SOURCE_DATE_EPOCH LIMIT_COUNT 1)
  if(NOT SONIVANE_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
    execute_process(COMMAND git log -1 --format=%ct WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
      OUTPUT_VARIABLE SONIVANE_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
  if(NOT SONIVANE_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
    set(SONIVANE_SOURCE_DATE_EPOCH 0)
  endif()
endif()
# help2man, as one command: the date from the commit, in English, in UTC.
set(SONIVANE_HELP2MAN_ENV ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${SONIVANE_SOURCE_DATE_EPOCH} LC_ALL=C TZ=UTC)
