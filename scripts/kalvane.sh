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
  libpulse-dev pulseaudio pulseaudio-utils
  clang libclang-rt-14-dev
)

install_missing() {
  local missing=()
  for p in "${packages[@]}"; do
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
  as_user cmake --build "$dir" -j "$(nproc)"
}

install_missing
if [ -n "${SUDO_USER:-}" ] && [ -d build ] && [ "$(stat -c %U build)" = root ] && [ "$SUDO_USER" != root ]; then
  chown -R "$SUDO_USER" build
fi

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
  test)
    build "$root/build"
    (cd "$root/build" && as_user ctest --output-on-failure --timeout 900 -j 2)
    for extra in "$root"/tests/*/run.sh; do
      [ -x "$extra" ] || continue
      echo "kalvane: $extra" >&2
      as_user "$extra" "$root/build"
    done
    ;;
  *)
    echo "usage: $0 run|test [options for the show]" >&2
    exit 2
    ;;
esac
