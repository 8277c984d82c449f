#!/usr/bin/env bash
# Builds the WebAssembly libraries the web build links statically: SDL2 and
# libopenmpt from Debian's own source packages, at the very versions the
# Linux build uses, with Debian's emscripten. (emscripten's own SDL2 port
# would be downloaded at build time; this one is built here.)
#
# The sources are fetched with apt-get through a deb-src list of its own,
# given only through apt-get's options; the machine's apt configuration is
# not touched. The result is cached under
#   ${XDG_CACHE_HOME:-$HOME/.cache}/kalvane/wasm-<sdl>-<openmpt>-<emcc>/
# and its path printed on stdout; a second run finds it there at once.
set -euo pipefail

jobs=${KALVANE_JOBS:-$(nproc)}
# emcc's optimiser runs on the machine's Node and needs its modules.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}

for tool in emcc em++ emar emranlib emcmake apt-get dpkg-source; do
  command -v "$tool" >/dev/null || { echo "webdeps: $tool is missing (see scripts/kalvane.sh)" >&2; exit 1; }
done

version_of() {
  dpkg-query -W -f='${Version}' "$1" 2>/dev/null || true
}
sdlVersion=$(version_of libsdl2-dev)
mptVersion=$(version_of libopenmpt-dev)
if [ -z "$sdlVersion" ] || [ -z "$mptVersion" ]; then
  echo "webdeps: libsdl2-dev and libopenmpt-dev must be installed (their versions are the ones built)" >&2
  exit 1
fi
emccVersion=$(emcc -dumpversion 2>/dev/null | head -n 1)
upstream() { local v=${1#*:}; v=${v%%-*}; echo "${v%%+*}"; }
# The recipe's own number goes into the name too: a changed recipe builds anew.
recipe=1
key="wasm-$(upstream "$sdlVersion")-$(upstream "$mptVersion")-emcc$emccVersion-r$recipe"
cache=${XDG_CACHE_HOME:-$HOME/.cache}/kalvane
prefix=$cache/$key

if [ -f "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/kalvane-webdeps.XXXXXX")
trap 'rm -rf "$work"' EXIT
log=$work/log
mkdir -p "$cache"
rm -rf "$prefix.partial"
mkdir -p "$prefix.partial"
start=$(date +%s)
echo "webdeps: building $key (log in $log while it runs)" >&2

fail() {
  echo "webdeps: $1; the last lines of the log:" >&2
  tail -n 30 "$log" >&2 || true
  exit 1
}

# ---------------------------------------------------------------- sources
# The machine's Debian suites, as deb-src entries in a list of our own.
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
mirror=${KALVANE_DEBIAN_MIRROR:-http://deb.debian.org/debian}
security=${KALVANE_DEBIAN_SECURITY:-http://deb.debian.org/debian-security}
cat >"$work/sources.list" <<LIST
deb-src [signed-by=$keyring] $mirror $codename main
deb-src [signed-by=$keyring] $mirror $codename-updates main
deb-src [signed-by=$keyring] $security $codename-security main
LIST
mkdir -p "$work/lists/partial" "$work/archives/partial" "$work/src"
aptOptions=(
  -o "Dir::Etc::SourceList=$work/sources.list"
  -o "Dir::Etc::SourceParts=/dev/null"
  -o "Dir::State::Lists=$work/lists"
  -o "Dir::Cache::Archives=$work/archives"
  -o "Dir::Cache::pkgcache="
  -o "Dir::Cache::srcpkgcache="
  -o "Debug::NoLocking=1"
  -o "APT::Sandbox::User=$(id -un)"
  -o "Acquire::Retries=3"
)
timeout 600 apt-get "${aptOptions[@]}" update >>"$log" 2>&1 || fail "apt-get update of the source lists failed"
(cd "$work/src" && timeout 900 apt-get "${aptOptions[@]}" source --only-source \
  "libsdl2=$sdlVersion" "libopenmpt=$mptVersion") >>"$log" 2>&1 || fail "apt-get source failed"
sdlSrc=$(find "$work/src" -maxdepth 1 -type d -name 'libsdl2-*' | head -n 1)
mptSrc=$(find "$work/src" -maxdepth 1 -type d -name 'libopenmpt-*' | head -n 1)
[ -n "$sdlSrc" ] && [ -n "$mptSrc" ] || fail "the source packages did not unpack"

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

{
  echo "libsdl2 $sdlVersion"
  echo "libopenmpt $mptVersion"
  echo "emcc $emccVersion"
  echo "built in $(($(date +%s) - start)) s"
} >"$prefix.partial/.complete"
rm -rf "$prefix"
mv "$prefix.partial" "$prefix"
echo "webdeps: done in $(($(date +%s) - start)) s" >&2
echo "$prefix"
