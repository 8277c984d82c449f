# The part scripts/windeps.sh and scripts/webdeps.sh share, sourced by both:
# the versions to build (those of the Linux build's own libsdl2-dev and
# libopenmpt-dev), the cache, a work folder with its log, Debian's source
# packages of both, their builds, and the cache entry made complete at the
# end.
#
# The sources are fetched with apt-get through a deb-src list of its own,
# given only through apt-get's options; the machine's apt configuration is
# not touched. Built libraries are cached under
#   ${XDG_CACHE_HOME:-$HOME/.cache}/kalvane/<key>/
#
# The sourcing script sets tag (its name in messages) first.

jobs=${KALVANE_JOBS:-$(nproc)}

# Says why the script cannot go on and stops it.
die() {
  echo "$tag: $1" >&2
  exit 1
}

needTools() {
  local tool
  for tool in "$@" apt-get dpkg-source; do
    command -v "$tool" >/dev/null || die "$tool is missing (see scripts/kalvane.sh)"
  done
}

version_of() {
  dpkg-query -W -f='${Version}' "$1" 2>/dev/null || true
}
sdlVersion=$(version_of libsdl2-dev)
mptVersion=$(version_of libopenmpt-dev)
if [ -z "$sdlVersion" ] || [ -z "$mptVersion" ]; then
  die "libsdl2-dev and libopenmpt-dev must be installed (their versions are the ones built)"
fi
# 2.26.5+dfsg-1 -> 2.26.5
upstream() { local v=${1#*:}; v=${v%%-*}; echo "${v%%+*}"; }

# cacheKey KIND TOOLCHAIN RECIPE: sets prefix to the cache entry
# KIND-<sdl>-<openmpt>-TOOLCHAIN-rRECIPE (a changed recipe builds anew);
# when that entry is complete, prints it and ends the script.
cacheKey() {
  key="$1-$(upstream "$sdlVersion")-$(upstream "$mptVersion")-$2-r$3"
  cache=${XDG_CACHE_HOME:-$HOME/.cache}/kalvane
  prefix=$cache/$key
  if [ -f "$prefix/.complete" ]; then
    echo "$prefix"
    exit 0
  fi
}

# A work folder and its log (removed at exit), an empty prefix.partial to
# install into.
startWork() {
  work=$(mktemp -d "${TMPDIR:-/tmp}/kalvane-$tag.XXXXXX")
  trap 'rm -rf "$work"' EXIT
  log=$work/log
  mkdir -p "$cache"
  rm -rf "$prefix.partial"
  mkdir -p "$prefix.partial"
  start=$(date +%s)
  echo "$tag: building $key (log in $log while it runs)" >&2
}

fail() {
  echo "$tag: $1; the last lines of the log:" >&2
  tail -n 30 "$log" >&2 || true
  exit 1
}

# Unpacks Debian's source packages of both libraries into $work/src; sets
# sdlSrc and mptSrc.
fetchSources() {
  # The machine's Debian suites, as deb-src entries in a list of our own.
  local codename keyring mirror security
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
  local aptOptions=(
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
}

# buildSdl2 CMAKE-COMMAND [OPTIONS...]: SDL2 as a static library with video,
# events, timers and audio (no joysticks, haptics, sensors, power or
# Vulkan), configured by the command given (with its toolchain and the
# options of its own), built and installed into prefix.partial.
buildSdl2() {
  echo "$tag: SDL2 $sdlVersion" >&2
  # The work folder's random name stays out of the objects (__FILE__, debug
  # information), so programs linking them come out the same on any machine.
  CFLAGS="-ffile-prefix-map=$work=." nice "$@" -S "$sdlSrc" -B "$work/sdl-build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix.partial" \
    -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF -DSDL_TESTS=OFF \
    -DSDL_JOYSTICK=OFF -DSDL_HAPTIC=OFF -DSDL_HIDAPI=OFF -DSDL_SENSOR=OFF -DSDL_POWER=OFF \
    -DSDL_VULKAN=OFF \
    >>"$log" 2>&1 || fail "SDL2 would not configure"
  nice cmake --build "$work/sdl-build" -j "$jobs" >>"$log" 2>&1 || fail "SDL2 did not build"
  cmake --install "$work/sdl-build" >>"$log" 2>&1 || fail "SDL2 did not install"
}

# buildOpenmpt HOST [VARIABLE=VALUE...]: only the library of libopenmpt,
# static: no player, no examples, no decoders of compressed samples (the
# show's module has none), for the autotools host triple given, with the
# compilers the variables name; built and installed into prefix.partial.
buildOpenmpt() {
  local host=$1
  shift
  echo "$tag: libopenmpt $mptVersion" >&2
  mkdir -p "$work/mpt-build"
  (cd "$work/mpt-build" && nice "$mptSrc/configure" --host="$host" --prefix="$prefix.partial" \
    "$@" CFLAGS="-O2 -ffile-prefix-map=$work=." CXXFLAGS="-O2 -ffile-prefix-map=$work=." \
    --enable-static --disable-shared \
    --disable-openmpt123 --disable-examples --disable-tests --disable-doxygen-doc \
    --without-zlib --without-mpg123 --without-ogg --without-vorbis --without-vorbisfile \
    --without-portaudio --without-portaudiocpp --without-pulseaudio --without-sndfile --without-flac) \
    >>"$log" 2>&1 || fail "libopenmpt would not configure"
  nice make -C "$work/mpt-build" -j "$jobs" >>"$log" 2>&1 || fail "libopenmpt did not build"
  make -C "$work/mpt-build" install >>"$log" 2>&1 || fail "libopenmpt did not install"
}

# Marks prefix.partial complete (naming what went into it: the lines given)
# and makes it the cache entry; prints its path.
finishWork() {
  {
    echo "libsdl2 $sdlVersion"
    echo "libopenmpt $mptVersion"
    printf '%s\n' "$@"
    echo "built in $(($(date +%s) - start)) s"
  } >"$prefix.partial/.complete"
  rm -rf "$prefix"
  mv "$prefix.partial" "$prefix"
  echo "$tag: done in $(($(date +%s) - start)) s" >&2
  echo "$prefix"
}
