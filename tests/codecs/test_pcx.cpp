#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "G_Image.h"
#include "G_ImageException.h"
#include "common/counters.h"
#include "common/exact_copy.h"
#include "common/load_sweeps.h"
#include "common/pixel_limit_checks.h"
#include "common/pixels.h"
#include "common/sample_fingerprint.h"

namespace {

struct Access : G_Image {
    using G_Image::loadPCX;
};

// The header fields the reader looks at; the defaults describe a 256-colour file.
struct PcxHeader {
    std::uint8_t manufacturer = 10;
    std::uint8_t version = 5;
    std::uint8_t encoding = 1;
    std::uint8_t bitsPerPixel = 8;
    std::uint16_t xMinimum = 0;
    std::uint16_t yMinimum = 0;
    std::uint16_t xMaximum = 0;
    std::uint16_t yMaximum = 0;
    std::uint8_t planes = 1;
    std::uint16_t bytesPerLine = 1;
    // The 16-colour palette; 0xEE throughout unless a test sets it.
    std::vector<unsigned char> palette16 = std::vector<unsigned char>(48, 0xEE);
};

void put16(std::vector<unsigned char>& file, std::size_t offset, std::uint16_t value)
{
    file[offset] = static_cast<unsigned char>(value & 0xFF);
    file[offset + 1] = static_cast<unsigned char>(value >> 8);
}

// Palette entry i is (i, 255 - i, i ^ 0x5A), so every index gives a colour of its own.
G_Color paletteColor(unsigned i)
{
    return G_Color(
        static_cast<unsigned char>(i), static_cast<unsigned char>(255 - i), static_cast<unsigned char>(i ^ 0x5A), 255);
}

// A PCX file: the 128-byte header, the encoded data, the palette marker (when asked for)
// and the 768-byte palette (unless palette is false, for files of other layouts).
std::vector<unsigned char> pcxFile(PcxHeader const& h, std::vector<unsigned char> const& encoded, bool marker = true,
    unsigned char markerValue = 12, bool palette = true)
{
    std::vector<unsigned char> file(128, 0);
    file[0] = h.manufacturer; // manufacturer
    file[1] = h.version; // version
    file[2] = h.encoding; // encoding
    file[3] = h.bitsPerPixel; // bits per pixel per plane
    put16(file, 4, h.xMinimum); // x minimum
    put16(file, 6, h.yMinimum); // y minimum
    put16(file, 8, h.xMaximum); // x maximum
    put16(file, 10, h.yMaximum); // y maximum
    put16(file, 12, 72); // horizontal resolution, ignored
    put16(file, 14, 72); // vertical resolution, ignored
    for (std::size_t i = 0; i < 48; ++i)
        file[16 + i] = h.palette16[i]; // 16-colour palette, used by files of fewer colours
    file[64] = 0x77; // reserved, ignored
    file[65] = h.planes; // number of planes
    put16(file, 66, h.bytesPerLine); // bytes per line
    for (std::size_t i = 68; i < 128; ++i)
        file[i] = 0xDD; // palette information, screen size, filler: ignored
    file.insert(file.end(), encoded.begin(), encoded.end());
    if (!palette)
        return file;
    if (marker)
        file.push_back(markerValue); // palette marker, not examined
    for (unsigned i = 0; i < 256; ++i) {
        G_Color c = paletteColor(i);
        file.push_back(c.m_uRed);
        file.push_back(c.m_uGreen);
        file.push_back(c.m_uBlue);
    }
    return file;
}

std::string loadError(std::vector<unsigned char> const& file)
{
    auto copy = exactCopy(file, file.size());
    G_Image image;
    std::string message = raisedMessage<G_ImageLoaderException_PCXDecode>(
        [&] { image.construct(G_Image::PCX, copy.get(), static_cast<int>(file.size())); });
    EXPECT_FALSE(image.isConstructed());
    EXPECT_EQ(image.getImageData(), nullptr);
    return message;
}

std::string detail(char const* text)
{
    return std::string("Failed to decode PCX image: \"") + text + "\"";
}

// Checks the pixels of an image against the palette indices they should come from.
void expectIndices(G_Image const& image, int width, int height, std::vector<unsigned> const& indices)
{
    ASSERT_EQ(image.width(), width);
    ASSERT_EQ(image.height(), height);
    ASSERT_NE(image.getImageData(), nullptr);
    ASSERT_EQ(indices.size(), static_cast<std::size_t>(width * height));
    for (int i = 0; i < width * height; ++i) {
        G_Color expected = paletteColor(indices[static_cast<std::size_t>(i)]);
        G_Color actual = image[i];
        EXPECT_EQ(actual.m_uRed, expected.m_uRed) << "pixel " << i;
        EXPECT_EQ(actual.m_uGreen, expected.m_uGreen) << "pixel " << i;
        EXPECT_EQ(actual.m_uBlue, expected.m_uBlue) << "pixel " << i;
        EXPECT_EQ(actual.m_uAlpha, 255) << "pixel " << i;
    }
    EXPECT_FALSE(image.containsAlphaChannel());
}

void expectLoads(std::vector<unsigned char> const& file, int width, int height, std::vector<unsigned> const& indices)
{
    CounterCheck counters;
    {
        auto copy = exactCopy(file, file.size());
        G_Image image(G_Image::PCX, copy.get(), static_cast<int>(file.size()));
        EXPECT_TRUE(image.isConstructed());
        expectIndices(image, width, height, indices);
        // The scan-line array went back; the pixel array is the one block still out.
        EXPECT_EQ(counters.newBlocks() - counters.deletedBlocks(), 1);
    }
    EXPECT_TRUE(counters.balanced());
}

PcxHeader sized(std::uint16_t width, std::uint16_t height, std::uint16_t bytesPerLine)
{
    PcxHeader h;
    h.xMaximum = static_cast<std::uint16_t>(width - 1);
    h.yMaximum = static_cast<std::uint16_t>(height - 1);
    h.bytesPerLine = bytesPerLine;
    return h;
}

} // namespace

