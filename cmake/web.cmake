# Libraries and link options of the web build (WebAssembly, emscripten): one
# kalvane.js + kalvane.wasm + kalvane.data beside a hand-written page.
if(NOT KALVANE_WEB_DEPS OR NOT EXISTS ${KALVANE_WEB_DEPS}/lib/libSDL2.a)
  message(FATAL_ERROR "KALVANE_WEB_DEPS must name the folder scripts/webdeps.sh printed")
endif()
set(KALVANE_TESTS OFF CACHE BOOL "" FORCE)
set(KALVANE_BENCH OFF CACHE BOOL "" FORCE)

add_library(kalvane_web_sdl2 INTERFACE)
target_include_directories(kalvane_web_sdl2 INTERFACE ${KALVANE_WEB_DEPS}/include)
target_link_libraries(kalvane_web_sdl2 INTERFACE ${KALVANE_WEB_DEPS}/lib/libSDL2.a)
add_library(PkgConfig::SDL2 ALIAS kalvane_web_sdl2)

add_library(kalvane_web_openmpt INTERFACE)
target_include_directories(kalvane_web_openmpt INTERFACE ${KALVANE_WEB_DEPS}/include)
target_link_libraries(kalvane_web_openmpt INTERFACE ${KALVANE_WEB_DEPS}/lib/libopenmpt.a)
add_library(PkgConfig::OPENMPT ALIAS kalvane_web_openmpt)

# The data generators are host programs: the Linux build's own.
if(NOT KALVANE_HOST_BUILD OR NOT EXISTS ${KALVANE_HOST_BUILD}/CMakeCache.txt)
  message(FATAL_ERROR "KALVANE_HOST_BUILD must name the Linux build folder (its generators make the data)")
endif()
