#!/usr/bin/env bash
# Fuzzes the two mesh readers with libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer.
#
#   tests/fuzz/run.sh <build-dir> [seconds-per-fuzzer]
#   tests/fuzz/run.sh --long [build-dir]
#
# Builds the fuzzers with clang in <build-dir>/fuzz (a build of its own). The
# short run (the test command's) gives each reader a bounded time: 30 s
# unless told, or KALVANE_FUZZ_SECONDS. The long campaign (not part of the
# test command) runs both readers side by side until each has tried
# KALVANE_FUZZ_RUNS inputs (10 million unless told), niced, each bounded by
# KALVANE_FUZZ_HOURS (4 unless told).
#
# Seeds are the small files in seeds/ beside this script (each at most 4 KB,
# written by make_seeds.py); inputs are held to 4096 bytes, and each reader
# has its dictionary (ase.dict, 3ds.dict). The corpus grown by earlier runs
# stays in <build-dir>/fuzz/corpus-<reader>. A crash, an out-of-bounds
# access, undefined behaviour or a leak makes the script fail; the input that
# did it is left in <build-dir>/fuzz/findings. libFuzzer's final statistics
# (inputs run, inputs a second) are printed for each reader.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
long=0
if [ "${1:-}" = --long ]; then
  long=1
  shift
  build=${1:-$source_dir/build}
else
  build=${1:?usage: run.sh <build-dir> [seconds-per-fuzzer] | run.sh --long [build-dir]}
fi
seconds=${2:-${KALVANE_FUZZ_SECONDS:-30}}
runs=${KALVANE_FUZZ_RUNS:-10000000}
hours=${KALVANE_FUZZ_HOURS:-4}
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

# Runs one reader's fuzzer; its log goes to $fuzz_build/fuzz_<reader>.log.
fuzz_one() {
  local reader=$1
  local corpus="$fuzz_build/corpus-$reader"
  local seeds="$fuzz_build/seeds-$reader"
  rm -rf "$seeds"
  mkdir -p "$corpus" "$seeds"
  cp "$here/seeds/$reader/"* "$seeds/"
  local bound limit
  if [ "$long" = 1 ]; then
    bound=(-runs="$runs" -max_total_time=$((hours * 3600)))
    limit=$((hours * 3600 + 300))
  else
    bound=(-max_total_time="$seconds")
    limit=$((seconds + 120))
  fi
  # -close_fd_mask=1 silences the 3DS reader's dots and colour lines.
  # The outer timeout only guards against a fuzzer that fails to stop; it
  # stays in the script's process group, so stopping the script stops it.
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    timeout --foreground "$limit" nice "$fuzz_build/mesh/fuzz/fuzz_$reader" \
      "${bound[@]}" -timeout=10 -rss_limit_mb=2048 -max_len=4096 \
      -dict="$here/$reader.dict" -close_fd_mask=1 -print_final_stats=1 \
      -artifact_prefix="$fuzz_build/findings/$reader-" \
      "$corpus" "$seeds" 2>"$fuzz_build/fuzz_$reader.log"
}

# The final statistics, and inputs a second over the whole run.
report() {
  local reader=$1 log="$fuzz_build/fuzz_$1.log"
  grep -E '^stat::' "$log" | sed 's/^/  /' || true
  local units time
  units=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  time=$(sed -n 's/^Done \([0-9]*\) runs in \([0-9]*\) second.*/\2/p' "$log" | tail -n 1)
  if [ -n "$units" ] && [ -n "$time" ] && [ "$time" -gt 0 ]; then
    echo "  fuzz_$reader: $units inputs in $time s, $((units / time)) inputs a second"
  fi
}

passed=0
failed=0
readers=(3ds ase)
declare -A status
if [ "$long" = 1 ]; then
  echo "== long campaign: $runs inputs per reader, at most $hours h each, both readers at once"
  declare -A pids
  for reader in "${readers[@]}"; do
    fuzz_one "$reader" &
    pids[$reader]=$!
  done
  for reader in "${readers[@]}"; do
    status[$reader]=0
    wait "${pids[$reader]}" || status[$reader]=$?
  done
else
  for reader in "${readers[@]}"; do
    echo "== fuzz_$reader: ${seconds} s, $(ls "$here/seeds/$reader" | wc -l) seeds"
    status[$reader]=0
    fuzz_one "$reader" || status[$reader]=$?
  done
fi
for reader in "${readers[@]}"; do
  if [ "${status[$reader]}" = 72 ]; then
    # libFuzzer's status when it was interrupted (Ctrl-C): no finding.
    report "$reader"
    echo "fuzz_$reader: interrupted, no crash, no sanitizer report until then"
    failed=$((failed + 1))
  elif [ "${status[$reader]}" != 0 ]; then
    echo "fuzz_$reader FAILED:" >&2
    tail -n 60 "$fuzz_build/fuzz_$reader.log" >&2
    failed=$((failed + 1))
  else
    report "$reader"
    echo "fuzz_$reader: no crash, no sanitizer report"
    passed=$((passed + 1))
  fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" = 0 ]
