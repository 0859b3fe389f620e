#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "G_Image.h"
#include "G_ImageException.h"
#include "common/counters.h"
#include "common/pixel_limit_checks.h"
#include "common/pixels.h"
#include "common/sample_fingerprint.h"

namespace {

using Bytes = std::vector<unsigned char>;

struct Access : G_Image {
    using G_Image::saveBufferTGA;
};

// A TGA file built field by field. The header starts as a type-2, 24-bit, top-down image of
// the given size with no ID and no colour map; the other calls append the parts that follow
// the header, in file order.
struct Tga {
    Bytes bytes;

    Tga(unsigned type, unsigned width, unsigned height, unsigned depth, unsigned descriptor)
        : bytes(18, 0)
    {
        bytes[2] = static_cast<unsigned char>(type); // image type
        put16(12, width); // width
        put16(14, height); // height
        bytes[16] = static_cast<unsigned char>(depth); // bits per pixel
        bytes[17] = static_cast<unsigned char>(descriptor); // image descriptor, bit 5 top-down
    }
    // Sets the ID length and appends the ID bytes.
    Tga& id(unsigned length, Bytes const& content)
    {
        bytes[0] = static_cast<unsigned char>(length);
        return append(content);
    }
    // Sets the colour-map fields (map type 1, first entry, length, entry size) and appends
    // the entries.
    Tga& colorMap(unsigned first, unsigned length, unsigned entryBits, Bytes const& entries)
    {
        bytes[1] = 1;
        put16(3, first);
        put16(5, length);
        bytes[7] = static_cast<unsigned char>(entryBits);
        return append(entries);
    }
    Tga& append(Bytes const& more)
    {
        bytes.insert(bytes.end(), more.begin(), more.end());
        return *this;
    }
    void put16(std::size_t offset, unsigned value)
    {
        bytes[offset] = static_cast<unsigned char>(value & 0xFF);
        bytes[offset + 1] = static_cast<unsigned char>((value >> 8) & 0xFF);
    }
    operator Bytes() const { return bytes; }
};

// Loads the bytes through the buffer entry point, telling the reader the given length.
void load(G_Image& image, Bytes bytes, int size)
{
    image.construct(G_Image::TGA, reinterpret_cast<char*>(bytes.data()), size);
}

void load(G_Image& image, Bytes const& bytes)
{
    load(image, bytes, static_cast<int>(bytes.size()));
}

std::string decodeError(char const* detail)
{
    return std::string("Failed to decode TGA image: \"") + detail + "\"";
}

Bytes repeat(std::size_t count, unsigned char value)
{
    return Bytes(count, value);
}

} // namespace

