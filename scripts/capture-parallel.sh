#!/usr/bin/env bash
# Captures the whole show in pieces at once and joins them into one file.
#
#   bash scripts/capture-parallel.sh OUT.mp4 --jobs N [--fps F] [--size WxH | --scale S]
#                                    [--sshlogin LOGINS] [--kalvane PATH]
#
# The show is split at frame boundaries into N pieces; GNU parallel renders
# them (here, or on the machines of --sshlogin, each with the same build at
# the same path), and ffmpeg joins their pictures with the show's audio,
# rendered once for the whole show. The result has exactly the frames and
# the audio samples of a single `kalvane --capture OUT.mp4` with the same
# options.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
kalvane=${KALVANE:-$root/build/kalvane}

die() {
  echo "capture-parallel: $*" >&2
  exit 2
}

[ $# -ge 1 ] || die "usage: capture-parallel.sh OUT.mp4 --jobs N [--fps F] [--size WxH | --scale S] [--sshlogin LOGINS]"
out=$1
shift
case "$out" in
  -*) die "the first argument is the output file (OUT.mp4), not '$out'" ;;
esac
jobs=""
sshlogin=""
show_options=()
fps=60
while [ $# -gt 0 ]; do
  case "$1" in
    --jobs) [ $# -ge 2 ] || die "--jobs needs a number"; jobs=$2; shift 2 ;;
    --sshlogin) [ $# -ge 2 ] || die "--sshlogin needs a list of logins"; sshlogin=$2; shift 2 ;;
    --kalvane) [ $# -ge 2 ] || die "--kalvane needs a path"; kalvane=$2; shift 2 ;;
    --fps) [ $# -ge 2 ] || die "--fps needs a frame rate"; fps=$2; show_options+=(--fps "$2"); shift 2 ;;
    --size|--scale) [ $# -ge 2 ] || die "$1 needs a value"; show_options+=("$1" "$2"); shift 2 ;;
    *) die "unknown option '$1' (use --jobs, --fps, --size, --scale, --sshlogin, --kalvane)" ;;
  esac
