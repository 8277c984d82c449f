#!/usr/bin/env bash
# One entry for a fresh Debian 12 machine: installs what is missing, builds,
# then runs the show (`run`) or every test (`test`). Works as root and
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
  zlib1g-dev libpng-dev libfreetype-dev fonts-dejavu-core
  libgtest-dev libgmock-dev libbenchmark-dev
  ffmpeg xvfb xauth
  clang libclang-rt-14-dev
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev dpkg-dev
  wine wine64 xdotool
)

install_missing() {
  local missing=()
  for p in "${packages[@]}"; do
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
  as_user cmake --build "$dir" -j "$(nproc)"
}

# The Windows program (build-win64/kalvane.exe beside its data/), cross-built
# with the libraries scripts/windeps.sh makes (cached after the first time)
# and the data the Linux build's generators made.
build_windows() {
  local deps
  deps=$(as_user bash "$root/scripts/windeps.sh")
  as_user cmake -S "$root" -B "$root/build-win64" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
    -DKALVANE_WIN_DEPS="$deps" -DKALVANE_HOST_BUILD="$root/build" >/dev/null
  as_user cmake --build "$root/build-win64" -j "$(nproc)"
}

install_missing
for dir in build build-win64; do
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
      esac
      echo "kalvane: no display to show the demo on; capturing it${out:+ to $out} instead" >&2
      status=0
      as_user "$root/build/kalvane" ${out:+--capture "$out"} "$@" || status=$?
      if [ "$status" -eq 0 ] && [ -n "$out" ]; then
        echo "kalvane: the show is in $out (play it with any video player)" >&2
      fi
      exit "$status"
    fi
    as_user "$root/build/kalvane" "$@"
    ;;
  win)
    build "$root/build"
    build_windows
    ;;
  test)
    build "$root/build"
    build_windows
    (cd "$root/build" && as_user ctest --output-on-failure --timeout 900 -j 2)
    for extra in "$root"/tests/*/run.sh; do
      [ -x "$extra" ] || continue
      echo "kalvane: $extra" >&2
      as_user "$extra" "$root/build"
    done
    ;;
  *)
    echo "usage: $0 run|test|win [options for the show]" >&2
    exit 2
    ;;
esac
