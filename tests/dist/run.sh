#!/usr/bin/env bash
# The release archives made by `scripts/kalvane.sh dist`: what each one
# holds, the info file's form, the .deb's files and dependencies, and that
# the unpacked Linux folder, the .deb's files and a `cmake --install` prefix
# all play the show from another current directory, frame for frame as the
# build tree does. Then what a packager checks: lintian (no errors, no
# warnings), the desktop entry, the AppStream metadata, the manual page
# against --help, the .deb installed, played and removed in a clean Debian
# root, and a second `dist` from a fresh clone (another folder, time, umask
# and time zone) giving the same bytes.
#
#   tests/dist/run.sh <build-dir>
#
# The dist step packs the project's own build/ (the one the test command has
# just built). The clean root is made once with debootstrap from Debian's
# archive and kept in ~/.cache/kalvane/ (with the packages it downloads);
# it needs root, and is skipped with a note otherwise.
# KALVANE_WEB_TESTS=0 leaves the web zip out (as the test command leaves the
# web build out).
set -euo pipefail

build=${1:?usage: run.sh <build-dir>}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "$build" && pwd)
if [ "$build" != "$root/build" ]; then
  echo "dist: the archives are made from $root/build, not $build" >&2
  exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

echo "== making the archives"
web_dist=1
[ "${KALVANE_WEB_TESTS:-1}" = 0 ] && web_dist=0
started=$(date +%s)
KALVANE_DIST_WEB=$web_dist timeout 2400 bash "$root/scripts/kalvane.sh" dist >"$work/dist.log" 2>&1 || {
  cat "$work/dist.log" >&2
  exit 1
}
echo "dist took $(($(date +%s) - started)) s"
version=$("$build/kalvane" --version | awk '{print $2}')
dist="$root/dist"
data_files=(gridi.3ds lumppu.3ds pallo.3ds pallo.ase putki.ase ratas.ase solmu.ase tor.ase tube.3ds tunepak.xm)
# What the program needs at run time on Debian 12; the info file lists them
# and the .deb declares them.
runtime_packages=(libsdl2-2.0-0 libopenmpt0 libopengl0 libgl1 libegl1 libglu1-mesa libgl1-mesa-dri zlib1g)

# same_list NAME WANT GOT: two listings, one entry a line, in any order.
same_list() {
  if ! diff -u <(sort "$2") <(sort "$3") >"$work/diff" 2>&1; then
    fail "$1 does not hold what it should:"
    cat "$work/diff" >&2
  fi
}

# folder_listing FOLDER PROGRAM: the archive listing of one release folder.
folder_listing() {
  echo "$1/"
  echo "$1/data/"
  for f in "${data_files[@]}"; do echo "$1/data/$f"; done
  echo "$1/$2"
  echo "$1/kalvane.nfo"
  echo "$1/LICENSE"
}

# check_nfo LABEL FILE: plain ASCII, at most 80 columns (CR LF endings
# allowed), the version, every option of --help and, for Linux, every
# runtime package.
check_nfo() {
  local label=$1 file=$2
  [ -s "$file" ] || { fail "$label: kalvane.nfo is missing or empty"; return; }
  if LC_ALL=C grep -n $'[^\x20-\x7e\r]' "$file" >"$work/bad"; then
    fail "$label: kalvane.nfo has characters other than printable ASCII:"
    head -5 "$work/bad" >&2
  fi
  if tr -d '\r' <"$file" | awk 'length($0) > 80 { print NR ": " $0; bad = 1 } END { exit !bad }' >"$work/bad"; then
    fail "$label: kalvane.nfo has lines over 80 columns:"
    head -5 "$work/bad" >&2
  fi
  grep -q "version $version" "$file" || fail "$label: kalvane.nfo does not name version $version"
  for option in $("$build/kalvane" --help | grep -oE -- '--[a-z-]+' | sort -u); do
    grep -q -- "$option" "$file" || fail "$label: kalvane.nfo does not explain $option"
  done
  if [ "$label" = linux ]; then
    for p in "${runtime_packages[@]}"; do
      grep -qw -- "$p" "$file" || fail "linux: kalvane.nfo does not list the runtime package $p"
    done
  fi
}

# plays LABEL PROGRAM: the show's first two seconds from a fresh current
# directory must come out as the build tree's own.
plays() {
  local label=$1 program=$2 dir="$work/play-$1"
  mkdir -p "$dir"
  if ! (cd "$dir" && timeout 300 "$program" --frames out --size 160x120 --fps 10 --duration 2 >log 2>&1); then
    fail "$label: $program did not play"
    tail -5 "$dir/log" >&2
    return
  fi
  diff -rq "$work/play-reference/out" "$dir/out" >"$work/diff" 2>&1 ||
    { fail "$label: frames or sound differ from the build tree's:"; head -5 "$work/diff" >&2; }
}

