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
cacheKey win64 "gcc$gccVersion" 2
startWork
fetchSources

# ---------------------------------------------------------------- SDL2
# Video, events, timers and audio: no joysticks, sensors, Vulkan or Direct3D.
toolchain=$(cd "$(dirname "$0")/.." && pwd)/cmake/mingw-w64.cmake
echo "windeps: SDL2 $sdlVersion" >&2
nice cmake -S "$sdlSrc" -B "$work/sdl-build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX="$prefix.partial" \
  -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF -DSDL_TESTS=OFF \
  -DSDL_STATIC_PIC=OFF -DSDL_LIBC=ON \
  -DSDL_JOYSTICK=OFF -DSDL_HAPTIC=OFF -DSDL_HIDAPI=OFF -DSDL_SENSOR=OFF -DSDL_POWER=OFF \
  -DSDL_VULKAN=OFF -DSDL_OPENGLES=OFF -DSDL_RENDER_D3D=OFF \
  >>"$log" 2>&1 || fail "SDL2 would not configure"
nice cmake --build "$work/sdl-build" -j "$jobs" >>"$log" 2>&1 || fail "SDL2 did not build"
cmake --install "$work/sdl-build" >>"$log" 2>&1 || fail "SDL2 did not install"

# ---------------------------------------------------------------- libopenmpt
# Only the library: no player, no examples, no decoders of compressed
# samples (the show's module has none).
echo "windeps: libopenmpt $mptVersion" >&2
mkdir -p "$work/mpt-build"
(cd "$work/mpt-build" && nice "$mptSrc/configure" --host=$host --prefix="$prefix.partial" \
  CC="$cc" CXX="$cxx" CFLAGS="-O2" CXXFLAGS="-O2" \
  --enable-static --disable-shared \
  --disable-openmpt123 --disable-examples --disable-tests --disable-doxygen-doc \
  --without-zlib --without-mpg123 --without-ogg --without-vorbis --without-vorbisfile \
  --without-portaudio --without-portaudiocpp --without-pulseaudio --without-sndfile --without-flac) \
  >>"$log" 2>&1 || fail "libopenmpt would not configure"
nice make -C "$work/mpt-build" -j "$jobs" >>"$log" 2>&1 || fail "libopenmpt did not build"
make -C "$work/mpt-build" install >>"$log" 2>&1 || fail "libopenmpt did not install"

finishWork "$cxx $gccVersion"
