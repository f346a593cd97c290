# The hardening Debian builds its programs with (dpkg-buildflags with hardening=+all
# on i386): fortified C library calls, stack protector, format checks, read-only
# relocations bound at start-up. For the Linux tools, not for the plug-in, whose
# block call may reach no C library function.
function(sonivane_harden_directory dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE" OR type STREQUAL "STATIC_LIBRARY" OR type STREQUAL "OBJECT_LIBRARY")
      target_compile_definitions(${target} PRIVATE _FORTIFY_SOURCE=2)
      target_compile_options(${target} PRIVATE -fstack-protector-strong -Wformat -Werror=format-security)
    endif()
    if(type STREQUAL "EXECUTABLE")
      target_link_options(${target} PRIVATE -Wl,-z,relro -Wl,-z,now)
    endif()
  endforeach()
  get_property(subdirectories DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    sonivane_harden_directory(${subdirectory})
  endforeach()
endfunction()
