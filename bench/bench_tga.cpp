// TGA load and save against the cost of moving the same bytes (copy_baseline.h): each
// baseline copies the file's pixel bytes with memcpy into a freshly allocated block of the
// output's size; the _HugePages baselines ask for huge pages as the library does.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "G_Image.h"
#include "copy_baseline.h"

namespace {

constexpr int kSide = 4096;
constexpr std::size_t kPixels = static_cast<std::size_t>(kSide) * kSide;

// The 18-byte header of a kSide x kSide file of the given type, with no ID and no colour map.
std::vector<char> tgaHeader(unsigned type, unsigned bitsPerPixel = 24, bool topDown = false)
{
    std::vector<char> file(18, 0);
    file[2] = static_cast<char>(type); // image type
    file[12] = kSide & 0xFF; // width
    file[13] = kSide >> 8;
    file[14] = kSide & 0xFF; // height
    file[15] = kSide >> 8;
    file[16] = static_cast<char>(bitsPerPixel); // bits per pixel
    file[17] = static_cast<char>(topDown ? 0x20 : 0x00); // image descriptor, bit 5 top-down
    return file;
}

// A type-2 (true-colour) file of kSide x kSide pixels with some variation in every channel.
std::vector<char> makeTga(unsigned bitsPerPixel, bool topDown)
{
    std::size_t bytesPerPixel = bitsPerPixel / 8;
    std::vector<char> file = tgaHeader(2, bitsPerPixel, topDown);
    file.resize(18 + kPixels * bytesPerPixel);
    unsigned char* p = reinterpret_cast<unsigned char*>(file.data());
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

// A picture of 64 x 64 squares, every other one flat and the others noise, so that a
// run-length coding of it holds both long runs and raw packets; as pixel bytes, bottom row
// first.
std::vector<unsigned char> squares()
{
    std::vector<unsigned char> pixels(kPixels * 3);
    std::uint32_t noise = 1;
    for (std::size_t y = 0; y < static_cast<std::size_t>(kSide); ++y) {
        for (std::size_t x = 0; x < static_cast<std::size_t>(kSide); ++x) {
            unsigned char* p = &pixels[(y * kSide + x) * 3];
            bool flat = ((x / 64) + (y / 64)) % 2 == 0;
            for (int c = 0; c < 3; ++c) {
                noise = noise * 1664525u + 1013904223u;
                p[c] = flat ? static_cast<unsigned char>(x / 64 * 7 + y / 64 * 13 + c * 50)
                            : static_cast<unsigned char>(noise >> 24);
            }
        }
    }
    return pixels;
}

// The squares as a type-10 file, coded row by row as common writers do: runs of two or more
// equal pixels as run packets, the rest in raw packets, at most 128 pixels a packet.
std::vector<char> makeRunLengthTga(std::vector<unsigned char> const& pixels)
{
    std::vector<char> file = tgaHeader(10);
    auto same = [&](std::size_t a, std::size_t b) {
        return std::memcmp(pixels.data() + a * 3, pixels.data() + b * 3, 3) == 0;
    };
    for (std::size_t y = 0; y < static_cast<std::size_t>(kSide); ++y) {
        std::size_t const row = y * kSide;
        std::size_t x = 0;
        while (x < static_cast<std::size_t>(kSide)) {
            std::size_t run = 1;
            while (x + run < static_cast<std::size_t>(kSide) && run < 128 && same(row + x, row + x + run))
                ++run;
            if (run >= 2) {
                file.push_back(static_cast<char>(0x80 | (run - 1)));
                file.insert(file.end(), pixels.data() + (row + x) * 3, pixels.data() + (row + x) * 3 + 3);
                x += run;
                continue;
            }
            std::size_t raw = 1;
            while (x + raw < static_cast<std::size_t>(kSide) && raw < 128
                && !(x + raw + 1 < static_cast<std::size_t>(kSide) && same(row + x + raw, row + x + raw + 1)))
                ++raw;
            file.push_back(static_cast<char>(raw - 1));
            file.insert(file.end(), pixels.data() + (row + x) * 3, pixels.data() + (row + x + raw) * 3);
            x += raw;
        }
    }
    return file;
}

std::vector<char>& squares24()
{
    static std::vector<char> file = [] {
        std::vector<unsigned char> pixels = squares();
        std::vector<char> f = tgaHeader(2);
        f.resize(18 + pixels.size());
        std::memcpy(f.data() + 18, pixels.data(), pixels.size());
        return f;
    }();
    return file;
}

std::vector<char>& squares24RunLength()
{
    static std::vector<char> file = makeRunLengthTga(squares());
    return file;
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
    copyBaseline(state, file24().data() + 18, kPixels * 3, kPixels * 4);
}

void BM_Baseline_LoadTga_4096x4096_24bpp_HugePages(benchmark::State& state)
{
    copyBaseline(state, file24().data() + 18, kPixels * 3, kPixels * 4, true);
}

// The run-length reader against the uncompressed one on the same pixels.
void BM_LoadTga_4096x4096_24bpp_Squares(benchmark::State& state)
{
    loadTga(state, squares24());
}

void BM_LoadTga_4096x4096_24bpp_Squares_RunLength(benchmark::State& state)
{
    loadTga(state, squares24RunLength());
    state.counters["encoded_bytes"] = static_cast<double>(squares24RunLength().size());
}

void BM_LoadTga_4096x4096_32bpp(benchmark::State& state)
{
    loadTga(state, file32());
}

void BM_Baseline_LoadTga_4096x4096_32bpp(benchmark::State& state)
{
    copyBaseline(state, file32().data() + 18, kPixels * 4, kPixels * 4);
}

void BM_Baseline_LoadTga_4096x4096_32bpp_HugePages(benchmark::State& state)
{
    copyBaseline(state, file32().data() + 18, kPixels * 4, kPixels * 4, true);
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
    copyBaseline(state, pixels.data(), kPixels * 3, kPixels * 3 + 18);
}

void BM_Baseline_SaveTga_4096x4096_HugePages(benchmark::State& state)
{
    static std::vector<char> pixels(file24().begin() + 18, file24().end());
    copyBaseline(state, pixels.data(), kPixels * 3, kPixels * 3 + 18, true);
}

} // namespace

BENCHMARK(BM_LoadTga_4096x4096_24bpp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline_LoadTga_4096x4096_24bpp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline_LoadTga_4096x4096_24bpp_HugePages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadTga_4096x4096_24bpp_Squares)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadTga_4096x4096_24bpp_Squares_RunLength)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadTga_4096x4096_32bpp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline_LoadTga_4096x4096_32bpp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline_LoadTga_4096x4096_32bpp_HugePages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveTga_4096x4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline_SaveTga_4096x4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline_SaveTga_4096x4096_HugePages)->Unit(benchmark::kMillisecond);