TEST(PcxReader, HeaderTestsRefuseInTheirOrder)
{
    struct Case {
        char const* what;
        void (*change)(PcxHeader&);
        char const* text;
    } const cases[] = {
        {"manufacturer 11", [](PcxHeader& h) { h.manufacturer = 11; }, "Header error"},
        {"manufacturer and encoding", [](PcxHeader& h) { h.manufacturer = 0, h.encoding = 2; }, "Header error"},
        {"encoding 2", [](PcxHeader& h) { h.encoding = 2; }, "Only run-length encoded files can be loaded"},
        {"encoding 255 and version 9", [](PcxHeader& h) { h.encoding = 255, h.version = 9; },
            "Only run-length encoded files can be loaded"},
        {"version 6", [](PcxHeader& h) { h.version = 6; }, "Only 256 color paletted files can be loaded"},
        {"version 255", [](PcxHeader& h) { h.version = 255; }, "Only 256 color paletted files can be loaded"},
        {"two planes of 8 bits", [](PcxHeader& h) { h.planes = 2; }, "Only 256 color paletted files can be loaded"},
        {"five planes of 8 bits", [](PcxHeader& h) { h.planes = 5; }, "Only 256 color paletted files can be loaded"},
        {"no planes", [](PcxHeader& h) { h.planes = 0; }, "Only 256 color paletted files can be loaded"},
        {"five planes of 1 bit", [](PcxHeader& h) { h.bitsPerPixel = 1, h.planes = 5; },
            "Only 256 color paletted files can be loaded"},
        {"two planes of 2 bits", [](PcxHeader& h) { h.bitsPerPixel = 2, h.planes = 2; },
            "Only 256 color paletted files can be loaded"},
        {"four planes of 4 bits", [](PcxHeader& h) { h.bitsPerPixel = 4, h.planes = 4; },
            "Only 256 color paletted files can be loaded"},
        {"one plane of 16 bits", [](PcxHeader& h) { h.bitsPerPixel = 16; },
            "Only 256 color paletted files can be loaded"},
        {"one plane of 24 bits", [](PcxHeader& h) { h.bitsPerPixel = 24; },
            "Only 256 color paletted files can be loaded"},
        {"no bits per pixel", [](PcxHeader& h) { h.bitsPerPixel = 0; }, "Only 256 color paletted files can be loaded"},
        {"colours before width", [](PcxHeader& h) { h.planes = 2, h.xMinimum = 10, h.xMaximum = 9; },
            "Only 256 color paletted files can be loaded"},
        {"x maximum 9, minimum 10", [](PcxHeader& h) { h.xMinimum = 10, h.xMaximum = 9; }, "Image width <= 0"},
        {"x maximum far below", [](PcxHeader& h) { h.xMinimum = 65535, h.xMaximum = 0; }, "Image width <= 0"},
        {"width before height", [](PcxHeader& h) { h.xMinimum = 1, h.yMinimum = 1; }, "Image width <= 0"},
        {"y maximum below minimum", [](PcxHeader& h) { h.yMinimum = 5, h.yMaximum = 3; }, "Image height <= 0"},
        {"height before row size", [](PcxHeader& h) { h.yMinimum = 1, h.bytesPerLine = 0; }, "Image height <= 0"},
        {"639 bytes for 640", [](PcxHeader& h) { h.xMaximum = 639, h.bytesPerLine = 639; }, "Image rowsize < width"},
        {"no bytes per line", [](PcxHeader& h) { h.bytesPerLine = 0; }, "Image rowsize < width"},
        // Packed pixels need their width's bits in whole bytes in each plane.
        {"2 bytes for 17 pixels of 1 bit", [](PcxHeader& h) { h.bitsPerPixel = 1, h.planes = 4, h.xMaximum = 16; },
            "Image rowsize < width"},
        {"2 bytes for 5 pixels of 4 bits", [](PcxHeader& h) { h.bitsPerPixel = 4, h.xMaximum = 4; },
            "Image rowsize < width"},
        {"2 bytes for 9 pixels of 2 bits", [](PcxHeader& h) { h.bitsPerPixel = 2, h.xMaximum = 8; },
            "Image rowsize < width"},
        {"2 bytes for 3 pixels of 8 bits in 3 planes", [](PcxHeader& h) { h.planes = 3, h.xMaximum = 2; },
            "Image rowsize < width"},
    };
    CounterCheck counters;
    for (Case const& k : cases) {
        PcxHeader h = sized(1, 1, 2);
        k.change(h);
        EXPECT_EQ(loadError(pcxFile(h, {0x07, 0x00})), detail(k.text)) << k.what;
    }
    // Every refusal came before the scan-line array was asked for.
    EXPECT_EQ(counters.newBlocks(), 0);
    EXPECT_TRUE(counters.balanced());
}

