#!/usr/bin/env bash
# TGA samples, all uncompressed, metadata stripped (a TGA file has no timestamp of its own,
# and -strip keeps ImageMagick from writing its comment into the image ID):
#   rose-24bit-bottomup.tga       type 2, 24 bits, first stored row at the bottom (the usual TGA)
#   logo-32bit-topdown-alpha.tga  type 2, 32 bits with alpha (white made transparent), top-down
#   rose-8bit-grey.tga            type 3, 8-bit grey, bottom-up
#   rose-colormapped.tga          type 1, 16 colours in a map of 24-bit entries, bottom-up
# ImageMagick writes its rows in memory order whatever the orientation it records in the
# descriptor, so the bottom-up files are flipped first: stored bottom row first, they show
# the rose upright in any reader that honours the descriptor.
set -euo pipefail
convert rose: -strip -flip -orient BottomLeft -compress none rose-24bit-bottomup.tga
convert logo: -strip -resize 80x60 -fuzz 5% -transparent white -orient TopLeft -compress none \
  logo-32bit-topdown-alpha.tga
convert rose: -strip -flip -orient BottomLeft -colorspace Gray -compress none rose-8bit-grey.tga
convert rose: -strip -flip -orient BottomLeft -colors 16 -type Palette -compress none rose-colormapped.tga
