#!/usr/bin/env bash
# Makes the photographs that bench_png decodes and encodes, in the folder given (./bench.sh
# passes build/bench-data), unless they are there already: a 4096 x 4096 photograph of
# Debian's mate-backgrounds (a painting photographed at 5640 x 3172, resized to fill the
# square and cut to it), saved by ImageMagick at its default PNG settings as 8-bit RGB; the
# same with an alpha channel of a cut-out (large opaque and clear regions, soft edges); and
# the same quantised to 256 colours with ImageMagick's default dithering, as a palette file.
# They are made here rather than kept in the tree: together they are about 70 MB.
set -euo pipefail
out=$1
photo=/usr/share/backgrounds/mate/abstract/Elephants_5640x3172.jpg
mkdir -p "$out"
if [ ! -f "$out/photo-rgb.png" ]; then
  convert "$photo" -resize 4096x4096^ -gravity center -extent 4096x4096 "PNG:$out/photo-rgb.png.part"
  mv "$out/photo-rgb.png.part" "$out/photo-rgb.png"
fi
if [ ! -f "$out/photo-rgba.png" ]; then
  convert "$out/photo-rgb.png" \( +clone -colorspace Gray -resize 128x128 -resize 4096x4096 -level 35%,65% \) \
    -alpha off -compose CopyOpacity -composite "PNG32:$out/photo-rgba.png.part"
  mv "$out/photo-rgba.png.part" "$out/photo-rgba.png"
fi
if [ ! -f "$out/photo-palette.png" ]; then
  convert "$out/photo-rgb.png" -colors 256 "PNG8:$out/photo-palette.png.part"
  mv "$out/photo-palette.png.part" "$out/photo-palette.png"
fi
