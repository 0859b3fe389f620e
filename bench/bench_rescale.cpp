// copyWithScale against the literal transcription of the sampler (the baseline), on the same
// source and destination in the same binary. Both report samples per second; the library's
// output is checked to be byte-identical to the baseline's before it is timed.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <tuple>

#include "../tests/image/literal_area_sample.h"
#include "G_Image.h"

namespace {

G_Image& source2048()
{
    static G_Image image = [] {
        G_Image made(2048, 2048);
        std::mt19937 random(2048);
        for (int i = 0; i < 2048 * 2048; ++i) {
            std::uint32_t word = static_cast<std::uint32_t>(random());
            std::memcpy(&made[i], &word, sizeof word);
        }
        return made;
    }();
    return image;
}

// Samples per resampling, counted once by the baseline; the library takes the same ones.
std::int64_t samplesFor(int width, int height, float density)
{
    static std::map<std::tuple<int, int, float>, std::int64_t> counted;
    auto key = std::make_tuple(width, height, density);
    auto found = counted.find(key);
    if (found != counted.end())
        return found->second;
    G_Image baseline(static_cast<unsigned>(width), static_cast<unsigned>(height));
    std::int64_t samples = literal::copyWithScale(baseline, source2048(), density);
    G_Image library(static_cast<unsigned>(width), static_cast<unsigned>(height));
    library.copyWithScale(&source2048(), density);
    if (std::memcmp(baseline.getImageData(), library.getImageData(), static_cast<std::size_t>(width) * height * 4)
        != 0) {
        std::fprintf(stderr, "library output differs from the literal transcription at %dx%d density %g\n", width,
            height, static_cast<double>(density));
        std::abort();
    }
    counted[key] = samples;
    return samples;
}

void report(benchmark::State& state, std::int64_t samples)
{
    state.counters["samples/s"]
        = benchmark::Counter(static_cast<double>(samples), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_CopyWithScale(benchmark::State& state, int width, int height, float density)
{
    std::int64_t samples = samplesFor(width, height, density);
    G_Image destination(static_cast<unsigned>(width), static_cast<unsigned>(height));
    for (auto _ : state) {
        destination.copyWithScale(&source2048(), density);
        benchmark::DoNotOptimize(destination.getImageData());
    }
    report(state, samples);
}

void BM_LiteralBaseline(benchmark::State& state, int width, int height, float density)
{
    std::int64_t samples = samplesFor(width, height, density);
    G_Image destination(static_cast<unsigned>(width), static_cast<unsigned>(height));
    for (auto _ : state) {
        literal::copyWithScale(destination, source2048(), density);
        benchmark::DoNotOptimize(destination.getImageData());
    }
    report(state, samples);
}

} // namespace

BENCHMARK_CAPTURE(BM_CopyWithScale, 2048x2048_to_1024x1024_density1, 1024, 1024, 1.0f)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LiteralBaseline, 2048x2048_to_1024x1024_density1, 1024, 1024, 1.0f)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CopyWithScale, 2048x2048_to_1024x1024_density2, 1024, 1024, 2.0f)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LiteralBaseline, 2048x2048_to_1024x1024_density2, 1024, 1024, 2.0f)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CopyWithScale, 2048x2048_to_4096x4096_density2, 4096, 4096, 2.0f)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LiteralBaseline, 2048x2048_to_4096x4096_density2, 4096, 4096, 2.0f)->Unit(benchmark::kMillisecond);
