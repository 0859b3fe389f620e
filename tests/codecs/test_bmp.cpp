/*
 * Builds BMP files in memory, loads them through G_Image and checks pixels, size, alpha flag,
 * error texts and allocation counts; the writer is checked byte by byte and by reading its output
 * back. An Info becomes header bytes, bmp joins them with tables and rows, and load hands the
 * result to the reader. The list from decodeCases serves the decoding, prefix and flipped-byte
 * tests alike, so a new layout added there is covered by all three. Stored samples are compared
 * with hashes, with each other, with a plain decoder written here, or with the PNG and JPEG
 * readers.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "G_Image.h"
#include "G_ImageException.h"
#include "R_Exception.h"
#include "common/counters.h"
#include "common/exact_copy.h"
#include "common/load_sweeps.h"
#include "common/pixel_limit_checks.h"
#include "common/pixels.h"
#include "common/plain_files.h"
#include "common/sample_fingerprint.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Lowest byte first. Bits above the sixteenth are dropped, which the 12-byte header relies on for
// its narrow width and height.
void put16(Bytes& b, unsigned v)
{
    b.push_back(static_cast<unsigned char>(v & 0xFF));
    b.push_back(static_cast<unsigned char>((v >> 8) & 0xFF));
}

// The low half goes first, so 0x11223344 is stored as 44 33 22 11.
void put32(Bytes& b, std::uint32_t v)
{
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (Bytes const& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// An info header of the given size. 12 is OS/2 1.x's (16-bit width and height, no more);
// every other size begins with the Windows fields (size, width, height, planes, bit count,
// compression, image size, resolution, colours used, important colours) cut or padded to
// that size, with the red, green, blue and alpha masks at 40 to 55 where there is room.
struct Info {
    // Both the value written in the first field and the length of the header that bytes() returns,
    // so the two cannot disagree. A test that wants them to disagree has to patch the finished
    // file.
    std::uint32_t size = 40;
    std::int32_t width = 1;
    std::int32_t height = 1;
    unsigned bits = 24;
    std::uint32_t compression = 0;
    std::uint32_t colorsUsed = 0;
    // Reaches the file only as far as the size leaves room: 40 bytes hold no masks, 52 hold red,
    // green and blue, and 56 or more hold alpha too. For a 40-byte header the masks go between
    // header and rows instead.
    std::uint32_t masks[4] = {};

    Bytes bytes() const
    {
        Bytes b;
        put32(b, size);
        // This layout has fields of a different width, so it cannot be made by cutting the longer
        // one and returns early. Compression, colour count and masks have no place in it.
        if (size == 12) {
            put16(b, static_cast<unsigned>(width));
            put16(b, static_cast<unsigned>(height));
            put16(b, 1);
            put16(b, bits);
            return b;
        }
        put32(b, static_cast<std::uint32_t>(width));
        put32(b, static_cast<std::uint32_t>(height));
        put16(b, 1); // planes
        put16(b, bits);
        put32(b, compression);
        put32(b, 0); // image size
        put32(b, 2835); // resolution
        put32(b, 2835);
        put32(b, colorsUsed);
        put32(b, 0); // important colours
        for (std::uint32_t m : masks)
            put32(b, m);
        // The fields above always come to 56 bytes, and this step fits them to the header. Size 16
        // keeps everything up to the bit count, size 40 ends before the masks, and 108 or 124 gain
        // zeros at the end.
        b.resize(size, 0);
        return b;
    }
};

// A negative height asks for top-down rows. With size 16 the compression given here is cut off
// again by Info::bytes.
Info info(
    std::int32_t width, std::int32_t height, unsigned bits, std::uint32_t compression = 0, std::uint32_t size = 40)
{
    Info i;
    i.size = size;
    i.width = width;
    i.height = height;
    i.bits = bits;
    i.compression = compression;
    return i;
}

Info withMasks(Info i, std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a = 0)
{
    i.masks[0] = r;
    i.masks[1] = g;
    i.masks[2] = b;
    i.masks[3] = a;
    return i;
}

// A count of 0 leaves the table at its full length for the bit depth, so an 8-bit file then needs
// 256 entries in front of its rows.
Info withColors(Info i, std::uint32_t used)
{
    i.colorsUsed = used;
    return i;
}

// A whole file: the file header, the info header, what lies between it and the rows (bit
// fields, colour table) and the pixel data, which begins where the file header says, gap
// bytes after the table included.
Bytes bmp(Info const& header, Bytes const& between, Bytes const& pixels, std::size_t gap = 0)
{
    // The local header bytes come first because the pixel offset depends on their length: 14 bytes
    // of file header, then the info header, the tables and the gap. A 24-bit file with a 40-byte
    // header and no gap has its rows at 54.
    Bytes info = header.bytes();
    std::size_t const offset = 14 + info.size() + between.size() + gap;
    Bytes file = {'B', 'M'};
    put32(file, static_cast<std::uint32_t>(offset + pixels.size()));
    put32(file, 0);
    put32(file, static_cast<std::uint32_t>(offset));
    // The gap is filled with 0xEE so that a reader which ignored the offset would be caught. In
    // the case with a gap the table has one entry, so 0xEE taken as an index would give black
    // where green is expected.
    return cat({file, info, between, Bytes(gap, 0xEE), pixels});
}

Bytes words(std::initializer_list<std::uint32_t> values)
{
    Bytes b;
    for (std::uint32_t v : values)
        put32(b, v);
    return b;
}

// Colour-table entries of blue, green, red and a fourth byte, which is never alpha.
Bytes quads(std::initializer_list<Pixel> colors)
{
    // The fourth byte is 0, so a reader that took it for alpha would give transparent pixels where
    // the cases expect opaque ones.
    Bytes b;
    for (Pixel const& c : colors)
        b.insert(b.end(),
            {static_cast<unsigned char>(c.b), static_cast<unsigned char>(c.g), static_cast<unsigned char>(c.r), 0x00});
    return b;
}

// The fixed wrapping around each BMP error text, kept in one place so that the refusal list needs
// only the part that differs.
std::string detail(char const* text)
{
    return std::string("Failed to decode BMP image: \"") + text + "\"";
}

void load(G_Image& image, Bytes const& file)
{
    // The copy is released when load returns, by a normal return or by an exception. The pixels
    // are compared after that, so the image must not depend on the buffer it was read from.
    auto copy = exactCopy(file, file.size());
    image.construct(G_Image::BMP, copy.get(), static_cast<int>(file.size()));
}

struct Case {
    char const* name;
    Bytes file;
    int width, height;
    // Top row first. Braced values are in the order blue, green, red, alpha, like the stored
    // bytes, whereas rgb() takes red first: the same colour is {1, 2, 3, 255} or rgb(3, 2, 1).
    std::vector<Pixel> pixels;
    // Whether the image must report an alpha channel. For run-length files it is set when the data
    // leaves pixels uncovered, not when the file has a mask.
    bool alpha;
};

// Small files of every header, bit count, compression and row order. Pixels are given top
// row first; stored rows are bottom-up unless the height is negative.
std::vector<Case> decodeCases()
{
    // Index 0 is red, 1 green, 2 blue and 3 white. The 2-bit case stores 0x1B, binary 00 01 10 11,
    // and so runs through all four in order; the top two bits of 0x40 then add a second green.
    Bytes const palette = quads({kRed, kGreen, kBlue, kWhite});
    // The shortest header here with room for the alpha mask. It is used once with that mask set
    // and once with it 0, on the same pixel bytes, so the mask alone makes the difference between
    // alpha 0 and 200 and opaque pixels.
    Info const v3 = info(2, 1, 32, 0, 56);
    // Run-length rows are stored bottom line first. In the first RLE8 case 2,0 and 2,1 give red,
    // red, green, green at the bottom; 0,0 ends the line; 0,3 takes the indices 2, 3, 1 and skips
    // a padding byte; 1,2 adds a last blue. In the jump case 1,0 puts red at column 0 and leaves
    // the position at column 1; 0,2,1,1 moves one right and one up, so 1,2 paints column 2 of the
    // top line. In RLE4, 3,0x12 alternates its halves: green, blue, green.
    return {
        {"24 bits, bottom-up, rows padded to four bytes", bmp(info(1, 2, 24), {}, {0, 0, 255, 0, /**/ 255, 0, 0, 0}), 1,
            2, {kBlue, kRed}, false},
        {"24 bits, top-down", bmp(info(1, -2, 24), {}, {0, 0, 255, 0, 255, 0, 0, 0}), 1, 2, {kRed, kBlue}, false},
        {"24 bits, the last row without its padding", bmp(info(1, 2, 24), {}, {1, 2, 3, 0, 4, 5, 6}), 1, 2,
            {{4, 5, 6, 255}, {1, 2, 3, 255}}, false},
        {"24 bits, nine pixels (the word path and the rest)",
            bmp(info(9, 1, 24), {},
                {1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 0}),
            9, 1,
            {{1, 1, 1, 255}, {2, 2, 2, 255}, {3, 3, 3, 255}, {4, 4, 4, 255}, {5, 5, 5, 255}, {6, 6, 6, 255},
                {7, 7, 7, 255}, {8, 8, 8, 255}, {9, 9, 9, 255}},
            false},
        {"32 bits without bit fields: the fourth byte is not alpha",
            bmp(info(3, 1, 32), {}, {1, 2, 3, 0, 4, 5, 6, 7, 8, 9, 10, 128}), 3, 1,
            {{1, 2, 3, 255}, {4, 5, 6, 255}, {8, 9, 10, 255}}, false},
        {"32 bits, a V3 header's alpha mask gives alpha",
            bmp(withMasks(v3, 0, 0, 0, 0xFF000000u), {}, {1, 2, 3, 0, 4, 5, 6, 200}), 2, 1,
            {{1, 2, 3, 0}, {4, 5, 6, 200}}, true},
        {"32 bits, a V3 header with an alpha mask of 0", bmp(v3, {}, {1, 2, 3, 0, 4, 5, 6, 200}), 2, 1,
            {{1, 2, 3, 255}, {4, 5, 6, 255}}, false},
        {"32 bits, bit fields after a 40-byte header, red and blue swapped",
            bmp(info(1, 1, 32, 3), words({0xFF, 0xFF00, 0xFF0000}), {10, 20, 30, 40}), 1, 1, {rgb(10, 20, 30)}, false},
        {"32 bits, compression 6: four masks after a 40-byte header",
            bmp(info(1, 1, 32, 6), words({0xFF0000, 0xFF00, 0xFF, 0xFF000000u}), {10, 20, 30, 40}), 1, 1,
            {{10, 20, 30, 40}}, true},
        {"32 bits, 10-bit channels rounded to 8 bits: 1023 gives 255, 512 gives 128, 1 gives 0",
            bmp(info(1, 1, 32, 3), words({0x3FF00000, 0xFFC00, 0x3FF}), words({(1023u << 20) | (512u << 10) | 1u})), 1,
            1, {rgb(255, 128, 0)}, false},
        {"32 bits, V4 and bit fields with alpha",
            bmp(withMasks(info(1, 1, 32, 3, 108), 0xFF0000, 0xFF00, 0xFF, 0xFF000000u), {}, {1, 2, 3, 4}), 1, 1,
            {{1, 2, 3, 4}}, true},
        {"32 bits, V5 and bit fields with alpha",
            bmp(withMasks(info(1, 1, 32, 3, 124), 0xFF0000, 0xFF00, 0xFF, 0xFF000000u), {}, {1, 2, 3, 4}), 1, 1,
            {{1, 2, 3, 4}}, true},
        {"16 bits, 5-5-5: the top bit is not alpha, five bits scale to 255 exactly",
            bmp(info(4, 1, 16), {}, {0xFF, 0x7F, 0x1F, 0x80, 0x01, 0x00, 0x00, 0x7C}), 4, 1,
            {kWhite, kBlue, rgb(0, 0, 8), kRed}, false},
        {"16 bits, 5-6-5 through a 52-byte header's masks",
            bmp(withMasks(info(2, 1, 16, 3, 52), 0xF800, 0x07E0, 0x001F), {}, {0xE0, 0x07, 0x20, 0x00}), 2, 1,
            {kGreen, rgb(0, 4, 0)}, false},
        {"16 bits, an alpha mask beyond the pixel's bits is none",
            bmp(withMasks(info(1, 1, 16, 0, 124), 0, 0, 0, 0xFF000000u), {}, {0xFF, 0x7F, 0, 0}), 1, 1, {kWhite},
            false},
        {"16 bits, 1-5-5-5 with the alpha bit",
            bmp(withMasks(info(2, 1, 16, 3, 108), 0x7C00, 0x03E0, 0x001F, 0x8000), {}, {0x1F, 0x00, 0x1F, 0x80}), 2, 1,
            {rgb(0, 0, 255, 0), kBlue}, true},
        {"24 bits with bit fields", bmp(info(1, 1, 24, 3), words({0xFF0000, 0xFF00, 0xFF}), {1, 2, 3, 0}), 1, 1,
            {{1, 2, 3, 255}}, false},
        {"1 bit, nine pixels across two bytes", bmp(info(9, 1, 1), quads({kBlack, kWhite}), {0xA5, 0x80, 0, 0}), 9, 1,
            {kWhite, kBlack, kWhite, kBlack, kBlack, kWhite, kBlack, kWhite, kWhite}, false},
        {"2 bits", bmp(info(5, 1, 2), palette, {0x1B, 0x40, 0, 0}), 5, 1, {kRed, kGreen, kBlue, kWhite, kGreen}, false},
        {"4 bits, an index past a table of two entries is opaque black",
            bmp(withColors(info(3, 1, 4), 2), quads({kRed, kGreen}), {0x01, 0x20, 0, 0}), 3, 1, {kRed, kGreen, kBlack},
            false},
        {"8 bits, no count: 256 entries",
            bmp(info(2, 1, 8), cat({quads({kRed}), Bytes(254 * 4, 0), quads({kBlue})}), {0, 255, 0, 0}), 2, 1,
            {kRed, kBlue}, false},
        {"8 bits, a count above 256 reads 256 entries",
            bmp(withColors(info(1, 1, 8), 1000), cat({Bytes(255 * 4, 0), quads({kGreen})}), {255, 0, 0, 0}), 1, 1,
            {kGreen}, false},
        {"8 bits, pixel data after a gap", bmp(withColors(info(1, 1, 8), 1), quads({kGreen}), {0, 0, 0, 0}, 7), 1, 1,
            {kGreen}, false},
        {"OS/2 1.x: 12-byte header, entries of three bytes",
            bmp(info(2, 2, 1, 0, 12), {0, 0, 255, 255, 0, 0}, {0x80, 0, 0, 0, 0x40, 0, 0, 0}), 2, 2,
            {kRed, kBlue, kBlue, kRed}, false},
        {"OS/2 2.x, 16-byte header",
            bmp(info(1, 1, 4, 0, 16), cat({quads({kRed, kGreen}), Bytes(14 * 4, 0)}), {0x10, 0, 0, 0}), 1, 1, {kGreen},
            false},
        {"OS/2 2.x, 64-byte header", bmp(withColors(info(1, 1, 8, 0, 64), 2), quads({kRed, kGreen}), {1, 0, 0, 0}), 1,
            1, {kGreen}, false},
        // Run-length data: a count and an index, or 0 and a code (0 line end, 1 end of
        // bitmap, 2 a jump, 3 or more that many indices padded to a 16-bit boundary).
        {"RLE8: runs, pixels one by one (odd count, padded) and line ends cover everything",
            bmp(withColors(info(4, 2, 8, 1), 4), palette, {2, 0, 2, 1, 0, 0, 0, 3, 2, 3, 1, 0, 1, 2, 0, 0, 0, 1}), 4, 2,
            {kBlue, kWhite, kGreen, kBlue, kRed, kRed, kGreen, kGreen}, false},
        {"RLE8: a jump leaves pixels transparent",
            bmp(withColors(info(3, 2, 8, 1), 4), palette, {1, 0, 0, 2, 1, 1, 1, 2, 0, 1}), 3, 2,
            {kClear, kClear, kBlue, kRed, kClear, kClear}, true},
        {"RLE8: data that ends without the end-of-bitmap code", bmp(withColors(info(2, 2, 8, 1), 4), palette, {2, 3}),
            2, 2, {kClear, kClear, kWhite, kWhite}, true},
        {"RLE8: an early line end leaves the rest of its line transparent",
            bmp(withColors(info(3, 1, 8, 1), 4), palette, {1, 1, 0, 0, 0, 1}), 3, 1, {kGreen, kClear, kClear}, true},
        {"RLE8: a run to the edge of its line fills it exactly",
            bmp(withColors(info(3, 1, 8, 1), 4), palette, {3, 1, 0, 1}), 3, 1, {kGreen, kGreen, kGreen}, false},
        {"RLE8: a run one past the edge is cut there, and the next line starts with the line end",
            bmp(withColors(info(3, 2, 8, 1), 4), palette, {4, 1, 0, 0, 3, 2, 0, 1}), 3, 2,
            {kBlue, kBlue, kBlue, kGreen, kGreen, kGreen}, false},
        {"RLE8: pixels one by one past the edge are cut too",
            bmp(withColors(info(2, 1, 8, 1), 4), palette, {0, 3, 0, 1, 2, 0, 0, 1}), 2, 1, {kRed, kGreen}, false},
        {"RLE8: an index past the table is opaque black",
            bmp(withColors(info(2, 1, 8, 1), 1), quads({kRed}), {1, 0, 1, 9, 0, 1}), 2, 1, {kRed, kBlack}, false},
        {"RLE8: top-down", bmp(withColors(info(1, -2, 8, 1), 4), palette, {1, 0, 0, 0, 1, 1, 0, 1}), 1, 2,
            {kRed, kGreen}, false},
        {"RLE8: a jump past the last line ends the bitmap",
            bmp(withColors(info(1, 1, 8, 1), 4), palette, {0, 2, 0, 5, 1, 1}), 1, 1, {kClear}, true},
        {"RLE4: a run alternates its two indices, an odd count one by one",
            bmp(withColors(info(5, 1, 4, 2), 4), palette, {3, 0x12, 0, 0, 0, 1}), 5, 1,
            {kGreen, kBlue, kGreen, kClear, kClear}, true},
        {"RLE4: three indices one by one, padded",
            bmp(withColors(info(4, 1, 4, 2), 4), palette, {0, 3, 0x32, 0x10, 1, 0, 0, 1}), 4, 1,
            {kWhite, kBlue, kGreen, kRed}, false},
    };
}

} // namespace

