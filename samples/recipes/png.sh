#!/usr/bin/env bash
# PNG samples from three writers, every colour type, bit depth, interlace and tRNS form:
#
# ImageMagick (metadata stripped, so that no time or date is written):
#   rose-rgb8.png              colour type 2, 8 bits
#   rose-rgb16-interlaced.png  colour type 2, 16 bits, Adam7
#   rose-grey8.png             colour type 0, 8 bits
#   rose-grey16.png            colour type 0, 16 bits
#   rose-grey4.png             colour type 0, 4 bits (16 levels)
#   rose-grey2-interlaced.png  colour type 0, 2 bits, Adam7
#   rose-grey1.png             colour type 0, 1 bit (black and white)
#   rose-palette8.png          colour type 3, 8 bits (256 colours)
#   rose-palette4.png          colour type 3, 4 bits (16 colours)
#   rose-palette2.png          colour type 3, 2 bits (4 colours)
#   rose-palette1.png          colour type 3, 1 bit (2 colours)
#   logo-rgba8.png             colour type 6, 8 bits, white made transparent
#   logo-rgba16.png            colour type 6, 16 bits
#   logo-rgba8-interlaced.png  colour type 6, 8 bits, Adam7
#   logo-palette-trns.png      colour type 3 with a tRNS chunk of palette alphas
#   logo-grey-alpha8.png       colour type 4, 8 bits
#   logo-grey-alpha16.png      colour type 4, 16 bits
#   logo-rgb-trns.png          colour type 2 with a tRNS colour (white)
#   logo-grey-trns.png         colour type 0, 8 bits, with a tRNS level (white)
#   rose-ancillary.png         colour type 2 with gAMA, cHRM and bKGD, and a tEXt chunk after IDAT
# Pillow (Debian's python3-pil, /usr/bin/python3):
#   rose-pillow-rgb.png, rose-pillow-rgba.png, rose-pillow-grey.png, rose-pillow-grey-alpha.png,
#   rose-pillow-grey16.png (mode I;16), rose-pillow-palette-trns.png (a palette with one
#   transparent entry), rose-pillow-palette4.png (bits=4), rose-pillow-bw.png (mode 1)
# optipng and pngcrush:
#   rose-optipng-interlaced.png  optipng -i1 of rose-rgb8.png (it may also reduce the type)
#   logo-pngcrush.png            pngcrush -brute of logo-rgba8.png
#
# The header of each is checked (bit depth at byte 24, colour type at 25, interlace at 28),
# so that another writer cannot quietly give a sample of another kind.
set -euo pipefail
source ../scripts/deps.sh
ensure_packages python3-pil optipng pngcrush

im() { convert "$@"; }
im rose: -strip PNG24:rose-rgb8.png
im rose: -strip -depth 16 -interlace PNG PNG48:rose-rgb16-interlaced.png
im rose: -strip -colorspace Gray -define png:color-type=0 -define png:bit-depth=8 rose-grey8.png
im rose: -strip -colorspace Gray -depth 16 -define png:color-type=0 -define png:bit-depth=16 rose-grey16.png
im rose: -strip -colorspace Gray -depth 4 -define png:color-type=0 -define png:bit-depth=4 rose-grey4.png
im rose: -strip -colorspace Gray -depth 2 -interlace PNG -define png:color-type=0 -define png:bit-depth=2 \
  rose-grey2-interlaced.png
im rose: -strip -colorspace Gray -monochrome -define png:color-type=0 -define png:bit-depth=1 rose-grey1.png
im rose: -strip -colors 256 PNG8:rose-palette8.png
im rose: -strip -colors 16 -define png:bit-depth=4 PNG8:rose-palette4.png
im rose: -strip -colors 4 -define png:bit-depth=2 PNG8:rose-palette2.png
im rose: -strip -colors 2 -define png:bit-depth=1 PNG8:rose-palette1.png
im logo: -strip -resize 80x60 -fuzz 5% -transparent white PNG32:logo-rgba8.png
im logo: -strip -resize 80x60 -fuzz 5% -transparent white -depth 16 PNG64:logo-rgba16.png
im logo: -strip -resize 80x60 -fuzz 5% -transparent white -interlace PNG PNG32:logo-rgba8-interlaced.png
im logo: -strip -resize 80x60 -colors 64 -fuzz 5% -transparent white PNG8:logo-palette-trns.png
im logo: -strip -resize 80x60 -fuzz 5% -transparent white -colorspace Gray -define png:color-type=4 \
  -define png:bit-depth=8 logo-grey-alpha8.png
