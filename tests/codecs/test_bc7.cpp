#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "codecs/bc7.h"
#include "codecs/bc7_reference.h"
#include "codecs/block_paths.h"

using gi::BlockPath;

namespace {

using Bytes = std::vector<unsigned char>;

// 0xAARRGGBB from red, green, blue, alpha.
std::uint32_t rgba(unsigned r, unsigned g, unsigned b, unsigned a)
{
    return b | g << 8 | r << 16 | a << 24;
}

std::vector<std::uint32_t> decodeWith(BlockPath path, unsigned width, unsigned height, Bytes const& data)
{
    std::vector<G_Color> pixels(std::size_t(width) * height, G_Color(1, 2, 3, 4));
    gi::decompressBC7(path, sizeHeader(width, height), data.data(), data.size(), pixels.data());
    return words(pixels);
}

std::vector<std::uint32_t> decodeReference(unsigned width, unsigned height, Bytes const& data)
{
    std::vector<G_Color> pixels(std::size_t(width) * height, G_Color(1, 2, 3, 4));
    bc7_reference::decode(width, height, data.data(), pixels.data());
    return words(pixels);
}

// Writes fields into a block from bit 0 upwards, lowest bit of each field first, as the
// format lays them out.
struct BlockWriter {
    Bytes block = Bytes(16, 0);
    int position = 0;

    BlockWriter& put(unsigned value, int bits)
    {
        for (int i = 0; i < bits; ++i, ++position)
            if ((value >> i) & 1u)
                block[std::size_t(position / 8)]
                    = static_cast<unsigned char>(block[std::size_t(position / 8)] | (1u << (position % 8)));
        return *this;
    }
    BlockWriter& mode(int m) { return put(1u << m, m + 1); }
    // The same value in `count` fields of `bits` bits.
    BlockWriter& repeat(unsigned value, int bits, int count)
    {
        for (int i = 0; i < count; ++i)
            put(value, bits);
        return *this;
    }
};

} // namespace

// ---- hand-built blocks, one per mode, with the pixels worked out by hand ----

