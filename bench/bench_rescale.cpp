// Rescaling a 4096 x 4096 picture against stb_image_resize's box filter on the same RGBA
// pixels, both timed in every iteration, one right after the other: each figure's time is the
// library's, "x_stb" the ratio of the library's summed time to stb's. The library's figures
// are single-threaded unless their name says "AllThreads"; those also time the library on one
// thread in each iteration and give "x_1thread". The literal transcription of the sampler,
// which the tests check the library against, is the second baseline ("x_literal") on a smaller
// picture; the library's output on every path and thread count is checked to be
// byte-identical to it before anything is timed. The break-even figures halve small pictures
// on one thread, on all of them and on as many as resample chooses.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <tuple>
#include <vector>

#define STB_IMAGE_RESIZE_IMPLEMENTATION
#include <stb_image_resize.h>

#include "../tests/image/literal_area_sample.h"
#include "G_Image.h"
#include "image/sampler/area_sample.h"

namespace {

using Clock = std::chrono::steady_clock;

G_Image randomImage(int side, unsigned seed)
{
    G_Image made(static_cast<unsigned>(side), static_cast<unsigned>(side));
    std::mt19937 random(seed);
    for (int i = 0; i < side * side; ++i) {
        std::uint32_t word = static_cast<std::uint32_t>(random());
        std::memcpy(&made[i], &word, sizeof word);
    }
    return made;
}

G_Image& source4096()
{
    static G_Image image = randomImage(4096, 4096);
    return image;
}

G_Image& source1024()
{
    static G_Image image = randomImage(1024, 1024);
    return image;
}

double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// stb's box filter of the 4096 x 4096 pixels to width x height, as four plain channels with
// the edges wrapping like the sampler's.
void stbResize(std::vector<unsigned char>& out, int width, int height)
{
    out.resize(static_cast<std::size_t>(width) * height * 4);
    stbir_resize_uint8_generic(reinterpret_cast<unsigned char const*>(source4096().getImageData()), 4096, 4096, 0,
        out.data(), width, height, 0, 4, STBIR_ALPHA_CHANNEL_NONE, 0, STBIR_EDGE_WRAP, STBIR_FILTER_BOX,
        STBIR_COLORSPACE_LINEAR, nullptr);
}

// The library's output at every path against the literal transcription, once per case.
void checkAgainstLiteral(G_Image const& source, int width, int height, float density)
{
    static std::map<std::tuple<G_Image const*, int, int, float>, bool> checked;
    auto key = std::make_tuple(&source, width, height, density);
    if (checked.count(key) != 0)
        return;
    G_Image expected(static_cast<unsigned>(width), static_cast<unsigned>(height));
    literal::copyWithScale(expected, source, density);
    for (gi::AreaPath path : {gi::AreaPath::Portable, gi::AreaPath::Sse2, gi::AreaPath::Avx2}) {
        if (!gi::areaPathAvailable(path))
            continue;
        for (int threads : {1, 0}) {
            G_Image got(static_cast<unsigned>(width), static_cast<unsigned>(height));
            gi::resample(got.getImageData(), width, height, source, density, path, threads);
            if (std::memcmp(expected.getImageData(), got.getImageData(), static_cast<std::size_t>(width) * height * 4)
                != 0) {
                std::fprintf(stderr, "the library differs from the literal transcription at %dx%d density %g\n", width,
                    height, static_cast<double>(density));
                std::abort();
            }
        }
    }
    checked[key] = true;
}

// Each iteration times the library and, right after it on the same pixels, stb's box filter
// (and, for several threads, the library on one thread), so that both see the same machine;
// the figure's time is the library's, and the counters the ratios of the summed times.
void BM_Rescale(benchmark::State& state, int width, int height, float density, gi::AreaPath path, int threads)
{
    if (!gi::areaPathAvailable(path)) {
        state.SkipWithError("this processor lacks the path");
        return;
    }
    checkAgainstLiteral(source4096(), width, height, density);
    G_Image destination(static_cast<unsigned>(width), static_cast<unsigned>(height));
    std::vector<unsigned char> out;
    stbResize(out, width, height);
    gi::resample(destination.getImageData(), width, height, source4096(), density, path, threads);
    double library = 0, stb = 0, single = 0;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        gi::resample(destination.getImageData(), width, height, source4096(), density, path, threads);
        benchmark::DoNotOptimize(destination.getImageData());
        double const time = seconds(Clock::now() - start);
        state.SetIterationTime(time);
        library += time;
        start = Clock::now();
        stbResize(out, width, height);
        benchmark::DoNotOptimize(out.data());
        stb += seconds(Clock::now() - start);
        if (threads != 1) {
            start = Clock::now();
            gi::resample(destination.getImageData(), width, height, source4096(), density, path, 1);
            benchmark::DoNotOptimize(destination.getImageData());
            single += seconds(Clock::now() - start);
        }
    }
    state.counters["x_stb"] = library / stb;
    if (threads != 1)
        state.counters["x_1thread"] = library / single;
    state.counters["Mpixel/s"]
        = static_cast<double>(width) * height * static_cast<double>(state.iterations()) / library / 1e6;
}

