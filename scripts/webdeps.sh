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
cacheKey wasm "emcc$emccVersion" 2
startWork
fetchSources

# SDL2 without threads (the page has one); WebGL through EGL, audio through
# Web Audio.
buildSdl2 emcmake cmake -DSDL_THREADS=OFF -DSDL_PTHREADS=OFF
# Autotools' config.sub does not know emscripten; the wasm32 host triple it
# does know is enough for a static library built by emcc.
buildOpenmpt wasm32-unknown-none CC=emcc CXX=em++ AR=emar RANLIB=emranlib

finishWork "emcc $emccVersion"
