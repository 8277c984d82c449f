#!/usr/bin/env bash
# Runs the whole show end to end and the scene tests under AddressSanitizer,
# LeakSanitizer and UndefinedBehaviorSanitizer.
#
#   tests/asan/run.sh <build-dir>
#
# Configures a build of its own in <build-dir>/asan (gcc, -fsanitize=
# address,undefined), builds kalvane_tests there and runs the end-to-end show
# test (at 20 frames a second: the same code, a third of the frames) and
# every scene suite (the suites of tests/scenes_*_test.cpp), then captures
# the whole show through the OpenGL ES layer (--gles). An
# out-of-bounds access, a use after free, undefined behaviour or a leak in the
# show's own code makes the script fail. Leaks inside the system's GL driver
# and SDL are not ours and are suppressed (lsan.supp beside this script).
set -euo pipefail

build=${1:?usage: run.sh <build-dir>}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
mkdir -p "$build"
build=$(cd "$build" && pwd)
asan_build="$build/asan"
flags="-fsanitize=address,undefined -fno-omit-frame-pointer"

echo "== configuring the sanitizer build in $asan_build"
cmake -S "$source_dir" -B "$asan_build" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DKALVANE_TESTS=ON -DKALVANE_BENCH=OFF -DKALVANE_FUZZ=OFF >"$asan_build.configure.log" 2>&1 ||
  { cat "$asan_build.configure.log" >&2; exit 1; }

# The build runs the instrumented asset and music generators; their own
# leaks are not what this run is about.
echo "== building kalvane_tests"
ASAN_OPTIONS=detect_leaks=0 timeout 2400 ninja -C "$asan_build" -j2 kalvane_tests >"$asan_build.build.log" 2>&1 ||
  { tail -n 60 "$asan_build.build.log" >&2; exit 1; }

suites=$(grep -ohE '^TEST(_F)?\(\s*[A-Za-z0-9_]+' "$source_dir"/tests/scenes_*_test.cpp |
  sed -E 's/^TEST(_F)?\(\s*//' | sort -u | sed 's/$/.*/' | tr '\n' ':')
filter="Show.*:${suites%:}"
echo "== running under the sanitizers: $filter"

# The tests find data/ and write test-out/ in the build directory. Leaks do
# not set the exit status (exitcode=0): the log is read below instead, so
# that reports without a frame in the project's own sources (the GL driver,
# unloaded by the time the report is written, shows no module) are passed
# over while every other report fails the run.
cd "$asan_build"
sanitizers() {
  SDL_AUDIODRIVER=dummy_none KALVANE_NO_MESSAGE_BOXES=1 \
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1 \
    LSAN_OPTIONS="suppressions=$here/lsan.supp:print_suppressions=0:exitcode=0" \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 "$@"
}
status=0
KALVANE_SHOW_FPS=20 sanitizers timeout 2400 ./tests/kalvane_tests --gtest_filter="$filter" >"$asan_build/tests.log" 2>&1 ||
  status=$?

# The whole show once more as a capture through the GL 1.1 layer on OpenGL
# ES 2 (--gles), small and at 5 frames a second to bound its time: every
# scene, the layer's start and stop, and the ES read-back.
echo "== the whole show captured with --gles under the sanitizers"
gles_frames=$(mktemp -d)
gles_status=0
sanitizers timeout 2400 ./kalvane --gles --frames "$gles_frames" --size 320x240 --fps 5 >"$asan_build/gles.log" 2>&1 ||
  gles_status=$?
gles_written=$(find "$gles_frames" -name 'frame_*.png' | wc -l)
rm -rf "$gles_frames"

# Leak reports with at least one symbolized frame in the source tree.
leaks_ours() {
  awk -v src=" $source_dir/" '
    /^(Direct|Indirect) leak/ { inside = 1; block = $0; ours = 0; next }
    inside && /^[[:space:]]*$/ { if (ours) print block "\n"; inside = 0; next }
    inside { block = block "\n" $0; if (index($0, src) && $0 ~ /:[0-9]+(:[0-9]+)?$/) ours = 1 }
    END { if (inside && ours) print block }
  ' "$1"
}

grep -E '^\[( +OK|  FAILED|  PASSED|==========)' "$asan_build/tests.log" | sed 's/^/  /' || true
echo "  --gles capture: exit $gles_status, $gles_written frames; $(grep -E '^kalvane: wrote' "$asan_build/gles.log" || echo 'no summary line')"
failed=0
for run in tests gles; do
  log="$asan_build/$run.log"
  run_status=$status
  [ "$run" = gles ] && run_status=$gles_status
  leaks_ours "$log" >"$asan_build/leaks-ours-$run.log"
  others=$(grep -cE '^(Direct|Indirect) leak' "$log" || true)
  ours=$(grep -cE '^(Direct|Indirect) leak' "$asan_build/leaks-ours-$run.log" || true)
  echo "  $run: leak reports: $ours from the project's code, $((others - ours)) from outside it (passed over)"
  if [ "$run_status" -ne 0 ] || grep -qE 'ERROR: AddressSanitizer|runtime error:' "$log"; then
    echo "sanitizer run ($run) FAILED (exit $run_status); the report:" >&2
    grep -nE -A40 'ERROR: AddressSanitizer|runtime error:' "$log" | head -n 200 >&2 || tail -n 80 "$log" >&2
    failed=1
  fi
  if [ "$ours" -ne 0 ]; then
    echo "sanitizer run ($run) FAILED: leaks in the project's code:" >&2
    head -n 200 "$asan_build/leaks-ours-$run.log" >&2
    failed=1
  fi
done
[ "$failed" -eq 0 ] || exit 1
echo "sanitizer run: no report"
