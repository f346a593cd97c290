# The files of the Windows release beside the DLL: README.txt (the guide, with the
# settings as describe_settings read them from the DLL), LICENSE.txt, and SHA256SUMS of
# all three in the form `sha256sum -c` reads.
#   cmake -DTEMPLATE=README.txt.in -DSETTINGS=settings.txt -DLICENSE=LICENSE -DDLL=sonivane.dll
#         -DOUT=dir -DVERSION=x.y.z -DFD_MAX=n -DFD_MAX_LOG2=k -DFD_MAX_SECONDS=s
#         -P release_files.cmake
file(READ ${SETTINGS} SONIVANE_SETTINGS)
set(PROJECT_VERSION ${VERSION})
set(SONIVANE_FD_MAX ${FD_MAX})
set(SONIVANE_FD_MAX_LOG2 ${FD_MAX_LOG2})
set(SONIVANE_FD_MAX_SECONDS ${FD_MAX_SECONDS})
configure_file(${TEMPLATE} ${OUT}/README.txt @ONLY NEWLINE_STYLE CRLF)
# Windows line ends for the texts a host user opens in an editor.
file(READ ${LICENSE} licence)
file(WRITE ${OUT}/LICENSE.txt.lf "${licence}")
configure_file(${OUT}/LICENSE.txt.lf ${OUT}/LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
file(REMOVE ${OUT}/LICENSE.txt.lf)

set(sums "")
foreach(path ${DLL} ${OUT}/README.txt ${OUT}/LICENSE.txt)
  file(SHA256 ${path} digest)
  get_filename_component(name ${path} NAME)
  string(APPEND sums "${digest}  ${name}\n")
endforeach()
file(WRITE ${OUT}/SHA256SUMS "${sums}")