done
[[ "$jobs" =~ ^[1-9][0-9]*$ ]] || die "--jobs needs a whole number of pieces, such as 4"
# The program by its full path: the passes run in another folder, and the
# machines of --sshlogin find it at the same path.
case "$kalvane" in
  */*) kalvane=$(cd "$(dirname "$kalvane")" 2> /dev/null && pwd)/$(basename "$kalvane") || kalvane="" ;;
  *) kalvane=$(command -v "$kalvane") || kalvane="" ;;
esac
[ -n "$kalvane" ] && [ -f "$kalvane" ] && [ -x "$kalvane" ] ||
  die "no program at ${kalvane:-that path} (build it first: bash scripts/kalvane.sh test, or cmake --build build)"
command -v parallel > /dev/null || die "GNU parallel is not installed (apt-get install parallel)"
command -v ffmpeg > /dev/null || die "ffmpeg is not installed (apt-get install ffmpeg)"
if [[ "$fps" =~ ^([0-9]+)/([0-9]+)$ ]]; then
  fps_num=${BASH_REMATCH[1]}
  fps_den=${BASH_REMATCH[2]}
elif [[ "$fps" =~ ^[0-9]+$ ]]; then
  fps_num=$fps
  fps_den=1
else
  die "bad frame rate '$fps' (use N or N/D, such as 60 or 60000/1001)"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/kalvane-parallel-XXXXXX")
trap 'rm -rf "$work"' EXIT
out_abs=$(cd "$(dirname "$out")" && pwd)/$(basename "$out")

# One data folder for every pass, made once from where a single capture run
# here would read each file: ./data/ first, then data/ beside the program,
# then the installed ../share/kalvane/data/. Every pass runs with it as its
# ./data/, on this machine and on the others alike.
exe_dir=$(dirname "$(readlink -f "$kalvane")")
mkdir "$work/data"
sources=()
for dir in "$exe_dir/../share/kalvane/data" "$exe_dir/data" "$PWD/data"; do
  [ -d "$dir" ] || continue
  cp -RL "$dir/." "$work/data/" || die "cannot copy the show's data from $dir"
  sources=("$(readlink -f "$dir")" "${sources[@]}")
done
[ ${#sources[@]} -gt 0 ] || die "no data/ folder here nor beside $kalvane"
echo "capture-parallel: the show's data from ${sources[*]}" >&2

# 1. The show's audio, once, and with it the number of frames: the show runs
#    through without drawing anything.
echo "capture-parallel: rendering the audio of the whole show" >&2
(cd "$work" && "$kalvane" --frames audio --audio-only "${show_options[@]}")
wav="$work/audio/audio.wav"
samples=$(( ($(stat -c %s "$wav") - 44) / 4 ))
# Frame n carries the samples [floor(n*44100*den/num), floor((n+1)*44100*den/num)).
per=$(( 44100 * fps_den ))
frames=$(( (samples * fps_num + per - 1) / per ))
[ "$frames" -gt 0 ] || die "the audio run gave no frames"
[ "$jobs" -le "$frames" ] || jobs=$frames
echo "capture-parallel: $frames frames in $jobs pieces" >&2

# 2. The pieces: piece k has the frames [k*frames/jobs, (k+1)*frames/jobs).
#    Each start is given half a frame early, so it lands on its frame
#    whatever the rounding of the decimals; each piece ends where the next
#    one starts.
: > "$work/pieces.txt"
for ((k = 0; k < jobs; k++)); do
  from=$(( k * frames / jobs ))
  to=$(( (k + 1) * frames / jobs ))
  awk -v k="$k" -v a="$from" -v b="$to" -v n="$fps_num" -v d="$fps_den" \
    'BEGIN { s = a > 0 ? (a - 0.5) * d / n : 0; printf "%d %.9f %.9f\n", k, s, (b - a) * d / n }' \
    >> "$work/pieces.txt"
done

# The pieces run in the work folder, with its data/, on this machine; on the
# other machines of --sshlogin each one runs in a working folder of its own
# there, from a copy of that data/ sent along with it, and comes back.
show_args=""
for option in "${show_options[@]}"; do show_args+=" $(printf '%q' "$option")"; done
program=$(printf '%q' "$kalvane")
remote=false
IFS=, read -ra logins <<< "$sshlogin"
for login in "${logins[@]}"; do
  [[ "$login" =~ ^([0-9]+/)?:$ ]] || remote=true
done
parallel_options=(--colsep ' ' --halt now,fail=1 --line-buffer --tagstring 'piece {1}:')
echo "capture-parallel: rendering the pieces" >&2
if $remote; then
  # GNU parallel sends and fetches the files with rsync (here and there).
  command -v rsync > /dev/null || die "rsync is not installed, and --sshlogin needs it here and on each machine (apt-get install rsync)"
  # Each piece sent away runs in a new folder of its own there (--workdir
  # ...: under ~/.parallel/tmp/, removed by --cleanup with what was sent and
  # brought back), never in one of this side's: a machine whose file system
  # this one shares (NFS, or this very machine through ssh) would otherwise
  # see its clean-up take the piece just brought back. A piece that GNU
  # parallel runs here (':') gets nothing sent or brought back, and runs in
  # the work folder itself.
  tar -C "$work" -cf "$work/data.tar" data
  piece="if [ \"\$PARALLEL_SSHLOGIN\" = : ]; then cd $(printf '%q' "$work"); else tar -xf data.tar; fi"
  piece+=" && $program --capture piece_{1}.mp4 --start-at {2} --duration {3}$show_args"
  (cd "$work" && parallel "${parallel_options[@]}" --sshlogin "$sshlogin" --workdir ... \
    --transferfile data.tar --return 'piece_{1}.mp4' --cleanup "$piece" :::: pieces.txt)
else
  if [ -n "$sshlogin" ]; then parallel_options+=(--sshlogin "$sshlogin"); else parallel_options+=(--jobs "$jobs"); fi
  (cd "$work" && parallel "${parallel_options[@]}" \
    "$program --capture piece_{1}.mp4 --start-at {2} --duration {3}$show_args" :::: pieces.txt)
fi

# 3. Join: the pieces' pictures one after another, the whole show's audio.
: > "$work/list.txt"
for ((k = 0; k < jobs; k++)); do
  [ -s "$work/piece_$k.mp4" ] || die "piece $k was not made"
  echo "file 'piece_$k.mp4'" >> "$work/list.txt"
done
case "${out,,}" in
  *.mkv) container=(-f matroska) ;;
  *.mov) container=(-movflags +faststart -f mov) ;;
  *) container=(-movflags +faststart -f mp4) ;;
esac
ffmpeg -hide_banner -nostdin -loglevel error -y -f concat -safe 0 -i "$work/list.txt" -f wav -i "$wav" \
  -map 0:v:0 -map 1:a:0 -c:v copy -c:a aac -b:a 192k "${container[@]}" "$out_abs.partial"
joined=$(ffprobe -v error -select_streams v:0 -count_packets -show_entries stream=nb_read_packets -of csv=p=0 \
  "$out_abs.partial")
if [ "$joined" != "$frames" ]; then
  rm -f "$out_abs.partial"
  die "the joined file has $joined frames, not $frames"
fi
mv "$out_abs.partial" "$out_abs"
echo "capture-parallel: wrote $out: $frames frames" >&2
