#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "codecs/dxt.h"
#include "codecs/dxt_reference.h"

using gi::DxtPath;

namespace {

struct Bgra {
    int blue, green, red, alpha;
};

std::uint32_t word(Bgra c)
{
    return std::uint32_t(c.blue) | std::uint32_t(c.green) << 8 | std::uint32_t(c.red) << 16
        | std::uint32_t(c.alpha) << 24;
}

std::uint32_t word(G_Color c)
{
    return word(Bgra{c.m_uBlue, c.m_uGreen, c.m_uRed, c.m_uAlpha});
}

// A colour block: colour 0 and colour 1 little-endian, then one index byte per pixel row.
std::vector<unsigned char> colorBlock(
    unsigned c0, unsigned c1, unsigned char row0, unsigned char row1, unsigned char row2, unsigned char row3)
{
    return {static_cast<unsigned char>(c0), static_cast<unsigned char>(c0 >> 8), static_cast<unsigned char>(c1),
        static_cast<unsigned char>(c1 >> 8), row0, row1, row2, row3};
}

gi::DdsHeader header(std::uint32_t width, std::uint32_t height)
{
    gi::DdsHeader h{};
    h.width = width;
    h.height = height;
    return h;
}

std::vector<DxtPath> paths()
{
    std::vector<DxtPath> result = {DxtPath::Portable};
    if (gi::dxtPathAvailable(DxtPath::Ssse3))
        result.push_back(DxtPath::Ssse3);
    return result;
}

char const* name(DxtPath path)
{
    return path == DxtPath::Portable ? "portable" : "ssse3";
}

struct Format {
    char const* name;
    std::uint32_t fourCC;
    int blockSize;
    bool interpolated;
};

Format const kFormats[] = {
    {"DXT1", gi::kFourCC_DXT1, 8, false},
    {"DXT3", gi::kFourCC_DXT3, 16, false},
    {"DXT5", gi::kFourCC_DXT5, 16, true},
};

// Decodes with the library on a path into an array first filled with `fill`.
std::vector<G_Color> decodeWith(DxtPath path, Format const& format, unsigned width, unsigned height,
    std::vector<unsigned char> const& data, std::uint32_t fill = 0xFF000000u)
{
    std::vector<G_Color> pixels(std::size_t(width) * height);
    for (G_Color& p : pixels)
        std::memcpy(static_cast<void*>(&p), &fill, 4);
    gi::decompressDXT(path, format.fourCC, header(width, height), data.data(), data.size(), pixels.data());
    return pixels;
}

std::vector<G_Color> decodeReference(Format const& format, unsigned width, unsigned height,
    std::vector<unsigned char> const& data, std::uint32_t fill = 0xFF000000u)
{
    std::vector<G_Color> pixels(std::size_t(width) * height);
    for (G_Color& p : pixels)
        std::memcpy(static_cast<void*>(&p), &fill, 4);
    reference::decode(format.blockSize, format.interpolated, width, height, data.data(), data.size(), pixels.data());
    return pixels;
}

// The index of the first pixel where two arrays differ, or -1.
long firstDifference(std::vector<G_Color> const& a, std::vector<G_Color> const& b)
{
    if (a.size() != b.size())
        return 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (word(a[i]) != word(b[i]))
            return long(i);
    return -1;
}

} // namespace

// ---- colour blocks ----

TEST(DxtColorTable, EndpointsAndInterpolatedEntries)
{
    struct Case {
        char const* what;
        unsigned c0, c1;
        Bgra entries[4];
    } const cases[] = {
        {"white over black: four colours", 0xFFFF, 0x0000,
            {{248, 252, 248, 255}, {0, 0, 0, 255}, {165, 168, 165, 255}, {82, 84, 82, 255}}},
        {"black under white: three colours and transparent yellow", 0x0000, 0xFFFF,
            {{0, 0, 0, 255}, {248, 252, 248, 255}, {124, 126, 124, 255}, {0, 255, 255, 0}}},
        {"equal endpoints: three colours", 0x7BEF, 0x7BEF,
            {{120, 124, 120, 255}, {120, 124, 120, 255}, {120, 124, 120, 255}, {0, 255, 255, 0}}},
        {"red over blue, compared packed", 0xF800, 0x001F,
            {{0, 0, 248, 255}, {248, 0, 0, 255}, {82, 0, 165, 255}, {165, 0, 82, 255}}},
        {"blue under red: three colours", 0x001F, 0xF800,
            {{248, 0, 0, 255}, {0, 0, 248, 255}, {124, 0, 124, 255}, {0, 255, 255, 0}}},
        // Expansion does not repeat the top bits: 1 becomes 8 (blue, red) and 4 (green).
        {"lowest bits", 0x0821, 0x0000, {{8, 4, 8, 255}, {0, 0, 0, 255}, {5, 2, 5, 255}, {2, 1, 2, 255}}},
    };
    for (Case const& k : cases) {
        std::vector<unsigned char> block = colorBlock(k.c0, k.c1, 0, 0, 0, 0);
        std::uint32_t table[4];
        gi::buildColorTable(block.data(), table);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(table[i], word(k.entries[i])) << k.what << ", entry " << i;
    }
}

