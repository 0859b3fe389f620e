// A plain, literal transcription of the DXT block rules, one channel and one pixel at a
// time, kept apart from the library's decoders so that they can be checked against it
// byte for byte. Nothing here is written for speed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "G_Color.h"

namespace reference {

inline unsigned le16(unsigned char const* p)
{
    return p[0] + 256u * p[1];
}

// Blue (c AND 31) x 8, green ((c >> 5) AND 63) x 4, red (c >> 11) x 8, alpha 255.
inline G_Color expand(unsigned c)
{
    G_Color color;
    color.m_uBlue = static_cast<unsigned char>((c & 31) * 8);
    color.m_uGreen = static_cast<unsigned char>(((c >> 5) & 63) * 4);
    color.m_uRed = static_cast<unsigned char>((c >> 11) * 8);
    color.m_uAlpha = 255;
    return color;
}

inline unsigned char mix(unsigned char e0, unsigned we0, unsigned char e1, unsigned we1, unsigned divisor)
{
    return static_cast<unsigned char>((we0 * e0 + we1 * e1) / divisor);
}

// DXT1 blocks are in four-colour mode when colour 0 is the greater; the colour blocks of DXT3
// and DXT5 always are.
inline void colorTable(unsigned c0, unsigned c1, bool alwaysFourColors, G_Color table[4])
{
    G_Color e0 = expand(c0);
    G_Color e1 = expand(c1);
    table[0] = e0;
    table[1] = e1;
    if (alwaysFourColors || c0 > c1) {
        table[2].m_uBlue = mix(e0.m_uBlue, 2, e1.m_uBlue, 1, 3);
        table[2].m_uGreen = mix(e0.m_uGreen, 2, e1.m_uGreen, 1, 3);
        table[2].m_uRed = mix(e0.m_uRed, 2, e1.m_uRed, 1, 3);
        table[2].m_uAlpha = 255;
        table[3].m_uBlue = mix(e0.m_uBlue, 1, e1.m_uBlue, 2, 3);
        table[3].m_uGreen = mix(e0.m_uGreen, 1, e1.m_uGreen, 2, 3);
        table[3].m_uRed = mix(e0.m_uRed, 1, e1.m_uRed, 2, 3);
        table[3].m_uAlpha = 255;
    } else {
        table[2].m_uBlue = mix(e0.m_uBlue, 1, e1.m_uBlue, 1, 2);
        table[2].m_uGreen = mix(e0.m_uGreen, 1, e1.m_uGreen, 1, 2);
        table[2].m_uRed = mix(e0.m_uRed, 1, e1.m_uRed, 1, 2);
        table[2].m_uAlpha = 255;
        table[3].m_uBlue = 0;
        table[3].m_uGreen = 255;
        table[3].m_uRed = 255;
        table[3].m_uAlpha = 0;
    }
}

inline void alphaTable(unsigned a0, unsigned a1, unsigned table[8])
{
    table[0] = a0;
    table[1] = a1;
    if (a0 > a1) {
        table[2] = (6 * a0 + 1 * a1) / 7;
        table[3] = (5 * a0 + 2 * a1) / 7;
        table[4] = (4 * a0 + 3 * a1) / 7;
        table[5] = (3 * a0 + 4 * a1) / 7;
        table[6] = (2 * a0 + 5 * a1) / 7;
        table[7] = (1 * a0 + 6 * a1) / 7;
    } else {
        table[2] = (4 * a0 + 1 * a1) / 5;
        table[3] = (3 * a0 + 2 * a1) / 5;
        table[4] = (2 * a0 + 3 * a1) / 5;
        table[5] = (1 * a0 + 4 * a1) / 5;
        table[6] = 0;
        table[7] = 255;
    }
}

// Pixel (x, y) of a block, 0 to 3 each, from its bytes; blockSize 8 (DXT1), or 16 with
// the alpha block first and explicit (DXT3) or interpolated (DXT5) alpha.
inline G_Color blockPixel(unsigned char const* block, int blockSize, bool interpolated, int x, int y)
{
    unsigned char const* colorBlock = blockSize == 8 ? block : block + 8;
    G_Color table[4];
    colorTable(le16(colorBlock), le16(colorBlock + 2), blockSize == 16, table);
    G_Color pixel = table[(colorBlock[4 + y] >> (2 * x)) & 3];
    if (blockSize == 16 && !interpolated) {
        unsigned word = le16(block + 2 * y);
        unsigned n = (word >> (4 * x)) & 15;
        pixel.m_uAlpha = static_cast<unsigned char>(n * 17);
    } else if (blockSize == 16) {
        unsigned alphas[8];
        alphaTable(block[0], block[1], alphas);
        std::uint64_t n = 0;
        for (int k = 5; k >= 0; --k)
            n = n * 256 + block[2 + k];
        int i = 4 * y + x;
        pixel.m_uAlpha = static_cast<unsigned char>(alphas[(n >> (3 * i)) & 7]);
    }
    return pixel;
}

// ---- BC4 and BC5 ----

// The eight values of a BC4 block as exact fractions of the channel's range, rounded to the
// nearest byte: unsigned endpoints 0..255; signed ones -127..127 (-128 read as -127), their
// value v made the byte nearest to (v + 127) x 255 / 254, a half rounded up. Worked in
// doubles, which hold every such value exactly enough: no value lies within 1e-9 of a half
// except the exact halves.
inline unsigned bc4Byte(double value, bool isSigned)
{
    double scaled = isSigned ? (value + 127.0) * 255.0 / 254.0 : value;
    return static_cast<unsigned>(scaled + 0.5 + 1e-9);
}

inline unsigned bc4Value(unsigned char const* block, bool isSigned, int i)
{
    auto endpoint = [&](unsigned char b) {
        int v = isSigned ? (b < 128 ? b : b - 256) : b;
        return double(isSigned && v < -127 ? -127 : v);
    };
    double e0 = endpoint(block[0]);
    double e1 = endpoint(block[1]);
    std::uint64_t n = 0;
    for (int k = 5; k >= 0; --k)
        n = n * 256 + block[2 + k];
    unsigned index = unsigned(n >> (3 * i)) & 7;
    if (index == 0)
        return bc4Byte(e0, isSigned);
    if (index == 1)
        return bc4Byte(e1, isSigned);
    if (e0 > e1)
        return bc4Byte(((8.0 - index) * e0 + (index - 1.0) * e1) / 7.0, isSigned);
    if (index == 6)
        return 0;
    if (index == 7)
        return 255;
    return bc4Byte(((6.0 - index) * e0 + (index - 1.0) * e1) / 5.0, isSigned);
}

// Pixel (x, y) of a BC4 block (grey) or a BC5 block (red, then green, blue 0).
inline G_Color bcPixel(unsigned char const* block, bool twoChannels, bool isSigned, int x, int y)
{
    int i = 4 * y + x;
    unsigned red = bc4Value(block, isSigned, i);
    if (!twoChannels)
        return G_Color(
            static_cast<unsigned char>(red), static_cast<unsigned char>(red), static_cast<unsigned char>(red), 255);
    unsigned green = bc4Value(block + 8, isSigned, i);
    return G_Color(static_cast<unsigned char>(red), static_cast<unsigned char>(green), 0, 255);
}

// Decodes the ceil(width / 4) x ceil(height / 4) grid of blocks of blockSize bytes into
// pixels (width x height), each block by `pixelOf(block, x, y)`; the data holds the grid.
template <typename PixelOf>
void decodeGrid(
    int blockSize, unsigned width, unsigned height, unsigned char const* data, G_Color* pixels, PixelOf pixelOf)
{
    unsigned columns = (width + 3) / 4;
    unsigned rows = (height + 3) / 4;
    for (unsigned by = 0; by < rows; ++by) {
        for (unsigned bx = 0; bx < columns; ++bx) {
            std::size_t offset = (std::size_t(by) * columns + bx) * std::size_t(blockSize);
            for (unsigned y = 0; y < 4; ++y) {
                for (unsigned x = 0; x < 4; ++x) {
                    unsigned px = 4 * bx + x;
                    unsigned py = 4 * by + y;
                    if (px < width && py < height)
                        pixels[std::size_t(py) * width + px] = pixelOf(data + offset, int(x), int(y));
                }
            }
        }
    }
}

// The DXT layouts: blockSize 8 (DXT1), or 16 with explicit (DXT3) or interpolated (DXT5) alpha.
inline void decode(
    int blockSize, bool interpolated, unsigned width, unsigned height, unsigned char const* data, G_Color* pixels)
{
    decodeGrid(blockSize, width, height, data, pixels,
        [&](unsigned char const* block, int x, int y) { return blockPixel(block, blockSize, interpolated, x, y); });
}

inline void decodeBc(
    bool twoChannels, bool isSigned, unsigned width, unsigned height, unsigned char const* data, G_Color* pixels)
{
    decodeGrid(twoChannels ? 16 : 8, width, height, data, pixels,
        [&](unsigned char const* block, int x, int y) { return bcPixel(block, twoChannels, isSigned, x, y); });
}

} // namespace reference
