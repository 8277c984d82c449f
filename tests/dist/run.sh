#!/usr/bin/env bash
# The release archives made by `scripts/kalvane.sh dist`: what each one
# holds, the info file's form, the .deb's files and dependencies, and that
# the unpacked Linux folder, the .deb's files and a `cmake --install` prefix
# all play the show from another current directory, frame for frame as the
# build tree does.
#
#   tests/dist/run.sh <build-dir>
#
# The dist step packs the project's own build/ (the one the test command has
# just built). The Windows zip is checked when build-win64/kalvane.exe
# exists, and skipped with a note otherwise.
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
timeout 1200 bash "$root/scripts/kalvane.sh" dist >"$work/dist.log" 2>&1 || {
  cat "$work/dist.log" >&2
  exit 1
}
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
if [ -f "$deb" ]; then
  {
    echo ./usr/bin/kalvane
    echo ./usr/share/applications/kalvane.desktop
    echo ./usr/share/icons/hicolor/64x64/apps/kalvane.png
    for f in "${data_files[@]}"; do echo "./usr/share/kalvane/data/$f"; done
  } >"$work/want"
  dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' >"$work/got"
  same_list "$(basename "$deb")" "$work/want" "$work/got"
  [ "$(dpkg-deb -f "$deb" Package)" = kalvane ] || fail "the .deb's package is not named kalvane"
  [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "the .deb's version is not $version"
  [ "$(dpkg-deb -f "$deb" Architecture)" = amd64 ] || fail "the .deb is not for amd64"
  depends=" $(dpkg-deb -f "$deb" Depends | sed 's/([^)]*)//g; s/[,|]/ /g') "
  mkdir -p "$work/deb"
  dpkg-deb -x "$deb" "$work/deb"
  # Every library the program links, and what it opens at run time.
  needed=$(objdump -p "$work/deb/usr/bin/kalvane" | awk '$1 == "NEEDED" { print $2 }')
  wanted=("${runtime_packages[@]}")
  for soname in $needed; do
    case $soname in *freetype*) fail "the program links $soname; the dialog's type is built in" ;; esac
    package=$(dpkg -S "*/x86_64-linux-gnu/$soname" 2>/dev/null | head -1 | cut -d: -f1)
    [ -n "$package" ] && wanted+=("$package") || fail "no package on this machine holds $soname"
  done
  for p in "${wanted[@]}"; do
    [[ "$depends" == *" $p "* ]] || fail "the .deb does not depend on $p"
  done
  grep -qx 'Exec=kalvane' "$work/deb/usr/share/applications/kalvane.desktop" ||
    fail "the desktop entry does not start kalvane"
  grep -qx 'Icon=kalvane' "$work/deb/usr/share/applications/kalvane.desktop" ||
    fail "the desktop entry does not name the kalvane icon"
  # A PNG of 64 x 64 pixels: the signature, then the IHDR width and height.
  [ "$(od -An -tx1 -N8 "$work/deb/usr/share/icons/hicolor/64x64/apps/kalvane.png" | tr -d ' \n')" = \
    89504e470d0a1a0a ] && [ "$(od -An -tx1 -j16 -N8 "$work/deb/usr/share/icons/hicolor/64x64/apps/kalvane.png" |
    tr -d ' \n')" = 0000004000000040 ] || fail "the icon is not a 64 x 64 PNG"
  plays deb "$work/deb/usr/bin/kalvane"
else
  fail "no $deb"
fi

echo "== cmake --install into a scratch prefix"
cmake --install "$build" --prefix "$work/prefix" >/dev/null
(cd "$work/prefix" && find . -type f | sed 's|^\./|./usr/|') >"$work/got"
same_list "the installed prefix (beside the .deb's files)" "$work/want" "$work/got"
plays prefix "$work/prefix/bin/kalvane"

echo "== the Windows folder"
win="kalvane-$version-win64"
if [ -f "$root/build-win64/kalvane.exe" ]; then
  zipfile="$dist/$win.zip"
  if [ -f "$zipfile" ]; then
    folder_listing "$win" kalvane.exe >"$work/want"
    unzip -Z1 "$zipfile" >"$work/got"
    same_list "$win.zip" "$work/want" "$work/got"
    mkdir -p "$work/zip"
    unzip -q "$zipfile" -d "$work/zip"
    check_nfo win64 "$work/zip/$win/kalvane.nfo"
    cmp -s "$root/build-win64/kalvane.exe" "$work/zip/$win/kalvane.exe" || fail "$win.zip holds another kalvane.exe"
  else
    fail "no $zipfile though build-win64/kalvane.exe exists"
  fi
else
  echo "dist: skipped the Windows zip: there is no build-win64/kalvane.exe" >&2
fi

echo "== the web folder"
web="kalvane-$version-web"
zipfile="$dist/$web.zip"
if [ ! -f "$root/build-web/kalvane.wasm" ]; then
  echo "dist: skipped the web zip: there is no build-web/kalvane.wasm" >&2
elif [ -f "$zipfile" ]; then
  printf '%s\n' "$web/" "$web/index.html" "$web/kalvane.data" "$web/kalvane.js" "$web/kalvane.wasm" | sort >"$work/want"
  unzip -Z1 "$zipfile" | sort >"$work/got"
  same_list "$web.zip" "$work/want" "$work/got"
  mkdir -p "$work/web"
  unzip -q "$zipfile" -d "$work/web"
  for f in index.html kalvane.js kalvane.wasm kalvane.data; do
    cmp -s "$root/build-web/$f" "$work/web/$web/$f" || fail "$web.zip holds another $f"
  done
else
  fail "no $zipfile"
fi

if [ "$failures" -gt 0 ]; then
  echo "dist: $failures check(s) failed" >&2
  exit 1
fi
echo "dist: the archives hold what they should and play"
