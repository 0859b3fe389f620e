// TGA load and save against the cost of moving the same bytes: each baseline copies the
// file's pixel bytes with memcpy into a freshly allocated block of the output's size, so
// both sides pay for fresh pages. The library asks for transparent huge pages for large
// blocks, which makes a fresh block far cheaper than the plain baseline's; the _HugePages
// baselines ask for them too, so that their ratio shows the cost of the reader itself.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "G_Image.h"

namespace {

constexpr int kSide = 4096;
constexpr std::size_t kPixels = static_cast<std::size_t>(kSide) * kSide;

// A type-2 file of kSide x kSide pixels with some variation in every channel.
std::vector<char> makeTga(unsigned bitsPerPixel, bool topDown)
{
    std::size_t bytesPerPixel = bitsPerPixel / 8;
    std::vector<char> file(18 + kPixels * bytesPerPixel);
    unsigned char* p = reinterpret_cast<unsigned char*>(file.data());
    p[2] = 2; // true-colour
    p[12] = kSide & 0xFF;
    p[13] = kSide >> 8;
    p[14] = kSide & 0xFF;
    p[15] = kSide >> 8;
    p[16] = static_cast<unsigned char>(bitsPerPixel);
    p[17] = topDown ? 0x20 : 0x00;
    for (std::size_t i = 18; i < file.size(); ++i)
        p[i] = static_cast<unsigned char>(i * 31u + (i >> 12));
    return file;
}

void loadTga(benchmark::State& state, std::vector<char>& file)
{
    for (auto _ : state) {
        G_Image image(G_Image::TGA, file.data(), static_cast<int>(file.size()));
        benchmark::DoNotOptimize(image.getImageData());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(file.size()));
}

// The advice the library gives for a large block: its whole 2 MB pages are to be huge.
void adviseHugePages(char* block, std::size_t bytes)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
    std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(block);
    std::uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
    std::uintptr_t last = (begin + bytes) & ~(kHugePage - 1);
    if (last > first)
        madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
    (void)block;
    (void)bytes;
#endif
}

// Copies the pixel bytes of the source into a fresh block of outputBytes.
void baseline(benchmark::State& state, char const* pixels, std::size_t pixelBytes, std::size_t outputBytes,
    bool hugePages = false)
{
    for (auto _ : state) {
        char* block = new char[outputBytes];
        if (hugePages)
            adviseHugePages(block, outputBytes);
        std::memcpy(block, pixels, pixelBytes);
        benchmark::DoNotOptimize(block);
        benchmark::ClobberMemory();
        delete[] block;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(pixelBytes));
}

std::vector<char>& file24()
{
    static std::vector<char> file = makeTga(24, false);
    return file;
}

std::vector<char>& file32()
{
    static std::vector<char> file = makeTga(32, true);
    return file;
}

G_Image& imageToSave()
{
    static G_Image image(G_Image::TGA, file32().data(), static_cast<int>(file32().size()));
    return image;
}

void BM_LoadTga_4096x4096_24bpp(benchmark::State& state)
{
    loadTga(state, file24());
}

void BM_Baseline_LoadTga_4096x4096_24bpp(benchmark::State& state)
{
    baseline(state, file24().data() + 18, kPixels * 3, kPixels * 4);
}

void BM_Baseline_LoadTga_4096x4096_24bpp_HugePages(benchmark::State& state)
{
    baseline(state, file24().data() + 18, kPixels * 3, kPixels * 4, true);
}

void BM_LoadTga_4096x4096_32bpp(benchmark::State& state)
{
    loadTga(state, file32());
}

void BM_Baseline_LoadTga_4096x4096_32bpp(benchmark::State& state)
{
    baseline(state, file32().data() + 18, kPixels * 4, kPixels * 4);
}

void BM_Baseline_LoadTga_4096x4096_32bpp_HugePages(benchmark::State& state)
{
    baseline(state, file32().data() + 18, kPixels * 4, kPixels * 4, true);
}

void BM_SaveTga_4096x4096(benchmark::State& state)
{
    G_Image& image = imageToSave();
    for (auto _ : state) {
        int size = 0;
        char* buffer = image.saveBuffer(G_Image::TGA, size);
        benchmark::DoNotOptimize(buffer);
        benchmark::ClobberMemory();
        G_Image::releaseMemory(buffer);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kPixels * 3));
}

void BM_Baseline_SaveTga_4096x4096(benchmark::State& state)
{
    // The written file's pixel bytes, copied into a block of the file's size.
    static std::vector<char> pixels(file24().begin() + 18, file24().end());
    baseline(state, pixels.data(), kPixels * 3, kPixels * 3 + 18);
}

void BM_Baseline_SaveTga_4096x4096_HugePages(benchmark::State& state)
{
    static std::vector<char> pixels(file24().begin() + 18, file24().end());
    baseline(state, pixels.data(), kPixels * 3, kPixels * 3 + 18, true);
}

} // namespace

BENCHMARK(BM_LoadTga_4096x4096_24bpp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline_LoadTga_4096x4096_24bpp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline_LoadTga_4096x4096_24bpp_HugePages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadTga_4096x4096_32bpp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline_LoadTga_4096x4096_32bpp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline_LoadTga_4096x4096_32bpp_HugePages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveTga_4096x4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline_SaveTga_4096x4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline_SaveTga_4096x4096_HugePages)->Unit(benchmark::kMillisecond);
