#!/usr/bin/env bash
# The Windows program (build-win64/kalvane.exe) under Wine, beside the Linux
# build:
#   - the mesh readers: kalvane-meshinfo.exe gives the same report and
#     status as the Linux build's kalvane-meshinfo, in bounded time, on the
#     readers' fixtures (tests/fuzz/seeds), the show's meshes and whatever
#     the fuzzers found or kept (<linux-build>/fuzz, when they have run);
#   - the same show: --frames at 320x240, 10 frames a second, 60 seconds
#     gives the Linux build's WAV to the byte and its frames to a few pixels
#     (see sameShow for why and how many); it runs
#     from a folder without data/, so the program finds data/ beside itself;
#   - capture without ffmpeg.exe on PATH: one clear line, status 1;
#   - capture through a stand-in ffmpeg.exe: the child's pipe, its end and
#     the final rename work with Windows processes;
#   - live play in a window under Xvfb, ended by Escape: status 0, and no
#     window (the show's or a message box) left open;
#   - the setup dialog: a screenshot to look at, Escape cancels, Window and
#     Enter start the show in a window;
#   - fullscreen on screens of other sizes: the picture scaled with its
#     shape kept, the screen's mode untouched (tests/fullscreen_test.cpp).
#
#   tests/windows/run.sh <linux-build-dir>
#
# Each run has its own Xvfb and its own WINEPREFIX in a temporary folder and
# stops both (by process id, and wineserver -k) whatever happens. Every wait
# is bounded.
set -euo pipefail

linux=${1:?usage: run.sh <linux-build-dir>}
linux=$(cd "$linux" && pwd)
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
win=${KALVANE_WIN_BUILD:-$root/build-win64}
exe=$win/kalvane.exe
meshinfo=$win/kalvane-meshinfo.exe
for need in "$exe" "$meshinfo" "$linux/kalvane" "$linux/kalvane-meshinfo"; do
  [ -f "$need" ] || { echo "windows: $need is missing (bash scripts/kalvane.sh win builds it)" >&2; exit 1; }
done
for tool in wine wineserver Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "windows: $tool is missing (see scripts/kalvane.sh)" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/kalvane-wine.XXXXXX")
xvfbPid=""
export WINEPREFIX=$work/prefix
export WINEDEBUG=-all
# No Mono or Gecko installer prompts in a fresh prefix.
export WINEDLLOVERRIDES="mscoree=;mshtml="
unset WINEPATH