TEST(PcxReader, WidthAndHeightAreStoredBeforeTheyAreTested)
{
    CounterCheck counters;
    PcxHeader h = sized(1, 1, 2);
    h.xMinimum = 10, h.xMaximum = 5;
    auto file = pcxFile(h, {0x07, 0x00});
    Access image;
    raisedMessage<G_ImageLoaderException_PCXDecode>(
        [&] { image.loadPCX(reinterpret_cast<char*>(file.data()), static_cast<int>(file.size())); });
    EXPECT_EQ(image.width(), -4);
    EXPECT_EQ(image.getImageData(), nullptr);
    EXPECT_TRUE(counters.balanced());
}

TEST(PcxReader, OnePixelFromLiteralsOrARun)
{
    // x and y from 0 to 0, two bytes per line: the index and a filler byte.
    expectLoads(pcxFile(sized(1, 1, 2), {0x07, 0x00}), 1, 1, {7});
    // The same line as one run of two.
    expectLoads(pcxFile(sized(1, 1, 2), {0xC2, 0x07}), 1, 1, {7});
    // Index 7 has the colour (7, 248, 93) in this palette; check one pixel by value too.
    auto file = pcxFile(sized(1, 1, 2), {0x07, 0x00});
    std::size_t entry7 = file.size() - 768 + 3 * 7;
    file[entry7] = 200, file[entry7 + 1] = 100, file[entry7 + 2] = 50;
    CounterCheck counters;
    {
        G_Image image(G_Image::PCX, reinterpret_cast<char*>(file.data()), static_cast<int>(file.size()));
        G_Color c = image(0, 0);
        EXPECT_EQ(c.m_uRed, 200);
        EXPECT_EQ(c.m_uGreen, 100);
        EXPECT_EQ(c.m_uBlue, 50);
        EXPECT_EQ(c.m_uAlpha, 255);
    }
    EXPECT_TRUE(counters.balanced());
}

TEST(PcxReader, RunsLiteralsAndEmptyRuns)
{
    // 0xC3 7: three bytes of 7; 0xBF: the literal 191; 0xC0 0x55: nothing; then four literals.
    expectLoads(pcxFile(sized(8, 1, 8), {0xC3, 0x07, 0xBF, 0xC0, 0x55, 0x01, 0x02, 0x03, 0x04}), 8, 1,
        {7, 7, 7, 191, 1, 2, 3, 4});
    // A run of 63 (0xFF) fills a line of 63, and the next line starts with the next byte.
    std::vector<unsigned> indices(63, 0xC8);
    indices.insert(indices.end(), 63, 9);
    expectLoads(pcxFile(sized(63, 2, 63), {0xFF, 0xC8, 0xFF, 0x09}), 63, 2, indices);
    // Values of 192 and more can only come from runs, here runs of one.
    expectLoads(pcxFile(sized(2, 1, 2), {0xC1, 0xC0, 0xC1, 0xFF}), 2, 1, {0xC0, 0xFF});
}

