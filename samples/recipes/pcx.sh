#!/usr/bin/env bash
# PCX samples, all version 5 and run-length coded, as ImageMagick writes them:
#   rose.pcx               the rose quantised to 256 colours: one plane of 8 bits, the
#                          256-colour palette at the end
#   rose-24bit.pcx         the rose as it is: three planes of 8 bits (red, green, blue)
#   logo-32bit-alpha.pcx   the logo with white made transparent: four planes (with alpha)
#   rose-mono.pcx          the rose in black and white: one plane of 1 bit. ImageMagick writes
#                          1 bit only for an image that is a two-colour palette already, so
#                          it goes through GIF on the way. It stores black as set bits, the
#                          opposite of the format's convention (tests/codecs/test_pcx.cpp)
# The header of each is checked, so that another ImageMagick cannot quietly give a sample of
# another kind.
set -euo pipefail

convert rose: -colors 256 -type Palette PCX:rose.pcx
convert rose: PCX:rose-24bit.pcx
convert logo: -resize 80x60 -fuzz 5% -transparent white PCX:logo-32bit-alpha.pcx
convert rose: -monochrome GIF:- | convert - PCX:rose-mono.pcx

source "$(dirname "$0")/header-check.bash"
# file, bits per pixel, number of planes
for sample in rose.pcx:8:1 rose-24bit.pcx:8:3 logo-32bit-alpha.pcx:8:4 rose-mono.pcx:1:1; do
  IFS=: read -r file bits planes <<<"$sample"
  check "$file" 0 10 "manufacturer"
  check "$file" 1 5 "version"
  check "$file" 2 1 "encoding"
  check "$file" 3 "$bits" "bits per pixel"
  check "$file" 65 "$planes" "number of planes"
done
