// The DXT and BC7 block decoders on a 4096 x 4096 image, against a memcpy of the same 64 MiB
// of output into memory that already exists. Each decoder figure carries the ratio of its
// mean time to the baseline's, measured in this process just before ("x_memcpy"), and
// Mpixel/s. The whole decompressing copy, with the allocation of its pixel array, is
// measured too, beside a baseline that allocates the same array and fills it by memcpy.
//
// No tool here writes BC7, so its blocks are random: random bytes (half of them mode 0, the
// costliest, a quarter mode 1 ...), each mode alone, and all eight modes mixed evenly.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "G_Image.h"
#include "codecs/bc7.h"
#include "codecs/dxt.h"

namespace {

constexpr unsigned kSide = 4096;
constexpr std::size_t kPixels = std::size_t(kSide) * kSide;
constexpr std::size_t kBlocks = std::size_t(kSide / 4) * (kSide / 4);

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<unsigned char>;

using gi::BlockPath;
using Decoder = void (*)(BlockPath, gi::DdsHeader const&, unsigned char const*, std::size_t, G_Color*);

template <gi::DxtLayout layout>
void decodeDxt(
    BlockPath path, gi::DdsHeader const& header, unsigned char const* blocks, std::size_t size, G_Color* pixels)
{
    gi::decompressDXT(path, layout, header, blocks, size, pixels);
}

struct Format {
    std::uint32_t fourCC; // or the DX10 format code when the FourCC is "DX10"
    std::uint32_t dxgiFormat;
    std::size_t blockSize;
    Decoder decode;
    char const* sample;
};

Format const kDxt1 = {gi::kFourCC_DXT1, 0, 8, decodeDxt<gi::DxtLayout::Dxt1>, "rose-dxt1.dds"};
Format const kDxt3 = {gi::kFourCC_DXT3, 0, 16, decodeDxt<gi::DxtLayout::Dxt3>, "logo-dxt3.dds"};
Format const kDxt5 = {gi::kFourCC_DXT5, 0, 16, decodeDxt<gi::DxtLayout::Dxt5>, "granite-dxt5-mipmaps.dds"};
Format const kBc7 = {gi::kFourCC_DX10, gi::kDxgiBc7Unorm, 16, gi::decompressBC7, nullptr};

std::uint32_t field(Bytes const& file, std::size_t offset)
{
    return file[offset] | file[offset + 1] << 8 | file[offset + 2] << 16 | std::uint32_t(file[offset + 3]) << 24;
}

// The top-level blocks of a sample, repeated over the 1024 x 1024 block grid as tiles.
Bytes realBlocks(Format const& format)
{
    std::ifstream in(std::string(GIMAGE_SOURCE_DIR "/samples/") + format.sample, std::ios::binary);
    Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (file.size() < 128)
        return {};
    std::size_t columns = (field(file, 16) + 3) / 4;
    std::size_t rows = (field(file, 12) + 3) / 4;
    if (file.size() < 128 + columns * rows * format.blockSize)
        return {};
    Bytes data(kBlocks * format.blockSize);
    for (std::size_t by = 0; by < kSide / 4; ++by)
        for (std::size_t bx = 0; bx < kSide / 4; ++bx)
            std::memcpy(data.data() + (by * (kSide / 4) + bx) * format.blockSize,
                file.data() + 128 + ((by % rows) * columns + bx % columns) * format.blockSize, format.blockSize);
    return data;
}

Bytes randomBlocks(Format const& format)
{
    std::mt19937 random(42);
    Bytes data(kBlocks * format.blockSize);
    for (unsigned char& b : data)
        b = static_cast<unsigned char>(random());
    return data;
}

// Random BC7 blocks of one mode, or (mode 8) of every mode in turn at random.
Bytes bc7Blocks(int mode)
{
    std::mt19937 random(43);
    Bytes data = randomBlocks(kBc7);
    for (std::size_t n = 0; n < kBlocks; ++n) {
        unsigned m = mode < 8 ? unsigned(mode) : unsigned(random() % 8);
        unsigned char& first = data[16 * n];
        first = static_cast<unsigned char>((first & ~((2u << m) - 1)) | (1u << m));
    }
    return data;
}

// The pixel array and the baseline's memory, made once and touched, so that no benchmark
// pays for first-touch page faults.
std::vector<G_Color>& pixelArray()
{
    static std::vector<G_Color> pixels(kPixels);
    return pixels;
}

std::vector<G_Color>& sourceArray()
{
    static std::vector<G_Color> source(kPixels, G_Color(1, 2, 3, 4));
    return source;
}

double secondsOf(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// The mean time of one memcpy of the 64 MiB output, over a few runs after a warm-up.
double memcpySeconds()
{
    static double const seconds = [] {
        std::vector<G_Color>& to = pixelArray();
        std::vector<G_Color>& from = sourceArray();
        std::memcpy(static_cast<void*>(to.data()), from.data(), kPixels * 4);
        int const runs = 20;
        Clock::time_point start = Clock::now();
        for (int i = 0; i < runs; ++i) {
            std::memcpy(static_cast<void*>(to.data()), from.data(), kPixels * 4);
            benchmark::ClobberMemory();
        }
        return secondsOf(Clock::now() - start) / runs;
    }();
    return seconds;
}

void finish(benchmark::State& state, double seconds)
{
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(kPixels));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(kPixels * 4));
    double mean = seconds / double(state.iterations());
    state.counters["Mpixel/s"] = double(kPixels) / mean / 1e6;
    state.counters["x_memcpy"] = mean / memcpySeconds();
}