TEST(TgaReader, DecodesEachSupportedKind)
{
    // A 16-bit pixel of red 3, green 16, blue 28 (0x0E1C), which widen to 24, 131 and 230,
    // with the top bit clear and set.
    Bytes const low = {0x1C, 0x0E}, high = {0x1C, 0x8E};
    Pixel const widened{230, 131, 24, 255}, widenedClear{230, 131, 24, 0};
    struct Case {
        char const* name;
        Bytes file;
        int width, height;
        std::vector<Pixel> pixels;
        int blocks; // counted allocations during the load: the pixel array, and a colour map
    } const cases[] = {
        {"24-bit top-down", Tga(2, 2, 1, 24, 0x20).append({1, 2, 3, 4, 5, 6}), 2, 1, {{1, 2, 3, 255}, {4, 5, 6, 255}},
            1},
        {"24-bit bottom-up: the first stored row is the last image row",
            Tga(2, 1, 2, 24, 0x00).append({1, 2, 3, 4, 5, 6}), 1, 2, {{4, 5, 6, 255}, {1, 2, 3, 255}}, 1},
        {"32-bit keeps its alpha bytes", Tga(2, 2, 1, 32, 0x20).append({1, 2, 3, 0, 4, 5, 6, 128}), 2, 1,
            {{1, 2, 3, 0}, {4, 5, 6, 128}}, 1},
        {"depth 31 counts as three bytes", Tga(2, 1, 1, 31, 0x20).append({7, 8, 9}), 1, 1, {{7, 8, 9, 255}}, 1},
        {"depth 39 counts as four bytes", Tga(2, 1, 1, 39, 0x20).append({7, 8, 9, 10}), 1, 1, {{7, 8, 9, 10}}, 1},
        {"16-bit without alpha bits: the top bit is not alpha", Tga(2, 2, 1, 16, 0x20).append(low).append(high), 2, 1,
            {widened, widened}, 1},
        {"16-bit with one alpha bit: set is opaque, clear transparent", Tga(2, 2, 1, 16, 0x21).append(high).append(low),
            2, 1, {widened, widenedClear}, 1},
        {"16-bit with eight alpha bits: the top bit is not alpha", Tga(2, 1, 1, 16, 0x28).append(low), 1, 1, {widened},
            1},
        {"depth 15 is 5-5-5 in two bytes, without alpha whatever the descriptor",
            Tga(2, 2, 1, 15, 0x21).append(low).append(high), 2, 1, {widened, widened}, 1},
        {"depth 23 counts as two bytes", Tga(2, 1, 1, 23, 0x20).append({0xFF, 0x7F}), 1, 1, {{255, 255, 255, 255}}, 1},
        {"grey, depth 8", Tga(3, 3, 1, 8, 0x20).append({0, 17, 255}), 3, 1,
            {{0, 0, 0, 255}, {17, 17, 17, 255}, {255, 255, 255, 255}}, 1},
        {"grey, depth 15 loads as 8-bit grey", Tga(3, 1, 1, 15, 0x20).append({99}), 1, 1, {{99, 99, 99, 255}}, 1},
        {"colour map of 32-bit entries: their fourth byte is not alpha",
            Tga(1, 2, 1, 8, 0x20).colorMap(0, 2, 32, {10, 20, 30, 0, 40, 50, 60, 0}).append({1, 0}), 2, 1,
            {{40, 50, 60, 255}, {10, 20, 30, 255}}, 2},
        {"colour map of 24-bit entries", Tga(1, 1, 1, 8, 0x20).colorMap(0, 1, 24, {10, 20, 30}).append({0}), 1, 1,
            {{10, 20, 30, 255}}, 2},
        {"colour map of 16-bit entries: their top bit is not alpha",
            Tga(1, 2, 1, 8, 0x20).colorMap(0, 2, 16, {0x1C, 0x0E, 0xFF, 0x7F}).append({1, 0}), 2, 1,
            {{255, 255, 255, 255}, widened}, 2},
        {"colour map of 15-bit entries, two bytes each",
            Tga(1, 2, 1, 8, 0x20).colorMap(0, 2, 15, {0x1C, 0x8E, 0x00, 0x00}).append({0, 1}), 2, 1,
            {widened, {0, 0, 0, 255}}, 2},
        {"a colour map from index 5: indices below it and past it give opaque black",
            Tga(1, 4, 1, 8, 0x20).colorMap(5, 2, 24, {10, 20, 30, 40, 50, 60}).append({4, 5, 6, 7}), 4, 1,
            {{0, 0, 0, 255}, {10, 20, 30, 255}, {40, 50, 60, 255}, {0, 0, 0, 255}}, 2},
        {"a colour map from index 254 with entries beyond index 255",
            Tga(1, 3, 1, 8, 0x20).colorMap(254, 4, 24, {1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4}).append({255, 254, 0}), 3,
            1, {{2, 2, 2, 255}, {1, 1, 1, 255}, {0, 0, 0, 255}}, 2},
        {"an index beyond a short colour map gives opaque black",
            Tga(1, 2, 1, 8, 0x20).colorMap(0, 1, 24, {10, 20, 30}).append({0, 200}), 2, 1,
            {{10, 20, 30, 255}, {0, 0, 0, 255}}, 2},
        {"an empty colour map gives opaque black", Tga(1, 1, 1, 8, 0x20).colorMap(0, 0, 24, {}).append({0}), 1, 1,
            {{0, 0, 0, 255}}, 2},
        {"the ID field is skipped", Tga(2, 1, 1, 24, 0x20).id(200, repeat(200, 0xEE)).append({1, 2, 3}), 1, 1,
            {{1, 2, 3, 255}}, 1},
        {"a colour map of 256 24-bit entries on a true-colour file is skipped",
            Tga(2, 1, 1, 24, 0x20).colorMap(0, 256, 24, repeat(768, 0xEE)).append({1, 2, 3}), 1, 1, {{1, 2, 3, 255}},
            1},
        {"a skipped colour map's byte count rounds down: 3 entries of 15 bits are 5 bytes",
            Tga(2, 1, 1, 24, 0x20).colorMap(7, 3, 15, repeat(5, 0xEE)).append({1, 2, 3}), 1, 1, {{1, 2, 3, 255}}, 1},
        {"bytes after the pixels are not read", Tga(2, 1, 1, 24, 0x20).append({1, 2, 3, 0xAA, 0xBB}), 1, 1,
            {{1, 2, 3, 255}}, 1},
        {"width 0: no pixel data", Tga(2, 0, 5, 24, 0x20), 0, 5, {}, 1},
        {"height 0: no pixel data", Tga(3, 7, 0, 8, 0x00), 7, 0, {}, 1},
        // Run-length packets: a header byte, bit 7 set for a run of one pixel value and
        // clear for raw pixels, the low seven bits the pixel count minus one.
        {"run-length: a run of 5 across the row end, then one raw pixel",
            Tga(10, 3, 2, 24, 0x20).append({0x84, 1, 2, 3, 0x00, 4, 5, 6}), 3, 2,
            {{1, 2, 3, 255}, {1, 2, 3, 255}, {1, 2, 3, 255}, {1, 2, 3, 255}, {1, 2, 3, 255}, {4, 5, 6, 255}}, 1},
        {"run-length: raw pixels across the row end of a bottom-up image",
            Tga(10, 2, 2, 24, 0x00).append({0x03, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4}), 2, 2,
            {{3, 3, 3, 255}, {4, 4, 4, 255}, {1, 1, 1, 255}, {2, 2, 2, 255}}, 1},
        {"run-length: a packet of 128 pixels", Tga(10, 128, 1, 24, 0x20).append({0xFF, 9, 8, 7}), 128, 1,
            std::vector<Pixel>(128, Pixel{9, 8, 7, 255}), 1},
        {"run-length 32-bit keeps its alpha bytes",
            Tga(10, 3, 1, 32, 0x20).append({0x00, 1, 2, 3, 4, 0x81, 5, 6, 7, 8}), 3, 1,
            {{1, 2, 3, 4}, {5, 6, 7, 8}, {5, 6, 7, 8}}, 1},
        {"run-length 16-bit with one alpha bit", Tga(10, 3, 1, 16, 0x21).append({0x81, 0x1C, 0x0E, 0x00, 0xFF, 0xFF}),
            3, 1, {widenedClear, widenedClear, {255, 255, 255, 255}}, 1},
        {"run-length colour-mapped, from a map that starts at index 2",
            Tga(9, 4, 1, 8, 0x20).colorMap(2, 2, 24, {10, 20, 30, 40, 50, 60}).append({0x81, 2, 0x01, 3, 9}), 4, 1,
            {{10, 20, 30, 255}, {10, 20, 30, 255}, {40, 50, 60, 255}, {0, 0, 0, 255}}, 2},
        {"run-length grey", Tga(11, 4, 1, 8, 0x20).append({0x82, 77, 0x00, 5}), 4, 1,
            {{77, 77, 77, 255}, {77, 77, 77, 255}, {77, 77, 77, 255}, {5, 5, 5, 255}}, 1},
        {"run-length, width 0: no packets", Tga(10, 0, 5, 24, 0x20), 0, 5, {}, 1},
    };
    for (Case const& k : cases) {
        SCOPED_TRACE(k.name);
        CounterCheck counters;
        {
            G_Image image;
            load(image, k.file);
            EXPECT_TRUE(image.isConstructed());
            EXPECT_EQ(image.width(), k.width);
            EXPECT_EQ(image.height(), k.height);
            EXPECT_NE(image.getImageData(), nullptr);
            EXPECT_FALSE(image.containsAlphaChannel());
            EXPECT_FALSE(image.isDdsFormat());
            EXPECT_EQ(pixelsOf(image), k.pixels);
            EXPECT_EQ(counters.newBlocks(), k.blocks);
            // Only the pixel array is still held.
            EXPECT_EQ(counters.deletedBlocks(), k.blocks - 1);
        }
        EXPECT_TRUE(counters.balanced());
    }
}