TEST(Bc7Modes, HandBuiltBlocksOfEveryMode)
{
    struct Case {
        char const* what;
        Bytes block;
        // Pixels 0 to 15 that are checked, with their expected words.
        std::vector<std::pair<int, std::uint32_t>> pixels;
    };
    std::vector<Case> cases;

    {
        // Mode 6, one subset: red 0 -> 254 (7-bit 127 with p-bit 0 gives 254; 127 with
        // p-bit 1 gives 255), every other channel held at the 8-bit 0 and 255 ends. Pixel i
        // takes index i, so red runs through the 16 weights of 4-bit indices; pixel 0 is
        // the anchor with 3 index bits.
        BlockWriter w;
        w.mode(6);
        w.put(0, 7).put(127, 7); // red e0, e1
        w.put(0, 7).put(0, 7); // green
        w.put(127, 7).put(127, 7); // blue
        w.put(127, 7).put(127, 7); // alpha
        w.put(0, 1).put(1, 1); // p-bits: e0 ends in 0, e1 in 1
        w.put(0, 3);
        for (unsigned i = 1; i < 16; ++i)
            w.put(i, 4);
        // Ends: red 0 and 255, green 0 and 1, blue 254 and 255, alpha 254 and 255.
        cases.push_back({"mode 6", w.block,
            {{0, rgba(0, 0, 254, 254)}, {1, rgba(16, 0, 254, 254)}, {8, rgba(135, 1, 255, 255)},
                {15, rgba(255, 1, 255, 255)}}});
    }
    {
        // Mode 5: colour from 2-bit indices, alpha from its own 2-bit indices, rotation 1
        // (alpha and red trade places). 7-bit colour ends without p-bits widen with their top
        // bit repeated: 127 gives 255. Colour ends red 0..255, green 255..0, blue 0; alpha
        // ends 255 and 0.
        BlockWriter w;
        w.mode(5);
        w.put(1, 2); // rotation 1
        w.put(0, 7).put(127, 7); // red 0, 255
        w.put(127, 7).put(0, 7); // green 255, 0
        w.put(0, 7).put(0, 7); // blue 0, 0
        w.put(255, 8).put(0, 8); // alpha 255, 0
        w.put(0, 1); // colour index of pixel 0 (anchor, 1 bit)
        for (int i = 1; i < 16; ++i)
            w.put(unsigned(i % 4), 2);
        w.put(1, 1); // alpha index of pixel 0: 1
        for (int i = 1; i < 16; ++i)
            w.put(unsigned(3 - i % 4), 2);
        // Pixel 0: colour index 0, alpha index 1 (weight 21): (43 * 255 + 32) >> 6 = 171.
        // Pixel 1: colour index 1: red (21 * 255 + 32) >> 6 = 84, green 171; alpha index 2
        // (weight 43): 84. Pixel 3: colour index 3, alpha index 0. Rotation 1 then swaps
        // red and alpha.
        cases.push_back({"mode 5, rotation 1", w.block,
            {{0, rgba(171, 255, 0, 0)}, {1, rgba(84, 171, 0, 84)}, {3, rgba(255, 0, 0, 255)}}});
    }
    {
        // Mode 4 with the selector set: colour takes the 3-bit indices, alpha the 2-bit ones;
        // rotation 3 (alpha and blue trade places).
        BlockWriter w;
        w.mode(4);
        w.put(3, 2); // rotation 3
        w.put(1, 1); // selector
        w.put(0, 5).put(31, 5); // red 0, 255
        w.put(0, 5).put(0, 5); // green 0
        w.put(31, 5).put(31, 5); // blue 255
        w.put(0, 6).put(63, 6); // alpha 0, 255
        w.put(0, 1); // 2-bit index of pixel 0 (anchor)
        for (int i = 1; i < 16; ++i)
            w.put(3, 2);
        w.put(0, 2); // 3-bit index of pixel 0 (anchor, 2 bits)
        for (int i = 1; i < 16; ++i)
            w.put(unsigned(i % 8), 3);
        // Pixel 2: colour index 2 of 3 bits (weight 18): red (18 * 255 + 32) >> 6 = 72,
        // blue 255; alpha index 3: 255. Rotation 3: blue 255 -> alpha, alpha 255 -> blue.
        // Pixel 0: colour index 0, alpha index 0: red 0, blue 255, alpha 0 -> blue 0, alpha 255.
        cases.push_back({"mode 4, selector and rotation 3", w.block,
            {{0, rgba(0, 0, 0, 255)}, {2, rgba(72, 0, 255, 255)}, {7, rgba(255, 0, 255, 255)}}});
    }
    {
        // Mode 1, partition 13 (rows 0 and 1 subset 0, rows 2 and 3 subset 1: anchor 15),
        // shared p-bits. Subset 0 red 0..252+p, subset 1 green.
        BlockWriter w;
        w.mode(1);
        w.put(13, 6);
        w.put(0, 6).put(63, 6).put(0, 6).put(0, 6); // red: s0 0..63, s1 0
        w.put(0, 6).put(0, 6).put(0, 6).put(63, 6); // green: s0 0, s1 0..63
        w.repeat(0, 6, 4); // blue 0
        w.put(1, 1).put(0, 1); // shared p-bits: subset 0 1, subset 1 0
        // Indices: pixel 0 (anchor) 2 bits, pixel 15 (anchor) 2 bits, the rest 3 bits; every
        // index 7 except the anchors (3).
        w.put(3, 2);
        for (int i = 1; i < 15; ++i)
            w.put(7, 3);
        w.put(3, 2);
        // Subset 0 ends: red 1 (0 << 1 | 1 -> 7 bits 1 -> 2 | 0 = 2) and 255; subset 1 ends
        // green 0 and 252 (63 << 1 | 0 = 126 -> 252 | 1 = 253).
        // Subset 0, index 7 (weight 64): red 255; index 3 (weight 27): (37*2 + 27*255 + 32) >> 6 = 109.
        cases.push_back({"mode 1, shared p-bits", w.block,
            {{0, rgba(109, 2, 2, 255)}, {1, rgba(255, 2, 2, 255)}, {8, rgba(0, 253, 0, 255)},
                {15, rgba(0, (37 * 0 + 27 * 253 + 32) >> 6, 0, 255)}}});
    }
    {
        // Mode 0, partition 0 (0011 0011 0221 2222: anchors 3 and 15), every endpoint 15
        // with p-bits 1 (5 bits 31: 255) except subset 2's end 1, 0 with p-bit 0: 0.
        BlockWriter w;
        w.mode(0);
        w.put(0, 4);
        for (int c = 0; c < 3; ++c)
            w.put(15, 4).put(15, 4).put(15, 4).put(15, 4).put(15, 4).put(0, 4);
        w.put(1, 1).put(1, 1).put(1, 1).put(1, 1).put(1, 1).put(0, 1);
        // Indices: every pixel 5 (weight 46), the anchors 0, 3 and 15 with 2 bits (1).
        for (int i = 0; i < 16; ++i)
            w.put(i == 0 || i == 3 || i == 15 ? 1u : 5u, i == 0 || i == 3 || i == 15 ? 2 : 3);
        // Subset 2, index 5: (18 * 255 + 46 * 0 + 32) >> 6 = 72; index 1: (55*255 + 32) >> 6 = 219.
        cases.push_back({"mode 0", w.block,
            {{0, rgba(255, 255, 255, 255)}, {9, rgba(72, 72, 72, 255)}, {15, rgba(219, 219, 219, 255)}}});
    }
    {
        // Mode 2, partition 0 of three subsets, no p-bits: 5-bit ends. Subset 1 red 0..31.
        BlockWriter w;
        w.mode(2);
        w.put(0, 6);
        w.put(0, 5).put(0, 5).put(0, 5).put(31, 5).put(0, 5).put(0, 5); // red
        w.repeat(0, 5, 6); // green
        w.put(0, 5).put(0, 5).put(0, 5).put(0, 5).put(31, 5).put(31, 5); // blue: subset 2
        // 2-bit indices, anchors (0, 3, 15) 1 bit; every index 2 (weight 43), anchors 1.
        for (int i = 0; i < 16; ++i)
            w.put(i == 0 || i == 3 || i == 15 ? 1u : 2u, i == 0 || i == 3 || i == 15 ? 1 : 2);
        // Subset 1 (pixel 2), index 2: red (43 * 255 + 32) >> 6 = 171; pixel 3 (anchor,
        // index 1: weight 21): 84. Subset 2 (pixel 12) blue 255.
        cases.push_back({"mode 2", w.block,
            {{0, rgba(0, 0, 0, 255)}, {2, rgba(171, 0, 0, 255)}, {3, rgba(84, 0, 0, 255)},
                {12, rgba(0, 0, 255, 255)}}});
    }
    {
        // Mode 3, partition 17 (pixels 1, 2, 3 and 7 in subset 1, anchor 2), per-endpoint
        // p-bits, which become the lowest bit of every channel of their endpoint.
        BlockWriter w;
        w.mode(3);
        w.put(17, 6);
        w.put(127, 7).put(127, 7).put(0, 7).put(0, 7); // red: subset 0
        w.put(0, 7).put(0, 7).put(127, 7).put(127, 7); // green: subset 1
        w.repeat(0, 7, 4); // blue
        w.put(1, 1).put(0, 1).put(0, 1).put(1, 1); // p-bits
        for (int i = 0; i < 16; ++i)
            w.put(i == 0 || i == 2 ? 0u : 3u, i == 0 || i == 2 ? 1 : 2);
        // Subset 0 ends (255, 1, 1) and (254, 0, 0); subset 1 ends (0, 254, 0) and (1, 255, 1).
        cases.push_back({"mode 3", w.block,
            {{0, rgba(255, 1, 1, 255)}, {1, rgba(1, 255, 1, 255)}, {2, rgba(0, 254, 0, 255)}, {4, rgba(254, 0, 0, 255)},
                {7, rgba(1, 255, 1, 255)}}});
    }
    {
        // Mode 7, partition 0 (0011 repeated: anchor 15), alpha: subset 1 alpha 0.
        BlockWriter w;
        w.mode(7);
        w.put(0, 6);
        w.repeat(31, 5, 4); // red
        w.repeat(0, 5, 4); // green
        w.repeat(0, 5, 4); // blue
        w.put(31, 5).put(31, 5).put(0, 5).put(0, 5); // alpha
        w.put(1, 1).put(1, 1).put(0, 1).put(0, 1); // p-bits
        for (int i = 0; i < 16; ++i)
            w.put(0, i == 0 || i == 15 ? 1 : 2);
        // 6 bits with the p-bit, widened: subset 0 red 63 -> 255, green and blue 1 -> 4,
        // alpha 255; subset 1 red 62 -> 251, green, blue and alpha 0.
        cases.push_back({"mode 7", w.block, {{0, rgba(255, 4, 4, 255)}, {2, rgba(251, 0, 0, 0)}}});
    }
    // No mode bit at all: transparent black.
    cases.push_back({"reserved mode", Bytes(16, 0), {{0, 0u}, {15, 0u}}});
    Bytes reserved(16, 0xFF);
    reserved[0] = 0;
    cases.push_back({"reserved mode, other bits set", reserved, {{5, 0u}}});

    for (Case const& k : cases) {
        std::vector<std::uint32_t> expected = decodeReference(4, 4, k.block);
        for (auto const& pixel : k.pixels)
            EXPECT_EQ(expected[std::size_t(pixel.first)], pixel.second)
                << k.what << ": the transcription at pixel " << pixel.first;
        for (BlockPath path : blockPaths())
            EXPECT_EQ(decodeWith(path, 4, 4, k.block), expected) << k.what << " " << pathName(path);
    }
}

