#!/usr/bin/env bash
# Builds the Windows (x86-64, MinGW-w64) libraries the show links statically:
# SDL2 and libopenmpt from Debian's own source packages, at the very versions
# the Linux build uses, with Debian's cross toolchain. zlib comes from the
# libz-mingw-w64-dev package.
#
# The result is cached under
#   ${XDG_CACHE_HOME:-$HOME/.cache}/kalvane/win64-<sdl>-<openmpt>-<gcc>/
# and its path printed on stdout; a second run finds it there at once.
set -euo pipefail

tag=windeps
. "$(dirname "$0")/depsource.sh"
host=x86_64-w64-mingw32
cc=$host-gcc-posix
cxx=$host-g++-posix
needTools "$cc" "$cxx"
gccVersion=$($cxx -dumpfullversion)
cacheKey win64 "gcc$gccVersion" 3
startWork
fetchSources

# SDL2 with the C library, no OpenGL ES or Direct3D renderers.
toolchain=$(cd "$(dirname "$0")/.." && pwd)/cmake/mingw-w64.cmake
buildSdl2 cmake -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DSDL_STATIC_PIC=OFF -DSDL_LIBC=ON \
  -DSDL_OPENGLES=OFF -DSDL_RENDER_D3D=OFF
buildOpenmpt "$host" CC="$cc" CXX="$cxx"

finishWork "$cxx $gccVersion"