void BM_Memcpy_4096x4096_64MiB(benchmark::State& state)
{
    std::vector<G_Color>& to = pixelArray();
    std::vector<G_Color>& from = sourceArray();
    double seconds = 0;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        std::memcpy(static_cast<void*>(to.data()), from.data(), kPixels * 4);
        benchmark::ClobberMemory();
        seconds += secondsOf(Clock::now() - start);
    }
    finish(state, seconds);
}

// The baseline of the decompressing copy: a fresh counted block of the same size,
// filled by memcpy and given back, so that both pay the same page faults.
void BM_AllocateAndMemcpy_4096x4096_64MiB(benchmark::State& state)
{
    std::vector<G_Color>& from = sourceArray();
    memcpySeconds();
    double seconds = 0;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        char* to = G_Image::allocateMemory(int(kPixels * 4));
        std::memcpy(static_cast<void*>(to), from.data(), kPixels * 4);
        benchmark::DoNotOptimize(to);
        G_Image::releaseMemory(to);
        seconds += secondsOf(Clock::now() - start);
    }
    finish(state, seconds);
}

void decodeInto(benchmark::State& state, Format const& format, BlockPath path, Bytes const& data)
{
    if (data.empty()) {
        state.SkipWithError("the sample is missing; run samples/make-samples.sh");
        return;
    }
    if (!gi::blockPathAvailable(path)) {
        state.SkipWithError("this processor lacks the path");
        return;
    }
    memcpySeconds();
    gi::DdsHeader header{};
    header.width = kSide;
    header.height = kSide;
    std::vector<G_Color>& pixels = pixelArray();
    double seconds = 0;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        format.decode(path, header, data.data(), data.size(), pixels.data());
        benchmark::ClobberMemory();
        seconds += secondsOf(Clock::now() - start);
    }
    finish(state, seconds);
}

template <Format const& format, BlockPath path, bool real> void BM_Decode(benchmark::State& state)
{
    static Bytes const data = real ? realBlocks(format) : randomBlocks(format);
    decodeInto(state, format, path, data);
}

template <int mode, BlockPath path> void BM_DecodeBc7(benchmark::State& state)
{
    static Bytes const data = bc7Blocks(mode);
    decodeInto(state, kBc7, path, data);
}

