#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <random>
#include <vector>

#include "codecs/block_paths.h"
#include "codecs/dxt.h"
#include "codecs/dxt_reference.h"

using gi::BlockPath;
using gi::DxtLayout;

namespace {

struct Bgra {
    int blue, green, red, alpha;
};

std::uint32_t word(Bgra c)
{
    return std::uint32_t(c.blue) | std::uint32_t(c.green) << 8 | std::uint32_t(c.red) << 16
        | std::uint32_t(c.alpha) << 24;
}

using Bytes = std::vector<unsigned char>;

// A colour block: colour 0 and colour 1 little-endian, then one index byte per pixel row.
Bytes colorBlock(
    unsigned c0, unsigned c1, unsigned char row0, unsigned char row1, unsigned char row2, unsigned char row3)
{
    return {static_cast<unsigned char>(c0), static_cast<unsigned char>(c0 >> 8), static_cast<unsigned char>(c1),
        static_cast<unsigned char>(c1 >> 8), row0, row1, row2, row3};
}

Bytes concat(Bytes a, Bytes const& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Appends in place, for the data of whole images.
void append(Bytes& to, Bytes const& more)
{
    to.insert(to.end(), more.begin(), more.end());
}

struct Format {
    char const* name;
    DxtLayout layout;
    int blockSize;
};

Format const kDxt1 = {"DXT1", DxtLayout::Dxt1, 8};
Format const kDxt3 = {"DXT3", DxtLayout::Dxt3, 16};
Format const kDxt5 = {"DXT5", DxtLayout::Dxt5, 16};
Format const kBc4 = {"BC4", DxtLayout::Bc4, 8};
Format const kBc4Signed = {"BC4 signed", DxtLayout::Bc4Signed, 8};
Format const kBc5 = {"BC5", DxtLayout::Bc5, 16};
Format const kBc5Signed = {"BC5 signed", DxtLayout::Bc5Signed, 16};
Format const kFormats[] = {kDxt1, kDxt3, kDxt5, kBc4, kBc4Signed, kBc5, kBc5Signed};

// Decodes with the library on a path into an array first filled with `fill`.
std::vector<std::uint32_t> decodeWith(
    BlockPath path, Format const& format, unsigned width, unsigned height, Bytes const& data)
{
    std::vector<G_Color> pixels(std::size_t(width) * height, G_Color(0x12, 0x34, 0x56, 0x78));
    gi::decompressDXT(path, format.layout, sizeHeader(width, height), data.data(), data.size(), pixels.data());
    return words(pixels);
}

std::vector<std::uint32_t> decodeReference(Format const& format, unsigned width, unsigned height, Bytes const& data)
{
    std::vector<G_Color> pixels(std::size_t(width) * height, G_Color(0x12, 0x34, 0x56, 0x78));
    switch (format.layout) {
    case DxtLayout::Dxt1:
    case DxtLayout::Dxt3:
    case DxtLayout::Dxt5:
        reference::decode(
            format.blockSize, format.layout == DxtLayout::Dxt5, width, height, data.data(), pixels.data());
        break;
    default:
        reference::decodeBc(format.blockSize == 16,
            format.layout == DxtLayout::Bc4Signed || format.layout == DxtLayout::Bc5Signed, width, height, data.data(),
            pixels.data());
        break;
    }
    return words(pixels);
}

// The 16 pixels of one block decoded on every path, which must agree.
std::vector<std::uint32_t> decodeBlock(Format const& format, Bytes const& block)
{
    std::vector<std::uint32_t> first;
    for (BlockPath path : blockPaths()) {
        std::vector<std::uint32_t> pixels = decodeWith(path, format, 4, 4, block);
        if (first.empty())
            first = pixels;
        EXPECT_EQ(pixels, first) << format.name << ": the paths differ";
    }
    return first;
}

} // namespace

// ---- colour blocks ----

TEST(DxtColorBlock, ColorTablesOfBothModes)
{
    // Each row takes the indices 0, 1, 2, 3 from left to right (index byte 0xE4), so a row
    // shows the whole colour table.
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
        std::vector<std::uint32_t> pixels = decodeBlock(kDxt1, colorBlock(k.c0, k.c1, 0xE4, 0xE4, 0xE4, 0xE4));
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                EXPECT_EQ(pixels[std::size_t(4 * y + x)], word(k.entries[x])) << k.what << " at " << x << "," << y;
    }
}

