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
