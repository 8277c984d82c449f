# Libraries of the Windows build, all linked statically into kalvane.exe.
if(NOT KALVANE_WIN_DEPS OR NOT EXISTS ${KALVANE_WIN_DEPS}/lib/libSDL2.a)
  message(FATAL_ERROR "KALVANE_WIN_DEPS must name the folder scripts/windeps.sh printed")
endif()
set(KALVANE_TESTS OFF CACHE BOOL "" FORCE)
set(KALVANE_BENCH OFF CACHE BOOL "" FORCE)

add_library(kalvane_win_sdl2 INTERFACE)
target_include_directories(kalvane_win_sdl2 INTERFACE ${KALVANE_WIN_DEPS}/include)
# SDL_main is not used: the program is a console program with its own main().
target_compile_definitions(kalvane_win_sdl2 INTERFACE SDL_MAIN_HANDLED)
target_link_libraries(kalvane_win_sdl2 INTERFACE
  ${KALVANE_WIN_DEPS}/lib/libSDL2.a
  user32 gdi32 winmm imm32 ole32 oleaut32 version uuid advapi32 setupapi shell32)
add_library(PkgConfig::SDL2 ALIAS kalvane_win_sdl2)

add_library(kalvane_win_openmpt INTERFACE)
target_include_directories(kalvane_win_openmpt INTERFACE ${KALVANE_WIN_DEPS}/include)
target_link_libraries(kalvane_win_openmpt INTERFACE ${KALVANE_WIN_DEPS}/lib/libopenmpt.a)
add_library(PkgConfig::OPENMPT ALIAS kalvane_win_openmpt)

find_package(OpenGL REQUIRED COMPONENTS OpenGL)
set(GLU_LIBRARY glu32)
find_library(KALVANE_WIN_ZLIB NAMES libz.a REQUIRED)
find_path(KALVANE_WIN_ZLIB_INCLUDE zlib.h REQUIRED)
add_library(ZLIB::ZLIB STATIC IMPORTED)
set_target_properties(ZLIB::ZLIB PROPERTIES
  IMPORTED_LOCATION ${KALVANE_WIN_ZLIB}
  INTERFACE_INCLUDE_DIRECTORIES ${KALVANE_WIN_ZLIB_INCLUDE})

# The C and C++ runtimes and winpthread inside the executable, without
# symbols.
add_link_options(-static -static-libgcc -static-libstdc++ -s)

# The data generators are host programs: the Linux build's own.
if(NOT KALVANE_HOST_BUILD OR NOT EXISTS ${KALVANE_HOST_BUILD}/CMakeCache.txt)
  message(FATAL_ERROR "KALVANE_HOST_BUILD must name the Linux build folder (its generators make the data)")
endif()
