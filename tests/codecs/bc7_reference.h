// A plain, literal transcription of the BC7 block rules, one bit, one field and one pixel at
// a time, kept apart from the library's decoder so that it can be checked against it byte
// for byte. Nothing here is written for speed; the tables are written as the format's
// documents draw them, one digit per pixel.
#pragma once

#include <cstddef>
#include <cstdint>

#include "G_Color.h"

namespace bc7_reference {

// Bit i of a block is bit i % 8 of byte i / 8; fields are read from bit 0 upwards, and a
// field's first bit read is its lowest.
struct BitCursor {
    unsigned char const* block;
    int position = 0;

    unsigned take(int count)
    {
        unsigned value = 0;
        for (int i = 0; i < count; ++i) {
            unsigned bit = (block[position / 8] >> (position % 8)) & 1u;
            value |= bit << i;
            ++position;
        }
        return value;
    }
};

struct Mode {
    int subsets;
    int partitionBits;
    int rotationBits;
    int selectorBits;
    int colorBits;
    int alphaBits;
    int endpointPBits; // one p-bit per endpoint
    int sharedPBits; // one p-bit per subset
    int indexBits;
    int secondaryIndexBits;
};

inline Mode const kModes[8] = {
    {3, 4, 0, 0, 4, 0, 1, 0, 3, 0},
    {2, 6, 0, 0, 6, 0, 0, 1, 3, 0},
    {3, 6, 0, 0, 5, 0, 0, 0, 2, 0},
    {2, 6, 0, 0, 7, 0, 1, 0, 2, 0},
    {1, 0, 2, 1, 5, 6, 0, 0, 2, 3},
    {1, 0, 2, 0, 7, 8, 0, 0, 2, 2},
    {1, 0, 0, 0, 7, 7, 1, 0, 4, 0},
    {2, 6, 0, 0, 5, 5, 1, 0, 2, 0},
};

// The subset of each pixel, pixel 0 at the top left, row by row.
inline char const* const kTwoSubsets[64] = {
    "0011001100110011",
    "0001000100010001",
    "0111011101110111",
    "0001001100110111",
    "0000000100010011",
    "0011011101111111",
    "0001001101111111",
    "0000000100110111",
    "0000000000010011",
    "0011011111111111",
    "0000000101111111",
    "0000000000010111",
    "0001011111111111",
    "0000000011111111",
    "0000111111111111",
    "0000000000001111",
    "0000100011101111",
    "0111000100000000",
    "0000000010001110",
    "0111001100010000",
    "0011000100000000",
    "0000100011001110",
    "0000000010001100",
    "0111001100110001",
    "0011000100010000",
    "0000100010001100",
    "0110011001100110",
    "0011011001101100",
    "0001011111101000",
    "0000111111110000",
    "0111000110001110",
    "0011100110011100",
    "0101010101010101",
    "0000111100001111",
    "0101101001011010",
    "0011001111001100",
    "0011110000111100",
    "0101010110101010",
    "0110100101101001",
    "0101101010100101",
    "0111001111001110",
    "0001001111001000",
    "0011001001001100",
    "0011101111011100",
    "0110100110010110",
    "0011110011000011",
    "0110011010011001",
    "0000011001100000",
    "0100111001000000",
    "0010011100100000",
    "0000001001110010",
    "0000010011100100",
    "0110110010010011",
    "0011011011001001",
    "0110001110011100",
    "0011100111000110",
    "0110110011001001",
    "0110001100111001",
    "0111111010000001",
    "0001100011100111",
    "0000111100110011",
    "0011001111110000",
    "0010001011101110",
    "0100010001110111",
};

inline char const* const kThreeSubsets[64] = {
    "0011001102212222",
    "0001001122112221",
    "0000200122112211",
    "0222002200110111",
    "0000000011221122",
    "0011001100220022",
    "0022002211111111",
    "0011001122112211",
    "0000000011112222",
    "0000111111112222",
    "0000111122222222",
    "0012001200120012",
    "0112011201120112",
    "0122012201220122",
    "0011011211221222",
    "0011200122002220",
    "0001001101121122",
    "0111001120012200",
    "0000112211221122",
    "0022002200221111",
    "0111011102220222",
    "0001000122212221",
    "0000001101220122",
    "0000110022102210",
    "0122012200110000",
    "0012001211222222",
    "0110122112210110",
    "0000011012211221",
    "0022110211020022",
    "0110011020022222",
    "0011012201220011",
    "0000200022112221",
    "0000000211221222",
    "0222002200120011",
    "0011001200220222",
    "0120012001200120",
    "0000111122220000",
    "0120120120120120",
    "0120201212010120",
    "0011220011220011",
    "0011112222000011",
    "0101010122222222",
    "0000000021212121",
    "0022112200221122",
    "0022001100220011",
    "0220122102201221",
    "0101222222220101",
    "0000212121212121",
    "0101010101012222",
    "0222011102220111",
    "0002111200021112",
    "0000211221122112",
    "0222011101110222",
    "0002111211120002",
    "0110011001102222",
    "0000000021122112",
    "0110011022222222",
    "0022001100110022",
    "0022112211220022",
    "0000000000002112",
    "0002000100020001",
    "0222122202221222",
    "0101222222222222",
    "0111201122012220",
};

// The anchor pixel of subset 1 of the two-subset partitions, and of subsets 1 and 2 of the
// three-subset ones; subset 0's anchor is always pixel 0.
inline int const kTwoSubsetAnchor[64] = {
    15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, //
    15, 2, 8, 2, 2, 8, 8, 15, 2, 8, 2, 2, 8, 8, 2, 2, //
    15, 15, 6, 8, 2, 8, 15, 15, 2, 8, 2, 2, 2, 15, 15, 6, //
    6, 2, 6, 8, 15, 15, 2, 2, 15, 15, 15, 15, 15, 2, 2, 15, //
};

inline int const kThreeSubsetAnchor1[64] = {
    3, 3, 15, 15, 8, 3, 15, 15, 8, 8, 6, 6, 6, 5, 3, 3, //
    3, 3, 8, 15, 3, 3, 6, 10, 5, 8, 8, 6, 8, 5, 15, 15, //
    8, 15, 3, 5, 6, 10, 8, 15, 15, 3, 15, 5, 15, 15, 15, 15, //
    3, 15, 5, 5, 5, 8, 5, 10, 5, 10, 8, 13, 15, 12, 3, 3, //
};

inline int const kThreeSubsetAnchor2[64] = {
    15, 8, 8, 3, 15, 15, 3, 8, 15, 15, 15, 15, 15, 15, 15, 8, //
    15, 8, 15, 3, 15, 8, 15, 8, 3, 15, 6, 10, 15, 15, 10, 8, //
    15, 3, 15, 10, 10, 8, 9, 10, 6, 15, 8, 15, 3, 6, 6, 8, //
    15, 3, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 3, 15, 15, 8, //
};

inline int weight(int indexBits, unsigned index)
{
    static int const two[4] = {0, 21, 43, 64};
    static int const three[8] = {0, 9, 18, 27, 37, 46, 55, 64};
    static int const four[16] = {0, 4, 9, 13, 17, 21, 26, 30, 34, 38, 43, 47, 51, 55, 60, 64};
    return indexBits == 2 ? two[index] : indexBits == 3 ? three[index] : four[index];
}

inline int interpolate(int e0, int e1, int indexBits, unsigned index)
{
    int w = weight(indexBits, index);
    return ((64 - w) * e0 + w * e1 + 32) >> 6;
}

inline int subsetOf(int subsets, unsigned partition, int pixel)
{
    if (subsets == 1)
        return 0;
    char const* row = subsets == 2 ? kTwoSubsets[partition] : kThreeSubsets[partition];
    return row[pixel] - '0';
}

inline bool isAnchor(int subsets, unsigned partition, int pixel)
{
    if (pixel == 0)
        return true;
    if (subsets == 2)
        return pixel == kTwoSubsetAnchor[partition];
    if (subsets == 3)
        return pixel == kThreeSubsetAnchor1[partition] || pixel == kThreeSubsetAnchor2[partition];
    return false;
}

// A p-bit, when there is one, becomes the lowest bit of the endpoint; the endpoint then
// moves to the top of the byte and its own top bits are repeated below it.
inline int unquantize(unsigned value, int bits)
{
    unsigned v = value << (8 - bits);
    return static_cast<int>((v | (v >> bits)) & 255u);
}

// The 16 pixels of a block, pixel i at out[i].
inline void decodeBlock(unsigned char const* block, G_Color out[16])
{
    int mode = 0;
    while (mode < 8 && ((block[0] >> mode) & 1) == 0)
        ++mode;
    if (mode == 8) {
        // No mode bit in the first byte: a reserved mode, decoded as transparent black.
        for (int i = 0; i < 16; ++i)
            out[i] = G_Color(0, 0, 0, 0);
        return;
    }
    Mode const& m = kModes[mode];
    BitCursor bits{block};
    bits.take(mode + 1);
    unsigned partition = bits.take(m.partitionBits);
    unsigned rotation = bits.take(m.rotationBits);
    unsigned selector = bits.take(m.selectorBits);

    // endpoint[subset][0 or 1][channel r g b a], first as stored.
    unsigned endpoint[3][2][4] = {};
    for (int channel = 0; channel < 3; ++channel)
        for (int s = 0; s < m.subsets; ++s)
            for (int e = 0; e < 2; ++e)
                endpoint[s][e][channel] = bits.take(m.colorBits);
    if (m.alphaBits > 0)
        for (int s = 0; s < m.subsets; ++s)
            for (int e = 0; e < 2; ++e)
                endpoint[s][e][3] = bits.take(m.alphaBits);

    unsigned pbit[3][2] = {};
    if (m.endpointPBits)
        for (int s = 0; s < m.subsets; ++s)
            for (int e = 0; e < 2; ++e)
                pbit[s][e] = bits.take(1);
    if (m.sharedPBits)
        for (int s = 0; s < m.subsets; ++s)
            pbit[s][0] = pbit[s][1] = bits.take(1);
    bool hasPBits = m.endpointPBits || m.sharedPBits;

    int value[3][2][4] = {};
    for (int s = 0; s < m.subsets; ++s) {
        for (int e = 0; e < 2; ++e) {
            for (int channel = 0; channel < 4; ++channel) {
                int width = channel < 3 ? m.colorBits : m.alphaBits;
                if (width == 0) {
                    value[s][e][channel] = 255;
                    continue;
                }
                unsigned v = endpoint[s][e][channel];
                if (hasPBits) {
                    v = (v << 1) | pbit[s][e];
                    ++width;
                }
                value[s][e][channel] = unquantize(v, width);
            }
        }
    }

    unsigned primary[16];
    for (int i = 0; i < 16; ++i)
        primary[i] = bits.take(isAnchor(m.subsets, partition, i) ? m.indexBits - 1 : m.indexBits);
    unsigned secondary[16] = {};
    if (m.secondaryIndexBits > 0)
        for (int i = 0; i < 16; ++i)
            secondary[i] = bits.take(i == 0 ? m.secondaryIndexBits - 1 : m.secondaryIndexBits);

    for (int i = 0; i < 16; ++i) {
        int s = subsetOf(m.subsets, partition, i);
        unsigned colorIndex = primary[i];
        int colorIndexBits = m.indexBits;
        unsigned alphaIndex = primary[i];
        int alphaIndexBits = m.indexBits;
        if (m.secondaryIndexBits > 0) {
            alphaIndex = secondary[i];
            alphaIndexBits = m.secondaryIndexBits;
            if (selector == 1) {
                colorIndex = secondary[i];
                colorIndexBits = m.secondaryIndexBits;
                alphaIndex = primary[i];
                alphaIndexBits = m.indexBits;
            }
        }
        int rgba[4];
        for (int channel = 0; channel < 3; ++channel)
            rgba[channel] = interpolate(value[s][0][channel], value[s][1][channel], colorIndexBits, colorIndex);
        rgba[3] = interpolate(value[s][0][3], value[s][1][3], alphaIndexBits, alphaIndex);
        // Rotation 1, 2 and 3 swap alpha with red, green and blue.
        if (rotation >= 1) {
            int t = rgba[3];
            rgba[3] = rgba[rotation - 1];
            rgba[rotation - 1] = t;
        }
        out[i] = G_Color(static_cast<unsigned char>(rgba[0]), static_cast<unsigned char>(rgba[1]),
            static_cast<unsigned char>(rgba[2]), static_cast<unsigned char>(rgba[3]));
    }
}

// Decodes the ceil(width / 4) x ceil(height / 4) grid of 16-byte blocks into pixels
// (width x height); the data must hold the whole grid.
inline void decode(unsigned width, unsigned height, unsigned char const* data, G_Color* pixels)
{
    unsigned columns = (width + 3) / 4;
    unsigned rows = (height + 3) / 4;
    for (unsigned by = 0; by < rows; ++by) {
        for (unsigned bx = 0; bx < columns; ++bx) {
            G_Color block[16];
            decodeBlock(data + (std::size_t(by) * columns + bx) * 16, block);
            for (unsigned y = 0; y < 4; ++y)
                for (unsigned x = 0; x < 4; ++x)
                    if (4 * bx + x < width && 4 * by + y < height)
                        pixels[std::size_t(4 * by + y) * width + 4 * bx + x] = block[4 * y + x];
        }
    }
}

} // namespace bc7_reference
