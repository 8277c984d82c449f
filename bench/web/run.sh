#!/usr/bin/env bash
# Frame time per scene at 640x480: the web build in headless Chromium
# (software WebGL) and, in the same run, the native build through the same
# GL 1.1 layer on OpenGL ES 2 and through the system's GL 1.1.
#   bash bench/web/run.sh [SECONDS-PER-SCENE]   (after scripts/kalvane.sh web has built build-web/)
#   bash bench/web/run.sh seeks [COUNT] [SIZE]   study mode's seeks in the page instead (50, 640x480)
# KALVANE_BENCH_SYNC=1: each frame also waits for the GPU, and that wait is shown.
# KALVANE_BENCH_SCENES="8 9" measures only those scenes in the browser.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${1:-8}
[ "$seconds" = seeks ] && seeks=${2:-50} size=${3:-640x480}
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
profile=$(mktemp -d /tmp/kalvane-bench.XXXXXX)
python3 -m http.server "$port" --bind 127.0.0.1 --directory "$root/build-web" >/dev/null 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null || true; rm -rf "$profile"' EXIT
for _ in $(seq 50); do (echo >"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break; sleep 0.2; done
chromium=(chromium --headless --no-sandbox --use-angle=swiftshader --enable-unsafe-swiftshader --ignore-gpu-blocklist
  --no-first-run --mute-audio "--user-data-dir=$profile")
if [ -n "${seeks:-}" ]; then
  echo "== study mode's seeks in the page (headless Chromium, SwiftShader WebGL, $size)"
  node --experimental-websocket "$root/bench/web/seek_page.js" "http://127.0.0.1:$port/" "$seeks" "$size" "${chromium[@]}"
  exit
fi
echo "== browser (headless Chromium, SwiftShader WebGL)"
node --experimental-websocket "$root/bench/web/bench_page.js" "http://127.0.0.1:$port/" "$seconds" "${chromium[@]}"
echo "== native (llvmpipe): gl11 and gles"
(cd "$root/build" && env -u DISPLAY SDL_AUDIODRIVER=dummy_none ./bench/kalvane_bench \
  --benchmark_filter=LayerFrame --benchmark_counters_tabular=true)