// Grey with alpha: two bytes a pixel, grey then alpha, with eight alpha bits in the
// descriptor; the only TGA layout whose alpha the reader vouches for with the flag.
TEST(TgaReader, GreyWithAlphaKeepsItsAlphaAndSetsTheFlag)
{
    struct Case {
        char const* name;
        Bytes file;
        int width, height;
        std::vector<Pixel> pixels;
    } const cases[] = {
        {"type 3, top-down", Tga(3, 2, 1, 16, 0x28).append({10, 0, 200, 128}), 2, 1,
            {{10, 10, 10, 0}, {200, 200, 200, 128}}},
        {"type 3, bottom-up", Tga(3, 1, 2, 16, 0x08).append({1, 2, 3, 4}), 1, 2, {{3, 3, 3, 4}, {1, 1, 1, 2}}},
        {"type 11: a run across the row end, then a raw pixel",
            Tga(11, 2, 2, 16, 0x28).append({0x82, 50, 60, 0x00, 70, 80}), 2, 2,
            {{50, 50, 50, 60}, {50, 50, 50, 60}, {50, 50, 50, 60}, {70, 70, 70, 80}}},
        {"type 11, right to left", Tga(11, 2, 1, 16, 0x38).append({0x01, 1, 2, 3, 4}), 2, 1,
            {{3, 3, 3, 4}, {1, 1, 1, 2}}},
    };
    for (Case const& k : cases) {
        SCOPED_TRACE(k.name);
        CounterCheck counters;
        {
            G_Image image;
            load(image, k.file);
            EXPECT_EQ(image.width(), k.width);
            EXPECT_EQ(image.height(), k.height);
            EXPECT_TRUE(image.containsAlphaChannel());
            EXPECT_EQ(pixelsOf(image), k.pixels);
        }
        EXPECT_TRUE(counters.balanced());
    }
}