TEST(PcxReader, ExtraBytesPerLineAreDropped)
{
    // Three pixels in lines of five bytes: the last two bytes of each line are discarded.
    expectLoads(pcxFile(sized(3, 2, 5), {0x01, 0x02, 0x03, 0x63, 0x63, 0x04, 0x05, 0x06, 0xC2, 0x64}), 3, 2,
        {1, 2, 3, 4, 5, 6});
    // 642 bytes per line for 640 pixels: ten runs of 63 and a run of 12 per line.
    std::vector<unsigned char> encoded;
    std::vector<unsigned> indices;
    for (unsigned row = 0; row < 2; ++row) {
        for (int run = 0; run < 10; ++run)
            encoded.insert(encoded.end(), {0xFF, static_cast<unsigned char>(row * 16 + static_cast<unsigned>(run))});
        encoded.insert(encoded.end(), {0xCC, 0xAA});
        for (unsigned run = 0; run < 10; ++run)
            indices.insert(indices.end(), 63, row * 16 + run);
        indices.insert(indices.end(), 10, 0xAA);
    }
    expectLoads(pcxFile(sized(640, 2, 642), encoded), 640, 2, indices);
    // A run from the last pixels into the padding, and one past the end of the padding: what
    // is left of it is dropped, and the next line starts with the next byte.
    expectLoads(pcxFile(sized(3, 2, 5), {0x01, 0xC4, 0x07, 0x02, 0x03, 0xC9, 0x08}), 3, 2, {1, 7, 7, 2, 3, 8});
}

TEST(PcxReader, ARunStopsAtTheEndOfItsLine)
{
    struct Case {
        char const* what;
        std::vector<unsigned char> encoded;
        std::vector<unsigned> indices;
    } const cases[] = {
        // A literal and a run of three end exactly at the line's end.
        {"exactly at the end", {0x01, 0xC3, 0x05, 0xC4, 0x06}, {1, 5, 5, 5, 6, 6, 6, 6}},
        // A run of five with room for three: the two left over are dropped, not carried.
        {"one past the end", {0x01, 0xC5, 0x05, 0x02, 0x03, 0x04, 0x08}, {1, 5, 5, 5, 2, 3, 4, 8}},
        // A run of 63 into a line with one byte left.
        {"far past the end", {0x01, 0x02, 0x03, 0xFF, 0x05, 0x02, 0x03, 0x04, 0x08}, {1, 2, 3, 5, 2, 3, 4, 8}},
    };
    for (Case const& k : cases) {
        SCOPED_TRACE(k.what);
        expectLoads(pcxFile(sized(4, 2, 4), k.encoded), 4, 2, k.indices);
    }
}

namespace {

// The run-length rule as plainly as it can be written: the decoded lines of lineLength
// bytes, and in consumed the number of encoded bytes they took.
std::vector<unsigned char> plainDecode(
    std::vector<unsigned char> const& encoded, std::size_t lineLength, std::size_t lines, std::size_t& consumed)
{
    std::vector<unsigned char> decoded;
    std::size_t at = 0;
    for (std::size_t line = 0; line < lines; ++line) {
        std::size_t stored = 0;
        while (stored < lineLength) {
            unsigned char code = encoded.at(at++);
            if (code >= 0xC0) {
                unsigned char value = encoded.at(at++);
                for (unsigned i = 0; i < (code & 0x3Fu) && stored < lineLength; ++i, ++stored)
                    decoded.push_back(value);
            } else {
                decoded.push_back(code);
                ++stored;
            }
        }
    }
    consumed = at;
    return decoded;
}

// Codes in stretches of literals, of short runs and of long runs (some of count 0, some
// past the end of their line), more than enough for the lines they are cut to.
std::vector<unsigned char> randomCodes(std::mt19937& random, std::size_t bytes)
{
    std::vector<unsigned char> codes;
    while (codes.size() < bytes) {
        unsigned kind = random() % 3;
        unsigned stretch = 1 + random() % 24;
        for (unsigned i = 0; i < stretch; ++i) {
            if (kind == 0) {
                codes.push_back(static_cast<unsigned char>(random() % 0xC0));
            } else {
                unsigned count = kind == 1 ? random() % 17 : random() % 64;
                codes.push_back(static_cast<unsigned char>(0xC0 | count));
                codes.push_back(static_cast<unsigned char>(random()));
            }
        }
    }
    return codes;
}

} // namespace

