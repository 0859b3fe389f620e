#!/usr/bin/env bash
# test_tool.sh GIMAGE SAMPLES OUTDIR: runs the tool on the samples and checks
# its exit codes, what it prints and what it writes.
set -uo pipefail
gimage=$1
samples=$2
out=$3
rm -rf "$out"
mkdir -p "$out"
failures=0

# expect CODE PATTERN COMMAND...: the command exits with CODE and its standard output and
# error together contain PATTERN (a grep -E expression; empty matches anything).
expect() {
  local code=$1 pattern=$2
  shift 2
  local text
  text=$("$@" 2>&1)
  local got=$?
  if [ "$got" -ne "$code" ]; then
    echo "FAIL: exit $got, expected $code: $*"
    echo "$text" | sed 's/^/    /'
    failures=$((failures + 1))
  elif [ -n "$pattern" ] && ! grep -qE -- "$pattern" <<<"$text"; then
    echo "FAIL: output lacks /$pattern/: $*"
    echo "$text" | sed 's/^/    /'
    failures=$((failures + 1))
  fi
}

expect 0 "gimage info FILE" "$gimage" --help
expect 2 "^usage:" "$gimage"
expect 2 "unknown command" "$gimage" frobnicate
expect 2 "info wants" "$gimage" info
expect 2 "one input and one output" "$gimage" convert "$samples/rose-24bit-bottomup.tga"
expect 2 "--size wants" "$gimage" convert "$samples/rose-24bit-bottomup.tga" "$out/x.tga" --size 10
expect 2 "--size wants" "$gimage" convert "$samples/rose-24bit-bottomup.tga" "$out/x.tga" --size 0x5
expect 2 "--density wants" "$gimage" convert "$samples/rose-24bit-bottomup.tga" "$out/x.tga" --size 4x4 --density 0
expect 2 "--density goes with --size" "$gimage" convert "$samples/rose-24bit-bottomup.tga" "$out/x.tga" --density 2
expect 2 "unknown option" "$gimage" convert "$samples/rose-24bit-bottomup.tga" "$out/x.tga" --bogus

expect 0 "rose-24bit-bottomup.tga: TGA 70 x 46, alpha no, pixels" "$gimage" info "$samples/rose-24bit-bottomup.tga"
expect 0 "logo-32bit-topdown-alpha.tga: TGA 80 x 60, alpha no, pixels" "$gimage" info \
  "$samples/logo-32bit-topdown-alpha.tga"
expect 0 "rose-colormapped.tga: TGA 70 x 46" "$gimage" info "$samples/rose-colormapped.tga" "$samples/rose-8bit-grey.tga"
expect 1 'Cannot open file "'"$out"'/missing.tga"' "$gimage" info "$out/missing.tga"
expect 1 'Unknown Image format "picture.xyz"' "$gimage" info picture.xyz
# One bad file among good ones: the good ones are still shown, the exit code is 1.
expect 1 "rose-8bit-grey.tga: TGA" "$gimage" info picture.xyz "$samples/rose-8bit-grey.tga"
printf 'not a TGA file' >"$out/bad.tga"
expect 1 'Failed to decode TGA image: "Truncated file"' "$gimage" info "$out/bad.tga"

expect 0 "logo-dxt3.dds: DDS 64 x 48, alpha no, raw DDS data, 3200 bytes, FourCC DXT3, decoded alpha yes" \
  "$gimage" info "$samples/logo-dxt3.dds"
expect 0 "rose-dxt1.dds: DDS 70 x 46, alpha no, raw DDS data, 1856 bytes, FourCC DXT1, decoded alpha no" \
  "$gimage" info "$samples/rose-dxt1.dds"

# The pixel limit: refused as memory the library cannot have, before anything is loaded.
expect 1 "rose-24bit-bottomup.tga: Out of system memory resources" "$gimage" info --max-pixels 3219 \
  "$samples/rose-24bit-bottomup.tga"
expect 0 "TGA 70 x 46" "$gimage" info --max-pixels 3220 "$samples/rose-24bit-bottomup.tga"
expect 0 "TGA 70 x 46" "$gimage" info "$samples/rose-24bit-bottomup.tga" --max-pixels 0
expect 1 "Out of system memory resources" "$gimage" convert "$samples/rose-24bit-bottomup.tga" "$out/x.tga" \
  --size 100x100 --max-pixels 9999