cleanup() {
  timeout 30 wineserver -k >/dev/null 2>&1 || true
  if [ -n "$xvfbPid" ]; then
    kill "$xvfbPid" 2>/dev/null || true
    wait "$xvfbPid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
check() {
  local what=$1
  shift
  if "$@"; then
    echo "windows: ok: $what"
  else
    echo "windows: FAILED: $what" >&2
    failures=$((failures + 1))
  fi
}

# ------------------------------------------------------------ Xvfb and Wine
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfbPid=$!
exec 3>&-
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
[ -s "$work/display" ] || { echo "windows: Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=:$(head -n 1 "$work/display")

start=$(date +%s)
timeout 300 wineboot -i >"$work/wineboot.log" 2>&1 || { echo "windows: wineboot failed" >&2; tail "$work/wineboot.log" >&2; exit 1; }
timeout 60 wineserver -w || true
echo "windows: Wine prefix ready in $(($(date +%s) - start)) s"

# Runs the Windows program with a time limit; stdout and stderr to files.
winrun() {
  local limit=$1 out=$2
  shift 2
  timeout -k 10 "$limit" wine "$exe" "$@" >"$out.out" 2>"$out.err"
}

# ------------------------------------------------------------ mesh readers
# Every file is named by its reader's extension (fuzzer inputs have none), so
# both readers meet every input of theirs, even one that is no mesh at all.
# The files go through in batches, each with a time limit: a reader that
# walks for ever (as the 3DS walk did with 32-bit offsets on a 20-byte file,
# seeds/3ds/length_wraps.3ds) shows as a batch that ran out of time.
sameMeshReports() {
  local dir=$work/meshes reader f n=0 batch status failed=0
  mkdir -p "$dir"
  for reader in 3ds ase; do
    mkdir -p "$dir/seeds-$reader" "$dir/found-$reader"
    cp "$here/../fuzz/seeds/$reader/"* "$dir/seeds-$reader/"
    for f in "$linux/fuzz/findings/$reader-"* "$linux/fuzz/corpus-$reader/"*; do
      [ -f "$f" ] && cp "$f" "$dir/found-$reader/$(basename "$f").$reader"
    done
  done
  mkdir -p "$dir/show"
  cp "$linux"/data/*.3ds "$linux"/data/*.ase "$dir/show/"
  (cd "$dir" && find . -type f | sed 's|^\./||' | sort >"$work/meshes.list")
  echo "windows: $(wc -l <"$work/meshes.list") mesh files, $(find "$dir"/found-* -type f | wc -l) from the fuzzers"
  split -l 200 "$work/meshes.list" "$work/meshes.batch."
  for batch in "$work"/meshes.batch.*; do
    n=$((n + 1))
    status=0
    (cd "$dir" && timeout 120 xargs -a "$batch" -d '\n' "$linux/kalvane-meshinfo" >"$batch.linux" 2>/dev/null) || status=$?
    echo "$status" >>"$batch.linux"
    status=0
    (cd "$dir" && timeout -k 10 120 xargs -a "$batch" -d '\n' wine "$meshinfo" >"$batch.win" 2>"$batch.err") || status=$?
    # Console output in text mode ends its lines in CR LF.
    tr -d '\r' <"$batch.win" >"$batch.windows"
    echo "$status" >>"$batch.windows"
    if [ "$status" -ge 124 ]; then
      echo "batch $n ($(head -n 1 "$batch") ...): no end within 120 s; last file begun: $(grep -Fx -f "$batch" "$batch.windows" | tail -n 1)" >&2
      failed=1
    elif ! cmp -s "$batch.linux" "$batch.windows"; then
      echo "batch $n: the reports differ:" >&2
      diff "$batch.linux" "$batch.windows" | head -n 20 >&2
      failed=1
    fi
  done
  [ "$failed" -eq 0 ]
}
check "kalvane-meshinfo.exe reports every mesh file as the Linux build does, in bounded time" sameMeshReports

# ------------------------------------------------------------ the same show
show=(--frames frames --size 320x240 --fps 10 --duration 60)
mkdir -p "$work/linux" "$work/windows"
(cd "$work/linux" && SDL_AUDIODRIVER=dummy timeout 900 "$linux/kalvane" "${show[@]}" >run.out 2>run.err) ||
  { echo "windows: the Linux build's capture failed" >&2; cat "$work/linux/run.err" >&2; exit 1; }
status=0
(cd "$work/windows" && winrun 900 run "${show[@]}") || status=$?
sameShow() {
  [ "$status" -eq 0 ] || { echo "status $status: $(cat "$work/windows/run.err")" >&2; return 1; }
  local a=$work/linux/frames b=$work/windows/frames
  local na nb
  na=$(find "$a" -name 'frame_*.png' | wc -l)
  nb=$(find "$b" -name 'frame_*.png' | wc -l)
  [ "$na" -gt 0 ] && [ "$na" -eq "$nb" ] || { echo "frames: Linux $na, Windows $nb" >&2; return 1; }
  cmp -s "$a/audio.wav" "$b/audio.wav" || { echo "the WAVs differ" >&2; return 1; }
  local differing=0 worst
  for f in "$a"/frame_*.png; do
    cmp -s "$f" "$b/$(basename "$f")" || differing=$((differing + 1))
  done
  [ "$differing" -eq 0 ] && return 0
  # The blob scene moves its vertices with sin and cos, whose last bit
  # differs between the two systems' maths libraries: a few pixels on the
  # blob's edges fall the other way (measured: at most 114 pixels, 0.15 %,
  # in one frame; 115 frames of 600 touched; everything else identical).
  # Allowed: 0.5 % of a frame's pixels. A wrong, shifted or black frame
  # differs in far more.
  worst=$(pixelDifference "$a" "$b")
  echo "windows: $differing of $na frames differ slightly; $worst" >&2
  [ "${worst%% *}" -le $((320 * 240 / 200)) ]
}

# How far two 320x240 PNG sequences are apart: "<most differing pixels in
# one frame> pixels at most in one frame, <n> frames, largest channel
# difference <d>".
pixelDifference() {
  ffmpeg -v error -nostdin -i "$1/frame_%06d.png" -f rawvideo -pix_fmt rgb24 -y "$work/a.rgb"
  ffmpeg -v error -nostdin -i "$2/frame_%06d.png" -f rawvideo -pix_fmt rgb24 -y "$work/b.rgb"
  cmp -l "$work/a.rgb" "$work/b.rgb" | awk -v frame=$((320 * 240 * 3)) '
    function oct(s,  n, i) { n = 0; for (i = 1; i <= length(s); i++) n = n * 8 + substr(s, i, 1); return n }
    { d = oct($2) - oct($3); if (d < 0) d = -d; if (d > max) max = d
      pixel = int(($1 - 1) / 3); f = int(($1 - 1) / frame)
      if (!(pixel in seen)) { seen[pixel] = 1; count[f]++ } }
    END { for (f in count) { frames++; if (count[f] > most) most = count[f] }
          printf "%d pixels at most in one frame, %d frames, largest channel difference %d\n", most, frames, max }'
  rm -f "$work/a.rgb" "$work/b.rgb"
}
check "the same frames and WAV as the Linux build, from another folder" sameShow

# ------------------------------------------------------------ capture
noFfmpeg() {
  local status=0
  (cd "$work" && winrun 120 nocap --capture out.mp4 --duration 1) || status=$?
  [ "$status" -eq 1 ] || { echo "status $status" >&2; return 1; }
  [ "$(wc -l <"$work/nocap.err")" -eq 1 ] && grep -q 'capture needs ffmpeg' "$work/nocap.err" ||
    { cat "$work/nocap.err" >&2; return 1; }
  [ ! -e "$work/out.mp4" ] && [ -z "$(find "$work" -maxdepth 1 -name 'out.mp4*')" ]
}
check "capture without ffmpeg.exe: one clear line, status 1" noFfmpeg

# ffmpeg.exe is not in Debian; a stand-in takes its place on PATH.
mkdir -p "$work/bin"
x86_64-w64-mingw32-gcc-posix -O2 -static -o "$work/bin/ffmpeg.exe" "$here/fake_ffmpeg.c"
throughFfmpeg() {
  local status=0
  (cd "$work" && WINEPATH="$(winepath -w "$work/bin")" winrun 300 cap --capture piped.mp4 --size 160x120 --fps 10 --duration 3) ||
    status=$?
  [ "$status" -eq 0 ] || { echo "status $status: $(cat "$work/cap.err")" >&2; return 1; }
  # 30 frames of 160x120 RGB went through the pipe, every byte.
  [ "$(cat "$work/piped.mp4")" = $((30 * 160 * 120 * 3)) ] || { echo "got '$(cat "$work/piped.mp4")'" >&2; return 1; }
  [ -z "$(find "$work" -maxdepth 1 -name 'piped.mp4.*')" ] || { echo "partial files left" >&2; return 1; }
}
check "capture through ffmpeg.exe on PATH: every frame's bytes reach it" throughFfmpeg

# ------------------------------------------------------------ live play
# Wine in this test has no sound device: the show says so in a message box
# ("Cannot init selected sound device. Using nosound"), which waits for its
# button like any Windows message box. The test presses it, as a viewer
# would, and the show goes on silently.
liveRun() {
  (cd "$work" && exec timeout -k 10 180 wine "$exe" --window --size 320x240 >live.out 2>live.err) &
  playUntilEscape $! "$work/live.err"
}

# Waits until the show (process pid) has played five seconds in its window
# with no message box in its way, pressing the box's button when one comes,
# then ends it with Escape: status 0, and nothing of it left on the screen.
playUntilEscape() {
  local pid=$1 errors=$2 status=0 box demo="" since="" deadline boxes=""
  deadline=$(($(date +%s) + 90))
  while [ "$(date +%s)" -lt "$deadline" ] && kill -0 "$pid" 2>/dev/null; do
    box=$(xdotool search --onlyvisible --name '^Sound error$' 2>/dev/null | head -n 1 || true)
    if [ -n "$box" ]; then
      pressKey "$box" Return
      case " $boxes " in *" $box "*) ;; *) boxes="$boxes $box" ;; esac
      since=""
      sleep 1
      continue
    fi
    demo=$(xdotool search --onlyvisible --name '^Kalvane demo$' 2>/dev/null | head -n 1 || true)
    if [ -n "$demo" ]; then
      [ -n "$since" ] || since=$(date +%s)
      [ $(($(date +%s) - since)) -ge 5 ] && break
    fi
    sleep 0.5
  done
  [ -n "$boxes" ] && echo "windows: the sound message box came up; its button was pressed"
  if [ -z "$demo" ] || [ -z "$since" ]; then
    echo "the show did not play: $(grep -v '^ALSA' "$errors")" >&2
    kill "$pid" 2>/dev/null || true
    wait "$pid" || true
    return 1
  fi
  pressKey "$demo" Escape
  wait "$pid" || status=$?
  [ "$status" -eq 0 ] || { echo "status $status: $(grep -v '^ALSA' "$errors")" >&2; return 1; }
  noWindowLeft
}

noWindowLeft() {
  [ -z "$(xdotool search --onlyvisible --name '^(Kalvane demo|Sound error|Setup)$' 2>/dev/null || true)" ] ||
    { echo "a window is still open" >&2; return 1; }
}

# A key into a window as a viewer would type it: focus, then the key through
# the X test extension (there is no window manager to raise it).
pressKey() {
  timeout 5 xdotool windowfocus "$1" 2>/dev/null || true
  timeout 5 xdotool key "$2" 2>/dev/null || true
}
check "live play in a window, ended by Escape: status 0, no window left" liveRun

# ------------------------------------------------------------ the dialog
# Started without options the program shows its setup dialog. A screenshot
# of the whole screen goes to <linux-build>/test-out/windows-dialog.png (to
# look at: every label must read). Escape cancels; "Window" and Enter start
# the show in a window.
waitForDialog() {
  local pid=$1 dialog="" deadline
  deadline=$(($(date +%s) + 60))
  while [ -z "$dialog" ] && [ "$(date +%s)" -lt "$deadline" ] && kill -0 "$pid" 2>/dev/null; do
    sleep 0.5
    dialog=$(xdotool search --onlyvisible --name '^Setup$' 2>/dev/null | head -n 1 || true)
  done
  echo "$dialog"
}

dialogCancel() {
  local pid dialog status=0
  (cd "$work" && exec timeout -k 10 120 wine "$exe" >dialog.out 2>dialog.err) &
  pid=$!
  dialog=$(waitForDialog "$pid")
  [ -n "$dialog" ] || { echo "no dialog: $(cat "$work/dialog.err")" >&2; kill "$pid" 2>/dev/null; wait "$pid"; return 1; }
  sleep 1
  mkdir -p "$linux/test-out"
  ffmpeg -v error -nostdin -y -f x11grab -video_size 1024x768 -i "$DISPLAY" -frames:v 1 \
    "$linux/test-out/windows-dialog.png" || true
  pressKey "$dialog" Escape
  wait "$pid" || status=$?
  [ "$status" -eq 0 ] || { echo "status $status" >&2; return 1; }
  noWindowLeft
}
check "the dialog under Wine: Escape cancels, no window left" dialogCancel

dialogStart() {
  local pid dialog x y
  (cd "$work" && exec timeout -k 10 180 wine "$exe" >start.out 2>start.err) &
  pid=$!
  dialog=$(waitForDialog "$pid")
  [ -n "$dialog" ] || { echo "no dialog: $(cat "$work/start.err")" >&2; kill "$pid" 2>/dev/null; wait "$pid"; return 1; }
  # The "Window" choice, at its place in the dialog's client area.
  eval "$(xdotool getwindowgeometry --shell "$dialog")"
  x=$((X + 28))
  y=$((Y + 241))
  timeout 5 xdotool mousemove "$x" "$y" click 1 || true
  sleep 0.5
  pressKey "$dialog" Return
  playUntilEscape "$pid" "$work/start.err"
}
check "the dialog under Wine: Window and Enter start the show in a window" dialogStart

# ------------------------------------------------------------ fullscreen
# The Linux build's fullscreen screen checks, made on this build: screens of
# 1280x1024 and 1920x1080, each a private Xvfb of the test's own, scales 0.5
# and 1.6; the picture where the rule puts it, the window on top, the
# screen's mode the same before, during and after a kill. Screenshots go to
# <linux-build>/test-out/fullscreen-wine-*.png. Wine's server is stopped
# around it: it takes its monitors from the display it started on.
fullscreenUnderWine() {
  timeout 60 wineserver -k >/dev/null 2>&1 || true
  local status=0
  KALVANE_WINE_EXE=$exe timeout -k 10 900 "$linux/tests/kalvane_tests" \
    --gtest_filter='Fullscreen.WindowsBuildUnderWine*' >"$work/fullscreen.log" 2>&1 || status=$?
  timeout 60 wineserver -k >/dev/null 2>&1 || true
  [ "$status" -eq 0 ] && grep -q '^\[  PASSED  \] 1 test' "$work/fullscreen.log" ||
    { tail -n 40 "$work/fullscreen.log" >&2; return 1; }
}
check "fullscreen under Wine: the picture fills each screen, the mode stays, also after a kill" fullscreenUnderWine

if [ "$failures" -gt 0 ]; then
  echo "windows: $failures check(s) failed" >&2
  exit 1
fi