// Lines of many widths and paddings, coded at random, decode as the plain rule says, through
// the 256-colour path (which decodes straight into the pixels) and the 24-bit one.
TEST(PcxReader, RandomLinesDecodeAsThePlainRule)
{
    std::mt19937 random(7);
    CounterCheck counters;
    for (unsigned planes : {1u, 3u}) {
        for (std::uint16_t width : {1, 2, 7, 8, 9, 15, 16, 17, 31, 40, 100, 333}) {
            for (std::uint16_t padding : {0, 1, 5, 20}) {
                SCOPED_TRACE(std::to_string(planes) + " planes, width " + std::to_string(width) + ", padding "
                    + std::to_string(padding));
                std::uint16_t const bytesPerLine = static_cast<std::uint16_t>(width + padding);
                std::size_t const lineLength = planes * bytesPerLine;
                std::size_t const height = 5;
                std::vector<unsigned char> codes = randomCodes(random, 4 * lineLength * height);
                std::size_t consumed = 0;
                std::vector<unsigned char> lines = plainDecode(codes, lineLength, height, consumed);
                codes.resize(consumed);

                PcxHeader h = sized(width, static_cast<std::uint16_t>(height), bytesPerLine);
                h.planes = static_cast<std::uint8_t>(planes);
                auto file = pcxFile(h, codes, false, 0, planes == 1);
                auto copy = exactCopy(file, file.size());
                G_Image image(G_Image::PCX, copy.get(), static_cast<int>(file.size()));
                ASSERT_EQ(image.width(), width);
                ASSERT_EQ(image.height(), static_cast<int>(height));
                for (std::size_t y = 0; y < height; ++y) {
                    unsigned char const* line = &lines[y * lineLength];
                    for (std::size_t x = 0; x < width; ++x) {
                        G_Color expected = planes == 1
                            ? paletteColor(line[x])
                            : G_Color(line[x], line[bytesPerLine + x], line[2 * bytesPerLine + x], 255);
                        G_Color actual = image[static_cast<int>(y * width + x)];
                        ASSERT_TRUE(actual.m_uRed == expected.m_uRed && actual.m_uGreen == expected.m_uGreen
                            && actual.m_uBlue == expected.m_uBlue && actual.m_uAlpha == 255)
                            << "pixel " << x << ", " << y;
                    }
                }
            }
        }
    }
    EXPECT_TRUE(counters.balanced());
}

TEST(PcxReader, ThePaletteMarkerIsNotExamined)
{
    std::vector<unsigned char> encoded = {0x01, 0x02, 0xC2, 0x03};
    for (unsigned char marker : {0x0C, 0x00, 0xC5, 0xFF}) {
        SCOPED_TRACE(static_cast<int>(marker));
        expectLoads(pcxFile(sized(2, 2, 2), encoded, true, marker), 2, 2, {1, 2, 3, 3});
    }
    // Without a marker the encoded data ends right at the palette.
    expectLoads(pcxFile(sized(2, 2, 2), encoded, false), 2, 2, {1, 2, 3, 3});
}

namespace {

// A 16-colour header palette whose entry i is (16i, 255 - 16i, 37i mod 256).
std::vector<unsigned char> const& sixteenColors()
{
    static std::vector<unsigned char> const palette = [] {
        std::vector<unsigned char> p;
        for (unsigned i = 0; i < 16; ++i) {
            p.push_back(static_cast<unsigned char>(16 * i));
            p.push_back(static_cast<unsigned char>(255 - 16 * i));
            p.push_back(static_cast<unsigned char>((37 * i) & 0xFF));
        }
        return p;
    }();
    return palette;
}

Pixel sixteenColor(unsigned i)
{
    std::vector<unsigned char> const& palette = sixteenColors();
    return rgb(palette[3 * i], palette[3 * i + 1], palette[3 * i + 2]);
}

// Entry i of the 256-colour palette that pcxFile appends.
Pixel paletteEntry(unsigned i)
{
    G_Color c = paletteColor(i);
    return rgb(c.m_uRed, c.m_uGreen, c.m_uBlue);
}

// The standard EGA colours, which files without a palette of their own get.
Pixel egaColor(unsigned i)
{
    static Pixel const colors[16] = {rgb(0, 0, 0), rgb(0, 0, 170), rgb(0, 170, 0), rgb(0, 170, 170), rgb(170, 0, 0),
        rgb(170, 0, 170), rgb(170, 85, 0), rgb(170, 170, 170), rgb(85, 85, 85), rgb(85, 85, 255), rgb(85, 255, 85),
        rgb(85, 255, 255), rgb(255, 85, 85), rgb(255, 85, 255), rgb(255, 255, 85), rgb(255, 255, 255)};
    return colors[i];
}

// A header of a layout other than 256 colours: bits, planes, width, height, bytes per line,
// version, encoding and 16-colour palette.
PcxHeader layout(std::uint8_t bits, std::uint8_t planes, std::uint16_t width, std::uint16_t height,
    std::uint16_t bytesPerLine, std::uint8_t version = 5, std::uint8_t encoding = 1,
    std::vector<unsigned char> const& palette16 = sixteenColors())
{
    PcxHeader h = sized(width, height, bytesPerLine);
    h.bitsPerPixel = bits;
    h.planes = planes;
    h.version = version;
    h.encoding = encoding;
    h.palette16 = palette16;
    return h;
}

// Header and data, without the 256-colour palette.
std::vector<unsigned char> planarFile(PcxHeader const& h, std::vector<unsigned char> const& data)
{
    return pcxFile(h, data, false, 0, false);
}

std::vector<Pixel> mapped(std::vector<unsigned> const& indices, Pixel (*color)(unsigned))
{
    std::vector<Pixel> pixels;
    for (unsigned i : indices)
        pixels.push_back(color(i));
    return pixels;
}

} // namespace