TEST(DxtColorBlock, EachRowTakesItsIndicesFromTheLowBitsUp)
{
    // Rows 0xE4 (indices 0 1 2 3), 0x1B (3 2 1 0), 0x00 (0 0 0 0), 0xC6 (2 1 0 3).
    Bgra const table[4] = {{248, 252, 248, 255}, {0, 0, 0, 255}, {165, 168, 165, 255}, {82, 84, 82, 255}};
    std::vector<std::uint32_t> pixels = decodeBlock(kDxt1, colorBlock(0xFFFF, 0x0000, 0xE4, 0x1B, 0x00, 0xC6));
    int const expected[4][4] = {{0, 1, 2, 3}, {3, 2, 1, 0}, {0, 0, 0, 0}, {2, 1, 0, 3}};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(pixels[std::size_t(4 * y + x)], word(table[expected[y][x]])) << x << "," << y;
}

TEST(DxtColorBlock, Dxt3AndDxt5ColorBlocksAlwaysHoldFourColors)
{
    // Colour 0 below colour 1, which in DXT1 chooses three colours and transparent yellow;
    // in DXT3 and DXT5 the same colour block is four colours, and every alpha comes from the
    // alpha block. Row 0 shows the table (0xE4).
    Bytes colors = colorBlock(0x0000, 0xFFFF, 0xE4, 0xE4, 0xE4, 0xE4);
    int const four[4][3] = {{0, 0, 0}, {248, 252, 248}, {82, 84, 82}, {165, 168, 165}};
    // DXT3: every alpha nibble 8 (136). DXT5: a0 = a1 = 100, every index 0.
    struct Case {
        Format format;
        Bytes alpha;
        int alphaValue;
    } const cases[] = {
        {kDxt3, Bytes(8, 0x88), 136},
        {kDxt5, Bytes{100, 100, 0, 0, 0, 0, 0, 0}, 100},
    };
    for (Case const& k : cases) {
        std::vector<std::uint32_t> pixels = decodeBlock(k.format, concat(k.alpha, colors));
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(pixels[std::size_t(x)], word(Bgra{four[x][0], four[x][1], four[x][2], k.alphaValue}))
                << k.format.name << " entry " << x;
    }
    // Equal endpoints too: every entry is the endpoint colour.
    std::vector<std::uint32_t> equal
        = decodeBlock(kDxt5, concat({255, 0, 0, 0, 0, 0, 0, 0}, colorBlock(0x7BEF, 0x7BEF, 0xE4, 0, 0, 0)));
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(equal[std::size_t(x)], word(Bgra{120, 124, 120, 255})) << "equal endpoints, entry " << x;
    // DXT1 keeps the alpha 0 of the table's transparent yellow.
    EXPECT_EQ(decodeBlock(kDxt1, colors)[3], word(Bgra{0, 255, 255, 0}));
}

// ---- alpha blocks ----

