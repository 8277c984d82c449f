#!/usr/bin/env bash
# Runs the whole show end to end and the scene tests under AddressSanitizer,
# LeakSanitizer and UndefinedBehaviorSanitizer.
#
#   tests/asan/run.sh <build-dir>
#
# Configures a build of its own in <build-dir>/asan (gcc, -fsanitize=
# address,undefined), builds kalvane_tests there and runs the end-to-end show
# test (at 20 frames a second: the same code, a third of the frames) and
# every scene suite (the suites of tests/scenes_*_test.cpp). An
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
status=0
SDL_AUDIODRIVER=dummy_none KALVANE_NO_MESSAGE_BOXES=1 \
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1 \
  LSAN_OPTIONS="suppressions=$here/lsan.supp:print_suppressions=0:exitcode=0" \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  KALVANE_SHOW_FPS=20 timeout 2400 ./tests/kalvane_tests --gtest_filter="$filter" >"$asan_build/tests.log" 2>&1 || status=$?

# Leak reports with at least one symbolized frame in the source tree.
awk -v src=" $source_dir/" '
  /^(Direct|Indirect) leak/ { inside = 1; block = $0; ours = 0; next }
  inside && /^[[:space:]]*$/ { if (ours) print block "\n"; inside = 0; next }
  inside { block = block "\n" $0; if (index($0, src) && $0 ~ /:[0-9]+(:[0-9]+)?$/) ours = 1 }
  END { if (inside && ours) print block }
' "$asan_build/tests.log" >"$asan_build/leaks-ours.log"
others=$(grep -cE '^(Direct|Indirect) leak' "$asan_build/tests.log" || true)
ours=$(grep -cE '^(Direct|Indirect) leak' "$asan_build/leaks-ours.log" || true)

grep -E '^\[( +OK|  FAILED|  PASSED|==========)' "$asan_build/tests.log" | sed 's/^/  /' || true
echo "  leak reports: $ours from the project's code, $((others - ours)) from outside it (passed over)"
failed=0
if [ "$status" -ne 0 ] || grep -qE 'ERROR: AddressSanitizer|runtime error:' "$asan_build/tests.log"; then
  echo "sanitizer run FAILED (exit $status); the report:" >&2
  grep -nE -A40 'ERROR: AddressSanitizer|runtime error:' "$asan_build/tests.log" | head -n 200 >&2 ||
    tail -n 80 "$asan_build/tests.log" >&2
  failed=1
fi
if [ "$ours" -ne 0 ]; then
  echo "sanitizer run FAILED: leaks in the project's code:" >&2
  head -n 200 "$asan_build/leaks-ours.log" >&2
  failed=1
fi
[ "$failed" -eq 0 ] || exit 1
echo "sanitizer run: no report"