expect 2 "--max-pixels wants" "$gimage" info --max-pixels -5 "$samples/rose-24bit-bottomup.tga"
expect 2 "--max-pixels wants" "$gimage" info --max-pixels lots "$samples/rose-24bit-bottomup.tga"
expect 2 "an option wants a value" "$gimage" info "$samples/rose-24bit-bottomup.tga" --max-pixels
# A DDS file that loads (its header is whole) but whose blocks are cut short: shown, and a
# failure.
head -c 200 "$samples/rose-dxt1.dds" >"$out/cut.dds"
expect 1 'cut.dds: DDS 70 x 46, alpha no, raw DDS data, 200 bytes, FourCC DXT1, decoded alpha unknown' \
  "$gimage" info "$out/cut.dds"
expect 1 'cut.dds: cannot be decoded: Failed to decode DDS image: "Truncated DDS file"' "$gimage" info "$out/cut.dds"

# Every readable sample converts, DDS files decoded on the way.
for sample in "$samples"/*.tga "$samples"/*.pcx "$samples"/*.scx "$samples"/*.jpg "$samples"/*.dds "$samples"/*.bmp \
  "$samples"/*.gif; do
  name=$(basename "$sample" | sed 's/\.[a-z]*$/.tga/')
  expect 0 "" "$gimage" convert "$sample" "$out/$name"
  expect 0 "$out/$name: TGA" "$gimage" info "$out/$name"
done
# What convert writes is the 24-bit top-down file of the writer: 18 + 3 x 70 x 46 bytes.
size=$(wc -c <"$out/rose-24bit-bottomup.tga")
if [ "$size" -ne $((18 + 3 * 70 * 46)) ]; then
  echo "FAIL: converted rose is $size bytes"
  failures=$((failures + 1))
fi
# A name ending in bmp gives a BMP file: 24 bits, 54 + 212 x 46 bytes for the rose, or 32 bits
# with alpha for an image that has it.
expect 0 "rose-24bit.bmp: BMP 70 x 46, alpha no, pixels" "$gimage" info "$samples/rose-24bit.bmp"
expect 0 "" "$gimage" convert "$samples/rose-24bit-bottomup.tga" "$out/rose.bmp"
size=$(wc -c <"$out/rose.bmp")
if [ "$size" -ne $((54 + 212 * 46)) ]; then
  echo "FAIL: rose converted to BMP is $size bytes"
  failures=$((failures + 1))
fi
expect 0 "rose.bmp: BMP 70 x 46, alpha no, pixels" "$gimage" info "$out/rose.bmp"
expect 0 "" "$gimage" convert "$samples/logo-32bit-alpha.bmp" "$out/logo.bmp"
expect 0 "logo.bmp: BMP 80 x 60, alpha yes, pixels" "$gimage" info "$out/logo.bmp"
printf 'not a BMP file' >"$out/bad.bmp"
expect 1 'Failed to decode BMP image: "Not a BMP file"' "$gimage" info "$out/bad.bmp"
expect 1 'Unknown Image format "!=TGA\(G_Image::saveBuffer\(\)\)"' "$gimage" convert \
  "$samples/rose-24bit-bottomup.tga" "$out/x.jpg"
expect 1 'Cannot create file' "$gimage" convert "$samples/rose-24bit-bottomup.tga" "$out/no/such/dir/x.tga"
expect 0 "" "$gimage" convert "$samples/rose-24bit-bottomup.tga" "$out/small.tga" --size 35x23 --density 2
expect 0 "TGA 35 x 23" "$gimage" info "$out/small.tga"
# The default density is 1: halving each side then takes 4 samples per pixel.
expect 0 "" "$gimage" convert "$samples/rose-dxt1.dds" "$out/half.tga" --size 35x23
expect 0 "TGA 35 x 23" "$gimage" info "$out/half.tga"

if [ "$failures" -ne 0 ]; then
  echo "$failures tool checks failed"
  exit 1
fi
echo "all tool checks passed"
