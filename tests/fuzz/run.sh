#!/usr/bin/env bash
# Fuzzes the two mesh readers with libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer.
#
#   tests/fuzz/run.sh <build-dir> [seconds-per-fuzzer]
#
# Builds the fuzzers with clang in <build-dir>/fuzz (a build of its own) and
# runs each for a bounded time (30 s unless told, or KALVANE_FUZZ_SECONDS),
# seeded with the show's meshes from <build-dir>/data when they are there and
# the small hand-made files beside this script. A crash, an out-of-bounds
# access, undefined behaviour or a leak makes the script fail; the input that
# did it is left in <build-dir>/fuzz/findings.
set -euo pipefail

build=${1:?usage: run.sh <build-dir> [seconds-per-fuzzer]}
seconds=${2:-${KALVANE_FUZZ_SECONDS:-30}}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
mkdir -p "$build"
build=$(cd "$build" && pwd)
fuzz_build="$build/fuzz"

command -v clang++ >/dev/null || { echo "run.sh: clang++ is needed for libFuzzer" >&2; exit 1; }

echo "== configuring the fuzz build in $fuzz_build"
cmake -S "$source_dir" -B "$fuzz_build" -G Ninja \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKALVANE_FUZZ=ON -DKALVANE_TESTS=OFF -DKALVANE_BENCH=OFF >"$fuzz_build.configure.log" 2>&1 ||
  { cat "$fuzz_build.configure.log" >&2; exit 1; }
timeout 900 ninja -C "$fuzz_build" -j2 fuzz_3ds fuzz_ase

mkdir -p "$fuzz_build/findings"
passed=0
failed=0
for reader in 3ds ase; do
  corpus="$fuzz_build/corpus-$reader"
  seeds="$fuzz_build/seeds-$reader"
  rm -rf "$seeds"
  mkdir -p "$corpus" "$seeds"
  cp "$here/seeds/$reader/"* "$seeds/"
  if compgen -G "$build/data/*.$reader" >/dev/null; then cp "$build/data/"*."$reader" "$seeds/"; fi
  echo "== fuzz_$reader: ${seconds} s, seeds: $(ls "$seeds" | tr '\n' ' ')"
  # -close_fd_mask=1 silences the 3DS reader's dots and colour lines.
  # The outer timeout only guards against a fuzzer that fails to stop.
  if ! ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    timeout $((seconds + 120)) "$fuzz_build/mesh/fuzz/fuzz_$reader" \
      -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=262144 \
      -close_fd_mask=1 -print_final_stats=1 \
      -artifact_prefix="$fuzz_build/findings/$reader-" \
      "$corpus" "$seeds" 2>"$fuzz_build/fuzz_$reader.log"; then
    echo "fuzz_$reader FAILED:" >&2
    tail -n 60 "$fuzz_build/fuzz_$reader.log" >&2
    failed=$((failed + 1))
  else
    grep -E '^stat::number_of_executed_units|^#[0-9]+ +DONE' "$fuzz_build/fuzz_$reader.log" | sed 's/^/  /' || true
    echo "fuzz_$reader: no crash, no sanitizer report"
    passed=$((passed + 1))
  fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" = 0 ]