// Four 2 x 2 files, one per value of the two origin bits (bit 4 right-to-left, bit 5
// top-down), each uncompressed and run-length coded as one raw packet across the row end.
TEST(TgaReader, OriginCornersPlaceRowsAndColumns)
{
    auto file = [](unsigned char type, unsigned char descriptor) {
        Bytes header{
            0, // ID length
            0, // colour-map type
            type, // image type: true-colour, uncompressed (2) or run-length coded (10)
            0, 0, // colour-map first entry
            0, 0, // colour-map length
            0, // colour-map entry size
            0, 0, // x origin
            0, 0, // y origin
            2, 0, // width 2
            2, 0, // height 2
            24, // bits per pixel
            descriptor, // image descriptor
        };
        if (type == 10)
            header.push_back(0x03); // one raw packet of four pixels
        // Stored pixels, blue green red: A, B in the first stored row, C, D in the second.
        Bytes const pixels{0x0A, 0x0A, 0x0A, 0x0B, 0x0B, 0x0B, 0x0C, 0x0C, 0x0C, 0x0D, 0x0D, 0x0D};
        header.insert(header.end(), pixels.begin(), pixels.end());
        return header;
    };
    Pixel const a{10, 10, 10, 255}, b{11, 11, 11, 255}, c{12, 12, 12, 255}, d{13, 13, 13, 255};
    struct Case {
        unsigned char descriptor;
        Pixel topLeft, topRight, bottomLeft, bottomRight;
    } const cases[] = {
        {0x00, c, d, a, b}, // bottom-left origin
        {0x10, d, c, b, a}, // bottom-right origin
        {0x20, a, b, c, d}, // top-left origin
        {0x30, b, a, d, c}, // top-right origin
    };
    for (unsigned char type : {2, 10}) {
        for (Case const& k : cases) {
            SCOPED_TRACE("type " + std::to_string(type) + ", descriptor " + std::to_string(k.descriptor));
            CounterCheck counters;
            {
                G_Image image;
                load(image, file(type, k.descriptor));
                ASSERT_EQ(image.width(), 2);
                ASSERT_EQ(image.height(), 2);
                EXPECT_EQ(pixelsOf(image), (std::vector<Pixel>{k.topLeft, k.topRight, k.bottomLeft, k.bottomRight}));
            }
            EXPECT_TRUE(counters.balanced());
        }
    }
}

// Every five-bit level, in the blue channel of a row of 32 pixels and in the green and red
// channels of the same levels reversed.
TEST(TgaReader, FiveBitChannelsWidenAsV255Over31RoundedDown)
{
    unsigned char const levels[32] = {0, 8, 16, 24, 32, 41, 49, 57, 65, 74, 82, 90, 98, 106, 115, 123, 131, 139, 148,
        156, 164, 172, 180, 189, 197, 205, 213, 222, 230, 238, 246, 255};
    Tga file(2, 32, 1, 16, 0x20);
    for (unsigned v = 0; v < 32; ++v) {
        unsigned word = (v << 10) | ((31 - v) << 5) | v; // red, green, blue
        file.append({static_cast<unsigned char>(word & 0xFF), static_cast<unsigned char>(word >> 8)});
    }
    CounterCheck counters;
    {
        G_Image image;
        load(image, file);
        for (int v = 0; v < 32; ++v) {
            SCOPED_TRACE(v);
            EXPECT_EQ(image[v].m_uBlue, levels[v]);
            EXPECT_EQ(image[v].m_uGreen, levels[31 - v]);
            EXPECT_EQ(image[v].m_uRed, levels[v]);
            EXPECT_EQ(image[v].m_uAlpha, 255);
        }
    }
    EXPECT_TRUE(counters.balanced());
}

