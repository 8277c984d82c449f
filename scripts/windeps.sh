#!/usr/bin/env bash
# Builds the Windows (x86-64, MinGW-w64) libraries the show links statically:
# SDL2 and libopenmpt from Debian's own source packages, at the very versions
# the Linux build uses, with Debian's cross toolchain. zlib comes from the
# libz-mingw-w64-dev package.
#
# The sources are fetched with apt-get through a deb-src list of its own,
# given only through apt-get's options; the machine's apt configuration is
# not touched. The result is cached under
#   ${XDG_CACHE_HOME:-$HOME/.cache}/kalvane/win64-<sdl>-<openmpt>-<gcc>/
# and its path printed on stdout; a second run finds it there at once.
set -euo pipefail

host=x86_64-w64-mingw32
cc=$host-gcc-posix
cxx=$host-g++-posix
jobs=${KALVANE_JOBS:-$(nproc)}

for tool in "$cc" "$cxx" apt-get dpkg-source; do
  command -v "$tool" >/dev/null || { echo "windeps: $tool is missing (see scripts/kalvane.sh)" >&2; exit 1; }
done

version_of() {
  dpkg-query -W -f='${Version}' "$1" 2>/dev/null || true
}
sdlVersion=$(version_of libsdl2-dev)
mptVersion=$(version_of libopenmpt-dev)
if [ -z "$sdlVersion" ] || [ -z "$mptVersion" ]; then
  echo "windeps: libsdl2-dev and libopenmpt-dev must be installed (their versions are the ones built)" >&2
  exit 1
fi
gccVersion=$($cxx -dumpfullversion)
upstream() { local v=${1#*:}; v=${v%%-*}; echo "${v%%+*}"; }
# The recipe's own number goes into the name too: a changed recipe builds anew.
recipe=2
key="win64-$(upstream "$sdlVersion")-$(upstream "$mptVersion")-gcc$gccVersion-r$recipe"
cache=${XDG_CACHE_HOME:-$HOME/.cache}/kalvane
prefix=$cache/$key

if [ -f "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/kalvane-windeps.XXXXXX")
trap 'rm -rf "$work"' EXIT
log=$work/log
mkdir -p "$cache"
rm -rf "$prefix.partial"
mkdir -p "$prefix.partial"
start=$(date +%s)
echo "windeps: building $key (log in $log while it runs)" >&2

fail() {
  echo "windeps: $1; the last lines of the log:" >&2
  tail -n 30 "$log" >&2 || true
  exit 1
}

# ---------------------------------------------------------------- sources
# The machine's Debian suites, as deb-src entries in a list of our own.
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
mirror=${KALVANE_DEBIAN_MIRROR:-http://deb.debian.org/debian}
security=${KALVANE_DEBIAN_SECURITY:-http://deb.debian.org/debian-security}
cat >"$work/sources.list" <<EOF
deb-src [signed-by=$keyring] $mirror $codename main
deb-src [signed-by=$keyring] $mirror $codename-updates main
deb-src [signed-by=$keyring] $security $codename-security main
EOF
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

{
  echo "libsdl2 $sdlVersion"
  echo "libopenmpt $mptVersion"
  echo "$cxx $gccVersion"
  echo "built in $(($(date +%s) - start)) s"
} >"$prefix.partial/.complete"
rm -rf "$prefix"
mv "$prefix.partial" "$prefix"
echo "windeps: done in $(($(date +%s) - start)) s" >&2
echo "$prefix"
