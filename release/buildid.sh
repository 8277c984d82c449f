#!/bin/sh
# Gives a stripped program the build ID of what it now holds: the SHA-1 of
# the file with its ID zeroed. The linker's ID also covers the debug
# information, which depends on how the compiler was called (a compiler
# cache may hand it relative paths, a plain build absolute ones) and which
# the stripped program no longer carries; this one depends on the shipped
# bytes alone.
#
#   buildid.sh OBJCOPY FILE
set -eu
objcopy=$1
file=$2
note=$(mktemp)
trap 'rm -f "$note"' EXIT
# An ELF note: name size 4, descriptor size 20, type 3 (NT_GNU_BUILD_ID),
# "GNU\0", then the 20 bytes of the ID.
writeNote() {
  printf '\004\000\000\000\024\000\000\000\003\000\000\000GNU\000' >"$note"
  hex=$1
  while [ -n "$hex" ]; do
    byte=${hex%"${hex#??}"}
    hex=${hex#??}
    # shellcheck disable=SC2059 # an octal escape made here
    printf "\\$(printf '%03o' "0x$byte")" >>"$note"
  done
}
writeNote 0000000000000000000000000000000000000000
"$objcopy" --update-section .note.gnu.build-id="$note" "$file"
id=$(sha1sum "$file" | cut -c1-40)
writeNote "$id"
"$objcopy" --update-section .note.gnu.build-id="$note" "$file"
