# Gives the page's data package an id made from the data itself.
# emscripten's file packager writes a random one into kalvane.js (a key for
# a browser cache of the data, which the page does not use), so every link
# would give another kalvane.js; the data's SHA-256 instead changes only with
# the data.
#
#   cmake -DJS=kalvane.js -DDATA=kalvane.data -P packageid.cmake
file(READ ${JS} _js)
file(SHA256 ${DATA} _hash)
string(REGEX REPLACE "^(........)(....)(....)(....)(............).*$" "\\1-\\2-\\3-\\4-\\5" _id "${_hash}")
string(REGEX REPLACE "\"package_uuid\":\"[^\"]*\"" "\"package_uuid\":\"${_id}\"" _new "${_js}")
if(NOT _new MATCHES "\"package_uuid\":\"${_id}\"")
  message(FATAL_ERROR "${JS} names no data package")
endif()
if(NOT _new STREQUAL _js)
  file(WRITE ${JS} "${_new}")
endif()