TEST(TgaReader, RefusesMalformedFiles)
{
    char const* truncated = "Truncated file";
    char const* unsupported = "Unsupported format";
    char const* colorMapDepth = "Unsupported color depth in TGA_UNCOMPRESSEDCOLORMAP";
    char const* trueColorDepth = "Unsupported color depth in TGA_UNCOMPRESSEDRGB";
    char const* greyDepth = "Unsupported color depth in TGA_UNCOMPRESSEDBW";
    Bytes const header = Tga(2, 2, 2, 24, 0x20);
    struct Case {
        char const* name;
        Bytes file;
        std::string detail;
        int blocks; // counted allocations before the refusal, all given back
    } const cases[] = {
        {"no bytes", {}, truncated, 0},
        {"a header of 17 bytes", Bytes(header.begin(), header.end() - 1), truncated, 0},
        {"an ID length past the end", Tga(2, 1, 1, 24, 0x20).id(5, {1, 2, 3}), truncated, 0},
        {"a colour map past the end", Tga(1, 1, 1, 8, 0x20).colorMap(0, 256, 24, repeat(100, 0)), truncated, 0},
        {"a colour map of 65535 32-bit entries in a tiny file", Tga(1, 1, 1, 8, 0x20).colorMap(0, 65535, 32, {}),
            truncated, 0},
        {"a skipped colour map past the end", Tga(2, 1, 1, 24, 0x20).colorMap(0, 256, 32, repeat(1000, 0)), truncated,
            0},
        {"pixel rows past the end", Tga(2, 2, 2, 24, 0x20).append(repeat(11, 0)), truncated, 0},
        {"colour-mapped pixel rows past the end: refused before the map is allocated",
            Tga(1, 2, 2, 8, 0x20).colorMap(0, 1, 24, {1, 2, 3}).append({0, 0, 0}), truncated, 0},
        {"65535 x 65535 x 32 bits from an 18-byte file", Tga(2, 65535, 65535, 32, 0x20), truncated, 0},
        {"65535 x 65535 grey from a 22-byte file", Tga(3, 65535, 65535, 8, 0x00).append({1, 2, 3, 4}), truncated, 0},
        {"65535 x 65535 x 16 bits from an 18-byte file", Tga(2, 65535, 65535, 16, 0x20), truncated, 0},
        {"run-length 65535 x 65535 x 32 bits in fewer bytes than its densest coding",
            Tga(10, 65535, 65535, 32, 0x20).append(repeat(1000, 0xFF)), truncated, 0},
        {"run-length with an ID past the end", Tga(10, 1, 1, 24, 0x20).id(255, {}), truncated, 0},
        // Two rows of 128 need two packets of a header and an index, four bytes after the map.
        {"run-length colour-mapped: the densest coding is counted after the map",
            Tga(9, 128, 2, 8, 0x20).colorMap(0, 2, 24, repeat(6, 1)).append({0xFF, 0, 0}), truncated, 0},
        {"a run packet past the last pixel", Tga(10, 2, 1, 24, 0x20).append({0x82, 1, 2, 3}), truncated, 1},
        {"a raw packet past the last pixel", Tga(10, 2, 1, 24, 0x20).append({0x02, 1, 2, 3, 4, 5, 6, 7, 8, 9}),
            truncated, 1},
        {"a packet past the last row", Tga(10, 2, 2, 24, 0x20).append({0x82, 1, 2, 3, 0x81, 4, 5, 6}), truncated, 1},
        {"run-length data that ends inside a raw packet",
            Tga(10, 4, 1, 24, 0x20).append({0x03, 1, 2, 3, 4, 5, 6, 7, 8, 9}), truncated, 1},
        {"run-length data that ends before a packet", Tga(10, 4, 1, 24, 0x20).append({0x81, 1, 2, 3}), truncated, 1},
        {"type 0 (no image data)", Tga(0, 1, 1, 24, 0x20).append({1, 2, 3}), unsupported, 0},
        {"type 4", Tga(4, 1, 1, 24, 0x20).append({1, 2, 3}), unsupported, 0},
        {"type 8", Tga(8, 1, 1, 24, 0x20).append({1, 2, 3}), unsupported, 0},
        {"type 12", Tga(12, 1, 1, 24, 0x20).append({0x80, 1, 2, 3}), unsupported, 0},
        {"type 32 (Huffman-coded colour-mapped)", Tga(32, 1, 1, 8, 0x20).append({0}), unsupported, 0},
        {"type 255", Tga(255, 1, 1, 24, 0x20).append({1, 2, 3}), unsupported, 0},
        {"type 12 of 65535 x 65535 from an 18-byte file", Tga(12, 65535, 65535, 32, 0x20), unsupported, 0},
        {"colour-mapped, depth 16", Tga(1, 1, 1, 16, 0x20).colorMap(0, 1, 24, {1, 2, 3}).append({0, 0}), colorMapDepth,
            0},
        {"colour-mapped, depth 7 (no bytes per pixel)", Tga(1, 1, 1, 7, 0x20).colorMap(0, 1, 24, {1, 2, 3}),
            colorMapDepth, 0},
        {"true-colour, depth 8", Tga(2, 1, 1, 8, 0x20).append({1}), trueColorDepth, 0},
        {"true-colour, depth 14", Tga(2, 1, 1, 14, 0x20).append({1, 2}), trueColorDepth, 0},
        {"true-colour, depth 40", Tga(2, 1, 1, 40, 0x20).append({1, 2, 3, 4, 5}), trueColorDepth, 0},
        {"true-colour, depth 0", Tga(2, 1, 1, 0, 0x20), trueColorDepth, 0},
        {"true-colour, depth 8 of 65535 x 65535 from an 18-byte file", Tga(2, 65535, 65535, 8, 0x20), trueColorDepth,
            0},
        {"black-and-white, depth 16", Tga(3, 1, 1, 16, 0x20).append({1, 2}), greyDepth, 0},
        // Sixteen bits are grey and alpha only with the eight alpha bits that say so.
        {"black-and-white, depth 16 with one alpha bit", Tga(3, 1, 1, 16, 0x21).append({1, 2}), greyDepth, 0},
        {"black-and-white, depth 17 with eight alpha bits", Tga(3, 1, 1, 17, 0x28).append({1, 2}), greyDepth, 0},
        {"grey with alpha cut short", Tga(3, 2, 1, 16, 0x28).append({1, 2, 3}), truncated, 0},
        {"black-and-white, depth 24", Tga(3, 1, 1, 24, 0x20).append({1, 2, 3}), greyDepth, 0},
        {"colour-map entries of 8 bits", Tga(1, 1, 1, 8, 0x20).colorMap(0, 1, 8, {1}).append({0}),
            "colormapEntrySize 8", 0},
        {"colour-map entries of 17 bits", Tga(1, 1, 1, 8, 0x20).colorMap(0, 1, 17, {1, 2, 3}).append({0}),
            "colormapEntrySize 17", 0},
        {"the colour-map entry size is tested before the depth", Tga(1, 1, 1, 24, 0x20).colorMap(0, 1, 8, {1}),
            "colormapEntrySize 8", 0},
        // The run-length types keep the text they had before they were read, whatever
        // their fault.
        {"run-length colour-mapped, depth 16", Tga(9, 1, 1, 16, 0x20).colorMap(0, 1, 24, {1, 2, 3}).append({0, 0, 0}),
            unsupported, 0},
        {"run-length colour-mapped, entries of 8 bits", Tga(9, 1, 1, 8, 0x20).colorMap(0, 1, 8, {1}).append({0, 0}),
            unsupported, 0},
        {"run-length true-colour, depth 8", Tga(10, 1, 1, 8, 0x20).append({0, 1}), unsupported, 0},
        {"run-length black-and-white, depth 16", Tga(11, 1, 1, 16, 0x20).append({0, 1, 2}), unsupported, 0},
        {"run-length grey with alpha, a packet past the last pixel", Tga(11, 1, 1, 16, 0x28).append({0x81, 1, 2}),
            truncated, 1},
    };
    for (Case const& k : cases) {
        SCOPED_TRACE(k.name);
        CounterCheck counters;
        G_Image image(3, 3);
        CounterCheck duringLoad;
        Bytes file = k.file;
        EXPECT_EQ(
            raisedMessage<G_ImageLoaderException_TGADecode>([&] { load(image, file); }), decodeError(k.detail.c_str()));
        EXPECT_FALSE(image.isConstructed());
        EXPECT_EQ(image.getImageData(), nullptr);
        EXPECT_EQ(image.width(), 0);
        EXPECT_EQ(image.height(), 0);
        // The old pixel array and whatever the reader took went back.
        EXPECT_EQ(duringLoad.newBlocks(), k.blocks);
        EXPECT_EQ(duringLoad.deletedBlocks(), k.blocks + 1);
        EXPECT_TRUE(counters.balanced());
    }
}