TEST(BmpReader, DecodesEveryLayout)
{
    for (Case const& k : decodeCases()) {
        SCOPED_TRACE(k.name);
        // Declared outside the inner block, so that balanced() is asked once the image has been
        // destroyed. Within the block the pixel array is still held and the counts could not
        // match.
        CounterCheck counters;
        {
            G_Image image;
            load(image, k.file);
            EXPECT_TRUE(image.isConstructed());
            EXPECT_EQ(image.width(), k.width);
            EXPECT_EQ(image.height(), k.height);
            EXPECT_EQ(image.containsAlphaChannel(), k.alpha);
            EXPECT_FALSE(image.isDdsFormat());
            EXPECT_EQ(pixelsOf(image), k.pixels);
            // The pixel array alone is held.
            EXPECT_EQ(counters.newBlocks(), 1);
        }
        EXPECT_TRUE(counters.balanced());
    }
}

TEST(BmpReader, RefusesWithTheirTextsBeforeAllocating)
{
    Info const rgb24 = info(2, 2, 24);
    // Two pixels of three bytes make 6, padded to 8, and two such rows make 16. Cases whose header
    // is refused need no rows that fit.
    Bytes const rows = Bytes(16, 0);
    Bytes const full = bmp(rgb24, {}, rows);
    // Keeps 12 of the 16 row bytes. The last row may lack its padding, so 14 bytes would be
    // enough; the case called one byte short leaves 13 and marks that edge.
    Bytes shortRows = full;
    shortRows.resize(full.size() - 4);
    Bytes offsetPastEnd = bmp(info(2, 2, 8, 1), Bytes(256 * 4, 0), {});
    // The true offset is 14 + 40 + 1024 = 1078, or 0x436. Changing its low byte to 0xFF makes it
    // 0x4FF, or 1279, which lies past the end of the 1078-byte file.
    offsetPastEnd[10] = 0xFF; // the pixel data offset
    Bytes cutHeader = full;
    // The size field still says 40, but only 20 bytes of the header are left.
    cutHeader.resize(14 + 20);
    Bytes badSize = full;
    // Byte 14 is the low byte of the header size. The other three are 0, so the file now claims a
    // header of 20 bytes.
    badSize[14] = 20;
    // The table and mask cases stop just short of what their header calls for: 11 bytes for three
    // entries of four, 767 for 256 entries of three, and 12 for four masks. Each text is the inner
    // part only, which detail() completes. Several cases carry rows too, so that the field under
    // test is what stops the reader and not a lack of data.
    struct Refusal {
        char const* name;
        Bytes file;
        char const* text;
    } const refusals[] = {
        {"no data", {}, "Not a BMP file"},
        {"one byte", {'B'}, "Not a BMP file"},
        {"another signature", cat({{'B', 'A'}, Bytes(full.begin() + 2, full.end())}), "Not a BMP file"},
        {"a file header alone", Bytes(full.begin(), full.begin() + 14), "Truncated file"},
        {"an info header cut short", cutHeader, "Truncated file"},
        {"a header size not in use", badSize, "Unsupported header size"},
        {"width 0", bmp(info(0, 2, 24), {}, rows), "Width of 0 or less"},
        {"a negative width", bmp(info(-2, 2, 24), {}, rows), "Width of 0 or less"},
        {"height 0", bmp(info(2, 0, 24), {}, rows), "Height of 0"},
        {"OS/2 1.x width 0", bmp(info(0, 2, 24, 0, 12), {}, rows), "Width of 0 or less"},
        {"bit count 3", bmp(info(2, 2, 3), {}, rows), "Unsupported bit count"},
        {"bit count 0 without a stream", bmp(info(2, 2, 0), {}, rows), "Unsupported bit count"},
        {"bit count 64", bmp(info(2, 2, 64), {}, rows), "64-bit pixels are not supported"},
        {"RLE8 with 4 bits", bmp(info(2, 2, 4, 1), {}, rows), "Bit count and compression do not go together"},
        {"RLE4 with 8 bits", bmp(info(2, 2, 8, 2), {}, rows), "Bit count and compression do not go together"},
        {"bit fields with 8 bits", bmp(info(2, 2, 8, 3), {}, rows), "Bit count and compression do not go together"},
        {"compression 6 with 4 bits", bmp(info(2, 2, 4, 6), {}, rows), "Bit count and compression do not go together"},
        {"compression 7", bmp(info(2, 2, 24, 7), {}, rows), "Unsupported compression"},
        {"OS/2 2.x Huffman", bmp(info(2, 2, 1, 3, 64), {}, rows), "OS/2 Huffman compression is not supported"},
        {"OS/2 2.x 24-bit run-length", bmp(info(2, 2, 24, 4, 64), {}, rows),
            "OS/2 24-bit run-length compression is not supported"},
        {"OS/2 2.x compression 5", bmp(info(2, 2, 24, 5, 64), {}, rows), "Unsupported compression"},
        {"bit fields past the data", bmp(info(2, 2, 32, 3), {}, {1, 2, 3, 4, 5, 6, 7, 8}),
            "Bit fields run past the data"},
        {"four bit fields past the data", bmp(info(2, 2, 32, 6), {}, Bytes(12, 0)), "Bit fields run past the data"},
        {"a colour table past the data", bmp(info(2, 2, 8), {}, Bytes(1000, 0)), "Color table runs past the data"},
        {"a colour table of a count past the data", bmp(withColors(info(2, 2, 4), 3), Bytes(11, 0), {}),
            "Color table runs past the data"},
        {"OS/2 1.x table past the data", bmp(info(2, 2, 8, 0, 12), Bytes(767, 0), {}),
            "Color table runs past the data"},
        {"rows one byte short", Bytes(full.begin(), full.end() - 3), "Pixel rows run past the data"},
        {"rows four bytes short", shortRows, "Pixel rows run past the data"},
        {"run-length data past the end", offsetPastEnd, "Pixel data begins past the end of the file"},
    };
    for (Refusal const& r : refusals) {
        SCOPED_TRACE(r.name);
        CounterCheck counters;
        G_Image image;
        // The whole text is compared, not just the exception type, so a refusal for a different
        // reason than the one named fails here.
        EXPECT_EQ(raisedMessage<G_ImageLoaderException_BMPDecode>([&] { load(image, r.file); }), detail(r.text));
        EXPECT_FALSE(image.isConstructed());
        EXPECT_EQ(image.getImageData(), nullptr);
        // Zero shows that the refusal came before the pixel array was made; a successful load
        // counts one block.
        EXPECT_EQ(counters.newBlocks(), 0);
    }
}