echo "== the build tree's frames, for reference"
mkdir -p "$work/play-reference"
(cd "$work/play-reference" && timeout 300 "$build/kalvane" --frames out --size 160x120 --fps 10 --duration 2 \
  >log 2>&1) || { tail -5 "$work/play-reference/log" >&2; exit 1; }
[ -f "$work/play-reference/out/audio.wav" ] && [ "$(ls "$work/play-reference/out" | grep -c '\.png$')" -ge 20 ] ||
  { echo "dist: the reference run wrote no frames" >&2; exit 1; }

echo "== the Linux folder"
linux="kalvane-$version-linux-x86_64"
tarball="$dist/$linux.tar.gz"
if [ -f "$tarball" ]; then
  folder_listing "$linux" kalvane >"$work/want"
  tar tzf "$tarball" >"$work/got"
  same_list "$linux.tar.gz" "$work/want" "$work/got"
  mkdir -p "$work/tar"
  tar xzf "$tarball" -C "$work/tar"
  check_nfo linux "$work/tar/$linux/kalvane.nfo"
  plays tar "$work/tar/$linux/kalvane"
else
  fail "no $tarball"
fi

echo "== the .deb"
deb="$dist/kalvane_${version}_amd64.deb"
icon_sizes=(16 22 24 32 48 64 128 256)
metainfo=usr/share/metainfo/invalid.kalvane.Kalvane.metainfo.xml
if [ -f "$deb" ]; then
  {
    echo ./usr/games/kalvane
    echo ./usr/share/applications/kalvane.desktop
    for n in "${icon_sizes[@]}"; do echo "./usr/share/icons/hicolor/${n}x$n/apps/kalvane.png"; done
    echo "./$metainfo"
    echo ./usr/share/man/man6/kalvane.6.gz
    echo ./usr/share/doc/kalvane/copyright
    echo ./usr/share/doc/kalvane/changelog.gz
    for f in "${data_files[@]}"; do echo "./usr/share/kalvane/data/$f"; done
  } >"$work/want"
  dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' >"$work/got"
  same_list "$(basename "$deb")" "$work/want" "$work/got"
  # Standard owners and modes: root, folders and the program 755, the rest 644.
  dpkg-deb -c "$deb" | awk '
    $2 != "root/root" { print "owner " $2 ": " $6 }
    $1 ~ /^d/ && $1 != "drwxr-xr-x" { print "mode " $1 ": " $6 }
    $1 ~ /^-/ && $6 == "./usr/games/kalvane" && $1 != "-rwxr-xr-x" { print "mode " $1 ": " $6 }
    $1 ~ /^-/ && $6 != "./usr/games/kalvane" && $1 != "-rw-r--r--" { print "mode " $1 ": " $6 }' >"$work/bad"
  [ -s "$work/bad" ] && { fail "the .deb has files of other owners or modes:"; head -5 "$work/bad" >&2; }
  [ "$(dpkg-deb -f "$deb" Package)" = kalvane ] || fail "the .deb's package is not named kalvane"
  [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "the .deb's version is not $version"
  [ "$(dpkg-deb -f "$deb" Architecture)" = amd64 ] || fail "the .deb is not for amd64"
  depends=" $(dpkg-deb -f "$deb" Depends | sed 's/([^)]*)//g; s/[,|]/ /g') "
  mkdir -p "$work/deb"
  dpkg-deb -x "$deb" "$work/deb"
  # Every library the program links, and what it opens at run time.
  needed=$(objdump -p "$work/deb/usr/games/kalvane" | awk '$1 == "NEEDED" { print $2 }')
  wanted=("${runtime_packages[@]}")
  for soname in $needed; do
    case $soname in *freetype*) fail "the program links $soname; the dialog's type is built in" ;; esac
    package=$(dpkg -S "*/x86_64-linux-gnu/$soname" 2>/dev/null | head -1 | cut -d: -f1)
    [ -n "$package" ] && wanted+=("$package") || fail "no package on this machine holds $soname"
  done
  for p in "${wanted[@]}"; do
    [[ "$depends" == *" $p "* ]] || fail "the .deb does not depend on $p"
  done
  desktop="$work/deb/usr/share/applications/kalvane.desktop"
  grep -qx 'Exec=kalvane' "$desktop" || fail "the desktop entry does not start kalvane"
  grep -qx 'Icon=kalvane' "$desktop" || fail "the desktop entry does not name the kalvane icon"
  # Each icon a PNG of its folder's size: the signature, then the IHDR
  # width and height.
  for n in "${icon_sizes[@]}"; do
    png="$work/deb/usr/share/icons/hicolor/${n}x$n/apps/kalvane.png"
    [ "$(od -An -tx1 -N8 "$png" | tr -d ' \n')" = 89504e470d0a1a0a ] &&
      [ "$(od -An -tx1 -j16 -N8 "$png" | tr -d ' \n')" = "$(printf '%08x%08x' "$n" "$n")" ] ||
      fail "the ${n}x$n icon is not a $n x $n PNG"
  done
  # The copyright file's licence is LICENSE's, word for word.
  copyright="$work/deb/usr/share/doc/kalvane/copyright"
  diff <(sed -n '/^Permission/,$p' "$root/LICENSE") <(sed -n '/^ Permission/,$p' "$copyright" | sed 's/^ //; s/^\.$//') \
    >"$work/diff" && grep -qx "Copyright: $(sed -n 's/^Copyright (c) //p' "$root/LICENSE")" "$copyright" ||
    { fail "the copyright file does not give LICENSE's terms and holder:"; head -5 "$work/diff" >&2; }
  plays deb "$work/deb/usr/games/kalvane"

  echo "== lintian"
  # Errors and warnings fail; the informational and pedantic tags are shown.
  lintian --fail-on error,warning --display-info --pedantic --tag-display-limit 0 "$deb" >"$work/lintian" 2>&1 ||
    { fail "lintian finds errors or warnings in the .deb:"; grep -E '^[EW]:' "$work/lintian" >&2 || cat "$work/lintian" >&2; }
  sed 's/^/  lintian: /' "$work/lintian"

  echo "== the desktop entry, the metadata and the manual page"
  desktop-file-validate "$desktop" >"$work/validate" 2>&1 && [ ! -s "$work/validate" ] ||
    { fail "desktop-file-validate:"; cat "$work/validate" >&2; }
  appstreamcli validate --no-net --pedantic "$work/deb/$metainfo" >"$work/validate" 2>&1 ||
    { fail "appstreamcli validate:"; cat "$work/validate" >&2; }
  grep -q '<binary>kalvane</binary>' "$work/deb/$metainfo" && grep -q "<release version=\"$version\"" \
    "$work/deb/$metainfo" || fail "the metadata does not name the program and this release"
  zcat "$work/deb/usr/share/man/man6/kalvane.6.gz" >"$work/kalvane.6"
  LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$work/kalvane.6" >"$work/man.txt" 2>"$work/man.err" ||
    fail "man cannot format the manual page"
  [ -s "$work/man.err" ] && { fail "the manual page has formatting warnings:"; head -5 "$work/man.err" >&2; }
  # The manual's options, as man prints them, are --help's: each entry (its
  # option, then what it does, the lines joined) word for word, and no other.
  MANWIDTH=250 man -E ascii -l "$work/kalvane.6" 2>/dev/null | sed -n '/^OPTIONS/,/^KEYS/p' | tr -s ' \n' ' ' \
    >"$work/man-options"
  "$build/kalvane" --help | awk 'NR > 1 { if ($0 ~ /^  [^ ]/) { if (e) print e; e = $0 } else e = e " " $0 }
    END { print e }' | tr -s ' ' >"$work/help-entries"
  while IFS= read -r entry; do
    grep -qF -- "$entry " "$work/man-options" || echo "$entry"
  done <"$work/help-entries" >"$work/bad"
  [ -s "$work/bad" ] && { fail "the manual page does not give these lines of --help:"; head -5 "$work/bad" >&2; }
  [ "$(sed -n '/^\.SH OPTIONS/,/^\.SH /p' "$work/kalvane.6" | grep -c '^\.TP')" = "$(wc -l <"$work/help-entries")" ] ||
    fail "the manual page gives another number of options than --help"
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS KEYS "EXIT STATUS" FILES; do
    grep -q "^\.SH \"\?$section\"\?$" "$work/kalvane.6" || fail "the manual page has no $section section"
  done
  for status in 0 1 2 130 143; do
    sed -n '/^\.SH EXIT STATUS/,/^\.SH /p' "$work/kalvane.6" | grep -qx "\.B $status" ||
      fail "the manual page does not explain exit status $status"
  done
  for key in Escape F12 F1 F2; do
    sed -n '/^\.SH KEYS/,/^\.SH /p' "$work/kalvane.6" | grep -qw "$key" || fail "the manual page does not name the key $key"
  done