// ---- against the transcription of the rules ----

namespace {

// Random blocks with the mode bits of `mode` (8: any), so that every mode's fields, every
// partition, rotation and selector are reached.
Bytes randomBlocks(std::size_t count, int mode, std::mt19937& random)
{
    Bytes data(count * 16);
    for (unsigned char& b : data)
        b = static_cast<unsigned char>(random());
    for (std::size_t n = 0; n < count; ++n) {
        int m = mode < 8 ? mode : int(random() % 9);
        unsigned char& first = data[16 * n];
        if (m == 8)
            first = 0;
        else
            first = static_cast<unsigned char>((first & ~((2u << m) - 1)) | (1u << m));
    }
    return data;
}

} // namespace

TEST(Bc7AgainstReference, RandomBlocksOfEveryMode)
{
    std::mt19937 random(20261224);
    for (int mode = 0; mode <= 8; ++mode) {
        // 64 x 64 pixels: 256 blocks a mode, so that every partition comes up.
        Bytes data = randomBlocks(256, mode, random);
        std::vector<std::uint32_t> expected = decodeReference(64, 64, data);
        for (BlockPath path : blockPaths())
            EXPECT_EQ(decodeWith(path, 64, 64, data), expected) << "mode " << mode << " " << pathName(path);
    }
}