void BM_StbBoxFilter(benchmark::State& state, int width, int height)
{
    std::vector<unsigned char> out;
    stbResize(out, width, height);
    for (auto _ : state) {
        stbResize(out, width, height);
        benchmark::DoNotOptimize(out.data());
    }
}

// The library against the literal transcription, both on the 1024 x 1024 picture.
void BM_RescaleAgainstLiteral(benchmark::State& state, int width, int height, float density, bool literalRun)
{
    checkAgainstLiteral(source1024(), width, height, density);
    static std::map<std::tuple<int, int, float>, double> literalTimes;
    auto key = std::make_tuple(width, height, density);
    G_Image destination(static_cast<unsigned>(width), static_cast<unsigned>(height));
    double total = 0;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        if (literalRun)
            literal::copyWithScale(destination, source1024(), density);
        else
            gi::resample(destination.getImageData(), width, height, source1024(), density, gi::AreaPath::Automatic, 1);
        benchmark::DoNotOptimize(destination.getImageData());
        total += seconds(Clock::now() - start);
    }
    double const mean = total / static_cast<double>(state.iterations());
    if (literalRun)
        literalTimes[key] = mean;
    else if (literalTimes.count(key) != 0)
        state.counters["x_literal"] = mean / literalTimes[key];
}

// Halving a side x side picture on one thread, on all of them, and on as many as resample
// chooses: where the first two meet is the break-even size, and the third should follow the
// faster of them.
void BM_BreakEven(benchmark::State& state, int threads)
{
    int const side = static_cast<int>(state.range(0));
    G_Image source = randomImage(side, 7);
    int const half = side / 2;
    G_Image destination(static_cast<unsigned>(half), static_cast<unsigned>(half));
    int const chosen = gi::resampleThreads(half, half, source, 1.0f, G_Image::getThreadCount());
    int const count = threads < 0 ? chosen : (threads == 0 ? G_Image::getThreadCount() : threads);
    for (auto _ : state) {
        gi::resampleOnThreads(destination.getImageData(), half, half, source, 1.0f, gi::AreaPath::Automatic, count);
        benchmark::DoNotOptimize(destination.getImageData());
    }
    state.counters["threads"] = count;
}

} // namespace

using gi::AreaPath;

#define GI_RESCALE_BENCH(label, width, height, density)                                                                \
    BENCHMARK_CAPTURE(                                                                                                 \
        BM_Rescale, 4096x4096_to_##label##_density##density, width, height, density, AreaPath::Automatic, 1)           \
        ->UseManualTime()                                                                                              \
        ->Unit(benchmark::kMillisecond);                                                                               \
    BENCHMARK_CAPTURE(BM_Rescale, 4096x4096_to_##label##_density##density##_AllThreads, width, height, density,        \
        AreaPath::Automatic, 0)                                                                                        \
        ->UseManualTime()                                                                                              \
        ->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(BM_StbBoxFilter, 4096x4096_to_2048x2048, 2048, 2048)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StbBoxFilter, 4096x4096_to_1000x1000, 1000, 1000)->Unit(benchmark::kMillisecond);
GI_RESCALE_BENCH(2048x2048, 2048, 2048, 1)
GI_RESCALE_BENCH(2048x2048, 2048, 2048, 2)
GI_RESCALE_BENCH(1000x1000, 1000, 1000, 1)

// The other paths on the first case.
BENCHMARK_CAPTURE(BM_Rescale, 4096x4096_to_2048x2048_density1_Sse2, 2048, 2048, 1.0f, AreaPath::Sse2, 1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Rescale, 4096x4096_to_2048x2048_density1_Portable, 2048, 2048, 1.0f, AreaPath::Portable, 1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(BM_RescaleAgainstLiteral, Literal_1024x1024_to_512x512_density1, 512, 512, 1.0f, true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RescaleAgainstLiteral, Library_1024x1024_to_512x512_density1, 512, 512, 1.0f, false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RescaleAgainstLiteral, Literal_1024x1024_to_2048x2048_density2, 2048, 2048, 2.0f, true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RescaleAgainstLiteral, Library_1024x1024_to_2048x2048_density2, 2048, 2048, 2.0f, false)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(BM_BreakEven, OneThread, 1)->RangeMultiplier(2)->Range(64, 2048)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_BreakEven, AllThreads, 0)->RangeMultiplier(2)->Range(64, 2048)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_BreakEven, Chosen, -1)->RangeMultiplier(2)->Range(64, 2048)->Unit(benchmark::kMicrosecond);
