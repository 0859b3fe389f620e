// BMP load and save against the cost of moving the same pixels (copy_baseline.h): 24- and
// 32-bit rows against a memcpy of their bytes into a block of the image's size, run-length
// coded 8-bit data against a memcpy of the decoded pixels (the data itself is smaller), and
// saving against a memcpy of the file's pixel bytes. The goals: 24 and 32 bits within twice
// their baseline, RLE8 within three times. The 24-bit rows are also timed on the portable
// path alone, which processors without SSSE3 take.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "G_Image.h"
#include "copy_baseline.h"
#include "image/cpu_features.h"

namespace {

constexpr int kSide = 4096;
constexpr std::size_t kPixels = static_cast<std::size_t>(kSide) * kSide;

void put16(std::vector<char>& b, unsigned v)
{
    b.push_back(static_cast<char>(v & 0xFF));
    b.push_back(static_cast<char>((v >> 8) & 0xFF));
}

void put32(std::vector<char>& b, std::uint32_t v)
{
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

// The file header and a 40-byte info header (with bit fields after it for compression 3) of a
// kSide x kSide file, and a colour table of `colors` grey entries.
std::vector<char> header(unsigned bits, unsigned compression, unsigned colors = 0)
{
    std::vector<char> b = {'B', 'M'};
    unsigned const fields = compression == 3 ? 16 : 0;
    std::uint32_t const offset = 14 + 40 + fields + colors * 4;
    put32(b, 0); // file size: not read
    put32(b, 0);
    put32(b, offset);
    put32(b, 40);
    put32(b, kSide);
    put32(b, kSide);
    put16(b, 1);
    put16(b, bits);
    put32(b, compression == 3 ? 6 : compression); // four masks: compression 6
    for (int i = 0; i < 5; ++i)
        put32(b, 0);
    if (compression == 3)
        for (std::uint32_t m : {0xFF0000u, 0xFF00u, 0xFFu, 0xFF000000u})
            put32(b, m);
    for (unsigned i = 0; i < colors; ++i)
        put32(b, i * 0x010101u);
    return b;
}

std::vector<char> rows(unsigned bytesPerPixel)
{
    std::vector<char> p(kPixels * bytesPerPixel);
    for (std::size_t i = 0; i < p.size(); ++i)
        p[i] = static_cast<char>(i * 31u + (i >> 12));
    return p;
}

std::vector<char> file(unsigned bits, unsigned compression)
{
    std::vector<char> f = header(bits, compression);
    std::vector<char> const p = rows(bits / 8);
    f.insert(f.end(), p.begin(), p.end());
    return f;
}

// 64 x 64 squares, every other one flat and the others noise, coded as RLE8 writers do:
// runs of two or more, noise in absolute mode, a line end after each row.
std::vector<char> runLengthFile()
{
    std::vector<char> f = header(8, 1, 256);
    std::uint32_t noise = 1;
    std::vector<unsigned char> row(kSide);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            noise = noise * 1664525u + 1013904223u;
            bool const flat = ((x / 64) + (y / 64)) % 2 == 0;
            row[x]
                = flat ? static_cast<unsigned char>(x / 64 * 7 + y / 64 * 13) : static_cast<unsigned char>(noise >> 24);
        }
        int x = 0;
        while (x < kSide) {
            int run = 1;
            while (x + run < kSide && run < 255 && row[x + run] == row[x])
                ++run;
            if (run >= 2) {
                f.push_back(static_cast<char>(run));
                f.push_back(static_cast<char>(row[x]));
                x += run;
                continue;
            }
            int n = 1;
            while (x + n < kSide && n < 255 && !(x + n + 1 < kSide && row[x + n] == row[x + n + 1]))
                ++n;
            if (n < 3) {
                for (int i = 0; i < n; ++i) {
                    f.push_back(1);
                    f.push_back(static_cast<char>(row[x + i]));
                }
            } else {
                f.push_back(0);
                f.push_back(static_cast<char>(n));
                f.insert(f.end(), row.begin() + x, row.begin() + x + n);
                if (n & 1)
                    f.push_back(0);
            }
            x += n;
        }
        f.push_back(0);
        f.push_back(0);
    }
    f.push_back(0);
    f.push_back(1);
    return f;
}

std::vector<char>& file24()
{
    static std::vector<char> f = file(24, 0);
    return f;
}

std::vector<char>& file32()
{
    static std::vector<char> f = file(32, 0);
    return f;
}

std::vector<char>& file32Alpha()
{
    static std::vector<char> f = file(32, 3);
    return f;
}

std::vector<char>& fileRle8()
{
    static std::vector<char> f = runLengthFile();
    return f;
}

std::size_t const kHeader24 = 54;
std::size_t const kHeader32Alpha = 54 + 16;

// Times the rows on the portable path alone while it lives.
struct PortableOnly {
    PortableOnly() { gi::setVectorPaths(false); }
    ~PortableOnly() { gi::setVectorPaths(true); }
};

void load(benchmark::State& state, std::vector<char>& f)
{
    for (auto _ : state) {
        G_Image image(G_Image::BMP, f.data(), static_cast<int>(f.size()));
        benchmark::DoNotOptimize(image.getImageData());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kPixels * 4));
}