TEST(Bc7AgainstReference, EveryPartitionOfEveryPartitionedMode)
{
    // Modes 0, 1, 2, 3 and 7 with each of their partitions, random otherwise.
    std::mt19937 random(99);
    for (int mode : {0, 1, 2, 3, 7}) {
        int partitions = mode == 0 ? 16 : 64;
        Bytes data = randomBlocks(std::size_t(partitions) * 4, mode, random);
        for (std::size_t n = 0; n < data.size() / 16; ++n) {
            BlockWriter w;
            w.block.assign(data.begin() + long(16 * n), data.begin() + long(16 * n + 16));
            w.position = mode + 1;
            // Clear the partition bits, then write the partition number.
            for (int i = 0; i < (mode == 0 ? 4 : 6); ++i) {
                int bit = mode + 1 + i;
                w.block[std::size_t(bit / 8)]
                    = static_cast<unsigned char>(w.block[std::size_t(bit / 8)] & ~(1u << (bit % 8)));
            }
            w.put(unsigned(n % std::size_t(partitions)), mode == 0 ? 4 : 6);
            std::copy(w.block.begin(), w.block.end(), data.begin() + long(16 * n));
        }
        unsigned width = 4 * unsigned(partitions);
        std::vector<std::uint32_t> expected = decodeReference(width, 16, data);
        for (BlockPath path : blockPaths())
            EXPECT_EQ(decodeWith(path, width, 16, data), expected) << "mode " << mode << " " << pathName(path);
    }
}

TEST(Bc7AgainstReference, ImagesWithPartialEdgeBlocks)
{
    std::mt19937 random(5);
    unsigned const sizes[][2] = {{1, 1}, {3, 5}, {6, 6}, {13, 7}, {17, 33}, {70, 46}};
    for (auto const& size : sizes) {
        Bytes data = randomBlocks(((size[0] + 3) / 4) * ((size[1] + 3) / 4), 8, random);
        std::vector<std::uint32_t> expected = decodeReference(size[0], size[1], data);
        for (BlockPath path : blockPaths())
            EXPECT_EQ(decodeWith(path, size[0], size[1], data), expected)
                << size[0] << "x" << size[1] << " " << pathName(path);
        std::vector<G_Color> pixels(std::size_t(size[0]) * size[1]);
        gi::decompressBC7(sizeHeader(size[0], size[1]), data.data(), data.size(), pixels.data());
        for (std::size_t i = 0; i < pixels.size(); ++i)
            ASSERT_EQ(word(pixels[i]), expected[i]) << "the named decoder, " << size[0] << "x" << size[1];
    }
}
