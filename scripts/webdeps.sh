#!/usr/bin/env bash
# Builds the WebAssembly libraries the web build links statically: SDL2 and
# libopenmpt from Debian's own source packages, at the very versions the
# Linux build uses, with Debian's emscripten. (emscripten's own SDL2 port
# would be downloaded at build time; this one is built here.)
#
# The result is cached under
#   ${XDG_CACHE_HOME:-$HOME/.cache}/kalvane/wasm-<sdl>-<openmpt>-<emcc>/
# and its path printed on stdout; a second run finds it there at once.
set -euo pipefail

tag=webdeps
. "$(dirname "$0")/depsource.sh"
# emcc's optimiser runs on the machine's Node and needs its modules.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
needTools emcc em++ emar emranlib emcmake
emccVersion=$(emcc -dumpversion 2>/dev/null | head -n 1)
cacheKey wasm "emcc$emccVersion" 1
startWork
fetchSources

# ---------------------------------------------------------------- SDL2
# Video (WebGL through EGL), events, timers and audio (Web Audio); no
# threads, joysticks, sensors or Vulkan.
echo "webdeps: SDL2 $sdlVersion" >&2
nice emcmake cmake -S "$sdlSrc" -B "$work/sdl-build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX="$prefix.partial" \
  -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF -DSDL_TESTS=OFF \
  -DSDL_THREADS=OFF -DSDL_PTHREADS=OFF \
  -DSDL_JOYSTICK=OFF -DSDL_HAPTIC=OFF -DSDL_HIDAPI=OFF -DSDL_SENSOR=OFF -DSDL_POWER=OFF \
  -DSDL_VULKAN=OFF \
  >>"$log" 2>&1 || fail "SDL2 would not configure"
nice cmake --build "$work/sdl-build" -j "$jobs" >>"$log" 2>&1 || fail "SDL2 did not build"
cmake --install "$work/sdl-build" >>"$log" 2>&1 || fail "SDL2 did not install"

# ---------------------------------------------------------------- libopenmpt
# Only the library: no player, no examples, no decoders of compressed
# samples (the show's module has none). Autotools' config.sub does not know
# emscripten; the wasm32 host triple it does know is enough for a static
# library built by emcc.
echo "webdeps: libopenmpt $mptVersion" >&2
mkdir -p "$work/mpt-build"
(cd "$work/mpt-build" && nice "$mptSrc/configure" --host=wasm32-unknown-none --prefix="$prefix.partial" \
  CC=emcc CXX=em++ AR=emar RANLIB=emranlib CFLAGS="-O2" CXXFLAGS="-O2" \
  --enable-static --disable-shared \
  --disable-openmpt123 --disable-examples --disable-tests --disable-doxygen-doc \
  --without-zlib --without-mpg123 --without-ogg --without-vorbis --without-vorbisfile \
  --without-portaudio --without-portaudiocpp --without-pulseaudio --without-sndfile --without-flac) \
  >>"$log" 2>&1 || fail "libopenmpt would not configure"
nice make -C "$work/mpt-build" -j "$jobs" >>"$log" 2>&1 || fail "libopenmpt did not build"
make -C "$work/mpt-build" install >>"$log" 2>&1 || fail "libopenmpt did not install"

finishWork "emcc $emccVersion"
