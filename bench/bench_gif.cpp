// GIF decoding against giflib (DGifSlurp, which only gives the colour indices of each image,
// not colours) and stb_image (stbi_load_from_memory to four channels) on the same files,
// written by giflib: a picture of smooth bands, whose strings are long, and one of noise in
// 16 colours, whose strings are short. The goal: faster than both.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include <gif_lib.h>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_GIF
#include <stb_image.h>

#include "G_Image.h"

namespace {

// Two GIFs are encoded in memory, each once on first use, and then decoded over and over by three
// loops that differ only in the decoder. Arguments are evaluated before a loop starts, so encoding
// is never timed. Each pass opens, decodes and frees, so the release of the result counts for all
// three. Throughput is reported as pixels, kSide * kSide per pass, which keeps the figures
// comparable although the outputs differ in size.
constexpr int kSide = 2048;

// Read position over a vector it doesn't own. `at` never passes the vector's size, so the
// subtraction in readBytes can't wrap.
struct Memory {
    std::vector<char>* bytes;
    std::size_t at;
};

// giflib takes any count other than `length` as a failed write; the append stores everything, so
// the full length is returned.
int writeBytes(GifFileType* gif, GifByteType const* data, int length)
{
    auto* out = static_cast<std::vector<char>*>(gif->UserData);
    out->insert(out->end(), data, data + length);
    return length;
}

int readBytes(GifFileType* gif, GifByteType* data, int length)
{
    auto* in = static_cast<Memory*>(gif->UserData);
    // Near the end only the remaining bytes are copied, and at the end 0, a short count that
    // giflib treats as a read error.
    std::size_t const n = std::min<std::size_t>(static_cast<std::size_t>(length), in->bytes->size() - in->at);
    std::memcpy(data, in->bytes->data() + in->at, n);
    in->at += n;
    return static_cast<int>(n);
}

// A kSide x kSide GIF of the indices that index(x, y) gives, with a table of 256 colours.
template <typename Index> std::vector<char> encode(Index index)
{
    std::vector<char> file;
    int error = 0;
    GifFileType* gif = EGifOpen(&file, writeBytes, &error);
    GifColorType colors[256];
    for (int i = 0; i < 256; ++i)
        colors[i] = GifColorType{
            static_cast<GifByteType>(i), static_cast<GifByteType>(255 - i), static_cast<GifByteType>(i * 7)};
    // giflib copies the colours and accepts only a power of two as their count. The screen
    // descriptor takes its own copy in turn, so this map is freed here.
    ColorMapObject* map = GifMakeMapObject(256, colors);
    // Must precede the screen descriptor, which writes the version stamp.
    EGifSetGifVersion(gif, true);
    EGifPutScreenDesc(gif, kSide, kSide, 8, 0, map);
    EGifPutImageDesc(gif, 0, 0, kSide, kSide, false, nullptr);
    std::vector<GifPixelType> row(kSide);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x)
            row[x] = static_cast<GifPixelType>(index(x, y));
        EGifPutLine(gif, row.data(), kSide);
    }
    // Closing writes the trailer, so the bytes are complete only after this call.
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return file;
}

std::vector<char>& bands()
{
    // At (299, 1) the index is 300 / 24 = 12, at (300, 0) it is 12 + 17 = 29. The far corner gives
    // 170 + 102 = 272, which the mask wraps to 16.
    static std::vector<char> file = encode([](int x, int y) { return ((x + y) / 24 + (x / 300) * 17) & 255; });
    return file;
}

std::vector<char>& noise()
{
    static std::vector<char> file = encode([](int x, int y) {
        // The product wraps modulo 2^32 and its top four bits become the index: pixels 0, 1 and 2
        // give 0, 9 and 3.
        std::uint32_t v = static_cast<std::uint32_t>(y * kSide + x) * 2654435761u;
        return (v >> 28) & 15u;
    });
    return file;
}

void library(benchmark::State& state, std::vector<char>& file)
{
    for (auto _ : state) {
        G_Image image(G_Image::GIF, file.data(), static_cast<int>(file.size()));
        benchmark::DoNotOptimize(image.getImageData());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kSide * kSide);
}

void giflib(benchmark::State& state, std::vector<char>& file)
{
    for (auto _ : state) {
        // A new reader for each pass starts again at byte 0.
        Memory in{&file, 0};
        int error = 0;
        GifFileType* gif = DGifOpen(&in, readBytes, &error);
        if (gif == nullptr || DGifSlurp(gif) != GIF_OK) {
            state.SkipWithError("giflib refused the file");
            return;
        }
        // Must come before the close, which frees the saved images.
        benchmark::DoNotOptimize(gif->SavedImages[0].RasterBits);
        benchmark::ClobberMemory();
        DGifCloseFile(gif, &error);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kSide * kSide);
}

void stb(benchmark::State& state, std::vector<char>& file)
{
    for (auto _ : state) {
        int w = 0, h = 0, channels = 0;
        // The final 4 forces four channels out, whatever count `channels` receives.
        stbi_uc* pixels = stbi_load_from_memory(
            reinterpret_cast<stbi_uc const*>(file.data()), static_cast<int>(file.size()), &w, &h, &channels, 4);
        if (pixels == nullptr) {
            state.SkipWithError("stb_image refused the file");
            return;
        }
        benchmark::DoNotOptimize(pixels);
        benchmark::ClobberMemory();
        stbi_image_free(pixels);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kSide * kSide);
}

void BM_LoadGif_2048x2048_Bands(benchmark::State& state)
{
    library(state, bands());
}

void BM_Giflib_LoadGif_2048x2048_Bands(benchmark::State& state)
{
    giflib(state, bands());
}

void BM_Stb_LoadGif_2048x2048_Bands(benchmark::State& state)
{
    stb(state, bands());
}

void BM_LoadGif_2048x2048_Noise16(benchmark::State& state)
{
    library(state, noise());
}

void BM_Giflib_LoadGif_2048x2048_Noise16(benchmark::State& state)
{
    giflib(state, noise());
}

void BM_Stb_LoadGif_2048x2048_Noise16(benchmark::State& state)
{
    stb(state, noise());
}

} // namespace

BENCHMARK(BM_LoadGif_2048x2048_Bands)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Giflib_LoadGif_2048x2048_Bands)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Stb_LoadGif_2048x2048_Bands)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadGif_2048x2048_Noise16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Giflib_LoadGif_2048x2048_Noise16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Stb_LoadGif_2048x2048_Noise16)->Unit(benchmark::kMillisecond);
