#!/usr/bin/env bash
# JPEG samples, and the reference decodes the JPEG tests compare against.
#
# Four small JPEGs made from ImageMagick's built-in images, without metadata: colour 4:2:0
# with a size that is not a whole number of blocks, progressive 4:2:2, grayscale and CMYK
# (which ImageMagick, through libjpeg, stores as YCCK with Adobe's marker and inverted
# samples). For each sample, tests/data/jpg/ gets libjpeg's own float-DCT decode
# (djpeg -dct float) as a PPM or PGM file; djpeg makes CMYK colour as c * k / 255. Every build
# of the library links libjpeg-turbo with its SIMD code, as djpeg runs here, so each decode
# has exactly one reference. The samples are made twice and compared, so that a change in
# ImageMagick that makes them depend on time or chance shows at once.
#
# Run from samples/ (samples/make-samples.sh does); needs convert and djpeg
# (libjpeg-turbo-progs).
set -euo pipefail
command -v djpeg >/dev/null || { echo "jpg.sh: djpeg (libjpeg-turbo-progs) is needed" >&2; exit 1; }

references=../tests/data/jpg
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

make_samples() {
  local out=$1
  convert wizard: -resize '99x75!' -sampling-factor 2x2 -quality 90 -strip "$out/jpeg-colour-420.jpg"
  convert logo: -resize '96x72!' -sampling-factor 2x1 -interlace JPEG -quality 85 -strip "$out/jpeg-progressive.jpg"
  convert granite: -resize '100x75!' -colorspace Gray -quality 90 -strip "$out/jpeg-grey.jpg"
  convert rose: -colorspace CMYK -quality 90 -strip "$out/jpeg-cmyk.jpg"
}

mkdir "$work/a" "$work/b"
make_samples "$work/a"
make_samples "$work/b"
for f in "$work"/a/*.jpg; do
  cmp -s "$f" "$work/b/$(basename "$f")" || { echo "jpg.sh: $(basename "$f") differs between two runs" >&2; exit 1; }
done
cp "$work"/a/*.jpg .

mkdir -p "$references"
rm -f "$references"/*.ppm "$references"/*.pgm
for name in jpeg-colour-420:ppm jpeg-progressive:ppm jpeg-grey:pgm jpeg-cmyk:ppm; do
  base=${name%%:*}
  ext=${name##*:}
  djpeg -dct float "$base.jpg" >"$references/$base.$ext"
done