void save(benchmark::State& state, std::vector<char>& f)
{
    G_Image image(G_Image::BMP, f.data(), static_cast<int>(f.size()));
    for (auto _ : state) {
        int size = 0;
        char* buffer = image.saveBuffer(G_Image::BMP, size);
        benchmark::DoNotOptimize(buffer);
        benchmark::ClobberMemory();
        G_Image::releaseMemory(buffer);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kPixels * 4));
}

void BM_LoadBmp_4096x4096_24bpp(benchmark::State& state)
{
    load(state, file24());
}

void BM_LoadBmp_4096x4096_24bpp_Portable(benchmark::State& state)
{
    PortableOnly portable;
    load(state, file24());
}

void BM_Baseline_LoadBmp_4096x4096_24bpp(benchmark::State& state)
{
    copyBaseline(state, file24().data() + kHeader24, kPixels * 3, kPixels * 4);
}

void BM_Baseline_LoadBmp_4096x4096_24bpp_HugePages(benchmark::State& state)
{
    copyBaseline(state, file24().data() + kHeader24, kPixels * 3, kPixels * 4, true);
}

void BM_LoadBmp_4096x4096_32bpp(benchmark::State& state)
{
    load(state, file32());
}

void BM_LoadBmp_4096x4096_32bpp_AlphaBitFields(benchmark::State& state)
{
    load(state, file32Alpha());
}

void BM_Baseline_LoadBmp_4096x4096_32bpp(benchmark::State& state)
{
    copyBaseline(state, file32().data() + kHeader24, kPixels * 4, kPixels * 4);
}

void BM_Baseline_LoadBmp_4096x4096_32bpp_HugePages(benchmark::State& state)
{
    copyBaseline(state, file32().data() + kHeader24, kPixels * 4, kPixels * 4, true);
}

void BM_LoadBmp_4096x4096_Rle8_Squares(benchmark::State& state)
{
    load(state, fileRle8());
}

// The decoded pixels, 4 bytes each, copied into a block of the image's size.
void BM_Baseline_LoadBmp_4096x4096_Rle8_Squares(benchmark::State& state)
{
    static std::vector<char> const pixels = rows(4);
    copyBaseline(state, pixels.data(), kPixels * 4, kPixels * 4);
}

void BM_Baseline_LoadBmp_4096x4096_Rle8_Squares_HugePages(benchmark::State& state)
{
    static std::vector<char> const pixels = rows(4);
    copyBaseline(state, pixels.data(), kPixels * 4, kPixels * 4, true);
}

void BM_SaveBmp_4096x4096_24bpp(benchmark::State& state)
{
    save(state, file24());
}

void BM_SaveBmp_4096x4096_24bpp_Portable(benchmark::State& state)
{
    PortableOnly portable;
    save(state, file24());
}

void BM_Baseline_SaveBmp_4096x4096_24bpp(benchmark::State& state)
{
    copyBaseline(state, file24().data() + kHeader24, kPixels * 3, kPixels * 3 + kHeader24);
}

void BM_Baseline_SaveBmp_4096x4096_24bpp_HugePages(benchmark::State& state)
{
    copyBaseline(state, file24().data() + kHeader24, kPixels * 3, kPixels * 3 + kHeader24, true);
}

void BM_SaveBmp_4096x4096_32bpp_Alpha(benchmark::State& state)
{
    save(state, file32Alpha());
}

void BM_Baseline_SaveBmp_4096x4096_32bpp_Alpha(benchmark::State& state)
{
    copyBaseline(state, file32Alpha().data() + kHeader32Alpha, kPixels * 4, kPixels * 4 + 122);
}

void BM_Baseline_SaveBmp_4096x4096_32bpp_Alpha_HugePages(benchmark::State& state)
{
    copyBaseline(state, file32Alpha().data() + kHeader32Alpha, kPixels * 4, kPixels * 4 + 122, true);
}

} // namespace

BENCHMARK(BM_LoadBmp_4096x4096_24bpp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadBmp_4096x4096_24bpp_Portable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline_LoadBmp_4096x4096_24bpp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline_LoadBmp_4096x4096_24bpp_HugePages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadBmp_4096x4096_32bpp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadBmp_4096x4096_32bpp_AlphaBitFields)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline_LoadBmp_4096x4096_32bpp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline_LoadBmp_4096x4096_32bpp_HugePages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadBmp_4096x4096_Rle8_Squares)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline_LoadBmp_4096x4096_Rle8_Squares)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline_LoadBmp_4096x4096_Rle8_Squares_HugePages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveBmp_4096x4096_24bpp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveBmp_4096x4096_24bpp_Portable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline_SaveBmp_4096x4096_24bpp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline_SaveBmp_4096x4096_24bpp_HugePages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveBmp_4096x4096_32bpp_Alpha)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline_SaveBmp_4096x4096_32bpp_Alpha)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline_SaveBmp_4096x4096_32bpp_Alpha_HugePages)->Unit(benchmark::kMillisecond);
