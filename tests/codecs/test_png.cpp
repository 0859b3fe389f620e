/*
 * Builds PNG files in memory from known samples, with chosen headers, chunks, filters and damage,
 * and checks the pixels, alpha flag or message the reader gives back. The expected pixels are
 * worked out here from the samples by expectedPixel, apart from the library, so reader and test
 * agree only if both follow the format. decode calls the decoder directly on a chosen row path,
 * while loadError goes through G_Image to see what state a refusal leaves; both also check that
 * counted blocks balance. The writer tests turn this round: they save an image and read it back,
 * or inflate its rows to see which filters were chosen. Tests share no state, and each one that
 * needs random data seeds its own generator, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "G_Image.h"
#include "G_ImageException.h"
#include "codecs/png.h"
#include "codecs/png_files.h"
#include "common/counters.h"
#include "common/exact_copy.h"
#include "common/pixel_limit.h"
#include "common/pixel_limit_checks.h"
#include "common/pixels.h"
#include "common/plain_files.h"

#if defined(GIMAGE_TEST_LIBPNG)
#include <png.h>
#endif

using namespace png_files;
using gi::png::RowPath;

namespace {

// A path may be unavailable on the machine running the tests, so loops over this list ask
// rowPathAvailable before using an entry.
RowPath const kPaths[] = {RowPath::Portable, RowPath::Sse2, RowPath::Ssse3, RowPath::Automatic};

char const* pathName(RowPath path)
{
    switch (path) {
    case RowPath::Portable:
        return "portable";
    case RowPath::Sse2:
        return "SSE2";
    case RowPath::Ssse3:
        return "SSSE3";
    case RowPath::Automatic:
        return "automatic";
    }
    // Reached only by a value outside the cases above. With no default label, a compiler that
    // warns about unhandled enumerators can point here when a path is added.
    return "?";
}

// After a refusal the other fields keep their starting values, since the decoder throws before any
// of them is set.
struct Decoded {
    std::string error; // empty when the file loaded
    int width = 0, height = 0;
    bool alpha = false;
    std::vector<Pixel> pixels;
};

// Decodes a file held in a block of exactly its length on one path; every counted block
// must go back.
Decoded decode(Bytes const& file, RowPath path = RowPath::Automatic)
{
    Decoded d;
    // Started before the inner block and asked after it, so the file copy and the decoded image
    // are both destroyed by the time balanced() is checked.
    CounterCheck counters;
    {
        // The block ends exactly where the file does, so a memory checker can catch a read of even
        // one byte past the end, which spare room would hide.
        auto copy = exactCopy(file, file.size());
        try {
            gi::DecodedImage image = gi::decodePNGOnPath(copy.get(), static_cast<int>(file.size()), path);
            d.width = image.width;
            d.height = image.height;
            d.alpha = image.alpha;
            for (int i = 0; i < image.width * image.height; ++i) {
                G_Color const& c = image.pixels[static_cast<std::size_t>(i)];
                // Pixel is filled blue first, whereas the rgb() helper used for expected values
                // takes red first.
                d.pixels.push_back({c.m_uBlue, c.m_uGreen, c.m_uRed, c.m_uAlpha});
            }
        } catch (G_ImageLoaderException_PNGDecode* error) {
            // The exception arrives as a pointer and only this type is turned into a message. Any
            // other one, such as a failed allocation, leaves decode and fails the test.
            d.error = error->getErrorMessage();
        }
    }
    EXPECT_TRUE(counters.balanced());
    return d;
}

// Gives the whole message as the library words it, so a change to the wrapping text breaks the
// refusal tests as surely as a change to the reason inside it.
std::string detail(char const* text)
{
    return std::string("Failed to decode PNG image: \"") + text + "\"";
}

// Loads through the image and returns the refusal's message; the image must be left not
// constructed and every block given back.
std::string loadError(Bytes const& file)
{
    CounterCheck counters;
    std::string message;
    {
        auto copy = exactCopy(file, file.size());
        // Lives only in the inner block, so that its destructor has run before the counters are
        // compared.
        G_Image image;
        message = raisedMessage<G_ImageLoaderException_PNGDecode>(
            [&] { image.construct(G_Image::PNG, copy.get(), static_cast<int>(file.size())); });
        EXPECT_FALSE(image.isConstructed());
        EXPECT_EQ(image.getImageData(), nullptr);
    }
    EXPECT_TRUE(counters.balanced());
    return message;
}

// What the format says a pixel is, from its samples at the file's depth: fewer than 8 bits
// scaled as v x 255 / max, 16 bits as round(v x 255 / 65535), palette indices looked up.
struct Extras {
    Bytes palette; // red, green, blue triples
    // The raw tRNS payload. Grey and RGB images hold one colour as big-endian 16-bit values, 2 or
    // 6 bytes; a palette image holds one alpha byte an entry.
    Bytes transparency;
    // Kept apart from the payload because an empty tRNS chunk is not the same as none: in a
    // palette image the first sets the alpha flag and the second does not.
    bool hasTransparency = false;
};

int scaled(unsigned v, unsigned depth)
{
    // Adding 0.5 before floor rounds to nearest: 129 gives 0.502 + 0.5, so 1, and 128 gives 0.498
    // + 0.5, so 0.
    if (depth == 16)
        return static_cast<int>(std::floor(static_cast<double>(v) * 255.0 / 65535.0 + 0.5));
    // The division is exact, as 255 is a multiple of 1, 3, 15 and 255, the largest samples of 1,
    // 2, 4 and 8 bits. A 4-bit 5 becomes 5 x 255 / 15 = 85.
    return static_cast<int>(v * 255u / ((1u << depth) - 1u));
}

Pixel expectedPixel(Image const& image, Extras const& e, std::uint32_t x, std::uint32_t y)
{
    Header const& h = image.header;
    // Reads the i-th big-endian value of the payload without a bounds check, so callers test the
    // payload's size first and rely on && to stop there.
    auto key
        = [&](unsigned i) { return static_cast<unsigned>(e.transparency[2 * i] << 8 | e.transparency[2 * i + 1]); };
    unsigned const v0 = image.sample(x, y, 0);
    switch (h.colorType) {
    case 0: {
        int const g = scaled(v0, h.depth);
        // The unscaled sample is compared, because two different 16-bit levels can scale to the
        // same 8-bit one. A payload that is not 2 bytes long clears nothing.
        bool const clear = e.hasTransparency && e.transparency.size() == 2 && v0 == key(0);
        return rgb(g, g, g, clear ? 0 : 255);
    }
    case 2: {
        unsigned const v1 = image.sample(x, y, 1), v2 = image.sample(x, y, 2);
        bool const clear
            = e.hasTransparency && e.transparency.size() == 6 && v0 == key(0) && v1 == key(1) && v2 == key(2);
        // A pixel that matches the tRNS colour loses only its alpha; its red, green and blue stay
        // as scaled.
        return rgb(scaled(v0, h.depth), scaled(v1, h.depth), scaled(v2, h.depth), clear ? 0 : 255);
    }
    case 3: {
        // Tested before tRNS is looked at, so an index past the palette is opaque even where tRNS
        // holds an alpha for it. An empty palette sends every index here.
        if (v0 >= e.palette.size() / 3)
            return rgb(0, 0, 0, 255);
        // tRNS may be shorter than the palette; entries beyond its end are opaque.
        int const a = e.hasTransparency && v0 < e.transparency.size() ? e.transparency[v0] : 255;
        return rgb(e.palette[3 * v0], e.palette[3 * v0 + 1], e.palette[3 * v0 + 2], a);
    }
    case 4: {
        int const g = scaled(v0, h.depth);
        return rgb(g, g, g, scaled(image.sample(x, y, 1), h.depth));
    }
    // Colour type 6, whose four samples each scale on their own. tRNS plays no part here or in
    // type 4.
    default:
        return rgb(scaled(v0, h.depth), scaled(image.sample(x, y, 1), h.depth), scaled(image.sample(x, y, 2), h.depth),
            scaled(image.sample(x, y, 3), h.depth));
    }
}

// Pixel (x, y) lands at y * width + x, the order in which expectImage compares the decoded pixels.
std::vector<Pixel> expectedPixels(Image const& image, Extras const& e = {})
{
    std::vector<Pixel> out;
    for (std::uint32_t y = 0; y < image.header.height; ++y)
        for (std::uint32_t x = 0; x < image.header.width; ++x)
            out.push_back(expectedPixel(image, e, x, y));
    return out;
}

// An image of random samples below 2^depth (below limit, where given: palette indices).
Image randomImage(Header const& h, std::mt19937& random, unsigned limit = 0)
{
    Image image{h, {}};
    // One more than the largest sample: depth 4 gives 16, so samples run from 0 to 15.
    unsigned const top = limit != 0 ? limit : (h.depth == 16 ? 65536u : 1u << h.depth);
    std::size_t const count = static_cast<std::size_t>(h.width) * h.height * channels(h.colorType);
    // The standard fixes the numbers mt19937 produces for a seed, and taking the remainder keeps
    // the samples the same with every library; the results of a standard distribution may differ
    // between them.
    for (std::size_t i = 0; i < count; ++i)
        image.samples.push_back(static_cast<std::uint16_t>(random() % top));
    return image;
}

// A palette of count entries, entry i being (i, 255 - i, i * 7).
Bytes paletteOf(unsigned count)
{
    // Red equals the index, so up to 256 entries all differ and a wrong lookup shows. The blue
    // value wraps in a byte: entry 37 is (37, 218, 3), as 37 x 7 is 259.
    Bytes p;
    for (unsigned i = 0; i < count; ++i) {
        p.push_back(static_cast<unsigned char>(i));
        p.push_back(static_cast<unsigned char>(255 - i));
        p.push_back(static_cast<unsigned char>(i * 7));
    }
    return p;
}

struct Layout {
    unsigned colorType, depth;
};
// The fifteen pairs the PNG standard allows. Colour type 0 is grey, 2 RGB, 3 palette, 4 grey with
// alpha and 6 RGBA.
Layout const kLayouts[] = {{0, 1}, {0, 2}, {0, 4}, {0, 8}, {0, 16}, {2, 8}, {2, 16}, {3, 1}, {3, 2}, {3, 4}, {3, 8},
    {4, 8}, {4, 16}, {6, 8}, {6, 16}};

// The file of an image with its palette (for colour type 3) and filters, in one IDAT.
template <typename FilterOf> Bytes pngOf(Image const& image, Extras const& e, FilterOf filterOf)
{
    std::vector<Bytes> before;
    // A palette image gets its PLTE even when the palette is empty, and a palette given for
    // another colour type is written as well.
    if (!e.palette.empty() || image.header.colorType == 3)
        before.push_back(chunk("PLTE", e.palette));
    // Goes after PLTE, as the standard orders them. The flag decides, not the payload's size, so
    // that an empty chunk can be written too.
    if (e.hasTransparency)
        before.push_back(chunk("tRNS", e.transparency));
    return fileOf(image.header, zlib(filteredData(image, filterOf)), before);
}

Bytes pngOf(Image const& image, Extras const& e = {})
{
    // Filter type 0 stores each row as it is, for tests in which the filters do not matter.
    return pngOf(image, e, [](unsigned) { return 0u; });
}

// A failed ASSERT here leaves only this function; the calling test goes on with its next case.
// That is why callers set a SCOPED_TRACE where they loop over cases.
void expectImage(Decoded const& d, Image const& image, std::vector<Pixel> const& pixels, bool alpha)
{
    ASSERT_EQ(d.error, "");
    EXPECT_EQ(d.width, static_cast<int>(image.header.width));
    EXPECT_EQ(d.height, static_cast<int>(image.header.height));
    EXPECT_EQ(d.alpha, alpha);
    // The sizes must match before the loop indexes both vectors by one counter.
    ASSERT_EQ(d.pixels.size(), pixels.size());
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        if (!(d.pixels[i] == pixels[i])) {
            // Reports the first differing pixel and stops, since one wrong row would otherwise
            // print thousands of lines.
            ADD_FAILURE() << "pixel " << i << ": " << d.pixels[i] << " against " << pixels[i];
            return;
        }
    }
}

} // namespace

// Crosses each allowed layout with both interlace methods and six sizes, with every row
// unfiltered, so that a failure here points at unpacking, scaling or pass placement rather than at
// filters.
TEST(PngReader, EveryColourTypeAndDepthReadsInterlacedOrNot)
{
    std::mt19937 random(1);
    // The sizes suit Adam7 and packed samples. At 1 x 1 only the first pass holds a pixel, at 3 x
    // 2 the second, third and fifth are empty, and at 8 x 8 all seven are filled. Widths 9, 13 and
    // 33 leave the last byte of a row partly used at depths below 8.
    struct Size {
        std::uint32_t width, height;
    } const sizes[] = {{1, 1}, {3, 2}, {8, 8}, {9, 9}, {13, 7}, {33, 5}};
    for (Layout const& l : kLayouts) {
        for (unsigned interlace = 0; interlace < 2; ++interlace) {
            for (Size const& s : sizes) {
                SCOPED_TRACE(testing::Message() << "colour type " << l.colorType << ", depth " << l.depth << ", "
                                                << s.width << " x " << s.height << ", interlace " << interlace);
                Header h;
                h.width = s.width;
                h.height = s.height;
                h.colorType = l.colorType;
                h.depth = l.depth;
                h.interlace = interlace;
                Extras e;
                // A full palette for the depth, so every random index has an entry. Indices past
                // the palette are tested with the transparency chunks.
                if (l.colorType == 3)
                    e.palette = paletteOf(1u << l.depth);
                // The generator runs on from case to case, so a case tried alone gets other
                // samples than it does in the full loop.
                Image const image = randomImage(h, random);
                expectImage(
                    decode(pngOf(image, e)), image, expectedPixels(image, e), l.colorType == 4 || l.colorType == 6);
            }
        }
    }
}

TEST(PngReader, SixteenBitSamplesRoundToNearest)
{
    // Every 16-bit value once, in a grey image of 256 x 256.
    Header h;
    h.width = 256;
    h.height = 256;
    h.colorType = 0;
    h.depth = 16;
    Image image{h, {}};
    for (unsigned v = 0; v < 65536; ++v)
        image.samples.push_back(static_cast<std::uint16_t>(v));
    Decoded const d = decode(pngOf(image));
    // Must stop the test on a refusal, because the loop below indexes 65536 pixels that would not
    // be there.
    ASSERT_EQ(d.error, "");
    for (unsigned v = 0; v < 65536; ++v) {
        // Reckoned with lround rather than scaled(), as a second opinion. The quotient equals v /
        // 257, and as 257 is odd no value lies exactly half way, so the treatment of ties cannot
        // matter.
        int const g = static_cast<int>(std::lround(static_cast<double>(v) * 255.0 / 65535.0));
        ASSERT_EQ(d.pixels[v], rgb(g, g, g)) << "value " << v;
    }
    // The ends and the values either side of a half-way point: 128 / 257 rounds down, 129 up.
    EXPECT_EQ(d.pixels[128].r, 0);
    EXPECT_EQ(d.pixels[129].r, 1);
    EXPECT_EQ(d.pixels[65535].r, 255);
}

TEST(PngReader, EveryFilterOnEveryPathAndWidth)
{
    // Bytes per pixel 1, 2, 3, 4, 6 and 8; widths around the 16-byte steps of the vector forms;
    // runs of Paeth rows (decoded two at a time) of odd and even length, and every filter
    // after every other.
    Layout const layouts[] = {{0, 8}, {4, 8}, {2, 8}, {6, 8}, {2, 16}, {6, 16}, {0, 1}, {3, 4}};
    std::uint32_t const widths[] = {1, 2, 3, 4, 5, 6, 7, 11, 16, 17, 21, 31, 33, 64, 100};
    // Filter types by number: 0 none, 1 Sub, 2 Up, 3 Average, 4 Paeth. The list has 24 entries and
    // the lambda below takes n % 24, so the two must change together.
    unsigned const filters[] = {4, 4, 4, 1, 2, 3, 4, 4, 0, 3, 3, 1, 1, 2, 2, 4, 0, 0, 4, 1, 4, 2, 4, 3};
    std::mt19937 random(2);
    // The last two layouts pack several pixels into a byte; filters then look back one whole byte,
    // the same distance as for 8-bit grey.
    for (Layout const& l : layouts) {
        for (std::uint32_t width : widths) {
            for (unsigned interlace = 0; interlace < 2; ++interlace) {
                Header h;
                h.width = width;
                h.height = 24;
                h.colorType = l.colorType;
                h.depth = l.depth;
                h.interlace = interlace;
                Extras e;
                if (l.colorType == 3)
                    e.palette = paletteOf(16);
                Image const image = randomImage(h, random);
                Bytes const file = pngOf(image, e, [&](unsigned n) { return filters[n % 24]; });
                std::vector<Pixel> const pixels = expectedPixels(image, e);
                // The file and its expected pixels are made once, so all paths read the same bytes
                // and are held to the same result, not merely to one another.
                for (RowPath path : kPaths) {
                    if (!gi::png::rowPathAvailable(path))
                        continue;
                    SCOPED_TRACE(testing::Message()
                        << "colour type " << l.colorType << ", depth " << l.depth << ", width " << width
                        << ", interlace " << interlace << ", " << pathName(path));
                    expectImage(decode(file, path), image, pixels, l.colorType >= 4);
                }
            }
        }
    }
}

// The expected pixels are written out by hand here, not taken from expectedPixel, so these cases
// also guard the rules which that function encodes.
TEST(PngReader, TransparencyChunks)
{
    // Each case: the layout, two samples per pixel channel (a 2 x 1 image), the palette and
    // the tRNS payload; expected pixels and the alpha flag.
    struct Case {
        char const* what;
        unsigned colorType, depth;
        std::vector<std::uint16_t> samples;
        Bytes palette, trns;
        // Lets a case tell an empty tRNS chunk from no chunk, as an empty payload alone could mean
        // either.
        bool hasTrns;
        std::vector<Pixel> pixels;
        // Follows the presence of a usable tRNS chunk or an alpha channel, not whether some pixel
        // is clear: a grey tRNS of 1 byte leaves it false, while an empty one in a palette image
        // sets it.
        bool alpha;
    } const cases[] = {
        // Grey and RGB: the tRNS colour is compared at the file's own depth. 0x0101 and 0x0100
        // both become 1 in 8 bits; only the first is the tRNS colour.
        {"grey 16", 0, 16, {0x0101, 0x0100}, {}, {0x01, 0x01}, true, {rgb(1, 1, 1, 0), rgb(1, 1, 1)}, true},
        {"grey 4", 0, 4, {5, 6}, {}, {0x00, 0x05}, true, {rgb(85, 85, 85, 0), rgb(102, 102, 102)}, true},
        {"grey 8", 0, 8, {200, 201}, {}, {0x00, 0xC8}, true, {rgb(200, 200, 200, 0), rgb(201, 201, 201)}, true},
        // A level no sample of the depth reaches: nothing is clear, yet the file has tRNS.
        {"grey 1, level 7", 0, 1, {0, 1}, {}, {0x00, 0x07}, true, {rgb(0, 0, 0), rgb(255, 255, 255)}, true},
        {"grey, tRNS of 1 byte", 0, 8, {7, 8}, {}, {0x07}, true, {rgb(7, 7, 7), rgb(8, 8, 8)}, false},
        {"RGB 8", 2, 8, {1, 2, 3, 1, 2, 4}, {}, {0, 1, 0, 2, 0, 3}, true, {rgb(1, 2, 3, 0), rgb(1, 2, 4)}, true},
        {"RGB 16", 2, 16, {0x0102, 0x0304, 0x0506, 0x0102, 0x0304, 0x0507}, {}, {1, 2, 3, 4, 5, 6}, true,
            {rgb(1, 3, 5, 0), rgb(1, 3, 5)}, true},
        {"RGB, tRNS of 2 bytes", 2, 8, {1, 2, 3, 0, 0, 0}, {}, {0, 1}, true, {rgb(1, 2, 3), rgb(0, 0, 0)}, false},
        // Palettes: alphas for the entries tRNS holds, 255 for the rest; an index past the
        // palette is opaque black, whatever tRNS holds for it.
        {"palette, short tRNS", 3, 8, {0, 1}, {10, 20, 30, 40, 50, 60}, {128}, true,
            {rgb(10, 20, 30, 128), rgb(40, 50, 60)}, true},
        {"palette, index past it", 3, 8, {1, 2}, {10, 20, 30, 40, 50, 60}, {7, 8, 9}, true,
            {rgb(40, 50, 60, 8), rgb(0, 0, 0)}, true},
        {"palette, empty tRNS", 3, 8, {0, 1}, {10, 20, 30, 40, 50, 60}, {}, true, {rgb(10, 20, 30), rgb(40, 50, 60)},
            true},
        {"palette, no tRNS", 3, 2, {0, 3}, {10, 20, 30}, {}, false, {rgb(10, 20, 30), rgb(0, 0, 0)}, false},
        // Colour types with alpha take no tRNS.
        {"RGBA", 6, 8, {1, 2, 3, 4, 5, 6, 7, 8}, {}, {0, 1, 0, 2, 0, 3}, true, {rgb(1, 2, 3, 4), rgb(5, 6, 7, 8)},
            true},
        {"grey+alpha", 4, 8, {9, 10, 11, 12}, {}, {0, 9}, true, {rgb(9, 9, 9, 10), rgb(11, 11, 11, 12)}, true},
    };
    // In the RGB 16 case the last samples, 0x0506 and 0x0507, both scale to 5, so the two pixels
    // show the same colour and only the comparison at full depth clears the first alone.
    for (Case const& k : cases) {
        SCOPED_TRACE(k.what);
        Header h;
        // The height stays at Header's default, which has to be 1 for the samples of two pixels to
        // fill the image.
        h.width = 2;
        h.colorType = k.colorType;
        h.depth = k.depth;
        Image const image{h, k.samples};
        Extras e;
        e.palette = k.palette;
        e.transparency = k.trns;
        e.hasTransparency = k.hasTrns;
        expectImage(decode(pngOf(image, e)), image, k.pixels, k.alpha);
    }
}

// Places tRNS before and after PLTE and with good and wrong CRCs. One compressed stream serves all
// the files, as only the chunks around it change.
TEST(PngReader, TransparencyStandsAnywhereBeforeTheImageDataAndABadOneIsPassedOver)
{
    Header h;
    h.width = 2;
    h.colorType = 3;
    Image const image{h, {0, 1}};
    Bytes const stream = zlib(filteredData(image));
    Bytes const palette = chunk("PLTE", {10, 20, 30, 40, 50, 60});
    // tRNS before PLTE, against the standard's order, still applies.
    Decoded d = decode(fileOf(h, stream, {chunk("tRNS", {5}), palette}));
    EXPECT_EQ(d.pixels, (std::vector<Pixel>{rgb(10, 20, 30, 5), rgb(40, 50, 60)}));
    EXPECT_TRUE(d.alpha);
    // A tRNS chunk with a wrong CRC is an ancillary chunk like any other: passed over.
    d = decode(fileOf(h, stream, {palette, chunk("tRNS", {5}, 1)}));
    EXPECT_EQ(d.pixels, (std::vector<Pixel>{rgb(10, 20, 30), rgb(40, 50, 60)}));
    // The flag must be false as well: a chunk passed over for its CRC leaves the image as if it
    // had no tRNS at all.
    EXPECT_FALSE(d.alpha);
    // The first intact one counts.
    d = decode(fileOf(h, stream, {palette, chunk("tRNS", {5}, 1), chunk("tRNS", {6}), chunk("tRNS", {7})}));
    // Alpha 6 comes from the second tRNS. The first, with 5, has a wrong CRC, and the third, with
    // 7, comes after an intact one.
    EXPECT_EQ(d.pixels[0], rgb(10, 20, 30, 6));
}

// The cases differ only in the chunks around the same image data, so one set of expected pixels,
// taken straight from the samples, serves them all.
TEST(PngReader, AncillaryChunksAndAnimationLeaveTheSamplesAsStored)
{
    Header h;
    h.width = 3;
    h.height = 2;
    std::mt19937 random(3);
    Image const image = randomImage(h, random);
    Bytes const stream = zlib(filteredData(image));
    std::vector<Pixel> const pixels = expectedPixels(image);
    // The chunk stores gamma times 100000, and 0x2710 is 10000. So strong a gamma would visibly
    // change most middle samples if the reader applied it.
    Bytes const gama{0, 0, 0x27, 0x10}; // gamma 0.1
    Bytes const chrm(32, 7);
    // An animation: the default image in IDAT, a second frame in fdAT.
    Bytes actl, fctl, fdat;
    // acTL holds the number of frames, 2, and the number of plays, where 0 means endless.
    put32(actl, 2);
    put32(actl, 0);
    // fcTL is 26 bytes long: a sequence number, the frame's width 3 and height 2, and then 14
    // bytes of offsets, delay, disposal and blending, left at zero below.
    put32(fctl, 1);
    put32(fctl, 3);
    put32(fctl, 2);
    for (int i = 0; i < 14; ++i)
        fctl.push_back(0);
    put32(fdat, 2);
    // Two rows of a filter byte and three RGB pixels, 10 bytes each. All are 0x55, which is no
    // valid filter type, so the frame would be refused if its data were ever decoded as the image.
    Bytes const other = zlib(Bytes(2 * 10, 0x55));
    fdat.insert(fdat.end(), other.begin(), other.end());
    struct Case {
        char const* what;
        std::vector<Bytes> chunks;
    } const cases[] = {
        {"gAMA, sRGB, cHRM, iCCP",
            {chunk("IHDR", ihdrPayload(h)), chunk("gAMA", gama), chunk("sRGB", {0}), chunk("cHRM", chrm),
                chunk("iCCP", {'x', 0, 0, 1, 2, 3}), chunk("IDAT", stream), chunk("IEND", {})}},
        {"APNG",
            {chunk("IHDR", ihdrPayload(h)), chunk("acTL", actl), chunk("fcTL", fctl), chunk("IDAT", stream),
                chunk("fcTL", fctl), chunk("fdAT", fdat), chunk("IEND", {})}},
        {"an unknown ancillary chunk with a wrong CRC",
            {chunk("IHDR", ihdrPayload(h)), chunk("zzZz", {1, 2, 3}, 5), chunk("IDAT", stream), chunk("IEND", {})}},
        {"no IEND", {chunk("IHDR", ihdrPayload(h)), chunk("IDAT", stream)}},
        {"a PLTE in an RGB image",
            {chunk("IHDR", ihdrPayload(h)), chunk("PLTE", {1, 2, 3}), chunk("IDAT", stream), chunk("IEND", {})}},
        {"a second IHDR",
            {chunk("IHDR", ihdrPayload(h)), chunk("IHDR", ihdrPayload(Header{})), chunk("IDAT", stream),
                chunk("IEND", {})}},
    };
    // In the second IHDR case the later header gives another size than the first; the image must
    // keep the size of the first.
    for (Case const& k : cases) {
        SCOPED_TRACE(k.what);
        expectImage(decode(file(k.chunks)), image, pixels, false);
    }
    // Anything after IEND.
    Bytes withTail = fileOf(h, stream);
    // Read as a chunk, the tail would begin with the length 0x00254A6F, far past the end, and the
    // file would be refused as truncated. It loads only if reading stops at IEND.
    for (int i = 0; i < 100; ++i)
        withTail.push_back(static_cast<unsigned char>(i * 37));
    expectImage(decode(withTail), image, pixels, false);
}

// Checks that inflating carries on across chunk borders wherever they fall, even inside the zlib
// header, a deflate code or the Adler-32.
TEST(PngReader, ImageDataSplitAndInterleavedAnyHowIsOneStream)
{
    Header h;
    h.width = 40;
    h.height = 9;
    h.colorType = 6;
    std::mt19937 random(4);
    Image const image = randomImage(h, random);
    Bytes const stream = zlib(filteredData(image));
    std::vector<Pixel> const pixels = expectedPixels(image);
    // One byte an IDAT, with empty IDATs and an ancillary chunk between some of them.
    std::vector<Bytes> chunks{chunk("IHDR", ihdrPayload(h))};
    for (std::size_t i = 0; i < stream.size(); ++i) {
        chunks.push_back(chunk("IDAT", {stream[i]}));
        // True at i = 3, 53, 103 and so on. An empty IDAT adds nothing to the stream and must not
        // be taken for its end.
        if (i % 50 == 3)
            chunks.push_back(chunk("IDAT", {}));
        // True at i = 5, 82, 159 and so on. The standard wants IDAT chunks to follow one another,
        // but the reader is expected to join them across another chunk.
        if (i % 77 == 5)
            chunks.push_back(chunk("tEXt", {'a', 0, 'b'}));
    }
    chunks.push_back(chunk("IEND", {}));
    expectImage(decode(file(chunks)), image, pixels, true);
}

TEST(PngReader, AStreamHoldingMoreThanTheImageIsCutAtTheImage)
{
    Header h;
    h.width = 5;
    h.height = 4;
    std::mt19937 random(5);
    Image const image = randomImage(h, random);
    Bytes const data = filteredData(image);
    std::vector<Pixel> const pixels = expectedPixels(image);
    // A few extra bytes, a whole extra image, and 200 000 extra bytes in stored blocks, where
    // the image's last bytes and the extra ones share a block longer than what is left of
    // the image.
    for (std::size_t extra : {std::size_t{1}, data.size(), std::size_t{200000}}) {
        Bytes more = data;
        for (std::size_t i = 0; i < extra; ++i)
            more.push_back(static_cast<unsigned char>(i * 13));
        SCOPED_TRACE(extra);
        expectImage(decode(fileOf(h, zlib(more))), image, pixels, false);
        expectImage(decode(fileOf(h, storedZlib(more))), image, pixels, false);
    }
    // Bytes after the zlib stream's Adler-32, inside the IDAT chunk.
    Bytes stream = zlib(data);
    // These bytes are covered by the chunk's CRC, so only the zlib stream's own end can tell the
    // reader to leave them alone.
    stream.insert(stream.end(), {1, 2, 3, 4, 5});
    expectImage(decode(fileOf(h, stream)), image, pixels, false);
}

// Pins the exact message for each refusal. Most files differ from a good 2 x 2 RGB file in one
// respect, so the text shows which check caught it.
TEST(PngReader, RefusalsGiveTheirTexts)
{
    Header good;
    good.width = 2;
    good.height = 2;
    // Twelve samples: 2 x 2 pixels of three channels, in Header's default layout of 8-bit RGB.
    Image const image{good, std::vector<std::uint16_t>(12, 9)};
    Bytes const data = filteredData(image);
    Bytes const stream = zlib(data);
    Bytes const ihdr = chunk("IHDR", ihdrPayload(good));
    Bytes const idat = chunk("IDAT", stream);
    Bytes const iend = chunk("IEND", {});
    // Changes one thing in the header and writes a matching CRC, but keeps the IDAT of the good
    // image. The refusals therefore have to come from the header checks, before the data is
    // measured against it.
    auto withHeader = [&](void (*change)(Header&)) {
        Header h = good;
        change(h);
        return file({chunk("IHDR", ihdrPayload(h)), idat, iend});
    };
    Bytes badSignature = file({ihdr, idat, iend});
    // The first byte stays right, so comparing only that one would not be enough.
    badSignature[1] = 'p';
    Bytes badFilter = data;
    // A row is a filter byte and 6 bytes of samples, so the second row starts at index 7.
    badFilter[1 + 6] = 5; // the filter type of the second row
    Bytes damagedCode = stream;
    // Byte 2 is the first after the two-byte zlib header. Its lowest bit marks the last block and
    // the next two give the block type, which 0x06 sets to 3.
    damagedCode[2] |= 0x06; // the first block's type becomes 3, which deflate does not define
    Bytes badAdler = stream;
    // The rows still inflate to the right bytes; only the checksum over them disagrees.
    badAdler.back() ^= 1;
    Bytes badHeader = stream;
    badHeader[0] = 0x79; // compression method 9
    Bytes withDictionary = stream;
    withDictionary[1] = 0xBB; // FDICT set (0x78BB is a multiple of 31)
    // Compressed as a sound stream that holds one byte too few. That gives another message than a
    // stream which is itself cut short.
    Bytes shortData(data.begin(), data.end() - 1);
    Bytes const palette = chunk("PLTE", {1, 2, 3});
    Bytes shortHeader = ihdrPayload(good);
    shortHeader.pop_back();

    struct Case {
        // The signature cases fix an order: the bytes that are there are compared before their
        // number. A two-byte BM file is therefore not a PNG file, while the first four bytes of
        // the signature make a truncated one.
        char const* what;
        Bytes file;
        char const* text;
    } const cases[] = {
        {"signature", badSignature, "Not a PNG file"},
        {"an empty file", {}, "Truncated file"},
        {"half a signature", {0x89, 'P', 'N', 'G'}, "Truncated file"},
        {"a GIF", {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0}, "Not a PNG file"},
        {"a short file of another kind", {'B', 'M'}, "Not a PNG file"},
        {"nothing after the signature", signature(), "IHDR missing or not first"},
        {"no IHDR", file({idat, iend}), "IHDR missing or not first"},
        {"IHDR after another chunk", file({chunk("tEXt", {'a', 0}), ihdr, idat, iend}), "IHDR missing or not first"},
        {"IHDR of 12 bytes", file({chunk("IHDR", shortHeader), idat, iend}), "Invalid IHDR"},
        {"width 0", withHeader([](Header& h) { h.width = 0; }), "Invalid image size"},
        {"height 0", withHeader([](Header& h) { h.height = 0; }), "Invalid image size"},
        {"width 2^31", withHeader([](Header& h) { h.width = 0x80000000u; }), "Invalid image size"},
        {"height 2^32 - 1", withHeader([](Header& h) { h.height = 0xFFFFFFFFu; }), "Invalid image size"},
        {"colour type 1", withHeader([](Header& h) { h.colorType = 1; }), "Invalid color type or bit depth"},
        {"colour type 5", withHeader([](Header& h) { h.colorType = 5; }), "Invalid color type or bit depth"},
        {"colour type 7", withHeader([](Header& h) { h.colorType = 7; }), "Invalid color type or bit depth"},
        {"grey of 3 bits", withHeader([](Header& h) { h.colorType = 0, h.depth = 3; }),
            "Invalid color type or bit depth"},
        {"palette of 16 bits", withHeader([](Header& h) { h.colorType = 3, h.depth = 16; }),
            "Invalid color type or bit depth"},
        {"RGB of 4 bits", withHeader([](Header& h) { h.depth = 4; }), "Invalid color type or bit depth"},
        {"grey+alpha of 1 bit", withHeader([](Header& h) { h.colorType = 4, h.depth = 1; }),
            "Invalid color type or bit depth"},
        {"RGBA of 0 bits", withHeader([](Header& h) { h.colorType = 6, h.depth = 0; }),
            "Invalid color type or bit depth"},
        {"compression method 1", withHeader([](Header& h) { h.compression = 1; }),
            "Unknown compression, filter or interlace method"},
        {"filter method 1", withHeader([](Header& h) { h.filter = 1; }),
            "Unknown compression, filter or interlace method"},
        {"interlace method 2", withHeader([](Header& h) { h.interlace = 2; }),
            "Unknown compression, filter or interlace method"},
        {"unknown critical chunk", file({ihdr, chunk("ABCD", {1}), idat, iend}), "Unknown critical chunk"},
        {"Apple's CgBI", file({chunk("CgBI", {0, 0, 0, 0}), ihdr, idat, iend}), "IHDR missing or not first"},
        {"IHDR CRC", file({chunk("IHDR", ihdrPayload(good), 1), idat, iend}), "CRC error in a critical chunk"},
        {"PLTE CRC", file({ihdr, chunk("PLTE", {1, 2, 3}, 0x100), idat, iend}), "CRC error in a critical chunk"},
        {"IDAT CRC", file({ihdr, chunk("IDAT", stream, 0x80000000u), iend}), "CRC error in a critical chunk"},
        {"IEND CRC", file({ihdr, idat, chunk("IEND", {}, 1)}), "CRC error in a critical chunk"},
        {"palette image without PLTE", withHeader([](Header& h) { h.colorType = 3; }), "Palette image without PLTE"},
        {"no IDAT", file({ihdr, iend}), "No IDAT"},
        {"no IDAT before IEND", file({ihdr, iend, idat}), "No IDAT"},
        {"zlib header", file({ihdr, chunk("IDAT", badHeader), iend}), "Damaged image data"},
        {"zlib preset dictionary", file({ihdr, chunk("IDAT", withDictionary), iend}), "Damaged image data"},
        {"deflate block type 3", file({ihdr, chunk("IDAT", damagedCode), iend}), "Damaged image data"},
        {"Adler-32", file({ihdr, chunk("IDAT", badAdler), iend}), "Damaged image data"},
        {"stream cut short", file({ihdr, chunk("IDAT", Bytes(stream.begin(), stream.end() - 6)), iend}),
            "Damaged image data"},
        {"stream ends before the image", file({ihdr, chunk("IDAT", zlib(shortData)), iend}), "Image data ends early"},
        {"empty IDAT", file({ihdr, chunk("IDAT", {}), iend}), "Image data ends early"},
        {"filter type 5", file({ihdr, chunk("IDAT", zlib(badFilter)), iend}), "Unknown filter type"},
        {"filter type 255 in a palette image",
            file({chunk("IHDR", ihdrPayload([] {
                      // A row of this image is two bytes, filter type 255 and one index. Palette
                      // images get a case of their own because the reader decodes them in place,
                      // apart from the RGB route.
                      Header h;
                      h.colorType = 3;
                      return h;
                  }())),
                palette, chunk("IDAT", zlib({255, 0})), iend}),
            "Unknown filter type"},
    };
    // Where two reasons could apply, the text shows which check runs first: CgBI before IHDR is
    // reported as IHDR not first, not as an unknown critical chunk.
    for (Case const& k : cases)
        EXPECT_EQ(loadError(k.file), detail(k.text)) << k.what;
}

TEST(PngReader, AFileThatEndsInsideAChunkIsTruncated)
{
    Header h;
    h.width = 3;
    Image const image{h, std::vector<std::uint16_t>(9, 4)};
    Bytes const whole = fileOf(h, zlib(filteredData(image)));
    // Every cut inside IHDR or IDAT (length, type, payload or CRC); the signature's own cuts
    // are truncated too.
    std::size_t const iendStart = whole.size() - 12;
    for (std::size_t length = 1; length < iendStart; ++length) {
        // The signature is 8 bytes and the IHDR chunk 25: 13 of payload and 12 of length, type and
        // CRC. Cuts at 8 and 33 get other messages than the one tested here.
        if (length == 8 || length == 8 + 25)
            continue; // at a chunk boundary: no IHDR yet, or no IDAT
        SCOPED_TRACE(length);
        EXPECT_EQ(loadError(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length))),
            detail("Truncated file"));
    }
    // A chunk whose length runs past the file, up to the largest length the field holds.
    for (std::uint32_t length : {0x100u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
        Bytes f = file({chunk("IHDR", ihdrPayload(h))});
        put32(f, length);
        f.insert(f.end(), {'t', 'E', 'X', 't', 1, 2, 3});
        EXPECT_EQ(loadError(f), detail("Truncated file")) << length;
    }
}

// Tries the pixel limit on a 50 x 40 file in three forms, plain RGB, interlaced and palette,
// because the reader does not handle them all the same way.
TEST(PngReader, TheSizeIsHeldToThePixelLimitBeforeAnythingIsAllocated)
{
    Header h;
    h.width = 50;
    h.height = 40;
    std::mt19937 random(6);
    Image const image = randomImage(h, random);
    Bytes const f = pngOf(image);
    expectLimitRefusesThenAdmits(G_Image::PNG, f, 50, 40);
    // The interlaced form and a palette image (which the reader decodes in place) alike.
    h.interlace = 1;
    expectLimitRefusesThenAdmits(G_Image::PNG, pngOf(randomImage(h, random)), 50, 40);
    h.interlace = 0;
    h.colorType = 3;
    h.depth = 2;
    Extras e;
    // Four entries cover the four indices of 2 bits, so nothing but the limit can affect the
    // outcome.
    e.palette = paletteOf(4);
    expectLimitRefusesThenAdmits(G_Image::PNG, pngOf(randomImage(h, random), e), 50, 40);
}

TEST(PngReader, ASmallFileCannotAskForALargeBlock)
{
    // 20000 x 20000 RGBA (a pixel array even a 32-bit host could hold) claimed by a file whose image data can inflate to at most about
    // 1032 times its size: refused before any block is taken.
    Header h;
    h.width = 20000;
    h.height = 20000;
    h.colorType = 6;
    // The image needs 20000 rows of 80001 bytes, about 1.6 billion. At 1032 to 1 that takes a file
    // of some 1.5 million bytes, and this one holds only 100000 zeros, compressed.
    Bytes const f = fileOf(h, zlib(Bytes(100000, 0)));
    CounterCheck counters;
    {
        auto copy = exactCopy(f, f.size());
        G_Image image;
        EXPECT_EQ(raisedMessage<G_ImageLoaderException_PNGDecode>(
                      [&] { image.construct(G_Image::PNG, copy.get(), static_cast<int>(f.size())); }),
            detail("Image data ends early"));
    }
    // exactCopy and the empty image are made after the counters start, so this also relies on
    // neither of them taking a counted block.
    EXPECT_EQ(counters.newBlocks(), 0);
    // Sizes beyond an int of pixels are refused as memory that cannot be had.
    h.width = 0x7FFFFFFF;
    h.height = 2;
    Bytes const wide = fileOf(h, zlib(Bytes(100, 0)));
    auto copy = exactCopy(wide, wide.size());
    G_Image image;
    EXPECT_EQ(raisedMessage<R_MemoryException_Allocation>(
                  [&] { image.construct(G_Image::PNG, copy.get(), static_cast<int>(wide.size())); }),
        "Out of system memory resources");
    // The same counters have run since the start of the test, so the zero covers both refusals.
    EXPECT_EQ(counters.newBlocks(), 0);
}

TEST(PngReader, TheMostCompressedStreamStillFillsItsImage)
{
    // 16 million zero bytes deflate at the strongest level to about a thousandth of their
    // size, near deflate's limit: the bound the reader uses must let such a file through.
    Header h;
    h.width = 4096;
    h.height = 4096;
    h.colorType = 0;
    // A row is a filter byte and 4096 samples, hence 4097 x 4096 bytes, all zero: filter type 0
    // and black pixels.
    Bytes const stream = zlib(Bytes(static_cast<std::size_t>(4097) * 4096, 0), 12);
    // Makes sure the stream is as tight as the test needs: at most 18645 bytes for 16781312. With
    // a weaker compressor the file would no longer come near the reader's bound and the test would
    // show little.
    EXPECT_LT(stream.size() * 900, static_cast<std::size_t>(4097) * 4096);
    Decoded const d = decode(fileOf(h, stream));
    ASSERT_EQ(d.error, "");
    EXPECT_EQ(d.pixels.front(), rgb(0, 0, 0));
    EXPECT_EQ(d.pixels.back(), rgb(0, 0, 0));
}

TEST(PngReader, DecodesAFileInsideALargerBuffer)
{
    Header h;
    h.width = 7;
    h.height = 3;
    h.colorType = 6;
    std::mt19937 random(7);
    Image const image = randomImage(h, random);
    Bytes const f = pngOf(image);
    // Other bytes before and after it, which are not part of the file.
    Bytes buffer(f.size() + 100, 0xEE);
    for (std::size_t i = 0; i < f.size(); ++i)
        buffer[50 + i] = f[i];
    gi::DecodedImage d = gi::decodePNG(reinterpret_cast<char const*>(buffer.data()) + 50, static_cast<int>(f.size()));
    ASSERT_EQ(d.width, 7);
    ASSERT_EQ(d.height, 3);
    std::vector<Pixel> const expected = expectedPixels(image);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        G_Color const& c = d.pixels[i];
        EXPECT_EQ((Pixel{c.m_uBlue, c.m_uGreen, c.m_uRed, c.m_uAlpha}), expected[i]) << i;
    }
}

namespace {

// Lists the sample files whose names end in lower-case .png, as names that sample() can join to
// the samples folder.
std::vector<std::string> pngSamples()
{
    std::vector<std::string> names, pngs;
    gi_files::regularFiles(std::string(GIMAGE_SOURCE_DIR) + "/samples", names);
    for (std::string const& n : names) {
        // The size test comes first, because size() - 4 would wrap round for a shorter name.
        if (n.size() > 4 && n.compare(n.size() - 4, 4, ".png") == 0)
            pngs.push_back(n);
    }
    return pngs;
}

Bytes sample(std::string const& name)
{
    Bytes bytes;
    // EXPECT rather than ASSERT, because ASSERT needs a function that returns void. After a
    // failure the test goes on with whatever was read.
    EXPECT_TRUE(gi_files::readFile(std::string(GIMAGE_SOURCE_DIR) + "/samples/" + name, bytes)) << name;
    return bytes;
}

} // namespace

TEST(PngReader, EveryPrefixAndEveryFlippedByteOfTheSamplesIsRefusedOrLoadsSoundly)
{
    std::vector<std::string> const names = pngSamples();
    // Without this, a samples folder that is missing or empty would give no names and the loop
    // would pass without testing anything.
    ASSERT_GE(names.size(), 20u);
    std::mt19937 random(8);
    for (std::string const& name : names) {
        SCOPED_TRACE(name);
        Bytes const whole = sample(name);
        Decoded const full = decode(whole);
        ASSERT_EQ(full.error, "");
        // Cut inside the image data or before it, the file is refused; cut later, it is
        // refused (inside a chunk) or loads whole (between chunks: a file may end without
        // IEND).
        std::size_t dataEnd = 8;
        // A chunk takes at least 12 bytes, so this bound also keeps the four length bytes read
        // below inside the file.
        for (std::size_t at = 8; at + 12 <= whole.size();) {
            std::size_t const length
                = static_cast<std::size_t>(whole[at] << 24 | whole[at + 1] << 16 | whole[at + 2] << 8 | whole[at + 3]);
            at += 12 + length;
            // at has already moved past the chunk, so its type lies 8 + length back. For IHDR at 8
            // with length 13, at is now 33 and the type is at 12. The last IDAT found sets
            // dataEnd.
            if (std::memcmp(&whole[at - 8 - length], "IDAT", 4) == 0)
                dataEnd = at;
        }
        for (std::size_t length = 0; length < whole.size(); ++length) {
            Decoded const d = decode(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length)));
            if (length < dataEnd)
                EXPECT_NE(d.error, "") << length;
            else if (d.error.empty())
                EXPECT_EQ(d.pixels, full.pixels) << length;
        }
        // A flipped bit anywhere gives an error or an image of the header's size.
        for (int n = 0; n < 200; ++n) {
            Bytes f = whole;
            // Changes exactly one bit of a fresh copy. A load can still succeed, for example when
            // the bit lies in an ancillary chunk, so only the size is checked here, while decode
            // checks that the blocks balance.
            f[random() % f.size()] ^= static_cast<unsigned char>(1u << (random() % 8));
            Decoded const d = decode(f);
            if (d.error.empty())
                EXPECT_EQ(d.pixels.size(), static_cast<std::size_t>(d.width) * static_cast<std::size_t>(d.height));
        }
    }
}

TEST(PngReader, TheSamplesReadTheSameOnEveryPath)
{
    for (std::string const& name : pngSamples()) {
        Bytes const f = sample(name);
        // The portable path serves as the yardstick, as the tests above already hold it to pixels
        // reckoned from the samples.
        Decoded const portable = decode(f, RowPath::Portable);
        for (RowPath path : kPaths) {
            if (gi::png::rowPathAvailable(path))
                EXPECT_EQ(decode(f, path).pixels, portable.pixels) << name << " " << pathName(path);
        }
    }
}

namespace {

// An image of random pixels with the alpha flag as asked, made by loading an RGBA or RGB
// file, the one way an image gets its flag.
G_Image randomColourImage(int width, int height, bool alpha, std::mt19937& random)
{
    Header h;
    h.width = static_cast<std::uint32_t>(width);
    h.height = static_cast<std::uint32_t>(height);
    h.colorType = alpha ? 6 : 2;
    Bytes const f = pngOf(randomImage(h, random));
    auto copy = exactCopy(f, f.size());
    // The file copy ends with this function, so the returned image must hold its own pixels and
    // not point into the file.
    return G_Image(G_Image::PNG, copy.get(), static_cast<int>(f.size()));
}

Bytes saved(G_Image const& image, RowPath path = RowPath::Automatic)
{
    int size = 0;
    char* buffer = gi::encodePNG(image.getImageData(), image.width(), image.height(), image.containsAlphaChannel(),
        size, gi::kPngDefaultLevel, path);
    Bytes out(buffer, buffer + size);
    // The encoder hands over its buffer, which has to go back through releaseMemory and not delete
    // or free. The bytes are copied out first.
    G_Image::releaseMemory(buffer);
    return out;
}

// The filtered rows of a file written in one IDAT.
Bytes inflatedRows(Bytes const& f, std::size_t bytes)
{
    // The signature and IHDR take 33 bytes, so the IDAT length is at 33, its type at 37 and its
    // data at 41. This holds only while the writer puts IDAT directly after IHDR.
    std::uint32_t const length = static_cast<std::uint32_t>(f[33] << 24 | f[34] << 16 | f[35] << 8 | f[36]);
    Bytes out(bytes);
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    // With a null pointer for the size written, libdeflate reports success only if the output is
    // filled exactly. The check thus also proves that the stream holds neither more nor fewer
    // bytes than asked for.
    EXPECT_EQ(
        libdeflate_zlib_decompress(d, f.data() + 41, length, out.data(), out.size(), nullptr), LIBDEFLATE_SUCCESS);
    libdeflate_free_decompressor(d);
    return out;
}

// Sums the bytes as the distance from zero of signed values: 3 counts 3, 128 counts 128 and 253
// counts 3. The count starts at 1 because byte 0 is the filter type, not data.
unsigned long long signedSum(Bytes const& filtered)
{
    unsigned long long sum = 0;
    for (std::size_t i = 1; i < filtered.size(); ++i)
        sum += filtered[i] < 128 ? filtered[i] : 256u - filtered[i];
    return sum;
}

} // namespace

#if defined(GIMAGE_TEST_LIBPNG)

namespace {

// The state handed to libpng's read callback. It only borrows the bytes, which must outlive the
// decode.
struct LibpngSource {
    Bytes const* bytes;
    std::size_t position;
};

void readFromBytes(png_structp png, png_bytep out, png_size_t length)
{
    LibpngSource* source = static_cast<LibpngSource*>(png_get_io_ptr(png));
    // png_error does not return: it jumps back to the setjmp in libpngDecode, so the copy below
    // runs only when enough bytes are left.
    if (source->position + length > source->bytes->size())
        png_error(png, "read past the end");
    std::memcpy(out, source->bytes->data() + source->position, length);
    source->position += length;
}

// libpng's decode with the same rules: palette and low depths expanded, tRNS made alpha with
// the colour kept, 16 bits scaled with rounding, grey made RGB, blue first, alpha 255 added
// where the file has none; no gamma.
bool libpngDecode(Bytes const& bytes, int& width, int& height, std::vector<Pixel>& pixels)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<png_bytep> rows;
    std::vector<unsigned char> data;
    LibpngSource source{&bytes, 0};
    // Returns 0 at first, and a second time with another value when libpng reports an error by
    // longjmp. The vectors are declared above this line so that the jump stays within their scope.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &source, readFromBytes);
    png_read_info(png, info);
    png_set_expand(png);
    // Rounds to nearest, as the reader does; png_set_strip_16 would just drop the low byte and
    // turn 129 into 0 instead of 1.
    png_set_scale_16(png);
    png_set_gray_to_rgb(png);
    png_set_bgr(png);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    // Has to follow the transformations asked for above, as it puts them into effect. From here on
    // a row is width * 4 bytes, which the buffer below relies on.
    png_read_update_info(png, info);
    width = static_cast<int>(png_get_image_width(png, info));
    height = static_cast<int>(png_get_image_height(png, info));
    data.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    // The row pointers lead into data, so data must already have its final size: a later resize
    // could move it and leave them dangling.
    for (int y = 0; y < height; ++y)
        rows.push_back(data.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 4);
    png_read_image(png, rows.data());
    png_destroy_read_struct(&png, &info, nullptr);
    pixels.clear();
    for (std::size_t i = 0; i < data.size(); i += 4)
        pixels.push_back({data[i], data[i + 1], data[i + 2], data[i + 3]});
    return true;
}

} // namespace

// Uses libpng as a second decoder, so that a misreading of the format shared by the reader and
// expectedPixel would still show on real files.
TEST(PngReader, TheSamplesLoadAsLibpngDecodesThem)
{
    for (std::string const& name : pngSamples()) {
        SCOPED_TRACE(name);
        Bytes const f = sample(name);
        int width = 0, height = 0;
        std::vector<Pixel> reference;
        ASSERT_TRUE(libpngDecode(f, width, height, reference));
        // Started after libpng's decode, so that only the blocks of the image loaded below are
        // counted.
        CounterCheck counters;
        {
            G_Image image((std::string(GIMAGE_SOURCE_DIR) + "/samples/" + name).c_str());
            EXPECT_EQ(image.width(), width);
            EXPECT_EQ(image.height(), height);
            EXPECT_EQ(pixelsOf(image), reference);
        }
        EXPECT_TRUE(counters.balanced());
    }
}

TEST(PngWriter, WhatItWritesLibpngReadsBack)
{
    std::mt19937 random(9);
    for (bool alpha : {false, true}) {
        for (int width : {1, 5, 16, 37}) {
            G_Image const image = randomColourImage(width, 9, alpha, random);
            int w = 0, h = 0;
            std::vector<Pixel> back;
            ASSERT_TRUE(libpngDecode(saved(image), w, h, back));
            EXPECT_EQ(w, width);
            EXPECT_EQ(h, 9);
            std::vector<Pixel> expected = pixelsOf(image);
            // The file then stores no alpha and libpng fills in 255, whatever alpha the image
            // itself holds.
            if (!alpha) {
                for (Pixel& p : expected)
                    p.a = 255;
            }
            EXPECT_EQ(back, expected) << width << " " << alpha;
        }
    }
}

#endif

TEST(PngWriter, RgbWithoutTheAlphaFlagRgbaWithIt)
{
    std::mt19937 random(10);
    for (bool alpha : {false, true}) {
        G_Image const image = randomColourImage(3, 2, alpha, random);
        ASSERT_EQ(image.containsAlphaChannel(), alpha);
        Bytes const f = saved(image);
        // Only the signature and IHDR, 33 bytes, built by the test's own helpers to be compared
        // with the start of the saved file.
        Bytes const expected = file({chunk("IHDR", ihdrPayload([&] {
            Header h;
            h.width = 3;
            h.height = 2;
            h.colorType = alpha ? 6 : 2;
            return h;
        }()))});
        // Signature and IHDR: 8 bits, RGB or RGBA, deflate, adaptive filters, not interlaced.
        ASSERT_GE(f.size(), expected.size() + 24);
        EXPECT_EQ(Bytes(f.begin(), f.begin() + 33), expected);
        EXPECT_EQ(Bytes(f.begin() + 37, f.begin() + 41), (Bytes{'I', 'D', 'A', 'T'}));
        EXPECT_EQ(Bytes(f.end() - 12, f.end()), chunk("IEND", {}));
    }
}

// The portable output is the reference for the other paths, and decoding it must return the
// image's own pixels, so equal but wrong output on all paths would not pass.
TEST(PngWriter, RoundTripsAreExactAndEveryPathWritesTheSameBytes)
{
    std::mt19937 random(11);
    for (bool alpha : {false, true}) {
        for (int width : {1, 2, 3, 5, 15, 16, 17, 21, 33, 100}) {
            SCOPED_TRACE(testing::Message() << "width " << width << ", alpha " << alpha);
            G_Image const image = randomColourImage(width, 7, alpha, random);
            CounterCheck counters;
            Bytes const f = saved(image, RowPath::Portable);
            EXPECT_TRUE(counters.balanced());
            for (RowPath path : kPaths) {
                if (gi::png::rowPathAvailable(path))
                    EXPECT_EQ(saved(image, path), f) << pathName(path);
            }
            Decoded const back = decode(f);
            ASSERT_EQ(back.error, "");
            EXPECT_EQ(back.alpha, alpha);
            std::vector<Pixel> expected = pixelsOf(image);
            if (!alpha) {
                for (Pixel& p : expected)
                    p.a = 255;
            }
            EXPECT_EQ(back.pixels, expected);
        }
    }
}

// Repeats the writer's choice with the test's own filterRow and signedSum, then compares it with
// the filter byte stored for each row.
TEST(PngWriter, EachRowTakesTheFilterWithTheSmallestSignedSum)
{
    // Rows that favour different filters: flat, ramps along x, repeats of the row above,
    // smooth shading and noise.
    int const width = 40, height = 10;
    for (bool alpha : {false, true}) {
        G_Image image(width, height);
        // Seeded anew for each alpha setting, so both passes work on the same pixels.
        std::mt19937 random(12);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                int v = 0;
                switch (y % 5) {
                case 0:
                    v = 77;
                    break;
                case 1:
                    // A ramp that rises by 5 a pixel: Sub leaves a constant 5 in v.
                    v = x * 5;
                    break;
                case 2:
                    v = (x * 5) + 3;
                    // The ramp of the row above plus 3, so Up leaves a constant 3 in v, less than
                    // the 5 of Sub.
                    break;
                case 3:
                    v = x * y;
                    break;
                default:
                    v = static_cast<int>(random() % 256);
                }
                image(x, y).set(static_cast<unsigned char>(v), static_cast<unsigned char>(v / 2),
                    static_cast<unsigned char>(255 - v), static_cast<unsigned char>(v ^ 0x55));
            }
        }
        // Bytes per pixel, which is the distance at which Sub, Average and Paeth look back along
        // the row.
        std::size_t const bpp = alpha ? 4 : 3;
        // The rows as the writer packs them.
        std::vector<Bytes> rows;
        for (int y = 0; y < height; ++y) {
            Bytes row;
            for (int x = 0; x < width; ++x) {
                row.push_back(image(x, y).m_uRed);
                row.push_back(image(x, y).m_uGreen);
                row.push_back(image(x, y).m_uBlue);
                if (alpha)
                    row.push_back(image(x, y).m_uAlpha);
            }
            rows.push_back(row);
        }
        int size = 0;
        // The alpha setting is passed as an argument and not read from the image, so an image made
        // from a size alone can be written both ways.
        char* buffer = gi::encodePNG(image.getImageData(), width, height, alpha, size);
        Bytes const f(buffer, buffer + size);
        G_Image::releaseMemory(buffer);
        // Each row is one filter byte and its pixels: 10 x 121 = 1210 bytes for RGB and 10 x 161 =
        // 1610 for RGBA.
        Bytes const filtered = inflatedRows(f, static_cast<std::size_t>(height) * (width * bpp + 1));
        bool sawAll[5] = {};
        for (int y = 0; y < height; ++y) {
            unsigned best = 0;
            unsigned long long smallest = ~0ull;
            for (unsigned type = 0; type < 5; ++type) {
                // The first row has nothing above it, which counts as zeros. Up then equals None
                // and Paeth equals Sub, so ties are certain there.
                unsigned long long const sum
                    = signedSum(filterRow(rows[y], y > 0 ? rows[y - 1] : Bytes(), type, static_cast<unsigned>(bpp)));
                // A strict comparison lets the lowest filter type win a tie, and the writer must
                // settle ties the same way for the check below to hold.
                if (sum < smallest) {
                    smallest = sum;
                    best = type;
                }
            }
            std::size_t const start = static_cast<std::size_t>(y) * (width * bpp + 1);
            EXPECT_EQ(filtered[start], best) << "row " << y << ", alpha " << alpha;
            sawAll[filtered[start]] = true;
        }
        // The rows were made to need more than one filter.
        EXPECT_GE(sawAll[0] + sawAll[1] + sawAll[2] + sawAll[3] + sawAll[4], 3);
    }
}

TEST(PngWriter, SaveWritesAPngFileAndImagesWithoutPixelsGiveNoBuffer)
{
    std::mt19937 random(13);
    G_Image const image = randomColourImage(6, 5, true, random);
    // save is given a name and no format, and the ending is in upper case, so it has to work as
    // well as a lower-case one.
    std::string const name = testing::TempDir() + "gimage-test-writer.PNG";
    CounterCheck counters;
    EXPECT_EQ(image.save(name.c_str()), 1);
    {
        // In a block of its own so that the loaded image is gone before the counters are compared.
        G_Image back(name.c_str());
        EXPECT_EQ(pixelsOf(back), pixelsOf(image));
        EXPECT_TRUE(back.containsAlphaChannel());
    }
    std::remove(name.c_str());
    EXPECT_TRUE(counters.balanced());

    G_Image empty;
    // Starts at a value other than 0, so the check below shows that saveBuffer resets the size
    // when it gives no buffer.
    int size = 7;
    EXPECT_EQ(empty.saveBuffer(G_Image::PNG, size), nullptr);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(gi::encodePNG(nullptr, 3, 3, false, size), nullptr);
    // A width of 0 with a height of 4 is an image without pixels too and is treated like the empty
    // one.
    G_Image const none(0, 4);
    EXPECT_EQ(none.saveBuffer(G_Image::PNG, size), nullptr);
}