TEST(TgaReader, ReadsNoMoreThanTheGivenLength)
{
    // A complete file in memory, but the caller says only 20 bytes are the file's.
    Bytes file = Tga(2, 2, 1, 24, 0x20).append({1, 2, 3, 4, 5, 6});
    CounterCheck counters;
    G_Image image;
    EXPECT_EQ(
        raisedMessage<G_ImageLoaderException_TGADecode>([&] { load(image, file, 20); }), decodeError("Truncated file"));
    EXPECT_EQ(
        raisedMessage<G_ImageLoaderException_TGADecode>([&] { load(image, file, -5); }), decodeError("Truncated file"));
    EXPECT_TRUE(counters.balanced());
}

// A size above the process-wide pixel limit is refused as an allocation that cannot be had,
// before the pixel array or a colour map is asked for; at the limit the file loads.
TEST(TgaReader, ThePixelLimitIsTestedFromTheHeader)
{
    Bytes const files[] = {
        Tga(2, 3, 2, 24, 0x20).append(repeat(18, 7)),
        Tga(10, 3, 2, 24, 0x00).append({0x85, 1, 2, 3}),
        Tga(1, 3, 2, 8, 0x20).colorMap(0, 1, 24, {1, 2, 3}).append(repeat(6, 0)),
    };
    for (Bytes const& file : files) {
        SCOPED_TRACE(static_cast<int>(file[2]));
        expectLimitRefusesThenAdmits(G_Image::TGA, file, 3, 2);
    }
}

// Every prefix of each valid file shorter than the bytes the reader needs is refused as a
// short file; the needed length and more load the whole image.
TEST(TgaReader, EveryPrefixLoadsOrIsRefusedAsShort)
{
    struct Case {
        char const* name;
        Bytes file;
        std::size_t needed;
    } const cases[] = {
        {"24-bit with an ID", Tga(2, 2, 2, 24, 0x00).id(3, {9, 9, 9}).append(repeat(12, 7)), 33},
        {"32-bit top-down", Tga(2, 2, 1, 32, 0x20).append({1, 2, 3, 4, 5, 6, 7, 8}), 26},
        {"grey with a skipped colour map", Tga(3, 3, 1, 8, 0x20).colorMap(0, 2, 24, repeat(6, 1)).append({1, 2, 3}),
            27},
        {"colour-mapped, 32-bit entries, with trailing bytes",
            Tga(1, 2, 1, 8, 0x20).colorMap(0, 2, 32, repeat(8, 5)).append({0, 1, 0xAA, 0xBB}), 28},
        {"16-bit bottom-up", Tga(2, 2, 2, 16, 0x01).append({1, 0x80, 2, 0, 3, 0x80, 4, 0x7C}), 26},
        {"run-length packets across rows", Tga(10, 3, 2, 24, 0x00).append({0x84, 1, 2, 3, 0x00, 4, 5, 6}), 26},
        {"run-length colour-mapped with trailing bytes",
            Tga(9, 2, 2, 8, 0x30).colorMap(1, 2, 16, {1, 2, 3, 4}).append({0x00, 1, 0x82, 2, 0xCC}), 26},
    };
    for (Case const& k : cases) {
        SCOPED_TRACE(k.name);
        CounterCheck counters;
        G_Image whole;
        load(whole, k.file);
        std::vector<Pixel> expected = pixelsOf(whole);
        for (std::size_t length = 0; length <= k.file.size(); ++length) {
            SCOPED_TRACE(length);
            // A copy of exactly that length, so that a read past it is a sanitizer report.
            Bytes prefix(k.file.begin(), k.file.begin() + static_cast<std::ptrdiff_t>(length));
            G_Image image;
            if (length < k.needed) {
                EXPECT_EQ(raisedMessage<G_ImageLoaderException_TGADecode>([&] { load(image, prefix); }),
                    decodeError("Truncated file"));
                EXPECT_FALSE(image.isConstructed());
            } else {
                load(image, prefix);
                EXPECT_EQ(pixelsOf(image), expected);
            }
        }
        whole.destruct();
        EXPECT_TRUE(counters.balanced());
    }
}

