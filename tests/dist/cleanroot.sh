#!/usr/bin/env bash
# The .deb as a user gets it: `apt install ./kalvane_*.deb` in a clean Debian
# 12 root (debootstrap's minimal base, nothing else), `kalvane --version`
# from a user's PATH, the show's first two seconds played there from the
# installed files and compared with the build tree's frames, then the
# package purged: nothing of it may stay behind.
#
#   tests/dist/cleanroot.sh <kalvane_*.deb> <reference-frames-dir>
#
# The base root is made once and kept in ~/.cache/kalvane/ with the packages
# apt downloads into it, so later runs fetch nothing that they have.
# Needs root (chroot); skipped with a note otherwise. KALVANE_DEBIAN_MIRROR
# names another Debian mirror.
set -euo pipefail

deb=$(realpath "${1:?usage: cleanroot.sh <deb> <reference-frames>}")
reference=$(realpath "${2:?usage: cleanroot.sh <deb> <reference-frames>}")
echo "== the .deb in a clean Debian 12 root"
if [ "$(id -u)" -ne 0 ]; then
  echo "dist: skipped the clean root: debootstrap and chroot need root" >&2
  exit 0
fi
cache=${XDG_CACHE_HOME:-$HOME/.cache}/kalvane
base="$cache/debian-12-minbase.tar"
archives="$cache/debian-12-archives"
mirror=${KALVANE_DEBIAN_MIRROR:-http://deb.debian.org/debian}
work=$(mktemp -d)
r="$work/root"
cleanup() {
  mountpoint -q "$r/proc" 2>/dev/null && umount "$r/proc"
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$cache" "$archives" "$r"

if [ ! -f "$base" ]; then
  echo "making the base root with debootstrap (once; kept in $base)"
  started=$(date +%s)
  timeout 1200 debootstrap --variant=minbase bookworm "$work/base" "$mirror" >"$work/debootstrap.log" 2>&1 ||
    { tail -20 "$work/debootstrap.log" >&2; exit 1; }
  tar -C "$work/base" -cf "$base.part" . && mv "$base.part" "$base"
  rm -rf "$work/base"
  echo "the base root took $(($(date +%s) - started)) s"
fi
tar -C "$r" -xf "$base"
cp /etc/resolv.conf "$r/etc/resolv.conf"
# Mesa's software renderer reads the processor's features from /proc.
mount -t proc proc "$r/proc" 2>/dev/null || echo "note: no /proc in the root (mount refused)"
in_root() { timeout 900 chroot "$r" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LC_ALL=C.UTF-8 \
  DEBIAN_FRONTEND=noninteractive "$@"; }
# Every path of the root but the places that change anyway (logs, caches,
# apt's and dpkg's own records, homes, temporary files).
listing() {
  in_root find / -xdev \( -path /proc -o -path /sys -o -path /dev -o -path /run -o -path /tmp -o -path /home \
    -o -path /root -o -path /var/log -o -path /var/cache -o -path /var/lib/apt -o -path /var/lib/dpkg \) -prune \
    -o -print | LC_ALL=C sort
}

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

in_root useradd -m -s /bin/bash player
listing >"$work/before"
cp "$archives"/*.deb "$r/var/cache/apt/archives/" 2>/dev/null || true
cp "$deb" "$r/tmp/"
started=$(date +%s)
in_root apt-get update -qq >"$work/apt.log" 2>&1 &&
  in_root sh -c "cd /tmp && apt-get install -y -q ./$(basename "$deb")" >>"$work/apt.log" 2>&1 ||
  { tail -20 "$work/apt.log" >&2; exit 1; }
echo "apt install took $(($(date +%s) - started)) s ($(grep -c '^Unpacking' "$work/apt.log") packages)"
cp -n "$r"/var/cache/apt/archives/*.deb "$archives/" 2>/dev/null || true

# As a user, from the PATH a login shell gets.
as_player() { in_root su - player -c "$1"; }
got=$(as_player 'kalvane --version' 2>&1) || true
want="kalvane $(dpkg-deb -f "$deb" Version)"
[ "$got" = "$want" ] || fail "kalvane --version from the PATH gave '$got', not '$want'"
where=$(as_player 'command -v kalvane' 2>&1) || true
[ "$where" = /usr/games/kalvane ] || fail "kalvane on the PATH is '$where', not /usr/games/kalvane"
if as_player 'mkdir -p play && cd play && kalvane --frames out --size 160x120 --fps 10 --duration 2' \
  >"$work/play.log" 2>&1; then
  diff -rq "$reference" "$r/home/player/play/out" >"$work/diff" 2>&1 ||
    { fail "the installed show's frames or sound differ from the build tree's:"; head -5 "$work/diff" >&2; }
else
  fail "the installed show did not play:"
  tail -5 "$work/play.log" >&2
fi

in_root apt-get purge -y -q kalvane >>"$work/apt.log" 2>&1 || { fail "apt-get purge kalvane failed"; tail -5 "$work/apt.log" >&2; }
in_root dpkg-query -W -f='${Status}\n' kalvane 2>/dev/null | grep -q installed &&
  fail "dpkg still knows kalvane after the purge"
listing >"$work/after-purge"
grep -i kalvane "$work/after-purge" >"$work/left" && { fail "the purge left files behind:"; head -10 "$work/left" >&2; }
# With the dependencies gone too, the root is as it was.
in_root apt-get autoremove --purge -y -q >>"$work/apt.log" 2>&1 || fail "apt-get autoremove failed"
listing >"$work/after"
comm -13 "$work/before" "$work/after" >"$work/left"
[ -s "$work/left" ] && { fail "after removing kalvane and what it brought, these stay:"; head -10 "$work/left" >&2; }

[ "$failures" -eq 0 ] || exit 1
echo "the .deb installs, plays and goes away cleanly"