TEST(PcxReader, DecodesEachLayout)
{
    // Ten EGA pixels of indices 0 to 9 in four planes of two bytes; plane p holds bit p of
    // each index, the leftmost pixel in the high bit.
    std::vector<unsigned char> const egaLine = {
        0x55, 0x40, // plane 0: indices 1, 3, 5, 7, 9
        0x33, 0x00, // plane 1: indices 2, 3, 6, 7
        0x0F, 0x00, // plane 2: indices 4 to 7
        0x00, 0xC0, // plane 3: indices 8, 9
    };
    std::vector<unsigned> const zeroToNine = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    std::vector<unsigned char> const zeroPalette(48, 0);
    Pixel const black = rgb(0, 0, 0), white = rgb(255, 255, 255);
    struct Case {
        char const* name;
        std::vector<unsigned char> file;
        int width, height;
        std::vector<Pixel> pixels;
    } const cases[] = {
        {"EGA: 1 bit in four planes, uncompressed", planarFile(layout(1, 4, 10, 1, 2, 5, 0), egaLine), 10, 1,
            mapped(zeroToNine, sixteenColor)},
        {"EGA, run-length: a run of 3 across planes 0 and 1",
            planarFile(layout(1, 4, 10, 1, 2), {0x55, 0xC3, 0x40, 0x0F, 0x00, 0x00, 0xC1, 0xC0}), 10, 1,
            mapped({0, 3, 0, 1, 4, 5, 4, 5, 8, 11}, sixteenColor)},
        {"EGA version 3: the default palette", planarFile(layout(1, 4, 10, 1, 2, 3, 0), egaLine), 10, 1,
            mapped(zeroToNine, egaColor)},
        {"EGA with an all-zero palette: the default palette",
            planarFile(layout(1, 4, 10, 1, 2, 5, 0, zeroPalette), egaLine), 10, 1, mapped(zeroToNine, egaColor)},
        {"1 bit in three planes", planarFile(layout(1, 3, 4, 1, 1, 5, 0), {0x50, 0x30, 0xF0}), 4, 1,
            mapped({4, 5, 6, 7}, sixteenColor)},
        {"1 bit in two planes, two lines", planarFile(layout(1, 2, 3, 2, 1, 5, 0), {0x40, 0x20, 0xE0, 0xA0}), 3, 2,
            mapped({0, 1, 2, 3, 1, 3}, sixteenColor)},
        {"4 bits in one plane, the high nibble first", planarFile(layout(4, 1, 3, 1, 2, 5, 0), {0x1F, 0xA0}), 3, 1,
            mapped({1, 15, 10}, sixteenColor)},
        {"2 bits in one plane", planarFile(layout(2, 1, 5, 1, 2, 5, 0), {0x1B, 0x80}), 5, 1,
            mapped({0, 1, 2, 3, 2}, sixteenColor)},
        {"2 bits, version 3: the default palette", planarFile(layout(2, 1, 5, 1, 2, 3, 0), {0x1B, 0x80}), 5, 1,
            mapped({0, 1, 2, 3, 2}, egaColor)},
        {"1 bit in one plane is black and white whatever the palette",
            planarFile(layout(1, 1, 10, 1, 2, 5, 0), {0xB0, 0x40}), 10, 1,
            {white, black, white, white, black, black, black, black, black, white}},
        {"1 bit in one plane, version 3 and run-length", planarFile(layout(1, 1, 8, 2, 1, 3), {0xC1, 0x81, 0xC1, 0x81}),
            8, 2,
            {white, black, black, black, black, black, black, white, white, black, black, black, black, black, black,
                white}},
        {"24-bit: three planes, red, green, blue, padded lines",
            planarFile(layout(8, 3, 2, 2, 3, 5, 0),
                {10, 11, 0xEE, 20, 21, 0xEE, 30, 31, 0xEE, 40, 41, 0xEE, 50, 51, 0xEE, 60, 61, 0xEE}),
            2, 2, {rgb(10, 20, 30), rgb(11, 21, 31), rgb(40, 50, 60), rgb(41, 51, 61)}},
        {"24-bit, run-length: a run across the padding and the next plane",
            planarFile(layout(8, 3, 2, 1, 3), {10, 11, 0xC3, 20, 21, 0xC2, 30, 0xC1, 0x99}), 2, 1,
            {rgb(10, 20, 30), rgb(11, 20, 30)}},
        {"32-bit: a fourth plane of alpha", planarFile(layout(8, 4, 2, 1, 2), {0xC2, 200, 1, 2, 3, 4, 0xC1, 0xFF, 0}),
            2, 1, {rgb(200, 1, 3, 255), rgb(200, 2, 4, 0)}},
        {"256 colours, uncompressed", pcxFile(layout(8, 1, 3, 1, 4, 5, 0), {0xC1, 0x07, 0xFF, 0x00}), 3, 1,
            mapped({0xC1, 7, 0xFF}, paletteEntry)},
        {"256 colours, version 0", pcxFile(layout(8, 1, 2, 1, 2, 0), {0x01, 0xC1, 0xC8}), 2, 1,
            mapped({1, 0xC8}, paletteEntry)},
    };
    for (Case const& k : cases) {
        SCOPED_TRACE(k.name);
        CounterCheck counters;
        {
            auto copy = exactCopy(k.file, k.file.size());
            G_Image image;
            try {
                image.construct(G_Image::PCX, copy.get(), static_cast<int>(k.file.size()));
            } catch (R_Exception* error) {
                ADD_FAILURE() << error->getErrorMessage();
            }
            EXPECT_EQ(image.width(), k.width);
            EXPECT_EQ(image.height(), k.height);
            EXPECT_EQ(pixelsOf(image), k.pixels);
            EXPECT_FALSE(image.containsAlphaChannel());
        }
        EXPECT_TRUE(counters.balanced());
    }
}