// Each byte of a valid file replaced in turn: the file loads or is refused with the TGA
// error, and every block goes back.
TEST(TgaReader, EveryFlippedByteLoadsOrIsRefused)
{
    Bytes const colorMapped = Tga(1, 2, 2, 8, 0x20).id(2, {1, 2}).colorMap(0, 2, 24, repeat(6, 3)).append({0, 1, 1, 0});
    Bytes const runLength = Tga(10, 3, 2, 16, 0x01).append({0x82, 0x1C, 0x8E, 0x01, 1, 2, 3, 4, 0x80, 0xFF, 0x7F});
    for (Bytes const& original : {colorMapped, runLength}) {
        for (std::size_t i = 0; i < original.size(); ++i) {
            for (unsigned char value : {0x00, 0x01, 0x7F, 0x80, 0xFF}) {
                SCOPED_TRACE(std::to_string(i) + " := " + std::to_string(value));
                Bytes file = original;
                file[i] = value;
                CounterCheck counters;
                {
                    G_Image image;
                    try {
                        load(image, file);
                        EXPECT_TRUE(image.isConstructed());
                    } catch (G_ImageLoaderException_TGADecode*) {
                        EXPECT_FALSE(image.isConstructed());
                    }
                }
                EXPECT_TRUE(counters.balanced());
            }
        }
    }
}

// The samples made by samples/recipes/tga.sh with ImageMagick. Each hash is of the pixels
// ImageMagick decodes from the file (convert FILE -depth 8 BGRA:-, with -flip for the
// bottom-up files, whose rows ImageMagick takes in stored order).
TEST(TgaReader, TheSamplesLoadAsImageMagickDecodesThem)
{
    expectFingerprints({
        {"rose-24bit-bottomup.tga", 70, 46, 0xa4934c3382b303fcu},
        {"logo-32bit-topdown-alpha.tga", 80, 60, 0xf9024409612f9373u},
        {"rose-8bit-grey.tga", 70, 46, 0xe7489b59e219e669u},
        {"rose-colormapped.tga", 70, 46, 0x2fd596f814b3c676u},
        {"rose-16bit.tga", 70, 46, 0xb4bb78fbae7f3a14u},
        {"rose-colormapped-16bit.tga", 70, 46, 0x2efd7a80f3124382u},
        {"rose-24bit-rle.tga", 70, 46, 0xa4934c3382b303fcu},
        {"rose-colormapped-rle.tga", 70, 46, 0x2fd596f814b3c676u},
        {"rose-8bit-grey-rle.tga", 70, 46, 0xe7489b59e219e669u},
        {"logo-16bit-alpha-rle.tga", 80, 60, 0xe6c039d44e9b4055u},
    });
}

// Grey with alpha, which ImageMagick reads without its alpha: the hashes are of Pillow's
// decode (Image.open(FILE).convert("RGBA"), its bytes in the order blue, green, red, alpha).
TEST(TgaReader, TheGreyWithAlphaSamplesLoadAsPillowDecodesThem)
{
    expectFingerprints({
        {"rose-grey-alpha.tga", 70, 46, 0x779cfb22efb15607u},
        {"rose-grey-alpha-rle.tga", 70, 46, 0x779cfb22efb15607u},
    });
}

TEST(TgaWriter, WritesA24BitTopDownFile)
{
    G_Image image(2, 2);
    image(0, 0).set(3, 2, 1, 0); // red, green, blue, alpha
    image(1, 0).set(6, 5, 4, 17);
    image(0, 1).set(9, 8, 7, 255);
    image(1, 1).set(12, 11, 10, 128);
    CounterCheck counters;
    int size = -1;
    char* buffer = image.saveBuffer(G_Image::TGA, size);
    ASSERT_NE(buffer, nullptr);
    ASSERT_EQ(size, 30);
    Bytes written(buffer, buffer + size);
    G_Image::releaseMemory(buffer);
    Bytes const expected{
        0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // no ID, no map, type 2
        0x02, 0x00, 0x02, 0x00, // width 2, height 2
        0x18, 0x20, // 24 bits, top-left origin
        1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, // blue, green, red, top row first; alpha dropped
    };
    EXPECT_EQ(written, expected);
    EXPECT_EQ(counters.newBlocks(), 1);
    EXPECT_TRUE(counters.balanced());
}

TEST(TgaWriter, ImagesWithoutPixelsGiveNoBuffer)
{
    struct Case {
        char const* name;
        unsigned width, height;
        bool empty; // a constructed image with no pixel array
    } const cases[] = {
        {"no pixel array", 0, 0, true},
        {"width 0", 0, 4, false},
        {"height 0", 4, 0, false},
    };
    for (Case const& k : cases) {
        SCOPED_TRACE(k.name);
        Access image;
        if (!k.empty)
            image.construct(k.width, k.height);
        CounterCheck counters;
        int size = 77;
        EXPECT_EQ(image.saveBufferTGA(size), nullptr);
        EXPECT_EQ(size, 77); // left unchanged by the writer
        EXPECT_EQ(image.saveBuffer(G_Image::TGA, size), nullptr);
        EXPECT_EQ(size, 0);
        EXPECT_EQ(counters.newBlocks(), 0);
    }
}

