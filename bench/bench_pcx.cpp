// The PCX reader on a 4096 x 4096 256-colour image and on a 24-bit one, beside a memcpy of
// the same number of pixel bytes: the ratio of the two is the cost of decoding over merely
// moving the result.
// The test image is made here, so the program needs no files.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "G_Image.h"

namespace {

constexpr int kSize = 4096;

// Indices in bands whose runs grow from 1 to 8 pixels down the image, so the data holds
// literals, short runs and run markers for values of 192 and more.
unsigned char indexAt(int x, int y)
{
    return static_cast<unsigned char>((x / (1 + y % 8) + y / 16) & 0xFF);
}

void put16(std::vector<unsigned char>& file, std::size_t offset, unsigned value)
{
    file[offset] = static_cast<unsigned char>(value & 0xFF);
    file[offset + 1] = static_cast<unsigned char>((value >> 8) & 0xFF);
}

// Codes one plane of a line as a common writer does: runs of up to 63 equal bytes, single
// bytes below 192 as literals.
template <typename Value> void encodePlane(std::vector<unsigned char>& file, Value valueAt)
{
    int x = 0;
    while (x < kSize) {
        unsigned char value = valueAt(x);
        int run = 1;
        while (x + run < kSize && run < 63 && valueAt(x + run) == value)
            ++run;
        if (run == 1 && value < 0xC0) {
            file.push_back(value);
        } else {
            file.push_back(static_cast<unsigned char>(0xC0 | run));
            file.push_back(value);
        }
        x += run;
    }
}

// A version 5 file of the given number of 8-bit planes: one plane of indices with the
// 256-colour palette at the end, or three planes of red, green and blue, each plane of a
// line coded on its own.
std::vector<unsigned char> makePcx(unsigned planes)
{
    std::vector<unsigned char> file(128, 0);
    file[0] = 10; // manufacturer
    file[1] = 5; // version
    file[2] = 1; // run-length encoding
    file[3] = 8; // bits per pixel
    put16(file, 8, kSize - 1); // x maximum
    put16(file, 10, kSize - 1); // y maximum
    file[65] = static_cast<unsigned char>(planes); // planes
    put16(file, 66, kSize); // bytes per line
    for (int y = 0; y < kSize; ++y) {
        for (unsigned p = 0; p < planes; ++p) {
            // The planes of a colour file differ by an offset, so that their runs differ too.
            encodePlane(file, [&](int x) { return indexAt(x + static_cast<int>(p) * 3, y); });
        }
    }
    if (planes == 1) {
        file.push_back(12); // palette marker
        for (int i = 0; i < 256; ++i) {
            file.push_back(static_cast<unsigned char>(i));
            file.push_back(static_cast<unsigned char>(255 - i));
            file.push_back(static_cast<unsigned char>(i * 7));
        }
    }
    return file;
}

void loadPcx(benchmark::State& state, std::vector<unsigned char>& file)
{
    for (auto _ : state) {
        G_Image image(G_Image::PCX, reinterpret_cast<char*>(file.data()), static_cast<int>(file.size()));
        benchmark::DoNotOptimize(image.getImageData());
    }
    state.SetBytesProcessed(state.iterations() * kSize * kSize * 4);
    state.counters["encoded_bytes"] = static_cast<double>(file.size());
}

void BM_LoadPcx_4096x4096_8bpp(benchmark::State& state)
{
    static std::vector<unsigned char> file = makePcx(1);
    loadPcx(state, file);
}
BENCHMARK(BM_LoadPcx_4096x4096_8bpp)->Unit(benchmark::kMillisecond);

void BM_LoadPcx_4096x4096_24bpp(benchmark::State& state)
{
    static std::vector<unsigned char> file = makePcx(3);
    loadPcx(state, file);
}
BENCHMARK(BM_LoadPcx_4096x4096_24bpp)->Unit(benchmark::kMillisecond);

void BM_Memcpy_4096x4096_32bpp(benchmark::State& state)
{
    std::vector<std::uint32_t> source(static_cast<std::size_t>(kSize) * kSize, 0xFF102030u);
    std::vector<std::uint32_t> destination(source.size(), 0);
    for (auto _ : state) {
        std::memcpy(destination.data(), source.data(), source.size() * sizeof(std::uint32_t));
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kSize * kSize * 4);
}
BENCHMARK(BM_Memcpy_4096x4096_32bpp)->Unit(benchmark::kMillisecond);

// The same copy into a block taken and given back on each pass, as a load takes its pixel
// array: the first touch of fresh pages costs the system as much as the copy, and the
// reader pays it too.
void BM_MemcpyIntoNewBlock_4096x4096_32bpp(benchmark::State& state)
{
    std::vector<std::uint32_t> source(static_cast<std::size_t>(kSize) * kSize, 0xFF102030u);
    for (auto _ : state) {
        std::unique_ptr<std::uint32_t[]> destination(new std::uint32_t[source.size()]);
        std::memcpy(destination.get(), source.data(), source.size() * sizeof(std::uint32_t));
        benchmark::DoNotOptimize(destination.get());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kSize * kSize * 4);
}
BENCHMARK(BM_MemcpyIntoNewBlock_4096x4096_32bpp)->Unit(benchmark::kMillisecond);

} // namespace
