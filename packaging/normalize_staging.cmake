# CPack pre-build script: the staged files as a package should hold them, whatever
# the umask of the build: directories and programs 0755, everything else 0644 (the
# Linux plug-in too: it is loaded, not run). Manual pages and the Debian changelog
# are compressed as Debian installs them, with gzip -9n (no name or time inside).
# Runs once per generator, in the fresh staging folder.
set(root ${CPACK_TEMPORARY_INSTALL_DIRECTORY})
file(GLOB_RECURSE compress LIST_DIRECTORIES false
  "${root}/*/share/man/man[1-9]/*.[1-9]" "${root}/*/share/doc/*/changelog")
foreach(path IN LISTS compress)
  execute_process(COMMAND gzip -9nf ${path} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip ${path} failed")
  endif()
endforeach()

# The Linux binaries without the compiler's notes, as Debian strips them (cpack has
# stripped the symbols).
if(CPACK_GENERATOR STREQUAL "DEB")
  file(GLOB_RECURSE binaries LIST_DIRECTORIES false "${root}/*/bin/*" "${root}/*/lib/*.so")
  foreach(path IN LISTS binaries)
    execute_process(COMMAND strip --remove-section=.comment --remove-section=.note ${path} RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "strip ${path} failed")
    endif()
  endforeach()
endif()

file(GLOB_RECURSE entries LIST_DIRECTORIES true "${root}/*")
foreach(path IN LISTS entries)
  if(IS_SYMLINK ${path})
    continue()
  elseif(IS_DIRECTORY ${path} OR path MATCHES "/bin/[^/]+$" OR path MATCHES "\\.dll$")
    file(CHMOD ${path} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
      WORLD_READ WORLD_EXECUTE)
  else()
    file(CHMOD ${path} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  endif()
endforeach()
file(CHMOD ${root} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
  WORLD_READ WORLD_EXECUTE)