else
  fail "no $deb"
fi

echo "== cmake --install into a scratch prefix"
cmake --install "$build" --prefix "$work/prefix" >/dev/null
(cd "$work/prefix" && find . -type f | sed 's|^\./|./usr/|') >"$work/got"
same_list "the installed prefix (beside the .deb's files)" "$work/want" "$work/got"
plays prefix "$work/prefix/games/kalvane"

# skipped_or_missing ARCHIVE: dist made ARCHIVE, or said in one line why not.
skipped_or_missing() {
  if grep -q "^kalvane: skipped $1: " "$work/dist.log"; then
    echo "dist: $(grep "^kalvane: skipped $1: " "$work/dist.log")" >&2
  else
    fail "no $dist/$1, and dist did not say why"
  fi
}

# check_notices LABEL FILE NAME...: the folder's notices for the libraries
# built into its program name each of them.
check_notices() {
  local label=$1 file=$2 name
  shift 2
  [ -s "$file" ] || { fail "$label: no THIRD-PARTY.txt"; return; }
  for name in "$@"; do
    grep -qiF -- "$name" "$file" || fail "$label: THIRD-PARTY.txt does not cover $name"
  done
}

echo "== the Windows folder"
win="kalvane-$version-win64"
zipfile="$dist/$win.zip"
if [ -f "$zipfile" ]; then
  { folder_listing "$win" kalvane.exe; echo "$win/THIRD-PARTY.txt"; } >"$work/want"
  unzip -Z1 "$zipfile" >"$work/got"
  same_list "$win.zip" "$work/want" "$work/got"
  mkdir -p "$work/zip"
  unzip -q "$zipfile" -d "$work/zip"
  check_nfo win64 "$work/zip/$win/kalvane.nfo"
  cmp -s "$root/build-win64/kalvane.exe" "$work/zip/$win/kalvane.exe" || fail "$win.zip holds another kalvane.exe"
  cmp -s "$root/LICENSE" <(tr -d '\r' <"$work/zip/$win/LICENSE") || fail "$win.zip holds another LICENSE"
  check_notices win64 "$work/zip/$win/THIRD-PARTY.txt" "Simple DirectMedia Layer" libopenmpt zlib mingw-w64 "GCC Runtime Library Exception"
