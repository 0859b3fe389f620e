#!/usr/bin/env bash
# scripts/fuzz.sh: builds the libFuzzer target in build-fuzz/ with clang and fuzzes each
# format's reader for a bounded time, seeded from samples/. Fails on a crash, a sanitizer
# report, a leak, a runaway allocation, a timeout or counters that do not balance; the
# input that showed it is kept and named in the output. Skipped when clang++ is missing.
#
# Settings (environment):
#   FUZZ_SECONDS         seconds per format (default 30)
#   FUZZ_FORMATS         formats to fuzz (default "tga scx pcx jpg dds png bmp gif")
#   FUZZ_PIXEL_LIMIT     the library's pixel limit while fuzzing (default 1048576): blank
#                        images of large headers stay cheap, so the fuzzer runs faster
#   FUZZ_MALLOC_LIMIT_MB a single allocation above this is a failure (default 100)
#   FUZZ_RSS_LIMIT_MB    resident memory above this is a failure (default 1024)
#
# After each format's run its whole corpus is replayed once with the pixel limit of 16 million
# pixels that a host loading files from anywhere might set: no input may then make the
# library take a single block above FUZZ_MALLOC_LIMIT_MB.
set -uo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-30}
formats=${FUZZ_FORMATS:-"tga scx pcx jpg dds png bmp gif"}
malloc_limit_mb=${FUZZ_MALLOC_LIMIT_MB:-100}
rss_limit_mb=${FUZZ_RSS_LIMIT_MB:-1024}
pixel_limit=${FUZZ_PIXEL_LIMIT:-1048576}

if ! command -v clang++ >/dev/null 2>&1 || ! command -v clang >/dev/null 2>&1; then
  echo "fuzz: clang is not installed, fuzzing skipped"
  exit 0
fi

build=build-fuzz
mkdir -p "$build"
if ! { CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGIMAGE_BUILD_FUZZ=ON \
  -DGIMAGE_BUILD_TESTS=OFF -DGIMAGE_BUILD_TOOLS=OFF -DGIMAGE_SANITIZE=ON \
  -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link &&
  cmake --build "$build" -j"$(nproc)" --target fuzz_load; } >"$build/build.log" 2>&1; then
  cat "$build/build.log"
  echo "fuzz: the fuzz build failed"
  exit 1
fi
target=$build/fuzz/fuzz_load

# The seeds: each sample of the format, once as it is and once on the portable paths, and the
# hand-built seeds of fuzz/seeds/. The format is fixed for the run, so the format bits of the
# first byte do not matter here.
rm -rf "$build/seeds" "$build/artifacts"
mkdir -p "$build/artifacts" "$build/crashers"
for format in $formats; do
  mkdir -p "$build/seeds/$format"
  for sample in samples/*; do
    [ -f "$sample" ] || continue
    ending=$(printf '%s' "${sample: -3}" | tr '[:upper:]' '[:lower:]')
    [ "$ending" = "$format" ] || continue
    { printf '\x00'; cat "$sample"; } >"$build/seeds/$format/$(basename "$sample")"
    { printf '\x08'; cat "$sample"; } >"$build/seeds/$format/portable-$(basename "$sample")"
  done
  # The hand-built seeds of layouts no writer here makes (fuzz/seeds/README.md).
  for seed in fuzz/seeds/"$format"-*; do
    [ -f "$seed" ] && cp "$seed" "$build/seeds/$format/"
  done
done

export ASAN_OPTIONS=allocator_may_return_null=1:detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# report FORMAT LOG: what a failed run showed, and the crashers to keep.
report() {
  local format=$1 log=$2 artifact crasher
  grep -E 'ERROR|SUMMARY|fuzz_load:|runtime error|out-of-memory|malloc limit|leak' "$log" | head -20 |
    sed 's/^/    /'
  echo "    log: $log"
  for artifact in "$build/artifacts/$format-"*; do
    [ -f "$artifact" ] || continue
    # The same input with the format in its first byte, as the replay reads it without the
    # setting; the target itself writes it.
    crasher=$build/crashers/$format-$(basename "$artifact" | sed "s/^$format-//")
    GIMAGE_FUZZ_FORMAT=$format GIMAGE_FUZZ_KEEP=$crasher "$target" "$artifact" >/dev/null 2>&1 || true
    echo "    input: $artifact"
    echo "    keep it: cp $crasher tests/data/crashers/$format-<what-it-shows>"
  done
}

failed=()
for format in $formats; do
  corpus=fuzz/corpus-run/$format
  mkdir -p "$corpus"
  log=$build/fuzz-$format.log
  printf 'fuzz: %-3s %ss ... ' "$format" "$seconds"
  # With the format fixed the first byte of an input is ignored, so the fuzzer does not
  # spend its time on the other readers.
  GIMAGE_FUZZ_FORMAT=$format GIMAGE_FUZZ_PIXEL_LIMIT=$pixel_limit "$target" -max_total_time="$seconds" \
    -timeout=20 -malloc_limit_mb="$malloc_limit_mb" -rss_limit_mb="$rss_limit_mb" -print_final_stats=1 \
    -artifact_prefix="$build/artifacts/$format-" "$corpus" "$build/seeds/$format" >"$log" 2>&1
  status=$?
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || true)
  if [ "$status" -ne 0 ]; then
    echo "FAILED (exit $status)"
    failed+=("$format")
    report "$format" "$log"
    continue
  fi
  # Every input once more, under the limit a host would set.
  replay_log=$build/fuzz-$format-replay.log
  GIMAGE_FUZZ_FORMAT=$format "$target" -runs=0 -timeout=20 -malloc_limit_mb="$malloc_limit_mb" \
    -rss_limit_mb="$rss_limit_mb" -artifact_prefix="$build/artifacts/$format-" "$corpus" \
    "$build/seeds/$format" >"$replay_log" 2>&1
  status=$?
  if [ "$status" -ne 0 ]; then
    echo "FAILED in the replay at 16 million pixels (exit $status)"
    failed+=("$format")
    report "$format" "$replay_log"
    continue
  fi
  echo "ok, ${runs:-?} inputs; $(ls "$corpus" | wc -l) kept, replayed at 16 million pixels"
done

if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzz: failures in ${failed[*]}"
  exit 1
fi
echo "fuzz: no failures"
