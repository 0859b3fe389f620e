#!/usr/bin/env bash
# DDS samples: one file per block format, one whose size is not a multiple of 4 (so its
# grid ends in partial blocks), one with a mipmap chain, one DXT1 file with transparent
# three-colour blocks, and the uncompressed layouts that the tools write. ImageMagick writes
# DXT1 and DXT5 (asked for DXT3 it writes DXT5) and uncompressed files: 24-bit BGR with
# packed rows for opaque images, 32-bit BGRA for images with alpha. nvcompress writes DXT3,
# DXT1 with transparency, BC4 and BC5 (as ATI1 and ATI2) and 32-bit uncompressed files, in its
# fast mode, the only one whose output does not change from run to run. Neither writes the
# extended (DX10) header or BC7; the tests build those. Run in samples/ by make-samples.sh.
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
