# The files of the Windows release beside the DLL: README.txt (the guide, with the
# settings and limits as describe_settings read them from the DLL), LICENSE.txt, and
# SHA256SUMS of these and THIRD-PARTY-NOTICES.txt in the form `sha256sum -c` reads.
#   cmake -DTEMPLATE=README.txt.in -DSETTINGS=settings.txt -DLIMITS=limits.cmake
#         -DLICENSE=LICENSE -DDLL=sonivane.dll -DNOTICES=THIRD-PARTY-NOTICES.txt
#         -DOUT=dir -DVERSION=x.y.z -P release_files.cmake
file(READ ${SETTINGS} SONIVANE_SETTINGS)
include(${LIMITS})
set(PROJECT_VERSION ${VERSION})

# Windows line ends, every line alike, for the texts a host user opens in an editor.
function(write_crlf path text)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${path} "${text}")
endfunction()
file(READ ${TEMPLATE} template)
string(CONFIGURE "${template}" guide @ONLY)
write_crlf(${OUT}/README.txt "${guide}")
file(READ ${LICENSE} licence)
write_crlf(${OUT}/LICENSE.txt "${licence}")

set(sums "")
foreach(path ${DLL} ${OUT}/README.txt ${OUT}/LICENSE.txt ${NOTICES})
  file(SHA256 ${path} digest)
  get_filename_component(name ${path} NAME)
  string(APPEND sums "${digest}  ${name}\n")
endforeach()
file(WRITE ${OUT}/SHA256SUMS "${sums}")