TEST(TgaWriter, RefusesSizesTheHeaderCannotHold)
{
    struct Case {
        unsigned width, height;
    } const cases[] = {{65536, 1}, {1, 65536}, {70000, 2}};
    for (Case const& k : cases) {
        SCOPED_TRACE(std::to_string(k.width) + " x " + std::to_string(k.height));
        G_Image image(k.width, k.height);
        CounterCheck counters;
        int size = 5;
        EXPECT_EQ(raisedMessage<G_ImageException_TGAEncode>([&] { image.saveBuffer(G_Image::TGA, size); }),
            "Failed to encode TGA image: \"Width or height beyond 65535\"");
        EXPECT_EQ(size, 0);
        EXPECT_EQ(counters.newBlocks(), 0);
        // A host that knows only the documented classes still catches it as an image error.
        EXPECT_NE(raisedMessage<G_ImageException>([&] { image.saveBuffer(G_Image::TGA, size); }), "");
    }
    // The largest width the header holds is written as ff ff.
    G_Image widest(65535, 1);
    CounterCheck counters;
    int size = 0;
    char* buffer = widest.saveBuffer(G_Image::TGA, size);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(size, 65535 * 3 + 18);
    EXPECT_EQ(static_cast<unsigned char>(buffer[12]), 0xFF);
    EXPECT_EQ(static_cast<unsigned char>(buffer[13]), 0xFF);
    EXPECT_EQ(static_cast<unsigned char>(buffer[14]), 0x01);
    EXPECT_EQ(static_cast<unsigned char>(buffer[15]), 0x00);
    G_Image::releaseMemory(buffer);
    EXPECT_TRUE(counters.balanced());
}

TEST(TgaWriter, WhatIsWrittenReadsBackWithTheSameColors)
{
    CounterCheck counters;
    {
        G_Image image(7, 5);
        for (int y = 0; y < 5; ++y) {
            for (int x = 0; x < 7; ++x) {
                image(x, y).set(static_cast<unsigned char>(x * 37 + y), static_cast<unsigned char>(y * 51),
                    static_cast<unsigned char>(x ^ (y * 16)), static_cast<unsigned char>(x * y));
            }
        }
        int size = 0;
        char* buffer = image.saveBuffer(G_Image::TGA, size);
        G_Image copy(G_Image::TGA, buffer, size);
        G_Image::releaseMemory(buffer);
        ASSERT_EQ(copy.width(), 7);
        ASSERT_EQ(copy.height(), 5);
        for (int i = 0; i < 35; ++i) {
            EXPECT_EQ(copy[i].m_uBlue, image[i].m_uBlue) << i;
            EXPECT_EQ(copy[i].m_uGreen, image[i].m_uGreen) << i;
            EXPECT_EQ(copy[i].m_uRed, image[i].m_uRed) << i;
            EXPECT_EQ(copy[i].m_uAlpha, 255) << i;
        }
    }
    EXPECT_TRUE(counters.balanced());
}

// Rows long enough for the word-at-a-time paths, with a remainder, checked value by value
// against a file and an image built byte by byte.
TEST(TgaReader, WideRowsConvertEveryPixel)
{
    for (int width : {8, 9, 15, 16, 17, 37}) {
        SCOPED_TRACE(width);
        CounterCheck counters;
        {
            Bytes rows;
            for (int y = 0; y < 2; ++y) {
                for (int x = 0; x < width; ++x) {
                    rows.push_back(static_cast<unsigned char>(x * 7 + y)); // blue
                    rows.push_back(static_cast<unsigned char>(x * 13 + 100 * y + 1)); // green
                    rows.push_back(static_cast<unsigned char>(255 - x)); // red
                }
            }
            G_Image image;
            load(image, Tga(2, static_cast<unsigned>(width), 2, 24, 0x00).append(rows));
            for (int y = 0; y < 2; ++y) {
                for (int x = 0; x < width; ++x) {
                    int stored = 1 - y; // bottom-up
                    Pixel expected{(x * 7 + stored) & 0xFF, (x * 13 + 100 * stored + 1) & 0xFF, 255 - x, 255};
                    G_Color const& c = image(x, y);
                    EXPECT_EQ((Pixel{c.m_uBlue, c.m_uGreen, c.m_uRed, c.m_uAlpha}), expected) << x << ", " << y;
                }
            }

            // Written back, the pixel bytes are the stored rows top row first.
            int size = 0;
            char* buffer = image.saveBuffer(G_Image::TGA, size);
            ASSERT_EQ(size, 18 + width * 2 * 3);
            Bytes written(buffer + 18, buffer + size);
            G_Image::releaseMemory(buffer);
            std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
            Bytes topDown(rows.begin() + static_cast<std::ptrdiff_t>(rowBytes), rows.end());
            topDown.insert(topDown.end(), rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(rowBytes));
            EXPECT_EQ(written, topDown);
        }
        EXPECT_TRUE(counters.balanced());
    }
}
