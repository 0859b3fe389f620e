#!/usr/bin/env bash
# rose.pcx: ImageMagick's rose quantised to 256 colours. For a palette image ImageMagick
# writes the one flavour the PCX reader takes: version 5, run-length coded, one plane of
# 8 bits, the 256-colour palette at the end. The header is checked, so that another
# ImageMagick cannot quietly give a sample the reader refuses.
set -euo pipefail

convert rose: -colors 256 -type Palette PCX:rose.pcx

byte() { od -An -tu1 -j"$2" -N1 "$1" | tr -d ' '; }
check() {
  local got
  got=$(byte rose.pcx "$1")
  if [ "$got" != "$2" ]; then
    echo "rose.pcx: $3 is $got, expected $2" >&2
    exit 1
  fi
}
check 0 10 "manufacturer"
check 1 5 "version"
check 2 1 "encoding"
check 3 8 "bits per pixel"
check 65 1 "number of planes"
