#!/usr/bin/env bash
# One entry for a fresh Debian 12 machine: installs what is missing, builds,
# then runs the show (`run`), every test (`test`) or makes the release
# archives in dist/ (`dist`). Works as root and
# through sudo; under sudo the build and the show run as the invoking user.
set -euo pipefail

cd "$(dirname "$0")/.."
root=$(pwd)
what=${1:-run}
shift || true

packages=(
  cmake ninja-build g++ pkg-config git
  libsdl2-dev libopenmpt-dev
  libgl1-mesa-dev libglu1-mesa-dev libgl1-mesa-dri libegl-mesa0 libegl-dev
  zlib1g-dev libpng-dev libfreetype-dev fonts-dejavu-core fonts-dejavu-extra
  libgtest-dev libgmock-dev libbenchmark-dev
  ffmpeg xvfb xauth
  dpkg-dev zip unzip
  lintian desktop-file-utils appstream man-db debootstrap diffoscope-minimal
  libx11-dev libxrandr-dev
  parallel rsync openssh-client openssh-server
  libpulse-dev pulseaudio pulseaudio-utils libasound2-plugins
  clang libclang-rt-14-dev
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev
  wine wine64 xdotool twm xfonts-base
)
# The browser build and its checks in headless Chromium (`web`).
web_packages=(emscripten chromium python3 nodejs)

