#!/usr/bin/env bash
# BMP samples from three writers, and from their files the layouts none of them writes.
#
# ImageMagick (BMP3: a 40-byte header; BMP: its V5 header of 124 bytes; BMP2: OS/2 1.x's
# 12-byte header with 3-byte colour entries):
#   rose-1bit.bmp rose-4bit.bmp rose-8bit.bmp   1, 4 and 8 bits, uncompressed, bottom-up
#   rose-8bit-rle.bmp                           8 bits, run-length coded (RLE8)
#   rose-24bit.bmp rose-24bit-v5.bmp            24 bits, 40- and 124-byte headers
#   rose-os2.bmp rose-os2-4bit.bmp              OS/2 1.x, 24 bits and 4 bits
#   rose-16bit-565.bmp rose-16bit-555.bmp       16 bits, bit fields (V5)
#   logo-16bit-argb1555.bmp logo-16bit-argb4444.bmp  16 bits with alpha masks (V5)
#   logo-32bit-alpha.bmp                        32 bits, bit fields with alpha (V5)
# Pillow (40-byte headers; its 32-bit file is BI_RGB, so the fourth byte is not alpha):
#   rose-pillow-1bit.bmp rose-pillow-grey.bmp rose-pillow-8bit.bmp rose-pillow-24bit.bmp
#   logo-pillow-32bit.bmp
# bmp_variants.py, each from a file above (same pixels, the layout no writer here makes):
#   rose-24bit-topdown.bmp       rows from the top down (negative height)
#   rose-8bit-os2v2-16.bmp       OS/2 2.x, its short 16-byte header
#   rose-4bit-os2v2-64.bmp       OS/2 2.x, its full 64-byte header
#   rose-16bit-v2-52.bmp         the 52-byte header with the colour masks inside (565)
#   logo-32bit-v3-56.bmp         the 56-byte header with the alpha mask inside
#   logo-32bit-v4-108.bmp        V4
#   logo-32bit-alphabitfields.bmp  compression 6: a 40-byte header and four masks
#   rose-4bit-rle.bmp            4 bits, run-length coded (RLE4)
#   rose-2bit.bmp                2 bits (four colours)
#   rose-jpeg.bmp                compression 4: a JPEG stream of cjpeg's in place of the rows
#   logo-png.bmp                 compression 5: an RGBA PNG stream of ImageMagick's (no metadata, so
#                                no dates) in place of the rows
# Rows of bottom-up files are stored bottom row first as usual; ImageMagick and Pillow put
# no time or chance into BMP files.
set -euo pipefail
command -v cjpeg >/dev/null || { echo "bmp.sh: cjpeg (libjpeg-turbo-progs) is needed" >&2; exit 1; }
variants="/usr/bin/python3 $(dirname "$0")/bmp_variants.py"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

convert rose: -colors 2 -type Palette -compress none BMP3:rose-1bit.bmp
convert rose: -colors 16 -type Palette -compress none BMP3:rose-4bit.bmp
convert rose: -colors 200 -type Palette -compress none BMP3:rose-8bit.bmp
convert rose: -colors 200 -type Palette -compress RLE BMP3:rose-8bit-rle.bmp
convert rose: BMP3:rose-24bit.bmp
convert rose: BMP:rose-24bit-v5.bmp
convert rose: BMP2:rose-os2.bmp
convert rose: -colors 16 -type Palette BMP2:rose-os2-4bit.bmp
convert rose: -define bmp:subtype=RGB565 BMP:rose-16bit-565.bmp
convert rose: -define bmp:subtype=RGB555 BMP:rose-16bit-555.bmp
convert logo: -resize 80x60 -fuzz 5% -transparent white -define bmp:subtype=ARGB1555 BMP:logo-16bit-argb1555.bmp
convert logo: -resize 80x60 -fuzz 5% -transparent white -define bmp:subtype=ARGB4444 BMP:logo-16bit-argb4444.bmp
convert logo: -resize 80x60 -fuzz 5% -transparent white BMP:logo-32bit-alpha.bmp

convert rose: "$work/rose.png"
convert logo: -resize 80x60 -fuzz 5% -transparent white "$work/logo.png"
/usr/bin/python3 - "$work" <<'PY'
import sys
from PIL import Image
work = sys.argv[1]
rose = Image.open(f"{work}/rose.png").convert("RGB")
rose.convert("1").save("rose-pillow-1bit.bmp")
rose.convert("L").save("rose-pillow-grey.bmp")
rose.convert("P", palette=Image.ADAPTIVE, colors=100).save("rose-pillow-8bit.bmp")
rose.save("rose-pillow-24bit.bmp")
Image.open(f"{work}/logo.png").convert("RGBA").save("logo-pillow-32bit.bmp")
PY

$variants topdown rose-24bit.bmp rose-24bit-topdown.bmp
$variants os2v2-16 rose-8bit.bmp rose-8bit-os2v2-16.bmp
$variants os2v2-64 rose-4bit.bmp rose-4bit-os2v2-64.bmp
$variants v2-52 rose-16bit-565.bmp rose-16bit-v2-52.bmp
$variants v3-56 logo-32bit-alpha.bmp logo-32bit-v3-56.bmp
$variants v4-108 logo-32bit-alpha.bmp logo-32bit-v4-108.bmp
$variants alphabitfields logo-32bit-alpha.bmp logo-32bit-alphabitfields.bmp
$variants rle4 rose-4bit.bmp rose-4bit-rle.bmp
convert rose: -colors 4 -type Palette -compress none BMP3:"$work/rose-4-colours.bmp"
$variants 2bit "$work/rose-4-colours.bmp" rose-2bit.bmp
convert rose: ppm:- | cjpeg -quality 90 >"$work/rose.jpg"
$variants jpeg "$work/rose.jpg" rose-jpeg.bmp 70 46
convert logo: -resize 80x60 -fuzz 5% -transparent white -strip PNG32:"$work/logo-rgba.png"
$variants png "$work/logo-rgba.png" logo-png.bmp 80 60

# The header fields that make each file the kind it is meant to be: header size at 14, bit
# count at 28 (24 for OS/2 1.x), compression at 30.
source "$(dirname "$0")/header-check.bash"
check rose-1bit.bmp 28 1 "bit count"
check rose-4bit.bmp 28 4 "bit count"
check rose-8bit.bmp 30 0 "compression"
check rose-8bit-rle.bmp 30 1 "compression (RLE8)"
check rose-24bit.bmp 14 40 "header size"
check rose-24bit-v5.bmp 14 124 "header size"
check rose-os2.bmp 14 12 "header size"
check rose-os2.bmp 24 24 "bit count"
check rose-os2-4bit.bmp 24 4 "bit count"
check rose-16bit-565.bmp 30 3 "compression (bit fields)"
check rose-16bit-565.bmp 28 16 "bit count"
check logo-16bit-argb4444.bmp 28 16 "bit count"
check logo-32bit-alpha.bmp 30 3 "compression (bit fields)"
check logo-32bit-alpha.bmp 28 32 "bit count"
check rose-pillow-1bit.bmp 28 1 "bit count"
check rose-pillow-grey.bmp 28 8 "bit count"
check logo-pillow-32bit.bmp 30 0 "compression"
check logo-pillow-32bit.bmp 28 32 "bit count"
check rose-jpeg.bmp 30 4 "compression (JPEG)"
check logo-png.bmp 30 5 "compression (PNG)"
check logo-png.bmp 79 6 "colour type of the PNG stream (RGBA)"