TEST(DxtAlphaBlock, Dxt3NibblesAreRepeatedIntoBothHalves)
{
    // Row 0 holds the nibbles 0, 1, 8, 15 (word 0xF810); rows 1 to 3 count 2..13 upwards.
    Bytes alpha = {0x10, 0xF8, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC};
    int const nibbles[16] = {0, 1, 8, 15, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
    // The colour block: red 0xF800 over black, every index 0: (0, 0, 248).
    std::vector<std::uint32_t> pixels = decodeBlock(kDxt3, concat(alpha, colorBlock(0xF800, 0, 0, 0, 0, 0)));
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(pixels[std::size_t(i)], word(Bgra{0, 0, 248, nibbles[i] * 17})) << i;
}

TEST(DxtAlphaBlock, Dxt5AlphaTablesOfBothModes)
{
    // Pixel i takes index i AND 7: 0 1 2 3 4 5 6 7 0 1 ...; the 48-bit number of that
    // sequence is 0xFAC688FAC688 (bytes 88 C6 FA, twice), so pixels 0 to 7 show the table.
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
        Bytes alpha
            = {static_cast<unsigned char>(k.a0), static_cast<unsigned char>(k.a1), 0x88, 0xC6, 0xFA, 0x88, 0xC6, 0xFA};
        std::vector<std::uint32_t> pixels = decodeBlock(kDxt5, concat(alpha, colorBlock(0x001F, 0, 0, 0, 0, 0)));
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(pixels[std::size_t(i)], word(Bgra{248, 0, 0, k.entries[i % 8]}))
                << k.a0 << "/" << k.a1 << " pixel " << i;
    }
}

// ---- BC4 and BC5 ----

TEST(Bc4Block, TablesRoundToNearest)
{
    // Pixels 0 to 7 take indices 0 to 7, as in the DXT5 alpha test above.
    struct Case {
        char const* what;
        bool isSigned;
        int e0, e1; // as stored bytes
        int entries[8];
    } const cases[] = {
        // (6 x 255 + 0) / 7 = 218.57 -> 219, 182.14 -> 182, 145.71 -> 146, 109.29 -> 109 ...
        {"unsigned, eight values", false, 255, 0, {255, 0, 219, 182, 146, 109, 73, 36}},
        {"unsigned, 200 over 10", false, 200, 10, {200, 10, 173, 146, 119, 91, 64, 37}},
        // (4 x 0 + 255) / 5 = 51 exactly; six values, then 0 and 255.
        {"unsigned, six values", false, 0, 255, {0, 255, 51, 102, 153, 204, 0, 255}},
        {"unsigned, equal", false, 7, 7, {7, 7, 7, 7, 7, 7, 0, 255}},
        // Signed 127 (1) over -127 (-1): the values k/7 of the way from 1 to -1, then mapped
        // onto 0..255: 127 - 254 k / 7 -> (v + 127) x 255 / 254.
        {"signed, eight values", true, 127, 0x81, {255, 0, 219, 182, 146, 109, 73, 36}},
        // -128 counts as -127: the same table as -127, in the six-value mode with -127 first.
        {"signed, -128 as -127", true, 0x80, 127, {0, 255, 51, 102, 153, 204, 0, 255}},
        // Signed 0 lies halfway between two bytes and rounds up to 128; 0 and 0 are equal,
        // so the table is in its six-value mode.
        {"signed, zero", true, 0, 0, {128, 128, 128, 128, 128, 128, 0, 255}},
        // 64 over -64: (64 + 127) x 255 / 254 = 191.75 -> 192, -64 -> 63.25 -> 63; entry 2 is
        // 6/7 of the way to 64, 45.71 -> 172.65 -> 173.
        {"signed, 64 over -64", true, 64, 0xC0, {192, 63, 173, 155, 137, 118, 100, 82}},
    };
    for (Case const& k : cases) {
        Bytes block
            = {static_cast<unsigned char>(k.e0), static_cast<unsigned char>(k.e1), 0x88, 0xC6, 0xFA, 0x88, 0xC6, 0xFA};
        Format const& format = k.isSigned ? kBc4Signed : kBc4;
        std::vector<std::uint32_t> pixels = decodeBlock(format, block);
        std::vector<std::uint32_t> reference = decodeReference(format, 4, 4, block);
        for (int i = 0; i < 16; ++i) {
            int v = k.entries[i % 8];
            EXPECT_EQ(pixels[std::size_t(i)], word(Bgra{v, v, v, 255})) << k.what << " pixel " << i;
            EXPECT_EQ(reference[std::size_t(i)], word(Bgra{v, v, v, 255}))
                << k.what << ": the transcription, pixel " << i;
        }
    }
}

