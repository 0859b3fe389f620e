#!/usr/bin/env bash
# DDS samples: one file per block format, one whose size is not a multiple of 4 (so its
# grid ends in partial blocks), one with a mipmap chain and one DXT1 file with transparent
# three-colour blocks. ImageMagick writes DXT1 and DXT5 (asked for DXT3 it writes DXT5);
# nvcompress writes DXT3 and DXT1 with transparency, in its fast mode, the only one whose
# output does not change from run to run. Run in samples/ by make-samples.sh.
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