TEST(PcxReader, ShortFilesAreRefused)
{
    CounterCheck counters;
    auto good = pcxFile(sized(2, 2, 2), {0x01, 0x02, 0xC2, 0x03}, false);
    ASSERT_EQ(good.size(), 128u + 4 + 768);
    std::string truncated = detail("Truncated file");

    // A file that ends inside the header.
    EXPECT_EQ(loadError(std::vector<unsigned char>(good.begin(), good.begin() + 100)), truncated);
    EXPECT_EQ(loadError({}), truncated);
    // A header and no room for the palette: 128 + 768 bytes are the least a file can hold.
    std::vector<unsigned char> headerOnly(good.begin(), good.begin() + 128);
    headerOnly.resize(128 + 767, 0);
    EXPECT_EQ(loadError(headerOnly), truncated);
    EXPECT_EQ(counters.newBlocks(), 0);

    // Encoded data that runs out before the last line: the second line would need palette
    // bytes, and the data ends at the palette.
    EXPECT_EQ(loadError(pcxFile(sized(2, 2, 2), {0x01, 0x02, 0x03}, false)), truncated);
    // A run marker as the last byte of the data, without its value.
    EXPECT_EQ(loadError(pcxFile(sized(2, 2, 2), {0x01, 0x02, 0x03, 0xC1}, false)), truncated);
    // Lines of 4 need two bytes each at the least; four literals pass that bound for two
    // lines, then the second line finds no data.
    EXPECT_EQ(loadError(pcxFile(sized(4, 2, 4), {0x01, 0x02, 0x03, 0x04}, false)), truncated);
    // Those went as far as the scan line and the pixel array, and gave both back.
    EXPECT_GT(counters.newBlocks(), 0);
    EXPECT_TRUE(counters.balanced());
}

TEST(PcxReader, DataTooShortForTheHeaderIsRefusedBeforeAllocating)
{
    CounterCheck counters;
    std::string truncated = detail("Truncated file");
    // The largest image the header can describe (bytes per line limit the width to 65535),
    // in a file of header and palette alone.
    PcxHeader huge = sized(0, 0, 65535);
    huge.xMaximum = 65534, huge.yMaximum = 65535;
    EXPECT_EQ(loadError(pcxFile(huge, {}, false)), truncated);
    // Lines of 64 need at least three bytes (a run of 63 and a literal), six for two lines.
    EXPECT_EQ(loadError(pcxFile(sized(64, 2, 64), {0xFF, 0x01, 0x02, 0xFF, 0x03}, false)), truncated);
    // Lines of 65 need four (a run of 63 and a run of 2).
    EXPECT_EQ(loadError(pcxFile(sized(65, 1, 65), {0xFF, 0x01, 0x02}, false)), truncated);
    // Files without the 256-colour palette are bounded by their end: a 24-bit header of the
    // largest size alone, and a line of three planes of 64, which needs eight bytes at the
    // least (runs cross planes: three runs of 63 and one of 3).
    EXPECT_EQ(loadError(planarFile(layout(8, 3, 65535, 65535, 65535), {})), truncated);
    EXPECT_EQ(loadError(planarFile(layout(8, 3, 64, 1, 64), std::vector<unsigned char>(7, 0xFF))), truncated);
    // Uncompressed lines need all their bytes: two lines of four planes of 2 bytes are 16.
    EXPECT_EQ(loadError(planarFile(layout(1, 4, 16, 2, 2, 5, 0), std::vector<unsigned char>(15, 0))), truncated);
    EXPECT_EQ(loadError(pcxFile(layout(8, 1, 4, 2, 4, 5, 0), std::vector<unsigned char>(7, 0), false)), truncated);
    EXPECT_EQ(counters.newBlocks(), 0);

    // The densest codings themselves load.
    std::vector<unsigned> indices(63, 1);
    indices.push_back(2);
    indices.insert(indices.end(), 63, 3);
    indices.push_back(4);
    expectLoads(pcxFile(sized(64, 2, 64), {0xFF, 0x01, 0x02, 0xFF, 0x03, 0x04}, false), 64, 2, indices);
    std::vector<unsigned> longer(63, 1);
    longer.insert(longer.end(), 2, 5);
    expectLoads(pcxFile(sized(65, 1, 65), {0xFF, 0x01, 0xC2, 0x05}, false), 65, 1, longer);
    {
        auto file = planarFile(layout(8, 3, 64, 1, 64), {0xFF, 1, 2, 0xFF, 3, 4, 0xFF, 5, 6});
        G_Image image(G_Image::PCX, reinterpret_cast<char*>(file.data()), static_cast<int>(file.size()));
        EXPECT_EQ(pixelsOf(image).back(), rgb(2, 4, 6));
    }
    EXPECT_TRUE(counters.balanced());
}

