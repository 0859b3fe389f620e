// PNG decoding and encoding against libpng, libspng and stb_image, on 4096 x 4096
// photographs saved by ImageMagick at its default settings (bench/make-photos.sh, which
// ./bench.sh runs): 8-bit RGB, RGBA and a 256-colour palette file.
//
// Each iteration times the library and then, on the same file, every baseline, one right
// after the other: a figure's time is the library's, and the counters give the ratio of the
// library's summed time to each baseline's ("x_libpng" and so on). Every decoder allocates a
// fresh 64 MB result in each iteration, as a host that loads an image does. The baselines
// decode to 8-bit RGBA: libpng through its simplified API (png_image_*), libspng with
// SPNG_FMT_RGBA8, stb_image with four channels wanted. Before anything is timed, each
// baseline's pixels are checked against the library's.
//
// Encoding takes the decoded photograph and writes it as 8-bit RGB (RGBA for the RGBA
// photograph): the library at its default level, libpng through its simplified API at its
// defaults (zlib level 6, every filter tried per row), stb_image_write at its defaults.
// Besides the ratios of the times, the counters give the file sizes and the ratio of the
// library's size to each baseline's ("size_x_libpng", "size_x_stb").
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <png.h>
#include <spng.h>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb_image.h>
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include "G_Image.h"
#include "codecs/png.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

std::vector<char> readFile(std::string const& name)
{
    std::vector<char> bytes;
    if (std::FILE* f = std::fopen(name.c_str(), "rb")) {
        char buffer[1 << 16];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            bytes.insert(bytes.end(), buffer, buffer + n);
        std::fclose(f);
    }
    if (bytes.empty()) {
        std::fprintf(stderr, "bench_png: %s is missing; ./bench.sh makes it with bench/make-photos.sh\n", name.c_str());
        std::exit(1);
    }
    return bytes;
}

std::vector<char> const& photo(char const* name)
{
    static std::vector<char> files[3];
    static char const* names[3] = {"photo-rgb.png", "photo-rgba.png", "photo-palette.png"};
    for (int i = 0; i < 3; ++i) {
        if (std::strcmp(name, names[i]) == 0) {
            if (files[i].empty())
                files[i] = readFile(std::string(GIMAGE_BENCH_DATA) + "/" + name);
            return files[i];
        }
    }
    std::abort();
}

// ---- the decoders, each giving 8-bit RGBA (the library: blue, green, red, alpha) ----

unsigned char* decodeLibpng(std::vector<char> const& file)
{
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size()))
        std::abort();
    image.format = PNG_FORMAT_RGBA;
    unsigned char* out = static_cast<unsigned char*>(std::malloc(PNG_IMAGE_SIZE(image)));
    if (!png_image_finish_read(&image, nullptr, out, 0, nullptr))
        std::abort();
    return out;
}

unsigned char* decodeSpng(std::vector<char> const& file)
{
    spng_ctx* ctx = spng_ctx_new(0);
    spng_set_png_buffer(ctx, file.data(), file.size());
    std::size_t size = 0;
    if (spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size) != 0)
        std::abort();
    unsigned char* out = static_cast<unsigned char*>(std::malloc(size));
    if (spng_decode_image(ctx, out, size, SPNG_FMT_RGBA8, 0) != 0)
        std::abort();
    spng_ctx_free(ctx);
    return out;
}

unsigned char* decodeStb(std::vector<char> const& file)
{
    int w, h, n;
    unsigned char* out = stbi_load_from_memory(
        reinterpret_cast<stbi_uc const*>(file.data()), static_cast<int>(file.size()), &w, &h, &n, 4);
    if (out == nullptr)
        std::abort();
    return out;
}

// The baselines' RGBA against the library's pixels.
void checkSame(G_Image const& image, unsigned char const* rgba, char const* who)
{
    std::size_t const count = static_cast<std::size_t>(image.width()) * image.height();
    for (std::size_t i = 0; i < count; ++i) {
        G_Color const& c = image[static_cast<int>(i)];
        unsigned char const* p = rgba + 4 * i;
        if (p[0] != c.m_uRed || p[1] != c.m_uGreen || p[2] != c.m_uBlue || p[3] != c.m_uAlpha) {
            std::fprintf(stderr, "bench_png: %s decodes pixel %zu otherwise\n", who, i);
            std::exit(1);
        }
    }
}

using Decoder = unsigned char* (*)(std::vector<char> const&);
struct Baseline {
    char const* counter;
    Decoder decode;
};
Baseline const kDecoders[] = {{"x_libpng", decodeLibpng}, {"x_spng", decodeSpng}, {"x_stb", decodeStb}};

