#!/usr/bin/env bash
# GIF samples from three writers:
#   rose.gif                   ImageMagick, a global colour table, rows in order
#   rose-interlaced.gif        ImageMagick, interlaced
#   logo-transparent.gif       ImageMagick, a transparency index (white made transparent)
#   rose-animation.gif         ImageMagick, three frames; the later ones have local tables
#   rose-pillow.gif            Pillow, 64 colours
#   logo-pillow-animation.gif  Pillow, two frames with transparency
#   rose-giflib-local.gif      giflib's gifbuild: the 16-colour rose at (5, 4) on a screen of
#                              80 x 56 with a global table of four colours, interlaced, with
#                              its own local table and a graphic control extension whose
#                              transparency index is 3
# None of the writers puts time or chance into the file.
set -euo pipefail
command -v gifbuild >/dev/null || { echo "gif.sh: gifbuild (giflib-tools) is needed" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

convert rose: rose.gif
convert rose: -interlace GIF rose-interlaced.gif
convert logo: -resize 80x60 -fuzz 5% -transparent white logo-transparent.gif
convert -delay 20 rose: \( rose: -flip \) \( rose: -negate \) -loop 0 rose-animation.gif

convert rose: "$work/rose.png"
convert logo: -resize 80x60 "$work/logo.png"
/usr/bin/python3 - "$work" <<'PY'
import sys
from PIL import Image
work = sys.argv[1]
Image.open(f"{work}/rose.png").convert("RGB").quantize(64).save("rose-pillow.gif")
logo = Image.open(f"{work}/logo.png").convert("RGB").quantize(32)
flipped = logo.transpose(Image.FLIP_TOP_BOTTOM)
logo.save("logo-pillow-animation.gif", save_all=True, append_images=[flipped], transparency=0, duration=100, loop=0)
PY

# The 16-colour rose's dump, its table moved into the image, placed and interlaced on a
# larger screen with a global table of its own.
convert rose: -colors 16 "$work/rose16.gif"
gifbuild -d "$work/rose16.gif" | awk '
  /^screen width/ { print "screen width 80"; next }
  /^screen height/ { print "screen height 56"; next }
  /^screen map/ { print "screen map\n\trgb 000 000 255\n\trgb 000 255 000\n\trgb 255 000 000\n\trgb 255 255 255\nend\n"; inmap = 1; next }
  inmap && /^end/ { inmap = 0; next }
  inmap { map = map $0 "\n"; next }
  /transparent index/ { print "\ttransparent index 3"; next }
  /^image left/ { print "image left 5"; next }
  /^image top/ { print "image top 4\nimage interlaced\nimage map\n" map "end"; next }
  { print }
' >"$work/rose-local.txt"
gifbuild "$work/rose-local.txt" >rose-giflib-local.gif

# The fields that make each file the kind it is meant to be: the screen's flags at 10 (bit 7
# a global table), and where the first image descriptor's flags are, its interlace and local
# table bits.
source "$(dirname "$0")/header-check.bash"
check rose.gif 10 247 "screen flags (a global table of 256 entries)"
/usr/bin/python3 - <<'PY'
import sys
def first_image_flags(name):
    d = open(name, "rb").read()
    at = 13 + (3 * (2 << (d[10] & 7)) if d[10] & 0x80 else 0)
    while d[at] == 0x21:
        at += 2
        while d[at]:
            at += d[at] + 1
        at += 1
    assert d[at] == 0x2C, name
    return d[at + 9]
for name, flags, what in [("rose-interlaced.gif", 0x40, "interlaced"), ("rose-giflib-local.gif", 0xC0, "interlaced with a local table"), ("rose.gif", 0x00, "in order")]:
    if first_image_flags(name) & 0xC0 != flags:
        sys.exit(f"{name}: the first image is not {what}")
PY
