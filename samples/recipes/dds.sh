#!/usr/bin/env bash
# DDS samples: one file per block format, one whose size is not a multiple of 4 (so its
# grid ends in partial blocks), one with a mipmap chain, one DXT1 file with transparent
# three-colour blocks, and the uncompressed layouts that the tools write. ImageMagick writes
# DXT1 and DXT5 (asked for DXT3 it writes DXT5) and uncompressed files: 24-bit BGR with
# packed rows for opaque images, 32-bit BGRA for images with alpha. nvcompress writes DXT3,
# DXT1 with transparency, BC4 and BC5 (as ATI1 and ATI2) and 32-bit uncompressed files, in its
# fast mode, the only one whose output does not change from run to run. Neither writes the
# extended (DX10) header or BC7; the tests build those. astcenc writes 8-bit RGB (red first)
# and half floats under the extended header as what it decodes. Every other layout is made by
# dds_variants.py from the pixels of ImageMagick's files. Run in samples/ by make-samples.sh.
set -euo pipefail
source ../scripts/deps.sh
ensure_packages libnvtt-bin

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The rose is 70 x 46: 18 x 12 blocks, the last column and row of them partial.
convert rose: -define dds:compression=dxt1 -define dds:mipmaps=0 rose-dxt1.dds

# The logo, small, with white made transparent so that the alpha blocks carry something.
convert logo: -resize 64x48 -transparent white -strip "$work/logo.png"
convert "$work/logo.png" -define dds:compression=dxt5 -define dds:mipmaps=0 logo-dxt5.dds
nvcompress -fast -nomips -alpha -bc2 "$work/logo.png" logo-dxt3.dds >/dev/null
nvcompress -fast -nomips -alpha -bc1a "$work/logo.png" logo-dxt1a.dds >/dev/null

# Granite, 64 x 64 with an alpha ramp, and its whole mipmap chain down to 1 x 1.
convert granite: -resize 64x64 \( -size 64x64 gradient: \) -alpha off -compose copy_opacity -composite \
  -define dds:compression=dxt5 -define dds:mipmaps=6 granite-dxt5-mipmaps.dds

# Uncompressed, small: the rose at 35 x 23 (rows of 105 bytes, no padding) and the logo at
# 32 x 24 with its transparency.
convert rose: -resize 35x23 -strip "$work/rose-small.png"
convert "$work/rose-small.png" -define dds:compression=none -define dds:mipmaps=0 rose-bgr24.dds
convert logo: -resize 32x24 -transparent white -strip "$work/logo-small.png"
convert "$work/logo-small.png" -define dds:compression=none -define dds:mipmaps=0 logo-bgra32.dds
nvcompress -fast -nomips -rgb "$work/rose-small.png" rose-argb32-nvcompress.dds >/dev/null

# One-channel (grey) and two-channel (red and green) blocks of the whole rose. nvcompress
# makes BC4 of the alpha channel, so the rose's grey goes there; BC5 holds red and green.
convert rose: \( +clone -colorspace gray \) -alpha off -compose copy_opacity -composite -strip "$work/rose-grey.png"
nvcompress -fast -nomips -bc4 "$work/rose-grey.png" rose-bc4-ati1.dds >/dev/null
convert rose: -strip "$work/rose.png"
nvcompress -fast -nomips -bc5 "$work/rose.png" rose-bc5-ati2.dds >/dev/null

# The layouts of the extended header and the rest that no tool here writes, made by
# dds_variants.py from the pixels of the two ImageMagick files above: the rose for layouts
# without alpha, the logo for those with.
variants="/usr/bin/python3 $(dirname "$0")/dds_variants.py"
for layout in rgb32f r16f-by-number rgba16-snorm r11g11b10f rgb9e5 b5g6r5 r8 r8g8 rgba8-snorm r1 \
  l8-rgb-flag l8-mask-above v8u8 q8w8v8u8 v16u16-by-number cxv8u8 yuy2 uyvy y210 nv12 p010 nv11 rgbg grgb; do
  $variants rose-bgr24.dds "rose-$layout.dds" "$layout"
done
for layout in rgba32f rgba16f rgba16 rgb10a2 xr-bias b5g5r5a1 b4g4r4a4 a4b4g4r4 a8 ayuv y410 y416; do
  $variants logo-bgra32.dds "logo-$layout.dds" "$layout"
done

# astcenc writes what it decodes as DDS: 8-bit red, green, blue (in that order) for the
# low-dynamic-range profile, half floats under the extended header for the high one.
ensure_packages astcenc
astcenc -tl "$work/rose-small.png" rose-rgb24-astcenc.dds 4x4 -fast -j 1 >/dev/null
convert "$work/rose-small.png" "$work/rose-small.exr"
astcenc -th "$work/rose-small.exr" rose-rgba16f-astcenc.dds 4x4 -fast -j 1 >/dev/null

# RXGB: nvcompress's DXT5 for normal maps keeps red in the alpha block, as RXGB files do;
# under that FourCC its red is read from there.
nvcompress -fast -nomips -bc3n "$work/rose-small.png" "$work/rose-dxt5n.dds" >/dev/null
{ head -c 84 "$work/rose-dxt5n.dds"; printf 'RXGB'; tail -c +89 "$work/rose-dxt5n.dds"; } >rose-rxgb-nvcompress.dds