install_missing() {
  local missing=()
  for p in "${packages[@]}" "$@"; do
    # The live sync test starts a private PulseAudio server of its own (and is
    # skipped without one); a desktop whose sound runs on PipeWire keeps it.
    if [ "$p" = pulseaudio ] && dpkg-query -W -f='${Status}' pipewire-pulse 2>/dev/null | grep -q "install ok installed"; then
      continue
    fi
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "kalvane: installing ${missing[*]}" >&2
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# Under sudo, build and play as the desktop user (their display, their sound).
as_user() {
  if [ "$(id -u)" -eq 0 ] && [ -n "${SUDO_USER:-}" ] && [ "$SUDO_USER" != root ]; then
    local uid
    uid=$(id -u "$SUDO_USER")
    sudo -u "$SUDO_USER" env DISPLAY="${DISPLAY:-}" XAUTHORITY="${XAUTHORITY:-}" \
      WAYLAND_DISPLAY="${WAYLAND_DISPLAY:-}" XDG_RUNTIME_DIR="/run/user/$uid" "$@"
  else
    "$@"
  fi
}

build() {
  local dir=$1
  shift
  as_user cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  as_user cmake --build "$dir" -j "$(nproc)" ${build_targets:+--target $build_targets}
}

# The Windows program (build-win64/kalvane.exe beside its data/), cross-built
# with the libraries scripts/windeps.sh makes (cached after the first time)
# and the data the Linux build's generators made.
build_win64() {
  local deps
  deps=$(as_user bash "$root/scripts/windeps.sh")
  as_user cmake -S "$root" -B "$root/build-win64" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
    -DKALVANE_WIN_DEPS="$deps" -DKALVANE_HOST_BUILD="$root/build" >/dev/null
  as_user cmake --build "$root/build-win64" -j "$(nproc)" ${build_targets:+--target $build_targets}
}

# The browser build (build-web/: index.html, kalvane.js, kalvane.wasm,
# kalvane.data), compiled by emscripten with the libraries
# scripts/webdeps.sh makes (cached after the first time) and the data the
# Linux build's generators made.
build_web() {
  local deps
  # emcc's optimiser runs on the machine's Node and needs its modules.
  local node=NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
  deps=$(as_user env "$node" bash "$root/scripts/webdeps.sh")
  as_user env "$node" emcmake cmake -S "$root" -B "$root/build-web" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DKALVANE_WEB_DEPS="$deps" -DKALVANE_HOST_BUILD="$root/build" >/dev/null
  as_user env "$node" cmake --build "$root/build-web" -j "$(nproc)"
}

# Serves build-web/ on 127.0.0.1 until Ctrl-C.
serve_web() {
  local port=${KALVANE_WEB_PORT:-8080}
  echo "kalvane: the show is at http://127.0.0.1:$port/ (Ctrl-C stops the server)" >&2
  exec python3 -m http.server "$port" --bind 127.0.0.1 --directory "$root/build-web"
}

# What the Linux program needs at run time on Debian 12: the libraries it
# links, GL and EGL (opened at run time) and Mesa's drivers. The .deb
# declares the same, and the info file lists them.
runtime_packages=(libsdl2-2.0-0 libopenmpt0 libopengl0 libgl1 libegl1 libglu1-mesa libgl1-mesa-dri zlib1g)

# kalvane.nfo for one system ("linux" or "win64") from release/kalvane.nfo.in:
# the version, how to start the show, its options (from --help) and what it
# needs.
write_nfo() {
  local system=$1 version=$2 folder=$3 out=$4
  local name start needs options
  options=$("$root/build/kalvane" --help | sed -n '2,$s/^/  /p')
  if [ "$system" = linux ]; then
    name="Linux x86-64"
    start="    Unpack the archive and run the program in its folder, from anywhere:

      tar xzf $folder.tar.gz
      $folder/kalvane"
    needs="    A 64-bit Linux with OpenGL (Mesa's software renderer will do). On
    Debian 12, these runtime packages (most desktops have them already):

$(echo "${runtime_packages[*]}" | fold -s -w 66 | sed 's/ *$//; s/^/      /')

    Sound is optional (--nosound); --capture needs ffmpeg on the PATH,
    --frames needs nothing more."
  else
    name="Windows x86-64"
    start="    Unpack the archive and double-click kalvane.exe in its folder, or
    start it from a console to pass options:

      $folder\\kalvane.exe --window"
    needs="    A 64-bit Windows with OpenGL and nothing else: the program carries
    its libraries. Sound is optional (--nosound); --capture needs
    ffmpeg.exe on the PATH, --frames needs nothing more."
  fi
  NFO_VERSION=$version NFO_SYSTEM=$name NFO_START=$start NFO_OPTIONS=$options NFO_NEEDS=$needs awk '
    $0 == "@START@" { print ENVIRON["NFO_START"]; next }
    $0 == "@OPTIONS@" { print ENVIRON["NFO_OPTIONS"]; next }
    $0 == "@NEEDS@" { print ENVIRON["NFO_NEEDS"]; next }
    { gsub(/@VERSION@/, ENVIRON["NFO_VERSION"]); gsub(/@SYSTEM@/, ENVIRON["NFO_SYSTEM"]); print }
  ' "$root/release/kalvane.nfo.in" >"$out"
  if [ "$system" = win64 ]; then sed -i 's/$/\r/' "$out"; fi
}

# THIRD-PARTY.txt for one system ("win64" or "web"): the libraries built
# into that program (SDL2, libopenmpt and the compiler's runtime), each with
# Debian's copyright file for it, whose terms the program's folder carries.
write_notices() {
  local system=$1 out=$2 packages p
  if [ "$system" = win64 ]; then
    packages=(libsdl2-2.0-0 libopenmpt0 libz-mingw-w64-dev mingw-w64-common gcc-mingw-w64-base)
  else
    packages=(libsdl2-2.0-0 libopenmpt0 emscripten)
  fi
  {
    echo "Kalvane itself is under the MIT licence (LICENSE). The program in this"
    echo "folder also holds code of the libraries below, built from Debian 12's"
    echo "sources; here are their copyright notices and licences, as Debian gives them."
    for p in "${packages[@]}"; do
      echo
      echo "==============================================================================="
      echo "$p $(dpkg-query -W -f='${Version}' "$p")"
      echo "==============================================================================="
      echo
      cat "/usr/share/doc/$p/copyright"
    done
  } >"$out"
}

# The release archives in dist/, each built here from the sources: the
# Linux folder as .tar.gz, the .deb, the Windows folder and the web folder as
# .zip, and SHA256SUMS for them. An archive that cannot be made is skipped
# with a line saying why; the others are still made.
#
# The same commit gives the same bytes wherever and whenever it is built:
# every time in an archive is the last commit's (SOURCE_DATE_EPOCH, unless
# given), files go in by name with fixed owners and modes, gzip and zip
# store no times of their own (zip's are UTC), and the programs carry no
# build paths (see CMakeLists.txt).
make_dist() {
  if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    SOURCE_DATE_EPOCH=$(git -C "$root" log -1 --format=%ct 2>/dev/null || true)
    if [ -z "$SOURCE_DATE_EPOCH" ]; then
      echo "kalvane: no git history and no SOURCE_DATE_EPOCH: the archives carry the time of this run" >&2
      SOURCE_DATE_EPOCH=$(date +%s)
    fi
  fi
  export SOURCE_DATE_EPOCH
  # Only what the archives hold: the program, its data, the release files
  # (and, with them, the generators the other builds use).
  build_targets="kalvane releasefiles" build "$root/build"
  local version out
  version=$("$root/build/kalvane" --version | awk '{print $2}')
  out="$root/dist"
  stage=$(mktemp -d)
  trap 'rm -rf "$stage"' EXIT
  mkdir -p "$out"
  rm -f "$out"/kalvane-"$version"-* "$out"/kalvane_"$version"_* "$out/SHA256SUMS"
  local made=()

  # pack_tar FOLDER ARCHIVE / pack_zip FOLDER ARCHIVE: FOLDER of the stage,
  # in name order, owned by root, modes 755 and 644, times SOURCE_DATE_EPOCH.
  normalise() {
    find "$stage/$1" -type d -exec chmod 755 {} +
    find "$stage/$1" -type f -perm /111 -exec chmod 755 {} +
    find "$stage/$1" -type f ! -perm /111 -exec chmod 644 {} +
    find "$stage/$1" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
  }
  pack_tar() {
    normalise "$1"
    tar -C "$stage" --sort=name --owner=0 --group=0 --numeric-owner --format=gnu -cf - "$1" | gzip -9n >"$2"
  }
  pack_zip() {
    normalise "$1"
    rm -f "$2"
    (cd "$stage" && find "$1" | LC_ALL=C sort | TZ=UTC zip -q -X -@ "$2")
  }

  # step FUNCTION: runs it in a subshell that stops at its first failure
  # (which set -e would not do inside an `if`); its status in $status.
  step() {
    set +e
    (set -e; "$@")
    status=$?
    set -e
  }
  local status
  # pack FUNCTION ARCHIVE WHY: makes ARCHIVE by FUNCTION, or says it was
  # skipped and why.
  pack() {
    step "$1"
    if [ "$status" -eq 0 ]; then
      made+=("$2")
    else
      echo "kalvane: skipped $2: $3 (see above)" >&2
    fi
  }

  local linux="kalvane-$version-linux-x86_64"
  pack_linux() {
    cmake --install "$root/build" --prefix "$stage/prefix" --strip >/dev/null
    mkdir -p "$stage/$linux"
    cp "$stage/prefix/games/kalvane" "$stage/$linux/"
    cp -r "$stage/prefix/share/kalvane/data" "$stage/$linux/data"
    cp "$root/LICENSE" "$stage/$linux/"
    write_nfo linux "$version" "$linux" "$stage/$linux/kalvane.nfo"
    pack_tar "$linux" "$out/$linux.tar.gz"
  }
  pack pack_linux "$linux.tar.gz" "the install into a folder failed"

  local deb="kalvane_${version}_amd64.deb"
  pack_deb() {
    cd "$root/build"
    # CPack gives its folders and the .deb's members the umask's modes; a
    # fixed one, as dpkg-buildpackage sets.
    umask 022
    cpack -G DEB -B "$stage/deb" >"$stage/cpack.log" 2>&1 || { cat "$stage/cpack.log" >&2; return 1; }
    cp "$stage/deb/$deb" "$out/"
  }
  pack pack_deb "$deb" "CPack could not make it"

  # The Windows program, cross-built (a failed build never packs an older
  # kalvane.exe).
  local win="kalvane-$version-win64"
  pack_win() {
    mkdir -p "$stage/$win/data"
    cp "$root/build-win64/kalvane.exe" "$stage/$win/"
    # The same data files as the Linux folder's, from the Windows build.
    for f in "$root/build/data"/*; do
      cp "$root/build-win64/data/$(basename "$f")" "$stage/$win/data/"
    done
    write_nfo win64 "$version" "$win" "$stage/$win/kalvane.nfo"
    sed 's/$/\r/' "$root/LICENSE" >"$stage/$win/LICENSE"
    write_notices win64 "$stage/$win/THIRD-PARTY.txt"
    sed -i 's/$/\r/' "$stage/$win/THIRD-PARTY.txt"
    pack_zip "$win" "$out/$win.zip"
  }
  build_targets=kalvane step build_win64 >&2
  if [ "$status" -ne 0 ]; then
    echo "kalvane: skipped $win.zip: the Windows build failed (see above)" >&2
  else
    pack pack_win "$win.zip" "its folder could not be packed"
  fi

  # The web folder: any static web server serves it.
  local web="kalvane-$version-web"
  pack_web() {
    mkdir -p "$stage/$web"
    for f in index.html kalvane.js kalvane.wasm kalvane.data; do cp "$root/build-web/$f" "$stage/$web/"; done
    cp "$root/LICENSE" "$stage/$web/"
    write_notices web "$stage/$web/THIRD-PARTY.txt"
    pack_zip "$web" "$out/$web.zip"
  }
  if [ "${KALVANE_DIST_WEB:-1}" = 0 ]; then
    echo "kalvane: skipped $web.zip: KALVANE_DIST_WEB=0 leaves the web build out" >&2
  else
    step build_web >&2
    if [ "$status" -ne 0 ]; then
      echo "kalvane: skipped $web.zip: the web build failed (see above)" >&2
    else
      pack pack_web "$web.zip" "its folder could not be packed"
    fi
  fi

  if [ ${#made[@]} -gt 0 ]; then
    (cd "$out" && printf '%s\n' "${made[@]}" | LC_ALL=C sort | xargs sha256sum >SHA256SUMS)
  fi
  for f in "${made[@]}" SHA256SUMS; do echo "kalvane: $out/$f" >&2; done
  rm -rf "$stage"
  if [ -n "${SUDO_USER:-}" ] && [ "$SUDO_USER" != root ]; then chown -R "$SUDO_USER" "$out"; fi
}

case "$what" in
  web) install_missing "${web_packages[@]}" ;;
  dist)
    if [ "${KALVANE_DIST_WEB:-1}" = 0 ]; then install_missing; else install_missing "${web_packages[@]}"; fi
    ;;
  test)
    if [ "${KALVANE_WEB_TESTS:-1}" = 0 ]; then install_missing; else install_missing "${web_packages[@]}"; fi
    ;;
  *) install_missing ;;
esac
for dir in build build-win64 build-web; do
  if [ -n "${SUDO_USER:-}" ] && [ -d "$dir" ] && [ "$(stat -c %U "$dir")" = root ] && [ "$SUDO_USER" != root ]; then
    chown -R "$SUDO_USER" "$dir"
  fi
done

case "$what" in
  run)
    build "$root/build"
    if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
      # No display: record the show into a video instead of playing it.
      out="$root/build/kalvane.mp4"
      case " $* " in
        *" --capture "* | *" --frames "*) out="" ;;
        # Options that only print something play nothing.
        *" --help "* | *" -h "* | *" --version "*)
          as_user "$root/build/kalvane" "$@"
          exit
          ;;
      esac
      echo "kalvane: no display to show the demo on; capturing it${out:+ to $out} instead" >&2
      status=0
      [ -z "$out" ] || rm -f "$out"
      as_user "$root/build/kalvane" ${out:+--capture "$out"} "$@" || status=$?
      if [ "$status" -eq 0 ] && [ -n "$out" ] && [ -s "$out" ]; then
        echo "kalvane: the show is in $out (play it with any video player)" >&2
      fi
      exit "$status"
    fi
    as_user "$root/build/kalvane" "$@"
    ;;
  win)
    build "$root/build"
    build_win64
    ;;
  web)
    # (The build folder's tests then include the page's, in Chromium.)
    build "$root/build" -DKALVANE_WEB_BUILD="$root/build-web"
    build_web
    serve_web
    ;;
  test)
    # The web build and its tests in headless Chromium come too, unless
    # KALVANE_WEB_TESTS=0 (a quicker run on a machine without them).
    if [ "${KALVANE_WEB_TESTS:-1}" = 0 ]; then
      build "$root/build" -DKALVANE_WEB_BUILD=
    else
      build "$root/build" -DKALVANE_WEB_BUILD="$root/build-web"
    fi
    build_win64
    if [ "${KALVANE_WEB_TESTS:-1}" != 0 ]; then build_web; fi
    (cd "$root/build" && as_user ctest --output-on-failure --timeout 900 -j 2)
    for extra in "$root"/tests/*/run.sh; do
      [ -x "$extra" ] || continue
      echo "kalvane: $extra" >&2
      as_user "$extra" "$root/build"
    done
    ;;
  dist)
    make_dist
    ;;
  *)
    echo "usage: $0 run|test|win|web|dist [options for the show]" >&2
    exit 2
    ;;
esac