TEST(DxtColorBlock, EachRowTakesItsIndicesFromTheLowBitsUp)
{
    // Rows 0xE4 (indices 0 1 2 3), 0x1B (3 2 1 0), 0x00 (0 0 0 0), 0xC6 (2 1 0 3).
    std::vector<unsigned char> block = colorBlock(0xFFFF, 0x0000, 0xE4, 0x1B, 0x00, 0xC6);
    std::uint32_t table[4];
    gi::buildColorTable(block.data(), table);
    // A 6-pixel stride, with a column on each side that must stay untouched.
    std::vector<G_Color> pixels(6 * 4);
    gi::writeColorBlock(block.data(), table, pixels.data() + 1, 6);
    int const expected[4][4] = {{0, 1, 2, 3}, {3, 2, 1, 0}, {0, 0, 0, 0}, {2, 1, 0, 3}};
    for (int y = 0; y < 4; ++y) {
        EXPECT_EQ(word(pixels[6 * y]), 0xFF000000u);
        EXPECT_EQ(word(pixels[6 * y + 5]), 0xFF000000u);
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(word(pixels[6 * y + 1 + x]), table[expected[y][x]]) << x << "," << y;
    }
}

TEST(DxtDecode, Dxt1RowsOfTheSpecimenBlocks)
{
    struct Case {
        unsigned c0, c1;
        Bgra row[4];
    } const cases[] = {
        {0xFFFF, 0x0000, {{248, 252, 248, 255}, {0, 0, 0, 255}, {165, 168, 165, 255}, {82, 84, 82, 255}}},
        {0x0000, 0xFFFF, {{0, 0, 0, 255}, {248, 252, 248, 255}, {124, 126, 124, 255}, {0, 255, 255, 0}}},
    };
    for (DxtPath path : paths()) {
        for (Case const& k : cases) {
            std::vector<G_Color> pixels
                = decodeWith(path, kFormats[0], 4, 4, colorBlock(k.c0, k.c1, 0xE4, 0xE4, 0xE4, 0xE4));
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 4; ++x)
                    EXPECT_EQ(word(pixels[4 * y + x]), word(k.row[x])) << name(path) << " " << x << "," << y;
        }
    }
}

// ---- alpha blocks ----

