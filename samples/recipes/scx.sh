#!/usr/bin/env bash
# rose.scx: ImageMagick's rose as a 256-colour SCX file, written here since ImageMagick has
# no SCX writer: "RIX3", width and height (16-bit little-endian), the palette type 0xAF and
# the storage type 0 (uncompressed), 256 palette entries of 6-bit red, green and blue, then
# one index per pixel, rows from the top.
#
# The palette is a fixed 3-3-2 one (8 levels of red and green, 4 of blue), so that the
# index of each pixel can be worked out from its colour once ImageMagick has mapped the
# image onto that palette without dithering.
set -euo pipefail

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Six-bit levels of palette entry i, and the same as the 8-bit colours (four times) the
# reader makes of them.
red6() { echo $(( ($1 >> 5) * 9 )); }
green6() { echo $(( (($1 >> 2) & 7) * 9 )); }
blue6() { echo $(( ($1 & 3) * 21 )); }

{
  printf 'P3\n256 1\n255\n'
  for i in $(seq 0 255); do
    echo "$(( $(red6 "$i") * 4 )) $(( $(green6 "$i") * 4 )) $(( $(blue6 "$i") * 4 ))"
  done
} > "$work/palette.ppm"

# The colours of the mapped image are multiples of 36 (red, green) and 84 (blue), so the
# index is their level numbers put together; -fx gives it on the 0 to 1 scale.
convert rose: +dither -remap "$work/palette.ppm" \
  -fx '(round(r*255/36)*32 + round(g*255/36)*4 + round(b*255/84))/255' \
  -depth 8 R:"$work/indices"

read -r width height < <(convert rose: -format '%w %h\n' info:)
pixels=$(stat -c %s "$work/indices")
if [ "$pixels" -ne $(( width * height )) ]; then
  echo "rose.scx: $pixels indices for $width x $height pixels" >&2
  exit 1
fi

octal() { printf '\\%03o' "$1"; }
{
  printf 'RIX3'
  printf "$(octal $(( width & 255 )))$(octal $(( width >> 8 )))"
  printf "$(octal $(( height & 255 )))$(octal $(( height >> 8 )))"
  printf '\257\000'
  for i in $(seq 0 255); do
    printf "$(octal "$(red6 "$i")")$(octal "$(green6 "$i")")$(octal "$(blue6 "$i")")"
  done
  cat "$work/indices"
} > rose.scx