void decode(benchmark::State& state, char const* name)
{
    std::vector<char> const& file = photo(name);
    int const size = static_cast<int>(file.size());
    {
        G_Image image(G_Image::PNG, const_cast<char*>(file.data()), size);
        for (Baseline const& b : kDecoders) {
            unsigned char* rgba = b.decode(file);
            checkSame(image, rgba, b.counter);
            std::free(rgba);
        }
    }
    double library = 0;
    double baselines[3] = {0, 0, 0};
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        {
            G_Image image(G_Image::PNG, const_cast<char*>(file.data()), size);
            benchmark::DoNotOptimize(image.getImageData());
        }
        double const time = seconds(Clock::now() - start);
        library += time;
        state.SetIterationTime(time);
        for (int b = 0; b < 3; ++b) {
            start = Clock::now();
            unsigned char* rgba = kDecoders[b].decode(file);
            benchmark::DoNotOptimize(rgba);
            std::free(rgba);
            baselines[b] += seconds(Clock::now() - start);
        }
    }
    for (int b = 0; b < 3; ++b)
        state.counters[kDecoders[b].counter] = library / baselines[b];
    state.counters["Mpixel/s"] = 4096.0 * 4096.0 * static_cast<double>(state.iterations()) / library / 1e6;
}

// ---- the encoders ----

std::size_t encodeLibpng(G_Image const& image, std::vector<unsigned char> const& rgb, bool alpha)
{
    png_image out;
    std::memset(&out, 0, sizeof out);
    out.version = PNG_IMAGE_VERSION;
    out.width = static_cast<png_uint_32>(image.width());
    out.height = static_cast<png_uint_32>(image.height());
    out.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    png_alloc_size_t size = 0;
    if (!png_image_write_get_memory_size(out, size, 0, rgb.data(), 0, nullptr))
        std::abort();
    void* buffer = std::malloc(size);
    if (!png_image_write_to_memory(&out, buffer, &size, 0, rgb.data(), 0, nullptr))
        std::abort();
    std::free(buffer);
    return size;
}

std::size_t encodeStb(G_Image const& image, std::vector<unsigned char> const& rgb, bool alpha)
{
    int const channels = alpha ? 4 : 3;
    int size = 0;
    unsigned char* png = stbi_write_png_to_mem(
        rgb.data(), image.width() * channels, image.width(), image.height(), channels, &size);
    if (png == nullptr)
        std::abort();
    STBIW_FREE(png);
    return static_cast<std::size_t>(size);
}

void encode(benchmark::State& state, char const* name)
{
    std::vector<char> const& file = photo(name);
    G_Image image(G_Image::PNG, const_cast<char*>(file.data()), static_cast<int>(file.size()));
    bool const alpha = image.containsAlphaChannel();
    // The same pixels as the baselines take them: red, green, blue (and alpha).
    std::size_t const count = static_cast<std::size_t>(image.width()) * image.height();
    std::size_t const channels = alpha ? 4 : 3;
    std::vector<unsigned char> rgb(count * channels);
    for (std::size_t i = 0; i < count; ++i) {
        G_Color const& c = image[static_cast<int>(i)];
        unsigned char* p = &rgb[i * channels];
        p[0] = c.m_uRed;
        p[1] = c.m_uGreen;
        p[2] = c.m_uBlue;
        if (alpha)
            p[3] = c.m_uAlpha;
    }
    int const level = static_cast<int>(state.range(0));
    double library = 0, libpng = 0, stb = 0;
    std::size_t librarySize = 0, libpngSize = 0, stbSize = 0;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        int size = 0;
        char* png = gi::encodePNG(image.getImageData(), image.width(), image.height(), alpha, size, level);
        G_Image::releaseMemory(png);
        double const time = seconds(Clock::now() - start);
        librarySize = static_cast<std::size_t>(size);
        library += time;
        state.SetIterationTime(time);
        start = Clock::now();
        libpngSize = encodeLibpng(image, rgb, alpha);
        libpng += seconds(Clock::now() - start);
        start = Clock::now();
        stbSize = encodeStb(image, rgb, alpha);
        stb += seconds(Clock::now() - start);
    }
    state.counters["x_libpng"] = library / libpng;
    state.counters["x_stb"] = library / stb;
    state.counters["bytes"] = static_cast<double>(librarySize);
    state.counters["libpng_bytes"] = static_cast<double>(libpngSize);
    state.counters["stb_bytes"] = static_cast<double>(stbSize);
    state.counters["size_x_libpng"] = static_cast<double>(librarySize) / static_cast<double>(libpngSize);
    state.counters["size_x_stb"] = static_cast<double>(librarySize) / static_cast<double>(stbSize);
}

} // namespace

BENCHMARK_CAPTURE(decode, Photo_4096x4096_Rgb, "photo-rgb.png")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decode, Photo_4096x4096_Rgba, "photo-rgba.png")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decode, Photo_4096x4096_Palette, "photo-palette.png")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(encode, Photo_4096x4096_Rgb, "photo-rgb.png")
    ->Arg(gi::kPngDefaultLevel)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(encode, Photo_4096x4096_Rgba, "photo-rgba.png")
    ->Arg(gi::kPngDefaultLevel)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