else
  skipped_or_missing "$win.zip"
fi

echo "== the web folder"
web="kalvane-$version-web"
zipfile="$dist/$web.zip"
if [ -f "$zipfile" ]; then
  printf '%s\n' "$web/" "$web/index.html" "$web/kalvane.data" "$web/kalvane.js" "$web/kalvane.wasm" "$web/LICENSE" "$web/THIRD-PARTY.txt" |
    sort >"$work/want"
  unzip -Z1 "$zipfile" | sort >"$work/got"
  same_list "$web.zip" "$work/want" "$work/got"
  mkdir -p "$work/web"
  unzip -q "$zipfile" -d "$work/web"
  for f in index.html kalvane.js kalvane.wasm kalvane.data; do
    cmp -s "$root/build-web/$f" "$work/web/$web/$f" || fail "$web.zip holds another $f"
  done
  cmp -s "$root/LICENSE" "$work/web/$web/LICENSE" || fail "$web.zip holds another LICENSE"
  check_notices web "$work/web/$web/THIRD-PARTY.txt" "Simple DirectMedia Layer" libopenmpt musl "LLVM Exceptions"
else
  skipped_or_missing "$web.zip"
fi

echo "== the checksums"
made=$(cd "$dist" && ls kalvane-"$version"-linux-x86_64.tar.gz kalvane_"$version"_amd64.deb kalvane-"$version"-win64.zip \
  kalvane-"$version"-web.zip 2>/dev/null | LC_ALL=C sort)
[ "$(awk '{ print $2 }' "$dist/SHA256SUMS" 2>/dev/null)" = "$made" ] || fail "SHA256SUMS does not list exactly the archives made"
(cd "$dist" && sha256sum --quiet -c SHA256SUMS) >&2 || fail "SHA256SUMS does not match the archives"

bash "$here/cleanroot.sh" "$deb" "$work/play-reference/out" || fail "the .deb in a clean Debian root (see above)"
bash "$here/reproduce.sh" "$root" "$dist" || fail "a second dist gave other bytes (see above)"

if [ "$failures" -gt 0 ]; then
  echo "dist: $failures check(s) failed" >&2
  exit 1
fi
echo "dist: the archives hold what they should and play"