// The decompressing copy of a loaded 4096 x 4096 file: header, allocation of the pixel
// array (fresh memory, so its page faults count), decoding, and the release.
template <Format const& format> void BM_DecompressingCopy(benchmark::State& state)
{
    Bytes blocks = format.sample != nullptr ? realBlocks(format) : bc7Blocks(8);
    if (blocks.empty()) {
        state.SkipWithError("the sample is missing; run samples/make-samples.sh");
        return;
    }
    memcpySeconds();
    Bytes file(128, 0);
    std::memcpy(file.data(), "DDS ", 4);
    for (std::size_t offset : {12, 16})
        for (int i = 0; i < 4; ++i)
            file[offset + std::size_t(i)] = static_cast<unsigned char>(kSide >> (8 * i));
    for (int i = 0; i < 4; ++i)
        file[84 + std::size_t(i)] = static_cast<unsigned char>(format.fourCC >> (8 * i));
    if (format.fourCC == gi::kFourCC_DX10) {
        file.resize(148, 0);
        for (int i = 0; i < 4; ++i)
            file[128 + std::size_t(i)] = static_cast<unsigned char>(format.dxgiFormat >> (8 * i));
    }
    file.insert(file.end(), blocks.begin(), blocks.end());
    G_Image loaded(G_Image::DDS, reinterpret_cast<char*>(file.data()), int(file.size()));
    double seconds = 0;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        G_Image image(loaded, true);
        benchmark::DoNotOptimize(image.getImageData());
        image.destruct();
        seconds += secondsOf(Clock::now() - start);
    }
    finish(state, seconds);
}

BENCHMARK(BM_Memcpy_4096x4096_64MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AllocateAndMemcpy_4096x4096_64MiB)->Unit(benchmark::kMillisecond);

#define GI_DXT_BENCH(format, label)                                                                                    \
    BENCHMARK(BM_Decode<k##format, BlockPath::Automatic, true>)                                                        \
        ->Name("BM_Decompress" #label "_4096x4096_SampleBlocks")                                                       \
        ->Unit(benchmark::kMillisecond);                                                                               \
    BENCHMARK(BM_Decode<k##format, BlockPath::Automatic, false>)                                                       \
        ->Name("BM_Decompress" #label "_4096x4096_RandomBlocks")                                                       \
        ->Unit(benchmark::kMillisecond);                                                                               \
    BENCHMARK(BM_Decode<k##format, BlockPath::Portable, true>)                                                         \
        ->Name("BM_Decompress" #label "_Portable_4096x4096_SampleBlocks")                                              \
        ->Unit(benchmark::kMillisecond);                                                                               \
    BENCHMARK(BM_Decode<k##format, BlockPath::Portable, false>)                                                        \
        ->Name("BM_Decompress" #label "_Portable_4096x4096_RandomBlocks")                                              \
        ->Unit(benchmark::kMillisecond);                                                                               \
    BENCHMARK(BM_DecompressingCopy<k##format>)                                                                         \
        ->Name("BM_DecompressingCopy" #label "_4096x4096_SampleBlocks")                                                \
        ->Unit(benchmark::kMillisecond);

GI_DXT_BENCH(Dxt1, DXT1)
GI_DXT_BENCH(Dxt3, DXT3)
GI_DXT_BENCH(Dxt5, DXT5)

BENCHMARK(BM_Decode<kBc7, BlockPath::Automatic, false>)
    ->Name("BM_DecompressBC7_4096x4096_RandomBlocks")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeBc7<8, BlockPath::Automatic>)
    ->Name("BM_DecompressBC7_4096x4096_MixedModes")
    ->Unit(benchmark::kMillisecond);
#define GI_BC7_MODE_BENCH(mode)                                                                                        \
    BENCHMARK(BM_DecodeBc7<mode, BlockPath::Automatic>)                                                                \
        ->Name("BM_DecompressBC7_4096x4096_Mode" #mode)                                                                \
        ->Unit(benchmark::kMillisecond);
GI_BC7_MODE_BENCH(0)
GI_BC7_MODE_BENCH(1)
GI_BC7_MODE_BENCH(2)
GI_BC7_MODE_BENCH(3)
GI_BC7_MODE_BENCH(4)
GI_BC7_MODE_BENCH(5)
GI_BC7_MODE_BENCH(6)
GI_BC7_MODE_BENCH(7)
BENCHMARK(BM_Decode<kBc7, BlockPath::Portable, false>)
    ->Name("BM_DecompressBC7_Portable_4096x4096_RandomBlocks")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeBc7<8, BlockPath::Portable>)
    ->Name("BM_DecompressBC7_Portable_4096x4096_MixedModes")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecompressingCopy<kBc7>)
    ->Name("BM_DecompressingCopyBC7_4096x4096_MixedModes")
    ->Unit(benchmark::kMillisecond);

} // namespace
