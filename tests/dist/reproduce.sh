#!/usr/bin/env bash
# The same commit gives the same archives: a second `dist` in a fresh clone
# of it, in another folder, later, under another umask and time zone, must
# make every archive and SHA256SUMS byte for byte as the first did. Where
# they differ, diffoscope's account goes to the log.
#
#   tests/dist/reproduce.sh <project-root> <first-dist-dir>
#
# The first dist is the project tree's own when the tree holds no changes
# not committed; otherwise a first clone makes it too. The second build uses
# the library caches in ~/.cache/kalvane/ as the first did; it builds only
# what dist packs. KALVANE_WEB_TESTS=0 leaves the web zip out of both.
set -euo pipefail

root=$(realpath "${1:?usage: reproduce.sh <root> <first-dist>}")
first=$(realpath "${2:?usage: reproduce.sh <root> <first-dist>}")
echo "== a second dist from a fresh clone, for the same bytes"
commit=$(git -C "$root" rev-parse HEAD)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
web_dist=1
[ "${KALVANE_WEB_TESTS:-1}" = 0 ] && web_dist=0

# dist_in_clone DIR UMASK TZ: a clone of the commit in DIR, and its dist.
dist_in_clone() {
  local dir=$1 mask=$2 zone=$3 started
  started=$(date +%s)
  (
    umask "$mask"
    git clone -q --no-checkout "$root" "$dir"
    git -C "$dir" checkout -q --detach "$commit"
    cd "$dir"
    TZ=$zone KALVANE_DIST_WEB=$web_dist timeout 3000 bash scripts/kalvane.sh dist
  ) >"$work/$(basename "$dir").log" 2>&1 || { tail -30 "$work/$(basename "$dir").log" >&2; return 1; }
  echo "dist in $dir (umask $mask, TZ=$zone) took $(($(date +%s) - started)) s"
}

if [ -n "$(git -C "$root" status --porcelain --untracked-files=no)" ]; then
  echo "the tree has changes not committed: the first dist is made from a clone of $commit too"
  dist_in_clone "$work/first-copy-of-kalvane" 0022 UTC
  first="$work/first-copy-of-kalvane/dist"
fi
mask=0077
[ "$(umask)" = 0077 ] && mask=0022
dist_in_clone "$work/second" "$mask" Pacific/Kiritimati
second="$work/second/dist"

failures=0
files=$(awk '{ print $2 }' "$first/SHA256SUMS")
[ "$(awk '{ print $2 }' "$second/SHA256SUMS")" = "$files" ] ||
  { echo "FAIL: the two dists made different archives: $(echo $files) / $(awk '{ print $2 }' "$second/SHA256SUMS" | xargs)" >&2; failures=1; }
for f in $files SHA256SUMS; do
  if cmp -s "$first/$f" "$second/$f"; then
    echo "same bytes: $f"
  else
    echo "FAIL: $f differs between the two dists" >&2
    failures=$((failures + 1))
    if command -v diffoscope >/dev/null; then
      timeout 600 diffoscope --text "$work/diffoscope.txt" --max-report-size 400000 "$first/$f" "$second/$f" >/dev/null 2>&1 || true
      head -c 20000 "$work/diffoscope.txt" >&2
    else
      cmp -l "$first/$f" "$second/$f" 2>&1 | head -20 >&2
    fi
  fi
done
[ "$failures" -eq 0 ]