im logo: -strip -resize 80x60 -fuzz 5% -transparent white -colorspace Gray -depth 16 -define png:color-type=4 \
  -define png:bit-depth=16 logo-grey-alpha16.png
# A tRNS colour needs a binary transparency of exactly one colour: white, unchanged by -fuzz 0.
im logo: -strip -resize 80x60 -transparent white -define png:color-type=2 -define png:bit-depth=8 \
  logo-rgb-trns.png
im logo: -strip -resize 80x60 -colorspace Gray -transparent white -define png:color-type=0 \
  -define png:bit-depth=8 logo-grey-trns.png
# The chunks a reader must pass over; no date, so that the file is the same every time.
im rose: -set gamma 0.45455 -set comment "a rose" -define png:exclude-chunks=date,time PNG24:rose-ancillary.png

/usr/bin/python3 - <<'EOF'
from PIL import Image
rose = Image.open("rose-rgb8.png").convert("RGB")
rose.save("rose-pillow-rgb.png")
rgba = rose.copy()
rgba.putalpha(Image.linear_gradient("L").resize(rose.size))
rgba.save("rose-pillow-rgba.png")
rose.convert("L").save("rose-pillow-grey.png")
rgba.convert("LA").save("rose-pillow-grey-alpha.png")
rose.convert("L").point(lambda v: v * 257, "I").convert("I;16").save("rose-pillow-grey16.png")
palette = rose.quantize(colors=32)
palette.save("rose-pillow-palette-trns.png", transparency=0)
rose.quantize(colors=16).save("rose-pillow-palette4.png", bits=4)
rose.convert("1").save("rose-pillow-bw.png")
EOF

rm -f rose-optipng-interlaced.png
optipng -quiet -o2 -i1 -out rose-optipng-interlaced.png rose-rgb8.png
rm -f logo-pngcrush.png
pngcrush -q -brute logo-rgba8.png logo-pngcrush.png

source "$(dirname "$0")/header-check.bash"
# file, bit depth, colour type, interlace
for sample in rose-rgb8.png:8:2:0 rose-rgb16-interlaced.png:16:2:1 rose-grey8.png:8:0:0 rose-grey16.png:16:0:0 \
  rose-grey4.png:4:0:0 rose-grey2-interlaced.png:2:0:1 rose-grey1.png:1:0:0 rose-palette8.png:8:3:0 \
  rose-palette4.png:4:3:0 rose-palette2.png:2:3:0 rose-palette1.png:1:3:0 logo-rgba8.png:8:6:0 \
  logo-rgba16.png:16:6:0 logo-rgba8-interlaced.png:8:6:1 logo-palette-trns.png:8:3:0 logo-grey-alpha8.png:8:4:0 \
  logo-grey-alpha16.png:16:4:0 logo-rgb-trns.png:8:2:0 logo-grey-trns.png:8:0:0 rose-ancillary.png:8:2:0 \
  rose-pillow-rgb.png:8:2:0 rose-pillow-rgba.png:8:6:0 rose-pillow-grey.png:8:0:0 \
  rose-pillow-grey-alpha.png:8:4:0 rose-pillow-grey16.png:16:0:0 rose-pillow-palette-trns.png:8:3:0 \
  rose-pillow-palette4.png:4:3:0 rose-pillow-bw.png:1:0:0; do
  IFS=: read -r file depth type interlace <<<"$sample"
  check "$file" 24 "$depth" "bit depth"
  check "$file" 25 "$type" "colour type"
  check "$file" 28 "$interlace" "interlace method"
done
check rose-optipng-interlaced.png 28 1 "interlace method"