// A size above the process-wide pixel limit is refused as an allocation that cannot be had,
// before the scan line or the pixel array is asked for; at the limit the file loads.
TEST(PcxReader, ThePixelLimitIsTestedFromTheHeader)
{
    std::vector<unsigned char> const files[] = {
        pcxFile(sized(3, 2, 4), {0xC4, 0x01, 0xC4, 0x01}),
        planarFile(layout(8, 3, 3, 2, 3), {0xC9, 0x05, 0xC9, 0x06}),
        planarFile(layout(1, 4, 3, 2, 1, 5, 0), std::vector<unsigned char>(8, 0x0F)),
    };
    for (auto const& file : files) {
        SCOPED_TRACE(static_cast<int>(file[65]));
        expectLimitRefusesThenAdmits(G_Image::PCX, file, 3, 2);
    }
}

namespace {

// Valid files of each kind for the truncation and byte-flip passes.
std::vector<std::vector<unsigned char>> sweepFiles()
{
    return {
        pcxFile(sized(8, 3, 9),
            {0xC3, 0x07, 0xBF, 0xC0, 0x55, 0x01, 0x02, 0x03, 0x04, 0x09, 0xC9, 0x11, 0xC5, 0x21, 0xC9, 0x31, 0x41}),
        planarFile(layout(8, 3, 3, 2, 4), {0xC5, 1, 2, 3, 0xC4, 4, 0xC2, 9, 0xC8, 7, 8, 0xC3, 5, 6}),
        planarFile(layout(1, 4, 10, 2, 2), {0x55, 0xC3, 0x40, 0x0F, 0x00, 0x00, 0xC1, 0xC0, 0xC8, 0x11}),
        planarFile(layout(4, 1, 3, 2, 2, 3, 0), {0x1F, 0xA0, 0x23, 0x40}),
    };
}

} // namespace

TEST(PcxReader, EveryPrefixGivesTheErrorOrASoundImage)
{
    for (auto const& file : sweepFiles()) {
        SCOPED_TRACE(file.size());
        sweepPrefixes<G_ImageLoaderException_PCXDecode>(
            G_Image::PCX, file, [](std::size_t, G_Image& image) { EXPECT_NE(image.getImageData(), nullptr); },
            [&](std::size_t length, std::string const& message) {
                // Prefixes of a file without an end palette are short data, whatever they lack.
                if (length >= 128 && !(file[3] == 8 && file[65] == 1))
                    EXPECT_EQ(message, detail("Truncated file"));
            });
    }
}

TEST(PcxReader, EveryFlippedByteGivesAnErrorOrASoundImage)
{
    for (auto const& file : sweepFiles()) {
        SCOPED_TRACE(file.size());
        expectEveryFlippedByteLoadsOrIsRefused<G_ImageLoaderException_PCXDecode>(G_Image::PCX, file);
    }
}

// The samples made by samples/recipes/pcx.sh with ImageMagick; each hash is of the pixels
// ImageMagick itself decodes from the file (convert FILE -depth 8 BGRA:-). ImageMagick writes
// the black pixels of a 1-bit file as set bits, although the palette it puts in the header
// (and every other writer and reader) has set bits white, and reads them back the same way;
// this reader keeps to the format, so the monochrome sample is ImageMagick's decode
// negated (convert FILE -negate -depth 8 BGRA:-).
TEST(PcxReader, TheSamplesLoadAsImageMagickDecodesThem)
{
    expectFingerprints({
        {"rose.pcx", 70, 46, 0xfd7d278e0dbe37aau},
        {"rose-24bit.pcx", 70, 46, 0xa4934c3382b303fcu},
        {"logo-32bit-alpha.pcx", 80, 60, 0xf9024409612f9373u},
        {"rose-mono.pcx", 70, 46, 0x6305e5a547a3281du},
    });
}