TEST(BmpReader, EveryPrefixGivesTheErrorOrASoundImage)
{
    for (Case const& k : decodeCases()) {
        SCOPED_TRACE(k.name);
        // The size comes from the header, so a prefix long enough to load must report the whole
        // file's width and height, however much of its data is gone. The prefix length passed in
        // is not needed.
        sweepPrefixes<G_ImageLoaderException_BMPDecode>(G_Image::BMP, k.file, [&](std::size_t, G_Image& image) {
            EXPECT_EQ(image.width(), k.width);
            EXPECT_EQ(image.height(), k.height);
            // Only run-length data may end early, and what it leaves out is transparent: a
            // prefix that loads keeps the whole file's alpha, or has alpha for what it lacks.
            EXPECT_TRUE(image.containsAlphaChannel() || !k.alpha);
        });
    }
}

TEST(BmpReader, EveryFlippedByteGivesAnErrorOrASoundImage)
{
    // A flipped size byte may ask for a large image, which the limit keeps cheap.
    PixelLimit limit(1 << 16);
    // The limit allows 65536 pixels, while the largest case has nine, so the limit plays no part
    // in the unaltered sizes.
    for (Case const& k : decodeCases()) {
        SCOPED_TRACE(k.name);
        expectEveryFlippedByteLoadsOrIsRefused<G_ImageLoaderException_BMPDecode>(G_Image::BMP, k.file);
    }
}

