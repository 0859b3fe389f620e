#!/usr/bin/env bash
# TGA samples, metadata stripped (a TGA file has no timestamp of its own, and -strip keeps
# ImageMagick from writing its comment into the image ID):
#   rose-24bit-bottomup.tga       type 2, 24 bits, first stored row at the bottom (the usual TGA)
#   logo-32bit-topdown-alpha.tga  type 2, 32 bits with alpha (white made transparent), top-down
#   rose-8bit-grey.tga            type 3, 8-bit grey, bottom-up
#   rose-colormapped.tga          type 1, 16 colours in a map of 24-bit entries, bottom-up
#   rose-16bit.tga                type 2, 16 bits (5-5-5) without alpha bits, bottom-up
#   rose-colormapped-16bit.tga    type 1, 16 colours in a map of 16-bit entries, bottom-up
#   rose-24bit-rle.tga            type 10, run-length coded 24 bits, bottom-up
#   rose-colormapped-rle.tga      type 9, run-length coded indices into a 24-bit map, bottom-up
#   rose-8bit-grey-rle.tga        type 11, run-length coded grey, bottom-up
#   logo-16bit-alpha-rle.tga      type 10, run-length coded 16 bits with one alpha bit, top-down
#   rose-grey-alpha.tga           type 3, 16 bits: grey and 8 bits of alpha (Pillow), bottom-up
#   rose-grey-alpha-rle.tga       type 11, the same run-length coded (Pillow), top-down
# ImageMagick writes its rows in memory order whatever the orientation it records in the
# descriptor, so the bottom-up files are flipped first: stored bottom row first, they show
# the image upright in any reader that honours the descriptor. (It also reads them back in
# stored order, so its own decode of a bottom-up file is upside down.) -depth 5 makes it
# write 16-bit pixels and colour-map entries. Its run-length packets end at row ends.
set -euo pipefail
convert rose: -strip -flip -orient BottomLeft -compress none rose-24bit-bottomup.tga
convert logo: -strip -resize 80x60 -fuzz 5% -transparent white -orient TopLeft -compress none \
  logo-32bit-topdown-alpha.tga
convert rose: -strip -flip -orient BottomLeft -colorspace Gray -compress none rose-8bit-grey.tga
convert rose: -strip -flip -orient BottomLeft -colors 16 -type Palette -compress none rose-colormapped.tga
convert rose: -strip -flip -orient BottomLeft -depth 5 -compress none rose-16bit.tga
convert rose: -strip -flip -orient BottomLeft -colors 16 -type Palette -depth 5 -compress none \
  rose-colormapped-16bit.tga
convert rose: -strip -flip -orient BottomLeft -compress RLE rose-24bit-rle.tga
convert rose: -strip -flip -orient BottomLeft -colors 16 -type Palette -compress RLE rose-colormapped-rle.tga
convert rose: -strip -flip -orient BottomLeft -colorspace Gray -compress RLE rose-8bit-grey-rle.tga
convert logo: -strip -resize 80x60 -fuzz 5% -transparent white -depth 5 -orient TopLeft -compress RLE \
  logo-16bit-alpha-rle.tga

# Grey with alpha, which ImageMagick writes as 32-bit colour: Pillow writes it as it is, the
# grey of the rose with an alpha ramp from left to right.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
convert rose: -strip -colorspace Gray \( +clone -fx 'i/w' \) -alpha off -compose copy_opacity -composite \
  "$work/rose-grey-alpha.png"
/usr/bin/python3 - "$work/rose-grey-alpha.png" <<'PY'
import sys
from PIL import Image
image = Image.open(sys.argv[1]).convert("LA")
image.save("rose-grey-alpha.tga")
image.save("rose-grey-alpha-rle.tga", compression="tga_rle", orientation=1)
PY

# The header bytes that make each new file the kind it is meant to be: image type at 2,
# colour-map entry size at 7, depth at 16, descriptor at 17.
source "$(dirname "$0")/header-check.bash"
check rose-16bit.tga 2 2 "image type"
check rose-16bit.tga 16 16 "depth"
check rose-colormapped-16bit.tga 2 1 "image type"
check rose-colormapped-16bit.tga 7 16 "colour-map entry size"
check rose-24bit-rle.tga 2 10 "image type"
check rose-colormapped-rle.tga 2 9 "image type"
check rose-8bit-grey-rle.tga 2 11 "image type"
check logo-16bit-alpha-rle.tga 2 10 "image type"
check logo-16bit-alpha-rle.tga 16 16 "depth"
check logo-16bit-alpha-rle.tga 17 33 "descriptor (top-down, one alpha bit)"
check rose-grey-alpha.tga 2 3 "image type"
check rose-grey-alpha.tga 16 16 "depth"
check rose-grey-alpha.tga 17 8 "descriptor (bottom-up, eight alpha bits)"
check rose-grey-alpha-rle.tga 2 11 "image type"
check rose-grey-alpha-rle.tga 16 16 "depth"
check rose-grey-alpha-rle.tga 17 40 "descriptor (top-down, eight alpha bits)"
