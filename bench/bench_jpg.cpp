// The JPEG reader against plain libjpeg. Both decode the same 4000 x 3000 data with the
// float inverse DCT and every other default; the baseline reads one row at a time into one
// row buffer and converts nothing, so the ratio is the cost of the reader's glue: its
// source, the pixel array and the conversion into G_Color.
//
// Each figure of the reader comes twice. With a heap that keeps large blocks the 48 MB pixel
// array of one decode is reused by the next, as in a host that keeps loading images; that
// pair measures the glue. With glibc's default every block above 32 MB is a new mapping,
// whose first touch costs the kernel a page fault and a cleared page per 4 KB: the price of
// any fresh 48 MB result, which no glue can avoid, shown by the FreshPages figures.
//
// The photographs are made at start-up, so that no large file is kept in the tree: a
// synthetic scene (smooth shading, edges and fine texture from a fixed-seed hash, so that
// the entropy-coded data is as busy as a photograph's) compressed by libjpeg at quality 90,
// colour with 4:2:0 subsampling and grayscale.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <jpeglib.h>

#include "G_Image.h"

namespace {

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

std::uint32_t hash(std::uint32_t x, std::uint32_t y, std::uint32_t seed)
{
    std::uint32_t h = x * 0x8DA6B343u ^ y * 0xD8163841u ^ seed * 0xCB1AB31Fu;
    h ^= h >> 13;
    h *= 0x5BD1E995u;
    h ^= h >> 15;
    return h;
}

// Value noise in [0, 1) with cells of the given size, bilinearly smoothed.
double noise(int x, int y, int cell, std::uint32_t seed)
{
    int cx = x / cell;
    int cy = y / cell;
    double fx = static_cast<double>(x % cell) / cell;
    double fy = static_cast<double>(y % cell) / cell;
    auto v = [&](int i, int j) {
        return static_cast<double>(
                   hash(static_cast<std::uint32_t>(cx + i), static_cast<std::uint32_t>(cy + j), seed) & 0xFFFF)
            / 65536.0;
    };
    double top = v(0, 0) * (1 - fx) + v(1, 0) * fx;
    double bottom = v(0, 1) * (1 - fx) + v(1, 1) * fx;
    return top * (1 - fy) + bottom * fy;
}

unsigned char clampByte(double v)
{
    return static_cast<unsigned char>(v < 0 ? 0 : v > 255 ? 255 : v);
}

std::vector<unsigned char> scene()
{
    std::vector<unsigned char> rgb(static_cast<std::size_t>(kWidth) * kHeight * 3);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            double base = 0.5 * noise(x, y, 400, 1) + 0.3 * noise(x, y, 60, 2) + 0.2 * noise(x, y, 7, 3);
            double grain
                = static_cast<double>(hash(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), 9) & 31)
                - 16.0;
            // Hard edges: tiles of differently lit regions, as objects in a photograph.
            double tile = ((x / 333 + y / 271) % 3) * 18.0;
            double light = 255.0 * base + tile + grain * 0.6;
            unsigned char* p = &rgb[(static_cast<std::size_t>(y) * kWidth + x) * 3];
            p[0] = clampByte(light * (0.8 + 0.4 * noise(x, y, 250, 4)));
            p[1] = clampByte(light * (0.7 + 0.3 * noise(x, y, 180, 5)));
            p[2] = clampByte(light * (0.6 + 0.5 * noise(x, y, 320, 6)));
        }
    }
    return rgb;
}