TEST(BmpReader, HoldsTheSizeToThePixelLimitBeforeAllocating)
{
    // Five pixels make 15 bytes, padded to 16, and four rows make the 64 bytes given, so the file
    // is complete and only the limit can refuse it.
    expectLimitRefusesThenAdmits(G_Image::BMP, bmp(info(5, 4, 24), {}, Bytes(16 * 4, 0)), 5, 4);
    // Run-length data can describe a large image in a few bytes; it is held to the limit too.
    expectLimitRefusesThenAdmits(G_Image::BMP, bmp(info(300, 200, 8, 1), Bytes(1024, 0), {0, 1}), 300, 200);
}

namespace {

Bytes sample(std::string const& name)
{
    // GoogleTest's ASSERT macros need a function returning void, so a file that cannot be read is
    // recorded as a failure here and the caller carries on with the returned bytes.
    Bytes bytes;
    EXPECT_TRUE(gi_files::readFile(std::string(GIMAGE_SOURCE_DIR) + "/samples/" + name, bytes))
        << "samples/" << name << " is missing; run samples/make-samples.sh";
    return bytes;
}

std::uint32_t word(Bytes const& b, std::size_t at)
{
    // The caller makes sure that four bytes are there. The top byte is widened to unsigned before
    // the shift, since as an int a value of 0x80 or more would be moved into the sign bit.
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// The 16-bit samples, decoded here by the plain rule: each channel v of a mask whose largest
// value is max becomes the byte nearest to v x 255 / max. (ImageMagick and Pillow replicate
// bits instead, which is one level off for some values.) The samples have V5 headers.
std::vector<Pixel> decoded16(Bytes const& file)
{
    // Positions count from the start of the file: the pixel offset at 10, width at 18, height at
    // 22, and the masks at 54, which is 14 + 40. The height is taken as positive, that is, as
    // bottom-up rows.
    std::uint32_t const offset = word(file, 10);
    int const width = static_cast<int>(word(file, 18));
    int const height = static_cast<int>(word(file, 22));
    std::uint32_t const masks[4] = {word(file, 54), word(file, 58), word(file, 62), word(file, 66)};
    // Scales one channel of a pixel. A mask of 0 means that the channel is not stored, and the
    // caller says what stands in for it: 0 for a colour, 255 for alpha.
    auto channel = [](std::uint32_t pixel, std::uint32_t mask, int missing) {
        if (mask == 0)
            return missing;
        // The mask is not 0 here, so the loop must meet a set bit and end. For 0x07E0 it stops at
        // 5, which makes the largest value 63.
        int shift = 0;
        while (((mask >> shift) & 1) == 0)
            ++shift;
        double const max = static_cast<double>(mask >> shift);
        double const v = static_cast<double>((pixel & mask) >> shift);
        // Adding a half before the cut rounds to the nearest byte. A five-bit 3 gives 3 x 255 / 31
        // = 24.68 and so 25, where repeating its bits would give 24.
        return static_cast<int>(v * 255.0 / max + 0.5);
    };
    // Rows are padded to four bytes: a width of 3 takes 6 bytes and a pitch of 8, while a width of
    // 70 needs no padding at 140.
    int const pitch = (width * 2 + 3) / 4 * 4;
    std::vector<Pixel> pixels;
    for (int y = 0; y < height; ++y) {
        // Turns the stored order round, so that the result begins with the top row as pixelsOf
        // does. With 46 rows of 140 bytes the top one starts 6300 bytes after the offset.
        std::size_t const row = offset + static_cast<std::size_t>((height - 1 - y) * pitch);
        for (int x = 0; x < width; ++x) {
            std::uint32_t const p = file[row + 2 * x] | (file[row + 2 * x + 1] << 8);
            pixels.push_back(rgb(
                channel(p, masks[0], 0), channel(p, masks[1], 0), channel(p, masks[2], 0), channel(p, masks[3], 255)));
        }
    }
    return pixels;
}

std::vector<Pixel> loadedSample(std::string const& name, bool& alpha)
{
    // Goes through the constructor that takes a file name, so these samples also exercise loading
    // from disk, unlike load(), which reads from memory. The alpha flag comes back through the
    // reference because the pixels are the return value.
    G_Image image((std::string(GIMAGE_SOURCE_DIR) + "/samples/" + name).c_str());
    alpha = image.containsAlphaChannel();
    return pixelsOf(image);
}

} // namespace

// The samples made by samples/recipes/bmp.sh. Each hash is of the pixels Pillow decodes from
// the file (Image.open(FILE).convert("RGBA"), as blue, green, red, alpha bytes; alpha 255
// for the files without an alpha mask), which for these layouts are this reader's to the
// byte. The 24-bit and 32-bit ones equal the TGA and PCX samples of the same pictures.
TEST(BmpReader, TheSamplesLoadAsPillowDecodesThem)
{
    // Equal hashes are intended: the 24-bit rose must come out the same from a V5 header, top-down
    // rows, an OS/2 header and Pillow's own file, and the run-length 8-bit file must match the
    // plain one. A change that breaks one layout therefore shows as a single hash falling out of
    // its group.
    expectFingerprints({
        {"rose-1bit.bmp", 70, 46, 0x6889e4f74c1a8829u},
        {"rose-4bit.bmp", 70, 46, 0xe7e2d0e7ad19656du},
        {"rose-8bit.bmp", 70, 46, 0xbf7285554b2a445eu},
        {"rose-8bit-rle.bmp", 70, 46, 0xbf7285554b2a445eu},
        {"rose-24bit.bmp", 70, 46, 0xa4934c3382b303fcu},
        {"rose-24bit-v5.bmp", 70, 46, 0xa4934c3382b303fcu},
        {"rose-24bit-topdown.bmp", 70, 46, 0xa4934c3382b303fcu},
        {"rose-os2.bmp", 70, 46, 0xa4934c3382b303fcu},
        {"rose-os2-4bit.bmp", 70, 46, 0xe7e2d0e7ad19656du},
        {"rose-4bit-os2v2-64.bmp", 70, 46, 0xe7e2d0e7ad19656du},
        {"logo-32bit-alpha.bmp", 80, 60, 0xf9024409612f9373u},
        {"logo-32bit-v4-108.bmp", 80, 60, 0xf9024409612f9373u},
        {"rose-pillow-1bit.bmp", 70, 46, 0x987b3ecdf8a1bd74u},
        {"rose-pillow-grey.bmp", 70, 46, 0xbce3ef899b022304u},
        {"rose-pillow-8bit.bmp", 70, 46, 0x20bfc4ab8c8e2657u},
        {"rose-pillow-24bit.bmp", 70, 46, 0xa4934c3382b303fcu},
        {"logo-pillow-32bit.bmp", 80, 60, 0xcda00cb3db315ae2u},
        // Pillow reads no 2-bit files; the hash is of the 4-colour file it was packed from.
        {"rose-2bit.bmp", 70, 46, 0x3b5691ec9df5b47du},
    });
}

// The files that no writer here makes hold the pixels of the one each was made from.
TEST(BmpReader, TheRepackedSamplesLoadAsTheirSources)
{
    // A variant is only as well checked as its source. The 8-bit, 4-bit and 32-bit sources are
    // held to hashes in the test above, and the 5-6-5 one to decoded16 in the test below.
    struct Pair {
        char const* variant;
        char const* source;
    } const pairs[] = {
        {"rose-8bit-os2v2-16.bmp", "rose-8bit.bmp"},
        {"rose-4bit-rle.bmp", "rose-4bit.bmp"},
        {"rose-16bit-v2-52.bmp", "rose-16bit-565.bmp"},
        {"logo-32bit-v3-56.bmp", "logo-32bit-alpha.bmp"},
        {"logo-32bit-alphabitfields.bmp", "logo-32bit-alpha.bmp"},
        {"logo-png.bmp", "logo-32bit-alpha.bmp"},
    };
    for (Pair const& p : pairs) {
        SCOPED_TRACE(p.variant);
        bool variantAlpha = false, sourceAlpha = false;
        // The two calls may run in either order, so each writes to a flag of its own. The flags
        // are compared in the next statement, when both have been set.
        EXPECT_EQ(loadedSample(p.variant, variantAlpha), loadedSample(p.source, sourceAlpha));
        EXPECT_EQ(variantAlpha, sourceAlpha);
    }
}

TEST(BmpReader, TheSixteenBitSamplesScaleEachChannelToTheNearestByte)
{
    struct Sample {
        char const* name;
        bool alpha;
    } const samples[] = {
        {"rose-16bit-565.bmp", false},
        {"rose-16bit-555.bmp", false},
        {"logo-16bit-argb1555.bmp", true},
        {"logo-16bit-argb4444.bmp", true},
    };
    for (Sample const& s : samples) {
        SCOPED_TRACE(s.name);
        bool alpha = false;
        // The expected pixels come from the raw file bytes through decoded16, which shares no code
        // with the reader. The call to loadedSample also sets alpha, which is why the flag is
        // checked afterwards.
        EXPECT_EQ(loadedSample(s.name, alpha), decoded16(sample(s.name)));
        EXPECT_EQ(alpha, s.alpha);
    }
}

// The samples with a JPEG or a PNG stream in place of the rows decode as that format's
// reader decodes the stream: size, pixels and alpha flag.
TEST(BmpReader, TheStreamSamplesDecodeAsTheirReadersDecodeTheStreams)
{
    struct Sample {
        char const* name;
        G_Image::Format format;
        int width, height;
        bool alpha;
    } const samples[] = {
        {"rose-jpeg.bmp", G_Image::JPG, 70, 46, false},
        {"logo-png.bmp", G_Image::PNG, 80, 60, true},
    };
    for (Sample const& s : samples) {
        SCOPED_TRACE(s.name);
        Bytes const file = sample(s.name);
        // The offset is read from bytes 10 to 13, so a file that failed to load must stop the test
        // here. 54 is the length of the file header and a 40-byte info header together.
        ASSERT_GT(file.size(), 54u);
        std::uint32_t const offset = word(file, 10);
        // The stream is everything from the pixel offset to the end of the file, which lets the
        // JPEG or PNG reader be given the same bytes on its own.
        Bytes const stream(file.begin() + offset, file.end());
        CounterCheck counters;
        {
            G_Image fromBmp;
            load(fromBmp, file);
            auto copy = exactCopy(stream, stream.size());
            G_Image fromStream(s.format, copy.get(), static_cast<int>(stream.size()));
            // Size and alpha are held to fixed values as well as to the other reader, so both
            // images being wrong in the same way would still show.
            EXPECT_EQ(fromBmp.width(), s.width);
            EXPECT_EQ(fromBmp.height(), s.height);
            EXPECT_EQ(fromBmp.containsAlphaChannel(), s.alpha);
            EXPECT_EQ(fromStream.containsAlphaChannel(), s.alpha);
            EXPECT_EQ(pixelsOf(fromBmp), pixelsOf(fromStream));
        }
        EXPECT_TRUE(counters.balanced());
    }
}

// PNG streams of other kinds in place of the rows, in files made here, decode as the PNG
// reader decodes them.
TEST(BmpReader, APngStreamDecodesAsThePngReaderDecodesIt)
{
    for (char const* name : {"logo-rgba8.png", "rose-palette4.png"}) {
        SCOPED_TRACE(name);
        Bytes const stream = sample(name);
        // Bit count 0 with compression 5 marks a PNG stream under a 40-byte header. The header
        // claims 2 by 2, but the expected width and pixels are those of the stream, so the size
        // has to be taken from there.
        Bytes const file = bmp(info(2, 2, 0, 5), {}, stream);
        CounterCheck counters;
        {
            G_Image fromBmp;
            load(fromBmp, file);
            auto copy = exactCopy(stream, stream.size());
            G_Image fromPng(G_Image::PNG, copy.get(), static_cast<int>(stream.size()));
            EXPECT_EQ(fromBmp.width(), fromPng.width());
            EXPECT_EQ(pixelsOf(fromBmp), pixelsOf(fromPng));
            EXPECT_EQ(fromBmp.containsAlphaChannel(), fromPng.containsAlphaChannel());
        }
        EXPECT_TRUE(counters.balanced());
    }
}

// A stream that its reader refuses is refused with that reader's error, and nothing is held.
TEST(BmpReader, AStreamItsReaderRefusesIsRefusedWithItsError)
{
    CounterCheck counters;
    {
        // Twenty zero bytes have no PNG signature. The expected exception type is the PNG
        // reader's, so the BMP reader must let that error pass without rewording it.
        Bytes const broken = bmp(info(2, 2, 0, 5), {}, Bytes(20, 0));
        G_Image image;
        EXPECT_EQ(raisedMessage<G_ImageLoaderException_PNGDecode>([&] { load(image, broken); }),
            "Failed to decode PNG image: \"Not a PNG file\"");
        EXPECT_FALSE(image.isConstructed());
    }
    {
        // Compression 4 selects JPEG here, though the refusal list has the same number under a
        // 64-byte header meaning run-length data. The bytes open like a JPEG but hold no picture.
        Bytes const broken = bmp(info(2, 2, 0, 4), {}, {0xFF, 0xD8, 0xFF, 0x00});
        G_Image image;
        // The first 26 characters are exactly the fixed opening of the message. What follows is
        // left open, as it depends on how the decoder describes the fault.
        EXPECT_EQ(raisedMessage<G_ImageLoaderException_JPGDecode>([&] { load(image, broken); }).substr(0, 26),
            "Failed to decode JPG image");
        EXPECT_FALSE(image.isConstructed());
    }
    EXPECT_TRUE(counters.balanced());
}

namespace {

// Sets the alpha flag of an image made in the test, and reaches the writer itself.
struct Access : G_Image {
    using G_Image::m_bAlphaChannel;
    using G_Image::saveBufferBMP;
};

// A 13 x 7 image whose every pixel differs, with alpha values of every kind.
void pattern(G_Image& image)
{
    // Thirteen pixels make 39 bytes at 24 bits, so each stored row needs a byte of padding, and
    // the odd sizes make swapped or shifted rows show.
    image.construct(13, 7);
    std::uint32_t state = 7;
    for (int i = 0; i < 13 * 7; ++i) {
        // Unsigned arithmetic wraps, so the sequence is the same everywhere. The colours are taken
        // from bit 8 upwards because the lowest bits of such a generator repeat after a few steps.
        state = state * 1103515245u + 12345u;
        // Alpha climbs in steps of 3 from 0 at the first pixel to 255 at pixel 85, then wraps:
        // pixel 86 gives 258, stored as 2.
        image[i].set(static_cast<unsigned char>(state >> 8), static_cast<unsigned char>(state >> 16),
            static_cast<unsigned char>(state >> 24), static_cast<unsigned char>(i * 3));
    }
}

Bytes saved(G_Image const& image)
{
    // Starts at a value no save would give, so a size left unset cannot pass for a result.
    int size = -1;
    char* buffer = image.saveBuffer(G_Image::BMP, size);
    // The bytes are copied out before the buffer goes back. It belongs to the caller and is
    // returned through releaseMemory, which the counter checks around this function depend on.
    Bytes bytes(buffer, buffer + size);
    G_Image::releaseMemory(buffer);
    return bytes;
}

} // namespace

TEST(BmpWriter, WritesTwentyFourBitsBottomUpWithoutAlpha)
{
    G_Image image(2, 2);
    image(0, 0).set(3, 2, 1, 0); // red, green, blue, alpha
    image(1, 0).set(6, 5, 4, 17);
    image(0, 1).set(9, 8, 7, 255);
    image(1, 1).set(12, 11, 10, 128);
    // The offset is 14 + 40 = 54, and two rows of 6 bytes padded to 8 bring the file to 70. The
    // four different alpha values set above appear nowhere, since the image is not marked as
    // having alpha.
    Bytes const expected = cat({
        {'B', 'M'},
        words({70, 0, 54}), // file size, reserved, pixel offset
        words({40, 2, 2}),
        {1, 0, 24, 0}, // header size, width, height, planes, bit count
        words({0, 16, 2835, 2835, 0, 0}), // no compression, image size, resolution, colours
        {7, 8, 9, 10, 11, 12, 0, 0}, // the bottom row first, padded to four bytes
        {1, 2, 3, 4, 5, 6, 0, 0},
    });
    CounterCheck counters;
    EXPECT_EQ(saved(image), expected);
    EXPECT_TRUE(counters.balanced());
}

TEST(BmpWriter, WritesThirtyTwoBitsWithAlphaBitFieldsUnderAV4Header)
{
    Access image;
    image.construct(2, 1);
    image(0, 0).set(3, 2, 1, 0);
    image(1, 0).set(6, 5, 4, 17);
    // The flag and not the pixel values chooses the 32-bit layout: the round-trip test below saves
    // the same varied alpha both ways and loses it when the flag is false.
    image.m_bAlphaChannel = true;
    // The header's 108 bytes are the 40 usual ones, 16 of masks, 4 of colour space and 48 of
    // zeros, so the pixels start at 122. Two pixels of four bytes need no padding and end the file
    // at 130.
    Bytes const expected = cat({
        {'B', 'M'},
        words({130, 0, 122}),
        words({108, 2, 1}),
        {1, 0, 32, 0},
        words({3, 8, 2835, 2835, 0, 0}), // bit fields
        words({0xFF0000, 0xFF00, 0xFF, 0xFF000000u, 0x73524742}), // masks, sRGB
        Bytes(48, 0), // end points and gamma
        {1, 2, 3, 0, 4, 5, 6, 17},
    });
    EXPECT_EQ(saved(image), expected);
}

TEST(BmpWriter, WhatItWritesReadsBackExactly)
{
    for (bool alpha : {false, true}) {
        SCOPED_TRACE(alpha);
        CounterCheck counters;
        {
            Access image;
            pattern(image);
            image.m_bAlphaChannel = alpha;
            Bytes const file = saved(image);
            G_Image back;
            load(back, file);
            // Taken from the image that was saved, not from the file. Without the flag the file
            // has no room for alpha, so the pixels are expected back opaque with their colours
            // unchanged.
            std::vector<Pixel> expected = pixelsOf(image);
            if (!alpha)
                for (Pixel& p : expected)
                    p.a = 255;
            EXPECT_EQ(back.width(), 13);
            EXPECT_EQ(back.height(), 7);
            EXPECT_EQ(pixelsOf(back), expected);
            EXPECT_EQ(back.containsAlphaChannel(), alpha);
        }
        EXPECT_TRUE(counters.balanced());
    }
}

TEST(BmpWriter, AnImageWithoutPixelsGivesNoBuffer)
{
    G_Image empty;
    int size = -1;
    EXPECT_EQ(empty.saveBuffer(G_Image::BMP, size), nullptr);
    // The size has to be set to 0 even though there is no buffer, so a caller that looks only at
    // the size sees nothing to write.
    EXPECT_EQ(size, 0);
    Access wide;
    // Has a width but no rows, and is passed to the writer directly, so the writer's own handling
    // is tested and not a check that saveBuffer might make first.
    wide.construct(3, 0);
    EXPECT_EQ(wide.saveBufferBMP(size), nullptr);
    EXPECT_EQ(size, 0);
}

TEST(BmpWriter, SavesByNameAndLoadsByName)
{
    // The extension is in capitals on purpose: the format must be recognised from the name
    // whatever its case, both here and when saving and loading by name.
    std::string const path = ::testing::TempDir() + "gimage-bmp-writer.BMP";
    EXPECT_EQ(G_Image::determineImageFormat(path.c_str()), G_Image::BMP);
    G_Image image;
    pattern(image);
    // Begins after the source image has its pixels, so only saving and reloading are counted and
    // the balance can be checked while that image is still alive.
    CounterCheck counters;
    EXPECT_EQ(image.save(path.c_str()), 1);
    {
        G_Image back(path.c_str());
        std::vector<Pixel> expected = pixelsOf(image);
        // pattern() leaves the alpha flag alone, so the file is written at 24 bits and every pixel
        // reads back opaque.
        for (Pixel& p : expected)
            p.a = 255;
        EXPECT_EQ(pixelsOf(back), expected);
    }
    EXPECT_TRUE(counters.balanced());
    std::remove(path.c_str());
}