TEST(Bc5Block, RedThenGreenWithBlueZero)
{
    // Red block: 255 over 0, every index 2 (219); green block: 0 over 255 (six values),
    // every index 7 (255). 3-bit index 2 in all 16 places is 0x492492492492 (bytes 92 24 49).
    Bytes block = {255, 0, 0x92, 0x24, 0x49, 0x92, 0x24, 0x49, 0, 255, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    for (bool isSigned : {false, true}) {
        Format const& format = isSigned ? kBc5Signed : kBc5;
        std::vector<std::uint32_t> pixels = decodeBlock(format, block);
        // Signed, the bytes are other numbers: red -1 under 0 is the six-value mode, its entry
        // 2 (4 x -1 + 0) / 5 = -0.8 -> 126.7 -> 127; green 0 over -1 the eight-value mode, its
        // entry 7 (0 + 6 x -1) / 7 -> 126.6 -> 127.
        std::uint32_t expected = isSigned ? word(Bgra{0, 127, 127, 255}) : word(Bgra{0, 255, 219, 255});
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(pixels[std::size_t(i)], expected) << (isSigned ? "signed" : "unsigned") << " pixel " << i;
    }
}

// ---- the grid walk ----

namespace {

// Block n of a grid is a solid colour of its own, with the value n + 1 in each layout's terms.
Bytes numberedBlocks(Format const& format, std::size_t count)
{
    Bytes data;
    for (std::size_t n = 0; n < count; ++n) {
        auto v = static_cast<unsigned char>(n + 1);
        switch (format.layout) {
        case DxtLayout::Dxt1:
            append(data, colorBlock(unsigned(n + 1), 0, 0, 0, 0, 0));
            break;
        case DxtLayout::Dxt3:
            append(data, Bytes(8, 0x77));
            append(data, colorBlock(unsigned(n + 1), 0, 0, 0, 0, 0));
            break;
        case DxtLayout::Dxt5:
            append(data, Bytes{119, 0, 0, 0, 0, 0, 0, 0});
            append(data, colorBlock(unsigned(n + 1), 0, 0, 0, 0, 0));
            break;
        case DxtLayout::Bc4:
        case DxtLayout::Bc4Signed:
            append(data, Bytes{v, 0, 0, 0, 0, 0, 0, 0});
            break;
        case DxtLayout::Bc5:
        case DxtLayout::Bc5Signed:
            append(data, Bytes{v, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0});
            break;
        }
    }
    return data;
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
    for (BlockPath path : blockPaths()) {
        for (Format const& format : kFormats) {
            for (Case const& k : cases) {
                EXPECT_EQ(gi::blockDataSize(k.width, k.height, std::size_t(format.blockSize)),
                    k.blocks * std::size_t(format.blockSize));
                EXPECT_EQ(gi::dxtBlockSize(format.layout), std::size_t(format.blockSize));
                // One block more than the grid: it must never show.
                Bytes data = numberedBlocks(format, k.blocks + 1);
                std::vector<std::uint32_t> pixels = decodeWith(path, format, k.width, k.height, data);
                unsigned columns = (k.width + 3) / 4;
                for (unsigned y = 0; y < k.height; ++y) {
                    for (unsigned x = 0; x < k.width; ++x) {
                        std::size_t n = (y / 4) * columns + x / 4;
                        Bytes block(data.begin() + long(n * std::size_t(format.blockSize)),
                            data.begin() + long((n + 1) * std::size_t(format.blockSize)));
                        ASSERT_EQ(pixels[y * k.width + x], decodeReference(format, 1, 1, block)[0])
                            << pathName(path) << " " << format.name << " " << k.width << "x" << k.height << " at " << x
                            << "," << y;
                    }
                }
            }
        }
    }
}

TEST(DxtGrid, DataSizesOfTheLargestGridsDoNotWrap)
{
    EXPECT_EQ(gi::blockDataSize(0xFFFFFFFFu, 0xFFFFFFFFu, 8), (std::uint64_t(1) << 60) * 8);
    EXPECT_EQ(gi::blockDataSize(0xFFFFFFFFu, 0xFFFFFFFFu, 16), ~std::uint64_t(0));
    EXPECT_EQ(gi::blockDataSize(0xFFFFFFFDu, 1, 16), (std::uint64_t(1) << 30) * 16);
    EXPECT_EQ(gi::blockDataSize(0, 100, 16), 0u);
}

TEST(DxtGrid, EmptyImagesReadNothing)
{
    unsigned char const block[16] = {};
    for (BlockPath path : blockPaths()) {
        for (Format const& format : kFormats) {
            G_Color sentinel(1, 2, 3, 4);
            // A zero width or height, with a non-zero other side, writes no pixel: the one
            // pixel given must survive.
            for (auto size : {std::pair<unsigned, unsigned>{0, 4}, {4, 0}, {0, 0}}) {
                gi::decompressDXT(path, format.layout, sizeHeader(size.first, size.second), block, 0, &sentinel);
                EXPECT_EQ(word(sentinel), word(Bgra{3, 2, 1, 4}));
            }
        }
    }
}

// ---- against the transcription of the rules ----

namespace {

// Random blocks in which both colour modes (and equal endpoints) and both alpha and BC4
// modes (and equal endpoints) are common, since real encoders rarely write some of them.
Bytes randomBlocks(Format const& format, std::size_t count, std::mt19937& random)
{
    Bytes data(count * std::size_t(format.blockSize));
    for (unsigned char& b : data)
        b = static_cast<unsigned char>(random());
    bool const bc
        = format.layout != DxtLayout::Dxt1 && format.layout != DxtLayout::Dxt3 && format.layout != DxtLayout::Dxt5;
    for (std::size_t n = 0; n < count; ++n) {
        unsigned char* block = data.data() + n * std::size_t(format.blockSize);
        if (bc) {
            for (int half = 0; half < format.blockSize / 8; ++half) {
                unsigned char* channel = block + 8 * half;
                switch (random() % 4) {
                case 0:
                    channel[1] = channel[0];
                    break;
                case 1:
                    channel[0] = static_cast<unsigned char>(0x80 | random() % 2);
                    break;
                default:
                    break;
                }
            }
            continue;
        }
        unsigned char* colors = format.blockSize == 16 ? block + 8 : block;
        switch (random() % 4) {
        case 0: // equal endpoints
            colors[2] = colors[0];
            colors[3] = colors[1];
            break;
        case 1: // endpoints swapped into the other order
            std::swap(colors[0], colors[2]);
            std::swap(colors[1], colors[3]);
            break;
        default:
            break;
        }
        if (format.layout == DxtLayout::Dxt5 && random() % 4 == 0)
            block[1] = block[0];
    }
    return data;
}

} // namespace

TEST(DxtAgainstReference, RandomBlocksOfEverySizeAndMode)
{
    std::mt19937 random(20261223);
    unsigned const sizes[][2] = {{4, 4}, {8, 8}, {64, 4}, {70, 46}, {13, 7}, {1, 1}, {2, 3}, {17, 33}, {128, 64}};
    for (BlockPath path : blockPaths()) {
        for (Format const& format : kFormats) {
            for (auto const& size : sizes) {
                for (int round = 0; round < 4; ++round) {
                    std::size_t blocks = ((size[0] + 3) / 4) * ((size[1] + 3) / 4);
                    Bytes data = randomBlocks(format, blocks, random);
                    EXPECT_EQ(decodeWith(path, format, size[0], size[1], data),
                        decodeReference(format, size[0], size[1], data))
                        << pathName(path) << " " << format.name << " " << size[0] << "x" << size[1];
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
    // three-colour mode, with every index used; in DXT3 and DXT5 every one in four colours.
    Bytes dxt1;
    Bytes dxt3;
    for (unsigned i = 0; i < 64; ++i) {
        for (unsigned j = 0; j < 64; ++j) {
            unsigned c0 = (i & 31) << 11 | i << 5 | (i & 31);
            unsigned c1 = (j & 31) << 11 | j << 5 | (j & 31);
            Bytes block = colorBlock(c0, c1, 0xE4, 0x1B, 0xE4, 0x1B);
            append(dxt1, block);
            append(dxt3, Bytes(8, static_cast<unsigned char>(i ^ j)));
            append(dxt3, block);
        }
    }
    for (BlockPath path : blockPaths()) {
        EXPECT_EQ(decodeWith(path, kDxt1, 256, 256, dxt1), decodeReference(kDxt1, 256, 256, dxt1)) << pathName(path);
        EXPECT_EQ(decodeWith(path, kDxt3, 256, 256, dxt3), decodeReference(kDxt3, 256, 256, dxt3)) << pathName(path);
    }
}

TEST(DxtAgainstReference, EveryAlphaPair)
{
    // All 256 x 256 pairs (a0, a1), each block using all eight indices twice, as DXT5 alpha
    // and as both BC4 forms; and every DXT3 nibble in every position.
    Bytes dxt5;
    Bytes dxt3;
    Bytes bc4;
    for (unsigned a0 = 0; a0 < 256; ++a0) {
        for (unsigned a1 = 0; a1 < 256; ++a1) {
            Bytes alpha
                = {static_cast<unsigned char>(a0), static_cast<unsigned char>(a1), 0x88, 0xC6, 0xFA, 0x88, 0xC6, 0xFA};
            Bytes colors = colorBlock(a0 * 256 + a1, a1 * 256 + a0, 0xE4, 0x1B, 0x4E, 0xB1);
            append(dxt5, alpha);
            append(dxt5, colors);
            append(bc4, alpha);
            auto nibbles = static_cast<unsigned char>(a0 + a1);
            for (int k = 0; k < 8; ++k)
                dxt3.push_back(static_cast<unsigned char>(nibbles + 17 * k));
            append(dxt3, colors);
        }
    }
    for (BlockPath path : blockPaths()) {
        EXPECT_EQ(decodeWith(path, kDxt5, 1024, 1024, dxt5), decodeReference(kDxt5, 1024, 1024, dxt5))
            << pathName(path);
        EXPECT_EQ(decodeWith(path, kDxt3, 1024, 1024, dxt3), decodeReference(kDxt3, 1024, 1024, dxt3))
            << pathName(path);
    }
    EXPECT_EQ(decodeWith(BlockPath::Automatic, kBc4, 1024, 256, bc4), decodeReference(kBc4, 1024, 256, bc4));
    EXPECT_EQ(
        decodeWith(BlockPath::Automatic, kBc4Signed, 1024, 256, bc4), decodeReference(kBc4Signed, 1024, 256, bc4));
}

TEST(DxtDecode, TheNamedDecodersTakeTheBestPath)
{
    std::mt19937 random(7);
    using Decoder = void (*)(gi::DdsHeader const&, unsigned char const*, std::size_t, G_Color*);
    Decoder const decoders[] = {gi::decompressDXT1, gi::decompressDXT3, gi::decompressDXT5,
        gi::decompressDxtLayout<DxtLayout::Bc4>, gi::decompressDxtLayout<DxtLayout::Bc4Signed>,
        gi::decompressDxtLayout<DxtLayout::Bc5>, gi::decompressDxtLayout<DxtLayout::Bc5Signed>};
    for (std::size_t f = 0; f < std::size(kFormats); ++f) {
        Format const& format = kFormats[f];
        Bytes data = randomBlocks(format, 12, random);
        std::vector<G_Color> pixels(14 * 9);
        decoders[f](sizeHeader(14, 9), data.data(), data.size(), pixels.data());
        EXPECT_EQ(words(pixels), decodeReference(format, 14, 9, data)) << format.name;
    }
}
