#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "G_Image.h"
#include "G_ImageException.h"
#include "common/counters.h"
#include "common/exact_copy.h"
#include "common/pixel_hash.h"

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
// and the 768-byte palette.
std::vector<unsigned char> pcxFile(
    PcxHeader const& h, std::vector<unsigned char> const& encoded, bool marker = true, unsigned char markerValue = 12)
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
    for (std::size_t i = 16; i < 64; ++i)
        file[i] = 0xEE; // 16-colour palette, ignored
    file[64] = 0x77; // reserved, ignored
    file[65] = h.planes; // number of planes
    put16(file, 66, h.bytesPerLine); // bytes per line
    for (std::size_t i = 68; i < 128; ++i)
        file[i] = 0xDD; // palette information, screen size, filler: ignored
    file.insert(file.end(), encoded.begin(), encoded.end());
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
        {"manufacturer and encoding", [](PcxHeader& h) { h.manufacturer = 0, h.encoding = 0; }, "Header error"},
        {"encoding 0", [](PcxHeader& h) { h.encoding = 0; }, "Only run-length encoded files can be loaded"},
        {"encoding and version", [](PcxHeader& h) { h.encoding = 0, h.version = 3; },
            "Only run-length encoded files can be loaded"},
        {"version 2", [](PcxHeader& h) { h.version = 2; }, "Only 256 color paletted files can be loaded"},
        {"version 3", [](PcxHeader& h) { h.version = 3; }, "Only 256 color paletted files can be loaded"},
        {"four planes of 1 bit", [](PcxHeader& h) { h.bitsPerPixel = 1, h.planes = 4; },
            "Only 256 color paletted files can be loaded"},
        {"one plane of 4 bits", [](PcxHeader& h) { h.bitsPerPixel = 4; },
            "Only 256 color paletted files can be loaded"},
        {"three planes", [](PcxHeader& h) { h.planes = 3; }, "Only 256 color paletted files can be loaded"},
        {"colours before width", [](PcxHeader& h) { h.planes = 3, h.xMinimum = 10, h.xMaximum = 9; },
            "Only 256 color paletted files can be loaded"},
        {"x maximum 9, minimum 10", [](PcxHeader& h) { h.xMinimum = 10, h.xMaximum = 9; }, "Image width <= 0"},
        {"x maximum far below", [](PcxHeader& h) { h.xMinimum = 65535, h.xMaximum = 0; }, "Image width <= 0"},
        {"width before height", [](PcxHeader& h) { h.xMinimum = 1, h.yMinimum = 1; }, "Image width <= 0"},
        {"y maximum below minimum", [](PcxHeader& h) { h.yMinimum = 5, h.yMaximum = 3; }, "Image height <= 0"},
        {"height before row size", [](PcxHeader& h) { h.yMinimum = 1, h.bytesPerLine = 0; }, "Image height <= 0"},
        {"639 bytes for 640", [](PcxHeader& h) { h.xMaximum = 639, h.bytesPerLine = 639; }, "Image rowsize < width"},
        {"no bytes per line", [](PcxHeader& h) { h.bytesPerLine = 0; }, "Image rowsize < width"},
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
    EXPECT_TRUE(counters.balanced());
}

TEST(PcxReader, EveryPrefixGivesTheErrorOrASoundImage)
{
    auto file = pcxFile(sized(8, 3, 9),
        {0xC3, 0x07, 0xBF, 0xC0, 0x55, 0x01, 0x02, 0x03, 0x04, 0x09, 0xC9, 0x11, 0xC5, 0x21, 0xC9, 0x31, 0x41});
    CounterCheck counters;
    for (std::size_t length = 0; length <= file.size(); ++length) {
        auto copy = exactCopy(file, length);
        G_Image image;
        try {
            image.construct(G_Image::PCX, copy.get(), static_cast<int>(length));
            EXPECT_EQ(image.width(), 8) << length;
            EXPECT_EQ(image.height(), 3) << length;
            EXPECT_NE(image.getImageData(), nullptr) << length;
        } catch (G_ImageLoaderException_PCXDecode*) {
            EXPECT_FALSE(image.isConstructed()) << length;
        }
    }
    EXPECT_TRUE(counters.balanced());
}

TEST(PcxReader, EveryFlippedByteGivesAnErrorOrASoundImage)
{
    auto file = pcxFile(sized(8, 3, 9),
        {0xC3, 0x07, 0xBF, 0xC0, 0x55, 0x01, 0x02, 0x03, 0x04, 0x09, 0xC9, 0x11, 0xC5, 0x21, 0xC9, 0x31, 0x41});
    CounterCheck counters;
    for (std::size_t at = 0; at < file.size(); ++at) {
        auto changed = file;
        changed[at] = static_cast<unsigned char>(~changed[at]);
        auto copy = exactCopy(changed, changed.size());
        G_Image image;
        try {
            image.construct(G_Image::PCX, copy.get(), static_cast<int>(changed.size()));
            EXPECT_GT(image.width(), 0) << at;
            EXPECT_GT(image.height(), 0) << at;
        } catch (G_ImageLoaderException_PCXDecode*) {
            EXPECT_FALSE(image.isConstructed()) << at;
        } catch (R_MemoryException_Allocation*) {
            EXPECT_FALSE(image.isConstructed()) << at;
        }
    }
    EXPECT_TRUE(counters.balanced());
}

TEST(PcxReader, TheSampleLoadsAsImageMagickDecodesIt)
{
    CounterCheck counters;
    {
        // samples/rose.pcx, written by ImageMagick (samples/recipes/pcx.sh); the hash is of
        // the pixels ImageMagick itself decodes from the file.
        G_Image image((std::string(GIMAGE_SOURCE_DIR) + "/samples/rose.pcx").c_str());
        EXPECT_EQ(image.width(), 70);
        EXPECT_EQ(image.height(), 46);
        EXPECT_EQ(pixelHash(image), 0xfd7d278e0dbe37aau);
    }
    EXPECT_TRUE(counters.balanced());
}
