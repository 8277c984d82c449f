# Writes the manual page from its template and the program's own --help, so
# the two always give the same options.
#
#   cmake -DPROGRAM=kalvane -DTEMPLATE=kalvane.6.in -DVERSION=1.0.0
#         -DDATE=2026-12-13 -DOUT=kalvane.6 -P manpage.cmake
#
# Every option line of --help ("  --name ARG   what it does", with further
# lines of the description indented to its column) becomes a tagged
# paragraph.
execute_process(COMMAND ${PROGRAM} --help OUTPUT_VARIABLE _help RESULT_VARIABLE _status)
if(NOT _status EQUAL 0 OR NOT _help MATCHES "^usage: ")
  message(FATAL_ERROR "${PROGRAM} --help failed (${_status})")
endif()

# Text for roff: backslashes doubled, hyphens as minus signs.
function(roff_escape text out)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  # A line may not start as a request does.
  string(REGEX REPLACE "^([.'])" "\\\\&\\1" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# One list item a line: the text's own semicolons are kept aside meanwhile.
string(REPLACE ";" "@SEMICOLON@" _help "${_help}")
string(REPLACE "\n" ";" _lines "${_help}")
set(_options "")
set(_first TRUE)
foreach(line IN LISTS _lines)
  if(_first)
    set(_first FALSE)
    continue()
  endif()
  if(line MATCHES "^  ([^ ].*[^ ])   +([^ ].*)$")
    set(_tag "${CMAKE_MATCH_1}")
    set(_what "${CMAKE_MATCH_2}")
  elseif(line MATCHES "^  ([^ ].*)$")
    set(_tag "${CMAKE_MATCH_1}")
    set(_what "")
  elseif(line MATCHES "^ +([^ ].*)$")
    # The description goes on.
    roff_escape("${CMAKE_MATCH_1}" _what)
    string(APPEND _options "${_what}\n")
    continue()
  elseif(line STREQUAL "")
    continue()
  else()
    message(FATAL_ERROR "--help line not understood: '${line}'")
  endif()
  # Option names bold, their arguments italic: "--scale S" -> \fB\-\-scale\fR \fIS\fR.
  string(REGEX REPLACE "(^|[ ,])(--?[a-z][a-z-]*)" "\\1@B@\\2@R@" _tag "${_tag}")
  string(REGEX REPLACE "(@R@ )([A-Z][A-Za-z0-9.]*(\\[[^]]*\\])?)" "\\1@I@\\2@R@" _tag "${_tag}")
  roff_escape("${_tag}" _tag)
  roff_escape("${_what}" _what)
  string(REPLACE "@B@" "\\fB" _tag "${_tag}")
  string(REPLACE "@I@" "\\fI" _tag "${_tag}")
  string(REPLACE "@R@" "\\fR" _tag "${_tag}")
  if(_what STREQUAL "")
    set(_what "print this summary of the options, or the program's version, and end")
  endif()
  string(APPEND _options ".TP\n${_tag}\n${_what}\n")
endforeach()
string(REGEX REPLACE "\n$" "" _options "${_options}")
string(REPLACE "@SEMICOLON@" ";" _options "${_options}")

file(READ ${TEMPLATE} _page)
string(REPLACE "@OPTIONS@" "${_options}" _page "${_page}")
string(REPLACE "@VERSION@" "${VERSION}" _page "${_page}")
string(REPLACE "@DATE@" "${DATE}" _page "${_page}")
file(WRITE ${OUT} "${_page}")
