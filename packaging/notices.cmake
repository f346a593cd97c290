# THIRD-PARTY-NOTICES.txt: a notice, then the full text of each licence it names.
#   cmake -DNOTICE=notices-win32.txt -DLICENSES="a.txt;b.txt" -DOUT=file [-DCRLF=ON]
#         -P notices.cmake
file(READ ${NOTICE} text)
foreach(licence IN LISTS LICENSES)
  get_filename_component(name ${licence} NAME_WE)
  file(READ ${licence} body)
  string(APPEND text "\n\n---- The licence text: ${name} ----\n\n${body}")
endforeach()
string(REPLACE "\r\n" "\n" text "${text}")
if(CRLF)
  string(REPLACE "\n" "\r\n" text "${text}")
endif()
file(WRITE ${OUT} "${text}")
