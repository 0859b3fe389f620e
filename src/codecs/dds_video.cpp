// DDS video layouts.
//
// Luma and chroma become colour by the BT.601 matrix for samples of limited range (luma 16
// to 235, chroma 16 to 240 around 128), in the integer form that Windows documents for its
// own conversion of 8-bit YUV to RGB:
//   C = Y - 16, D = U - 128, E = V - 128
//   R = clip((298 C + 409 E + 128) >> 8)
//   G = clip((298 C - 100 D - 208 E + 128) >> 8)
//   B = clip((298 C + 516 D + 128) >> 8)
// Samples of n bits use the same coefficients with the offsets and the rounding scaled by
// 2^(n - 8) and a shift of n, so that a 16-bit sample v x 257 gives what the 8-bit v gives up
// to that rounding. Each pixel takes the chroma of the sample it shares (the nearest one, as
// chroma sits with the first pixel of its pair or quad); nothing is interpolated.
#include "codecs/dds_video.h"

#include "codecs/block_grid.h"
#include "codecs/pixel_words.h"

namespace gi {

namespace {

inline std::uint32_t clip(int sum, int bits)
{
    if (sum <= 0)
        return 0;
    int const value = sum >> bits;
    return static_cast<std::uint32_t>(value > 255 ? 255 : value);
}

// The pixel word of samples of `bits` bits.
template <int bits> inline std::uint32_t rgb(int y, int u, int v, std::uint32_t alpha)
{
    constexpr int shift = bits - 8;
    int const c = y - (16 << shift);
    int const d = u - (128 << shift);
    int const e = v - (128 << shift);
    int const round = 128 << shift;
    std::uint32_t const r = clip(298 * c + 409 * e + round, bits);
    std::uint32_t const g = clip(298 * c - 100 * d - 208 * e + round, bits);
    std::uint32_t const b = clip(298 * c + 516 * d + round, bits);
    return packBgra(b, g, r, alpha);
}

inline std::uint32_t unorm16Byte(std::uint32_t v)
{
    return (510 * v + 65535) / 131070;
}

// Where each of a pair's samples lies: the byte offsets of Y0, U, Y1 and V (for RGB pairs,
// G0, R, G1 and B) in a unit of four samples of sampleBytes each.
struct PairOrder {
    int y0, u, y1, v;
};

template <int sampleBytes> inline int sampleAt(unsigned char const* p)
{
    return static_cast<int>(sampleBytes == 1 ? p[0] : le16(p));
}

// Units of unitBytes for two pixels side by side; pair(unit, words) gives both pixels'
// words. An odd width leaves the last unit's second pixel out.
template <typename Pair> void decodePairs(DdsSurface const& surface, std::size_t unitBytes, Pair pair, G_Color* pixels)
{
    forEachDdsRow(surface, pixels, [&](unsigned char const* stored, G_Color* out, std::size_t width, std::size_t) {
        for (std::size_t x = 0; x < width; x += 2) {
            std::uint32_t words[2];
            pair(stored + (x / 2) * unitBytes, words);
            storePixel(out + x, words[0]);
            if (x + 1 < width)
                storePixel(out + x + 1, words[1]);
        }
    });
}

template <int sampleBytes, int bits> void decodeYuvPairs(DdsSurface const& surface, PairOrder order, G_Color* pixels)
{
    decodePairs(
        surface, 4 * sampleBytes,
        [order](unsigned char const* unit, std::uint32_t words[2]) {
            int const u = sampleAt<sampleBytes>(unit + order.u * sampleBytes);
            int const v = sampleAt<sampleBytes>(unit + order.v * sampleBytes);
            words[0] = rgb<bits>(sampleAt<sampleBytes>(unit + order.y0 * sampleBytes), u, v, 255);
            words[1] = rgb<bits>(sampleAt<sampleBytes>(unit + order.y1 * sampleBytes), u, v, 255);
        },
        pixels);
}

// RGB pairs: each pixel has its own green and shares red and blue with its neighbour.
void decodeRgbPairs(DdsSurface const& surface, PairOrder order, G_Color* pixels)
{
    decodePairs(
        surface, 4,
        [order](unsigned char const* unit, std::uint32_t words[2]) {
            std::uint32_t const redBlue = packBgra(unit[order.v], 0, unit[order.u], 255);
            words[0] = redBlue | (std::uint32_t(unit[order.y0]) << 8);
            words[1] = redBlue | (std::uint32_t(unit[order.y1]) << 8);
        },
        pixels);
}

template <typename Pixel> void decodeFull(DdsSurface const& surface, std::size_t bytes, Pixel pixel, G_Color* pixels)
{
    forEachDdsRow(surface, pixels, [&](unsigned char const* stored, G_Color* out, std::size_t width, std::size_t) {
        for (std::size_t x = 0; x < width; ++x)
            storePixel(out + x, pixel(stored + x * bytes));
    });
}

// A luma plane and then a plane of U V pairs, one pair for each columns x rows pixels, its
// rows as far apart as the luma rows.
template <int sampleBytes, int bits>
void decodePlanes(DdsSurface const& surface, std::size_t columns, std::size_t rows, G_Color* pixels)
{
    unsigned char const* chroma = surface.data + surface.pitch * surface.header.height;
    forEachDdsRow(surface, pixels, [&](unsigned char const* luma, G_Color* out, std::size_t width, std::size_t y) {
        unsigned char const* pairs = chroma + (y / rows) * surface.pitch;
        for (std::size_t x = 0; x < width; ++x) {
            unsigned char const* pair = pairs + (x / columns) * 2 * sampleBytes;
            storePixel(out + x,
                rgb<bits>(sampleAt<sampleBytes>(luma + x * sampleBytes), sampleAt<sampleBytes>(pair),
                    sampleAt<sampleBytes>(pair + sampleBytes), 255));
        }
    });
}

} // namespace

void decodeDdsVideo(DdsLayout const& layout, DdsSurface const& surface, G_Color* pixels)
{
    switch (static_cast<DdsVideo>(layout.variant)) {
    case DdsVideo::Yuy2:
        decodeYuvPairs<1, 8>(surface, {0, 1, 2, 3}, pixels);
        return;
    case DdsVideo::Uyvy:
        decodeYuvPairs<1, 8>(surface, {1, 0, 3, 2}, pixels);
        return;
    case DdsVideo::Y210:
        decodeYuvPairs<2, 16>(surface, {0, 1, 2, 3}, pixels);
        return;
    case DdsVideo::Ayuv:
        decodeFull(
            surface, 4, [](unsigned char const* p) { return rgb<8>(p[2], p[1], p[0], p[3]); }, pixels);
        return;
    case DdsVideo::Y410:
        decodeFull(
            surface, 4,
            [](unsigned char const* p) {
                std::uint32_t const w = le32(p);
                return rgb<10>(static_cast<int>((w >> 10) & 0x3FFu), static_cast<int>(w & 0x3FFu),
                    static_cast<int>((w >> 20) & 0x3FFu), (w >> 30) * 85);
            },
            pixels);
        return;
    case DdsVideo::Y416:
        decodeFull(
            surface, 8,
            [](unsigned char const* p) {
                return rgb<16>(static_cast<int>(le16(p + 2)), static_cast<int>(le16(p)), static_cast<int>(le16(p + 4)),
                    unorm16Byte(le16(p + 6)));
            },
            pixels);
        return;
    case DdsVideo::Nv12:
        decodePlanes<1, 8>(surface, 2, 2, pixels);
        return;
    case DdsVideo::P016:
        decodePlanes<2, 16>(surface, 2, 2, pixels);
        return;
    case DdsVideo::Nv11:
        decodePlanes<1, 8>(surface, 4, 1, pixels);
        return;
    case DdsVideo::R8G8B8G8:
        // Red, green of the first pixel, blue, green of the second: the slots of U and V hold
        // red and blue.
        decodeRgbPairs(surface, {1, 0, 3, 2}, pixels);
        return;
    case DdsVideo::G8R8G8B8:
        decodeRgbPairs(surface, {0, 1, 2, 3}, pixels);
        return;
    }
}

} // namespace gi