TEST(DxtExplicitAlpha, FourBitValuesAreRepeatedIntoBothHalves)
{
    // Row 0 holds the nibbles 0, 1, 8, 15 (word 0xF810); rows 1 to 3 count 2..13 upwards.
    unsigned char const alpha[8] = {0x10, 0xF8, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC};
    int const nibbles[16] = {0, 1, 8, 15, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
    std::vector<G_Color> pixels(16, G_Color(10, 20, 30, 40));
    gi::mergeExplicitAlpha(alpha, pixels.data(), 4);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(word(pixels[i]), word(Bgra{30, 20, 10, nibbles[i] * 17})) << i;
    EXPECT_EQ(pixels[1].m_uAlpha, 17);
    EXPECT_EQ(pixels[2].m_uAlpha, 136);
    EXPECT_EQ(pixels[3].m_uAlpha, 255);
}

TEST(DxtAlphaTable, EightAndSixAlphaModes)
{
    struct Case {
        int a0, a1;
        int entries[8];
    } const cases[] = {
        {255, 0, {255, 0, 218, 182, 145, 109, 72, 36}},
        {200, 10, {200, 10, 172, 145, 118, 91, 64, 37}},
        {0, 255, {0, 255, 51, 102, 153, 204, 0, 255}},
        {100, 100, {100, 100, 100, 100, 100, 100, 0, 255}},
        {1, 0, {1, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (Case const& k : cases) {
        std::uint8_t table[8];
        gi::buildAlphaTable(std::uint8_t(k.a0), std::uint8_t(k.a1), table);
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(table[i], k.entries[i]) << k.a0 << "/" << k.a1 << " entry " << i;
    }
}

TEST(DxtInterpolatedAlpha, IndicesAreThreeBitsOfOne48BitNumber)
{
    // a0 = 200, a1 = 10, and pixel i takes index i AND 7: 0 1 2 3 4 5 6 7 0 1 ...; the 48-bit
    // number of that sequence is 0xFAC688FAC688 (bytes 88 C6 FA, twice).
    unsigned char const alpha[8] = {200, 10, 0x88, 0xC6, 0xFA, 0x88, 0xC6, 0xFA};
    int const table[8] = {200, 10, 172, 145, 118, 91, 64, 37};
    std::vector<G_Color> pixels(16, G_Color(1, 2, 3, 4));
    gi::mergeInterpolatedAlpha(alpha, pixels.data(), 4);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(word(pixels[i]), word(Bgra{3, 2, 1, table[i % 8]})) << i;
}

TEST(DxtDecode, AlphaReplacesTheTransparentYellowOfThreeColorBlocks)
{
    // DXT3: colour 0 below colour 1 and every index 3; alpha nibbles all 8.
    std::vector<unsigned char> dxt3 = {0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88};
    std::vector<unsigned char> colors = colorBlock(0x0000, 0xFFFF, 0xFF, 0xFF, 0xFF, 0xFF);
    dxt3.insert(dxt3.end(), colors.begin(), colors.end());
    // DXT5: a0 = a1 = 100 (six-alpha mode), every index 0.
    std::vector<unsigned char> dxt5 = {100, 100, 0, 0, 0, 0, 0, 0};
    dxt5.insert(dxt5.end(), colors.begin(), colors.end());
    for (DxtPath path : paths()) {
        for (G_Color const& p : decodeWith(path, kFormats[1], 4, 4, dxt3))
            EXPECT_EQ(word(p), word(Bgra{0, 255, 255, 136})) << name(path);
        for (G_Color const& p : decodeWith(path, kFormats[2], 4, 4, dxt5))
            EXPECT_EQ(word(p), word(Bgra{0, 255, 255, 100})) << name(path);
        // DXT1 keeps the alpha 0 of the table entry.
        for (G_Color const& p : decodeWith(path, kFormats[0], 4, 4, colors))
            EXPECT_EQ(word(p), word(Bgra{0, 255, 255, 0})) << name(path);
    }
}

// ---- the grid walk ----

namespace {

// Block n of a grid is a solid colour of its own: colour 0 = n + 1 (as 565), every index 0.
std::vector<unsigned char> numberedBlocks(Format const& format, std::size_t count)
{
    std::vector<unsigned char> data;
    for (std::size_t n = 0; n < count; ++n) {
        if (format.blockSize == 16) {
            // DXT3: every alpha 7 x 17; DXT5: a0 = 119 > a1 = 0, every index 0.
            std::vector<unsigned char> alpha = format.interpolated
                ? std::vector<unsigned char>{119, 0, 0, 0, 0, 0, 0, 0}
                : std::vector<unsigned char>(8, 0x77);
            data.insert(data.end(), alpha.begin(), alpha.end());
        }
        std::vector<unsigned char> colors = colorBlock(unsigned(n + 1), 0, 0, 0, 0, 0);
        data.insert(data.end(), colors.begin(), colors.end());
    }
    return data;
}

std::uint32_t numberedColor(Format const& format, std::size_t n)
{
    std::uint32_t table[4];
    gi::buildColorTable(colorBlock(unsigned(n + 1), 0, 0, 0, 0, 0).data(), table);
    return format.blockSize == 16 ? (table[0] & 0x00FFFFFFu) | 0x77000000u : table[0];
}

} // namespace

TEST(DxtGrid, EdgeBlocksAreDecodedWhereTheyFallInsideTheImage)
{
    struct Case {
        unsigned width, height;
        std::size_t blocks; // ceil(width / 4) x ceil(height / 4)
    } const cases[] = {
        {4, 4, 1},
        {8, 4, 2},
        {6, 6, 4},
        {2, 2, 1},
        {6, 8, 4},
        {3, 100, 25},
        {70, 46, 18 * 12},
        {1, 1, 1},
        {5, 1, 2},
        {1, 9, 3},
    };
    for (DxtPath path : paths()) {
        for (Format const& format : kFormats) {
            for (Case const& k : cases) {
                EXPECT_EQ(gi::dxtDataSize(k.width, k.height, std::size_t(format.blockSize)),
                    k.blocks * std::size_t(format.blockSize));
                // One block more than the grid: it must never show.
                std::vector<unsigned char> data = numberedBlocks(format, k.blocks + 1);
                std::vector<G_Color> pixels = decodeWith(path, format, k.width, k.height, data, 0x12345678u);
                unsigned columns = (k.width + 3) / 4;
                for (unsigned y = 0; y < k.height; ++y)
                    for (unsigned x = 0; x < k.width; ++x)
                        ASSERT_EQ(word(pixels[y * k.width + x]), numberedColor(format, (y / 4) * columns + x / 4))
                            << name(path) << " " << format.name << " " << k.width << "x" << k.height << " at " << x
                            << "," << y;
            }
        }
    }
}

TEST(DxtGrid, DataSizesOfTheLargestGridsDoNotWrap)
{
    EXPECT_EQ(gi::dxtDataSize(0xFFFFFFFFu, 0xFFFFFFFFu, 8), (std::uint64_t(1) << 60) * 8);
    EXPECT_EQ(gi::dxtDataSize(0xFFFFFFFFu, 0xFFFFFFFFu, 16), ~std::uint64_t(0));
    EXPECT_EQ(gi::dxtDataSize(0xFFFFFFFDu, 1, 16), (std::uint64_t(1) << 30) * 16);
    EXPECT_EQ(gi::dxtDataSize(0, 100, 16), 0u);
}

TEST(DxtGrid, BlocksPastTheAvailableBytesAreNotDecoded)
{
    // 10 x 6 pixels: a grid of 3 x 2 blocks. With b whole blocks available, exactly the
    // pixels of blocks 0 to b - 1 change; a partial block counts as absent.
    for (DxtPath path : paths()) {
        for (Format const& format : kFormats) {
            std::vector<unsigned char> all = numberedBlocks(format, 6);
            for (std::size_t bytes = 0; bytes <= all.size(); ++bytes) {
                std::vector<unsigned char> data(all.begin(), all.begin() + long(bytes));
                std::vector<G_Color> pixels = decodeWith(path, format, 10, 6, data, 0x12345678u);
                std::size_t present = bytes / std::size_t(format.blockSize);
                for (unsigned y = 0; y < 6; ++y) {
                    for (unsigned x = 0; x < 10; ++x) {
                        std::size_t n = (y / 4) * 3 + x / 4;
                        ASSERT_EQ(word(pixels[y * 10 + x]), n < present ? numberedColor(format, n) : 0x12345678u)
                            << name(path) << " " << format.name << " " << bytes << " bytes, at " << x << "," << y;
                    }
                }
            }
        }
    }
}

TEST(DxtGrid, EmptyImagesReadNothing)
{
    unsigned char const block[16] = {};
    for (DxtPath path : paths()) {
        for (Format const& format : kFormats) {
            G_Color sentinel(1, 2, 3, 4);
            // A zero width or height, with a non-zero other side, writes no pixel: the one
            // pixel given must survive.
            for (auto size : {std::pair<unsigned, unsigned>{0, 4}, {4, 0}, {0, 0}}) {
                gi::decompressDXT(path, format.fourCC, header(size.first, size.second), block, sizeof block, &sentinel);
                EXPECT_EQ(word(sentinel), word(Bgra{3, 2, 1, 4}));
            }
        }
    }
}

// ---- against the transcription of the rules ----

namespace {

// Random blocks in which both colour modes (and equal endpoints) and both DXT5 alpha modes
// (and equal alphas) are common, since real encoders rarely write some of them.
std::vector<unsigned char> randomBlocks(Format const& format, std::size_t count, std::mt19937& random)
{
    std::vector<unsigned char> data(count * std::size_t(format.blockSize));
    for (unsigned char& b : data)
        b = static_cast<unsigned char>(random());
    for (std::size_t n = 0; n < count; ++n) {
        unsigned char* block = data.data() + n * std::size_t(format.blockSize);
        unsigned char* colors = format.blockSize == 16 ? block + 8 : block;
        switch (random() % 4) {
        case 0: // equal endpoints
            colors[2] = colors[0];
            colors[3] = colors[1];
            break;
        case 1: // endpoints swapped into the other mode
            std::swap(colors[0], colors[2]);
            std::swap(colors[1], colors[3]);
            break;
        default:
            break;
        }
        if (format.interpolated && random() % 4 == 0)
            block[1] = block[0];
    }
    return data;
}

} // namespace

TEST(DxtAgainstReference, RandomBlocksOfEverySizeAndMode)
{
    std::mt19937 random(20261223);
    unsigned const sizes[][2] = {{4, 4}, {8, 8}, {64, 4}, {70, 46}, {13, 7}, {1, 1}, {2, 3}, {17, 33}, {128, 64}};
    for (DxtPath path : paths()) {
        for (Format const& format : kFormats) {
            for (auto const& size : sizes) {
                for (int round = 0; round < 4; ++round) {
                    std::size_t blocks = ((size[0] + 3) / 4) * ((size[1] + 3) / 4);
                    std::vector<unsigned char> data = randomBlocks(format, blocks, random);
                    long at = firstDifference(decodeWith(path, format, size[0], size[1], data),
                        decodeReference(format, size[0], size[1], data));
                    EXPECT_EQ(at, -1) << name(path) << " " << format.name << " " << size[0] << "x" << size[1];
                }
            }
        }
    }
}

TEST(DxtAgainstReference, EveryEndpointPairOfEveryChannel)
{
    // Colour i sets every channel from i: red and blue i AND 31, green i. All 64 x 64 ordered
    // pairs of such colours reach every pair of 5-bit and of 6-bit channel values, each
    // unequal pair once in four-colour mode (in one of its two orders) and once in
    // three-colour mode, with every index used.
    std::vector<unsigned char> data;
    for (unsigned i = 0; i < 64; ++i) {
        for (unsigned j = 0; j < 64; ++j) {
            unsigned c0 = (i & 31) << 11 | i << 5 | (i & 31);
            unsigned c1 = (j & 31) << 11 | j << 5 | (j & 31);
            std::vector<unsigned char> block = colorBlock(c0, c1, 0xE4, 0x1B, 0xE4, 0x1B);
            data.insert(data.end(), block.begin(), block.end());
        }
    }
    for (DxtPath path : paths())
        EXPECT_EQ(firstDifference(
                      decodeWith(path, kFormats[0], 256, 256, data), decodeReference(kFormats[0], 256, 256, data)),
            -1)
            << name(path);
}

TEST(DxtAgainstReference, EveryAlphaPair)
{
    // All 256 x 256 pairs (a0, a1), each block using all eight indices twice; and every
    // DXT3 nibble in every position.
    std::vector<unsigned char> dxt5;
    std::vector<unsigned char> dxt3;
    for (unsigned a0 = 0; a0 < 256; ++a0) {
        for (unsigned a1 = 0; a1 < 256; ++a1) {
            std::vector<unsigned char> block
                = {static_cast<unsigned char>(a0), static_cast<unsigned char>(a1), 0x88, 0xC6, 0xFA, 0x88, 0xC6, 0xFA};
            std::vector<unsigned char> colors = colorBlock(a0 * 256 + a1, a1 * 256 + a0, 0xE4, 0x1B, 0x4E, 0xB1);
            dxt5.insert(dxt5.end(), block.begin(), block.end());
            dxt5.insert(dxt5.end(), colors.begin(), colors.end());
            unsigned char nibbles = static_cast<unsigned char>(a0 + a1);
            for (int k = 0; k < 8; ++k)
                dxt3.push_back(static_cast<unsigned char>(nibbles + 17 * k));
            dxt3.insert(dxt3.end(), colors.begin(), colors.end());
        }
    }
    for (DxtPath path : paths()) {
        EXPECT_EQ(firstDifference(
                      decodeWith(path, kFormats[2], 1024, 1024, dxt5), decodeReference(kFormats[2], 1024, 1024, dxt5)),
            -1)
            << name(path);
        EXPECT_EQ(firstDifference(
                      decodeWith(path, kFormats[1], 1024, 1024, dxt3), decodeReference(kFormats[1], 1024, 1024, dxt3)),
            -1)
            << name(path);
    }
}

TEST(DxtDecode, TheNamedDecodersTakeTheBestPath)
{
    std::mt19937 random(7);
    for (Format const& format : kFormats) {
        std::vector<unsigned char> data = randomBlocks(format, 12, random);
        std::vector<G_Color> pixels(14 * 9);
        auto decoder = format.fourCC == gi::kFourCC_DXT1 ? gi::decompressDXT1
            : format.fourCC == gi::kFourCC_DXT3          ? gi::decompressDXT3
                                                         : gi::decompressDXT5;
        decoder(header(14, 9), data.data(), data.size(), pixels.data());
        EXPECT_EQ(firstDifference(pixels, decodeReference(format, 14, 9, data)), -1) << format.name;
    }
}