std::vector<char> compress(std::vector<unsigned char> const& rgb, bool grey)
{
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    jpeg_mem_dest(&info, &out, &outSize);
    info.image_width = kWidth;
    info.image_height = kHeight;
    info.input_components = grey ? 1 : 3;
    info.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&info); // colour: YCbCr with 2x2 luma sampling, that is 4:2:0
    jpeg_set_quality(&info, 90, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<unsigned char> row(static_cast<std::size_t>(kWidth) * 3);
    while (info.next_scanline < info.image_height) {
        unsigned char const* source = &rgb[static_cast<std::size_t>(info.next_scanline) * kWidth * 3];
        if (grey) {
            for (int x = 0; x < kWidth; ++x)
                row[x] = static_cast<unsigned char>(
                    (source[3 * x] * 77 + source[3 * x + 1] * 150 + source[3 * x + 2] * 29) >> 8);
        } else {
            std::copy(source, source + kWidth * 3, row.begin());
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::vector<char> jpeg(out, out + outSize);
    std::free(out);
    return jpeg;
}

std::vector<char> const& photo(bool grey)
{
    static std::vector<unsigned char> const rgb = scene();
    static std::vector<char> const color = compress(rgb, false);
    static std::vector<char> const greyPhoto = compress(rgb, true);
    return grey ? greyPhoto : color;
}

void baseline(benchmark::State& state, bool grey)
{
    std::vector<char> const& data = photo(grey);
    for (auto _ : state) {
        jpeg_decompress_struct info;
        jpeg_error_mgr error;
        info.err = jpeg_std_error(&error);
        jpeg_create_decompress(&info);
        jpeg_mem_src(&info, reinterpret_cast<unsigned char const*>(data.data()), data.size());
        jpeg_read_header(&info, TRUE);
        info.dct_method = JDCT_FLOAT;
        jpeg_start_decompress(&info);
        JSAMPARRAY row = (*info.mem->alloc_sarray)(
            reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE, info.output_width * info.output_components, 1);
        while (info.output_scanline < info.output_height)
            jpeg_read_scanlines(&info, row, 1);
        benchmark::DoNotOptimize(row[0][0]);
        jpeg_finish_decompress(&info);
        jpeg_destroy_decompress(&info);
    }
    state.counters["bytes"] = static_cast<double>(data.size());
}

// Switches glibc's heap between keeping large blocks (no mappings of their own, no trimming)
// and its default behaviour. Elsewhere the heap is left as it is.
void keepLargeBlocks(bool keep)
{
#if defined(__GLIBC__)
    if (keep) {
        mallopt(M_MMAP_MAX, 0);
        mallopt(M_TRIM_THRESHOLD, 1 << 30);
    } else {
        mallopt(M_MMAP_MAX, 65536);
        mallopt(M_MMAP_THRESHOLD, 128 * 1024);
        mallopt(M_TRIM_THRESHOLD, 128 * 1024);
    }
#else
    (void)keep;
#endif
}

void reader(benchmark::State& state, bool grey, bool freshPages)
{
    std::vector<char> const& data = photo(grey);
    std::vector<char> copy = data;
    keepLargeBlocks(!freshPages);
    for (auto _ : state) {
        G_Image image(G_Image::JPG, copy.data(), static_cast<int>(copy.size()));
        benchmark::DoNotOptimize(image.getImageData()[0]);
    }
    keepLargeBlocks(false);
    state.counters["bytes"] = static_cast<double>(data.size());
}

void BM_LibjpegBaseline_4000x3000_Color420_Q90(benchmark::State& state)
{
    baseline(state, false);
}
void BM_LoadJpg_4000x3000_Color420_Q90(benchmark::State& state)
{
    reader(state, false, false);
}
void BM_LoadJpg_4000x3000_Color420_Q90_FreshPages(benchmark::State& state)
{
    reader(state, false, true);
}
void BM_LibjpegBaseline_4000x3000_Grey_Q90(benchmark::State& state)
{
    baseline(state, true);
}
void BM_LoadJpg_4000x3000_Grey_Q90(benchmark::State& state)
{
    reader(state, true, false);
}
void BM_LoadJpg_4000x3000_Grey_Q90_FreshPages(benchmark::State& state)
{
    reader(state, true, true);
}

} // namespace

BENCHMARK(BM_LibjpegBaseline_4000x3000_Color420_Q90)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadJpg_4000x3000_Color420_Q90)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadJpg_4000x3000_Color420_Q90_FreshPages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibjpegBaseline_4000x3000_Grey_Q90)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadJpg_4000x3000_Grey_Q90)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadJpg_4000x3000_Grey_Q90_FreshPages)->Unit(benchmark::kMillisecond);
