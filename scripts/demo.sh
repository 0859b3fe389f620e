#!/usr/bin/env bash
# scripts/demo.sh [BUILD_DIR]: shows what the library makes of every sample with the gimage
# tool, and converts each sample it can read to TGA in out/. Samples the library cannot read
# are reported and skipped; the demo fails only when the tool itself is missing or
# misbehaves (an exit code other than 0 or 1) or the closing rescale of the rose fails.
set -uo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
gimage=$build/tools/gimage/gimage
if [ ! -x "$gimage" ]; then
  echo "demo: $gimage is not built" >&2
  exit 1
fi

samples=()
for file in samples/*; do
  [ -f "$file" ] || continue
  case "$file" in *.sh) continue ;; esac
  samples+=("$file")
done
if [ ${#samples[@]} -eq 0 ]; then
  echo "demo: no samples; samples/make-samples.sh makes them" >&2
  exit 1
fi

echo "== gimage info samples/*"
"$gimage" info "${samples[@]}" 2>&1
status=$?
if [ "$status" -gt 1 ]; then
  echo "demo: gimage info failed with exit code $status" >&2
  exit 1
fi

echo "== gimage convert samples/* out/"
mkdir -p out
converted=0
skipped=()
for file in "${samples[@]}"; do
  name=$(basename "$file")
  target=out/${name%.tga}
  target=${target}.tga
  if message=$("$gimage" convert "$file" "$target" 2>&1); then
    echo "$file -> $target"
    converted=$((converted + 1))
  else
    code=$?
    if [ "$code" -ne 1 ]; then
      echo "demo: gimage convert failed with exit code $code: $message" >&2
      exit 1
    fi
    skipped+=("$file: ${message#"gimage: $file: "}")
  fi
done
echo "converted $converted of ${#samples[@]} samples"
if [ ${#skipped[@]} -ne 0 ]; then
  echo "not readable:"
  printf '  %s\n' "${skipped[@]}"
fi

# One rescale: the 70 x 46 rose to half its size and to twice its size, area-sampled.
for size in 35x23 140x92; do
  echo "== gimage convert samples/rose.pcx out/rose-$size.tga --size $size --density 2"
  if ! "$gimage" convert samples/rose.pcx "out/rose-$size.tga" --size "$size" --density 2 ||
    ! "$gimage" info "out/rose-$size.tga"; then
    echo "demo: the rescale failed" >&2
    exit 1
  fi
done
exit 0
