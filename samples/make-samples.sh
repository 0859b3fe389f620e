#!/usr/bin/env bash
# Remakes the sample images in samples/ from ImageMagick's built-in images (rose:, logo:,
# granite: ...), deterministically, so the committed files can be checked against it.
# Each format's recipe lives in samples/recipes/<format>.sh and is run in name order, in
# samples/, with ImageMagick's convert on PATH.
set -euo pipefail
cd "$(dirname "$0")"
source ../scripts/deps.sh
ensure_packages imagemagick python3-pil giflib-tools libjpeg-turbo-progs
for recipe in recipes/*.sh; do
  [ -e "$recipe" ] || continue
  echo "== $recipe"
  bash "$recipe"
done
