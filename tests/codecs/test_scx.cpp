/*
 * Builds small SCX files in memory, loads them through G_Image and checks the decoded pixels, the
 * refusals and the counted allocations. A helper assembles a valid file, which a test may then
 * patch or cut short; the result goes either to a G_Image whose pixels are compared with palette
 * entries times four, or to a helper that expects the decode exception and returns its text. Tests
 * that count allocations create the counter before any image and check the balance after the
 * images are gone. The last test loads a sample from disk instead.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "G_Image.h"
#include "G_ImageException.h"
#include "common/counters.h"
#include "common/exact_copy.h"
#include "common/load_sweeps.h"
#include "common/pixel_hash.h"

namespace {

// Wrong signatures and short files are both expected to give this exact text, so the message does
// not tell which fault was found.
char const kScxError[] = "Failed to decode SCX image";

// An SCX file: signature, size, the two type bytes, a palette whose entry i is
// (i % 64, 63 - i % 64, i / 4) in 6-bit values, and the given indices.
std::vector<unsigned char> scxFile(std::uint16_t width, std::uint16_t height, std::vector<unsigned char> const& indices,
    unsigned char paletteType = 0xAF, unsigned char storageType = 0)
{
    std::vector<unsigned char> file = {'R', 'I', 'X', '3'}; // signature
    file.push_back(static_cast<unsigned char>(width & 0xFF)); // width, little-endian
    file.push_back(static_cast<unsigned char>(width >> 8));
    file.push_back(static_cast<unsigned char>(height & 0xFF)); // height, little-endian
    file.push_back(static_cast<unsigned char>(height >> 8));
    file.push_back(paletteType); // palette type, not examined
    file.push_back(storageType); // storage type, not examined
    // Red and green repeat every 64 entries, so blue is what separates them: entry 1 is (1, 62, 0)
    // and entry 65 is (1, 62, 16).
    for (unsigned i = 0; i < 256; ++i) { // palette: red, green, blue of 6 bits each
        file.push_back(static_cast<unsigned char>(i % 64));
        file.push_back(static_cast<unsigned char>(63 - i % 64));
        file.push_back(static_cast<unsigned char>(i / 4));
    }
    // The number of indices is not checked against width times height, which lets tests declare a
    // size the data does not fill.
    file.insert(file.end(), indices.begin(), indices.end()); // one index per pixel, from offset 778
    return file;
}

// The color a reader should give for an unpatched entry: index 200 has 6-bit values (8, 55, 50)
// and so becomes (32, 220, 200), opaque.
G_Color paletteColor(unsigned i)
{
    return G_Color(static_cast<unsigned char>(4 * (i % 64)), static_cast<unsigned char>(4 * (63 - i % 64)),
        static_cast<unsigned char>(4 * (i / 4)), 255);
}

// Entry i starts at 10 + 3 * i, after the ten header bytes. The values are stored as given, so a
// test can exceed the 6-bit range.
void setEntry(std::vector<unsigned char>& file, unsigned i, unsigned char red, unsigned char green, unsigned char blue)
{
    file[10 + 3 * i] = red;
    file[10 + 3 * i + 1] = green;
    file[10 + 3 * i + 2] = blue;
}

std::string loadError(std::vector<unsigned char> const& file)
{
    auto copy = exactCopy(file, file.size());
    G_Image image;
    std::string message = raisedMessage<G_ImageLoaderException_SCXDecode>(
        [&] { image.construct(G_Image::SCX, copy.get(), static_cast<int>(file.size())); });
    // A refused load must leave the image unconstructed and without pixel data, so each caller
    // checks this along with the text.
    EXPECT_FALSE(image.isConstructed());
    EXPECT_EQ(image.getImageData(), nullptr);
    return message;
}

void expectColor(G_Color c, unsigned red, unsigned green, unsigned blue)
{
    EXPECT_EQ(c.m_uRed, red);
    EXPECT_EQ(c.m_uGreen, green);
    EXPECT_EQ(c.m_uBlue, blue);
    EXPECT_EQ(c.m_uAlpha, 255);
}

} // namespace

TEST(ScxReader, IndicesThroughThePaletteTimesFour)
{
    CounterCheck counters;
    {
        auto file = scxFile(2, 1, {1, 0});
        // Entry 1 becomes (252, 128, 0). Entry 0 keeps its built value (0, 63, 0), so the second
        // pixel must be (0, 252, 0).
        setEntry(file, 1, 63, 32, 0);
        auto copy = exactCopy(file, file.size());
        G_Image image(G_Image::SCX, copy.get(), static_cast<int>(file.size()));
        ASSERT_EQ(image.width(), 2);
        ASSERT_EQ(image.height(), 1);
        expectColor(image(0, 0), 252, 128, 0);
        expectColor(image(1, 0), 0, 252, 0);
        EXPECT_FALSE(image.containsAlphaChannel());
        // The one block is the pixel array; a separately allocated palette would raise the count.
        EXPECT_EQ(counters.newBlocks(), 1);
    }
    EXPECT_TRUE(counters.balanced());
}

TEST(ScxReader, RowsFollowEachOtherFromTheTop)
{
    CounterCheck counters;
    {
        // Indices of 128 and more would go wrong if read as signed bytes. Indices 0 and 64 differ
        // only in blue, 0 against 64 after scaling.
        std::vector<unsigned char> indices = {0, 1, 2, 3, 200, 201, 254, 255, 64, 65, 128, 7};
        auto file = scxFile(4, 3, indices);
        G_Image image(G_Image::SCX, reinterpret_cast<char*>(file.data()), static_cast<int>(file.size()));
        ASSERT_EQ(image.width(), 4);
        ASSERT_EQ(image.height(), 3);
        for (int i = 0; i < 12; ++i) {
            SCOPED_TRACE(i);
            G_Color expected = paletteColor(indices[static_cast<std::size_t>(i)]);
            expectColor(image(i % 4, i / 4), expected.m_uRed, expected.m_uGreen, expected.m_uBlue);
        }
    }
    EXPECT_TRUE(counters.balanced());
}

TEST(ScxReader, PaletteValuesAbove63Wrap)
{
    CounterCheck counters;
    {
        auto file = scxFile(3, 1, {5, 6, 7});
        // The product keeps its low eight bits: 64 * 4 = 256 gives 0, 65 * 4 = 260 gives 4, and
        // 255 * 4 = 1020 gives 252.
        setEntry(file, 5, 64, 65, 63);
        setEntry(file, 6, 127, 128, 255);
        setEntry(file, 7, 191, 192, 193);
        G_Image image(G_Image::SCX, reinterpret_cast<char*>(file.data()), static_cast<int>(file.size()));
        expectColor(image[0], 0, 4, 252);
        expectColor(image[1], 252, 0, 252);
        expectColor(image[2], 252, 0, 4);
    }
    EXPECT_TRUE(counters.balanced());
}

TEST(ScxReader, TheTypeBytesAreNotExamined)
{
    CounterCheck counters;
    for (auto types : {std::pair<unsigned char, unsigned char>{0, 0}, {0xAF, 1}, {0xFF, 0xFF}}) {
        auto file = scxFile(2, 2, {9, 8, 7, 6}, types.first, types.second);
        G_Image image(G_Image::SCX, reinterpret_cast<char*>(file.data()), static_cast<int>(file.size()));
        ASSERT_EQ(image.width(), 2);
        G_Color expected = paletteColor(9);
        expectColor(image[0], expected.m_uRed, expected.m_uGreen, expected.m_uBlue);
        expected = paletteColor(6);
        expectColor(image[3], expected.m_uRed, expected.m_uGreen, expected.m_uBlue);
    }
    EXPECT_TRUE(counters.balanced());
}

TEST(ScxReader, ZeroSizesGiveAnImageWithoutPixels)
{
    CounterCheck counters;
    struct Case {
        std::uint16_t width, height;
    } const cases[] = {{0, 0}, {0, 3}, {5, 0}, {65535, 0}};
    for (Case const& k : cases) {
        // No index follows the palette: none is read.
        auto file = scxFile(k.width, k.height, {});
        auto copy = exactCopy(file, file.size());
        G_Image image(G_Image::SCX, copy.get(), static_cast<int>(file.size()));
        EXPECT_TRUE(image.isConstructed());
        EXPECT_EQ(image.width(), k.width);
        EXPECT_EQ(image.height(), k.height);
        // A zero-pixel image still has a non-null data pointer, unlike a refused load, which
        // leaves it null.
        EXPECT_NE(image.getImageData(), nullptr);
    }
    EXPECT_TRUE(counters.balanced());
}

TEST(ScxReader, WrongSignaturesAreRefused)
{
    CounterCheck counters;
    for (char const* signature : {"rix3", "RIX4", "RIX ", "RIx3", "XRIX"}) {
        // The rest of the file is valid, so the signature is the only reason for a refusal.
        auto file = scxFile(1, 1, {0});
        for (int i = 0; i < 4; ++i)
            file[static_cast<std::size_t>(i)] = static_cast<unsigned char>(signature[i]);
        EXPECT_EQ(loadError(file), kScxError) << signature;
    }
    EXPECT_EQ(counters.newBlocks(), 0);
    EXPECT_TRUE(counters.balanced());
}

TEST(ScxReader, ShortFilesAreRefusedBeforeAllocating)
{
    CounterCheck counters;
    // A complete file here is 10 + 768 + 6 = 784 bytes.
    auto file = scxFile(3, 2, {1, 2, 3, 4, 5, 6});
    // One index short.
    EXPECT_EQ(loadError(std::vector<unsigned char>(file.begin(), file.end() - 1)), kScxError);
    // No palette, even for an image without pixels.
    auto empty = scxFile(0, 0, {});
    // Zero pixels still need header and palette, 778 bytes, and this file has 777.
    EXPECT_EQ(loadError(std::vector<unsigned char>(empty.begin(), empty.end() - 1)), kScxError);
    // Only part of the signature.
    EXPECT_EQ(loadError({'R', 'I', 'X'}), kScxError);
    EXPECT_EQ(loadError({}), kScxError);
    // The largest size the header can hold, with no indices at all.
    EXPECT_EQ(loadError(scxFile(65535, 65535, {})), kScxError);
    // Covers all the loads above. The 65535 x 65535 header asks for 4294836225 pixels, more than a
    // signed 32-bit int holds, so the size must be compared with the file length before the pixel
    // array is requested.
    EXPECT_EQ(counters.newBlocks(), 0);
    EXPECT_TRUE(counters.balanced());
}

TEST(ScxReader, EveryPrefixGivesTheErrorOrASoundImage)
{
    // Counted because the checks in the callback would pass unnoticed if no prefix loaded at all.
    int loaded = 0;
    sweepPrefixes<G_ImageLoaderException_SCXDecode>(
        G_Image::SCX, scxFile(3, 2, {1, 2, 3, 4, 5, 6}), [&](std::size_t, G_Image& image) {
            EXPECT_EQ(image.width(), 3);
            EXPECT_EQ(image.height(), 2);
            ++loaded;
        });
    // Only the whole file holds every index.
    EXPECT_EQ(loaded, 1);
}

TEST(ScxReader, TheSampleLoadsAsTheColorsItWasMadeFrom)
{
    CounterCheck counters;
    {
        // samples/rose.scx (samples/recipes/scx.sh); the hash is of the rose as ImageMagick
        // mapped it onto the file's palette.
        G_Image image((std::string(GIMAGE_SOURCE_DIR) + "/samples/rose.scx").c_str());
        // This load names a path and gives no format, unlike the buffer loads above.
        EXPECT_EQ(image.width(), 70);
        EXPECT_EQ(image.height(), 46);
        EXPECT_EQ(pixelHash(image), 0xf6c38f9e1aa32e09u);
    }
    EXPECT_TRUE(counters.balanced());
}
