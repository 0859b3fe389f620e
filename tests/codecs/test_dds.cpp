#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "G_Image.h"
#include "G_ImageException.h"
#include "codecs/dxt.h"
#include "codecs/dxt_reference.h"
#include "common/counters.h"

namespace {

using Bytes = std::vector<unsigned char>;

std::string const kNotDds = "Failed to decode DDS image: \"Not a valid DDS file\"";
std::string const kTruncated = "Failed to decode DDS image: \"Truncated DDS file\"";

void put32(Bytes& bytes, std::size_t offset, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[offset + std::size_t(i)] = static_cast<unsigned char>(value >> (8 * i));
}

struct DdsFields {
    std::uint32_t fourCC = gi::kFourCC_DXT1;
    std::uint32_t width = 4;
    std::uint32_t height = 4;
    std::uint32_t rgbBitCount = 0;
    std::uint32_t alphaMask = 0;
    std::uint32_t mipMapCount = 0;
};

// A DDS file: the magic, the 124-byte header, then the surface bytes.
Bytes ddsFile(DdsFields const& f, Bytes const& surface)
{
    Bytes file(128, 0);
    std::memcpy(file.data(), "DDS ", 4); // magic
    put32(file, 4, 124); // header size
    put32(file, 8, 0x1007 | (f.mipMapCount ? 0x20000u : 0)); // caps, height, width, pixel format (+ mipmaps)
    put32(file, 12, f.height);
    put32(file, 16, f.width);
    put32(file, 20, std::uint32_t(surface.size())); // linear size (not read)
    put32(file, 28, f.mipMapCount);
    put32(file, 76, 32); // pixel format size
    put32(file, 80, f.fourCC != 0 ? 0x4u : 0x41u); // FOURCC, or RGB with alpha pixels
    put32(file, 84, f.fourCC);
    put32(file, 88, f.rgbBitCount);
    if (f.fourCC == 0) {
        put32(file, 92, 0x00FF0000); // red mask
        put32(file, 96, 0x0000FF00); // green mask
        put32(file, 100, 0x000000FF); // blue mask
    }
    put32(file, 104, f.alphaMask);
    put32(file, 108, 0x1000 | (f.mipMapCount ? 0x400008u : 0)); // texture (+ complex, mipmap)
    file.resize(128 + surface.size());
    std::copy(surface.begin(), surface.end(), file.begin() + 128);
    return file;
}

// A solid colour block of the format: colour 0 = `color` (as 565) over colour 1 = 0, every
// index 0, and for DXT3 and DXT5 every alpha 0x77.
Bytes solidBlock(std::uint32_t fourCC, unsigned color)
{
    Bytes block;
    if (fourCC == gi::kFourCC_DXT3)
        block = Bytes(8, 0x77);
    else if (fourCC == gi::kFourCC_DXT5)
        block = {0x77, 0, 0, 0, 0, 0, 0, 0};
    Bytes colors = {static_cast<unsigned char>(color), static_cast<unsigned char>(color >> 8), 0, 0, 0, 0, 0, 0};
    block.insert(block.end(), colors.begin(), colors.end());
    return block;
}

Bytes blocks(std::uint32_t fourCC, std::size_t count, unsigned firstColor = 1)
{
    Bytes data;
    for (std::size_t n = 0; n < count; ++n) {
        Bytes block = solidBlock(fourCC, unsigned(firstColor + n));
        data.insert(data.end(), block.begin(), block.end());
    }
    return data;
}

std::uint32_t word(G_Color const& c)
{
    std::uint32_t w;
    std::memcpy(&w, &c, 4);
    return w;
}

// A raw DDS image loaded from a buffer.
void loadBuffer(G_Image& image, Bytes const& file)
{
    Bytes copy = file;
    image.construct(G_Image::DDS, reinterpret_cast<char*>(copy.data()), int(copy.size()));
}

// The pixels the transcription of the block rules gives for a whole DDS file.
std::vector<std::uint32_t> referencePixels(Bytes const& file)
{
    gi::DdsHeader h{};
    std::uint32_t width = file[16] | file[17] << 8 | file[18] << 16 | std::uint32_t(file[19]) << 24;
    std::uint32_t height = file[12] | file[13] << 8 | file[14] << 16 | std::uint32_t(file[15]) << 24;
    std::uint32_t fourCC = file[84] | file[85] << 8 | file[86] << 16 | std::uint32_t(file[87]) << 24;
    std::vector<G_Color> pixels(std::size_t(width) * height);
    reference::decode(fourCC == gi::kFourCC_DXT1 ? 8 : 16, fourCC == gi::kFourCC_DXT5, width, height, file.data() + 128,
        file.size() - 128, pixels.data());
    std::vector<std::uint32_t> words;
    for (G_Color const& p : pixels)
        words.push_back(word(p));
    return words;
}

std::vector<std::uint32_t> pixelsOf(G_Image const& image)
{
    std::vector<std::uint32_t> words;
    for (int i = 0; i < image.width() * image.height(); ++i)
        words.push_back(word(image[i]));
    return words;
}

} // namespace

// ---- loading ----

TEST(DdsLoad, BuffersWithoutTheMagicAreRefusedBeforeAnythingIsAllocated)
{
    Bytes const valid = ddsFile({}, blocks(gi::kFourCC_DXT1, 1));
    auto withMagic = [&](char const* magic) {
        Bytes bytes = valid;
        std::memcpy(bytes.data(), magic, 4);
        return bytes;
    };
    struct Case {
        char const* what;
        Bytes bytes;
        int size;
    } const cases[] = {
        {"3 bytes", {'D', 'D', 'S'}, 3},
        {"no bytes", {'D', 'D', 'S', ' '}, 0},
        {"a negative size", {'D', 'D', 'S', ' '}, -1},
        {"a fourth byte other than a blank", withMagic("DDS_"), 136},
        {"a fourth byte zero", withMagic("DDS\0"), 136},
        {"lower case", withMagic("dds "), 136},
    };
    for (Case const& k : cases) {
        Bytes bytes = k.bytes;
        CounterCheck counters;
        G_Image image(2, 2);
        CounterCheck loadCounters;
        EXPECT_EQ(raisedMessage<G_ImageLoaderException_DDSDecode>(
                      [&] { image.construct(G_Image::DDS, reinterpret_cast<char*>(bytes.data()), k.size); }),
            kNotDds)
            << k.what;
        EXPECT_FALSE(image.isConstructed()) << k.what;
        EXPECT_FALSE(image.isDdsFormat()) << k.what;
        EXPECT_EQ(loadCounters.newBlocks(), 0) << k.what;
        EXPECT_TRUE(counters.balanced()) << k.what;
    }
}

TEST(DdsLoad, AHeaderCutShortIsRefusedAsTruncated)
{
    Bytes file = ddsFile({}, {});
    for (int size : {4, 5, 8, 20, 88, 127}) {
        CounterCheck counters;
        G_Image image;
        EXPECT_EQ(raisedMessage<G_ImageLoaderException_DDSDecode>(
                      [&] { image.construct(G_Image::DDS, reinterpret_cast<char*>(file.data()), size); }),
            kTruncated)
            << size;
        EXPECT_FALSE(image.isConstructed());
        EXPECT_EQ(counters.newBlocks(), 0) << size;
        EXPECT_TRUE(counters.balanced());
    }
}

TEST(DdsLoad, TheWholeBufferIsHeldUnchangedWithTheHeadersSizeAndNoPixels)
{
    CounterCheck counters;
    {
        DdsFields fields;
        fields.width = 70;
        fields.height = 46;
        Bytes file = ddsFile(fields, blocks(gi::kFourCC_DXT1, 18 * 12));
        file.push_back(0xAB); // a trailing byte stays too
        G_Image image;
        Bytes buffer = file;
        image.construct(G_Image::DDS, reinterpret_cast<char*>(buffer.data()), int(buffer.size()));
        buffer[0] = 'X'; // the image holds its own copy
        EXPECT_TRUE(image.isConstructed());
        EXPECT_TRUE(image.isDdsFormat());
        EXPECT_EQ(image.getDdsFormatSize(), file.size());
        ASSERT_NE(image.getDdsFormatData(), nullptr);
        EXPECT_EQ(std::memcmp(image.getDdsFormatData(), file.data(), file.size()), 0);
        EXPECT_EQ(image.width(), 70);
        EXPECT_EQ(image.height(), 46);
        EXPECT_EQ(image.getImageData(), nullptr);
        EXPECT_FALSE(image.containsAlphaChannel());
        EXPECT_EQ(counters.newBlocks(), 1);

        // The header alone, 128 bytes, is a valid raw image too.
        G_Image headerOnly;
        loadBuffer(headerOnly, ddsFile(fields, {}));
        EXPECT_EQ(headerOnly.getDdsFormatSize(), 128u);
        EXPECT_EQ(headerOnly.width(), 70);
    }
    EXPECT_TRUE(counters.balanced());
}

TEST(DdsLoad, SizesBeyondIntAreKeptAsTheyWrap)
{
    // Loading allocates nothing for the size, so it does not judge it.
    CounterCheck counters;
    {
        DdsFields fields;
        fields.width = 0xFFFFFFFFu;
        fields.height = 0x80000000u;
        G_Image image;
        loadBuffer(image, ddsFile(fields, {}));
        EXPECT_EQ(image.width(), -1);
        EXPECT_EQ(image.height(), std::numeric_limits<int>::min());
        EXPECT_EQ(counters.newBlocks(), 1);
    }
    EXPECT_TRUE(counters.balanced());
}

TEST(DdsLoad, AMemoryFileIsHeldWithoutReadingTheHeader)
{
    CounterCheck counters;
    {
        DdsFields fields;
        fields.fourCC = gi::kFourCC_DXT5;
        fields.width = 8;
        fields.height = 4;
        fields.rgbBitCount = 8;
        Bytes file = ddsFile(fields, blocks(fields.fourCC, 2));
        R_MemoryFile memory(file.data(), int(file.size()));
        G_Image image;
        image.construct(G_Image::DDS, memory, int(file.size()));
        EXPECT_EQ(memory.remaining(), 0);
        EXPECT_TRUE(image.isDdsFormat());
        EXPECT_EQ(image.getDdsFormatSize(), file.size());
        EXPECT_EQ(std::memcmp(image.getDdsFormatData(), file.data(), file.size()), 0);
        EXPECT_EQ(image.width(), 0);
        EXPECT_EQ(image.height(), 0);
        EXPECT_FALSE(image.containsAlphaChannel());

        // Decompression reads the size from the raw data.
        G_Image decompressed(image, true);
        EXPECT_EQ(decompressed.width(), 8);
        EXPECT_EQ(decompressed.height(), 4);
        EXPECT_TRUE(decompressed.containsAlphaChannel());
        EXPECT_EQ(pixelsOf(decompressed), referencePixels(file));

        // Any bytes are taken, even none.
        char const junk[5] = {1, 2, 3, 4, 5};
        R_MemoryFile junkFile(junk, 5);
        G_Image held;
        held.construct(G_Image::DDS, junkFile, 5);
        EXPECT_EQ(held.getDdsFormatSize(), 5u);
        R_MemoryFile emptyFile(junk, 0);
        G_Image empty;
        empty.construct(G_Image::DDS, emptyFile, 0);
        EXPECT_TRUE(empty.isDdsFormat());
        EXPECT_EQ(empty.getDdsFormatSize(), 0u);

        // Raw data shorter than the header has nothing to decompress.
        for (G_Image const* source : {&held, &empty}) {
            G_Image target;
            EXPECT_EQ(
                raisedMessage<G_ImageLoaderException_DDSDecode>([&] { target.construct(*source, true); }), kTruncated);
            EXPECT_TRUE(target.isConstructed());
            EXPECT_EQ(target.getImageData(), nullptr);
            EXPECT_EQ(target.width(), 0);
        }
    }
    EXPECT_TRUE(counters.balanced());
}

TEST(DdsLoad, AMemoryFileShorterThanTheSizeGivesTheFileError)
{
    CounterCheck counters;
    char const data[3] = {'D', 'D', 'S'};
    R_MemoryFile file(data, 3);
    G_Image image;
    try {
        image.construct(G_Image::DDS, file, 10);
        FAIL() << "nothing was raised";
    } catch (R_FileException*) {
    }
    EXPECT_FALSE(image.isConstructed());
    EXPECT_EQ(counters.newBlocks(), 1);
    EXPECT_TRUE(counters.balanced());
}

TEST(DdsLoad, ByFileNameFromASample)
{
    CounterCheck counters;
    {
        G_Image image(GIMAGE_SOURCE_DIR "/samples/rose-dxt1.dds");
        EXPECT_TRUE(image.isDdsFormat());
        EXPECT_EQ(image.width(), 70);
        EXPECT_EQ(image.height(), 46);
    }
    EXPECT_TRUE(counters.balanced());
}

// ---- the alpha flag and the pixel formats ----

TEST(DdsDecompress, AlphaFlagsOfLoadingAndOfDecompression)
{
    struct Case {
        char const* what;
        std::uint32_t fourCC;
        std::uint32_t rgbBitCount;
        std::uint32_t alphaMask;
        bool loaded;
        bool decompressed;
        bool decoded; // else opaque black
    } const cases[] = {
        {"DXT1", gi::kFourCC_DXT1, 0, 0, false, false, true},
        {"DXT1 with a bit count", gi::kFourCC_DXT1, 4, 0, true, false, true},
        {"DXT3", gi::kFourCC_DXT3, 0, 0, false, true, true},
        {"DXT5 without a bit count", gi::kFourCC_DXT5, 0, 0, false, true, true},
        {"DXT5 with a bit count", gi::kFourCC_DXT5, 8, 0xFF, true, true, true},
        {"uncompressed 32-bit without an alpha mask", 0, 32, 0, true, false, false},
        {"uncompressed 32-bit", 0, 32, 0xFF000000u, true, false, false},
        {"DXT2", gi::makeFourCC('D', 'X', 'T', '2'), 0, 0, false, false, false},
        {"DXT4", gi::makeFourCC('D', 'X', 'T', '4'), 0, 0, false, false, false},
        {"an unknown FourCC", gi::makeFourCC('A', 'T', 'I', '2'), 0, 0, false, false, false},
    };
    for (Case const& k : cases) {
        CounterCheck counters;
        {
            DdsFields fields;
            fields.fourCC = k.fourCC;
            fields.width = 6;
            fields.height = 5;
            fields.rgbBitCount = k.rgbBitCount;
            fields.alphaMask = k.alphaMask;
            // Enough bytes for every format: 4 blocks of 16, or 30 pixels of 4.
            Bytes surface = k.fourCC == gi::kFourCC_DXT1 ? blocks(k.fourCC, 4) : blocks(gi::kFourCC_DXT5, 8);
            Bytes file = ddsFile(fields, surface);
            G_Image loaded;
            loadBuffer(loaded, file);
            EXPECT_EQ(loaded.containsAlphaChannel(), k.loaded) << k.what;

            G_Image image(loaded, true);
            EXPECT_TRUE(image.isConstructed());
            EXPECT_FALSE(image.isDdsFormat()) << k.what;
            EXPECT_TRUE(loaded.isDdsFormat()) << k.what;
            EXPECT_EQ(image.containsAlphaChannel(), k.decompressed) << k.what;
            EXPECT_EQ(image.width(), 6);
            EXPECT_EQ(image.height(), 5);
            ASSERT_NE(image.getImageData(), nullptr);
            std::vector<std::uint32_t> expected
                = k.decoded ? referencePixels(file) : std::vector<std::uint32_t>(30, 0xFF000000u);
            EXPECT_EQ(pixelsOf(image), expected) << k.what;
        }
        EXPECT_TRUE(counters.balanced()) << k.what;
    }
}

TEST(DdsDecompress, Dxt1KeepsTransparentPixelsWithTheFlagFalse)
{
    CounterCheck counters;
    {
        // Colour 0 = 0 below colour 1 = 0xFFFF: three colours; pixel row 0 takes index 3.
        Bytes block = {0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00};
        G_Image loaded;
        loadBuffer(loaded, ddsFile({}, block));
        G_Image image(loaded, true);
        EXPECT_FALSE(image.containsAlphaChannel());
        EXPECT_EQ(word(image(0, 0)), 0x00FFFF00u);
        EXPECT_EQ(word(image(3, 0)), 0x00FFFF00u);
        EXPECT_EQ(word(image(0, 1)), 0xFF000000u);
    }
    EXPECT_TRUE(counters.balanced());
}

// ---- the decompressing copy ----

TEST(DdsDecompress, OnlyTheTopLevelOfAMipmapChainIsDecoded)
{
    CounterCheck counters;
    {
        // 8 x 8, 4 x 4, 2 x 2 and 1 x 1: 4 + 1 + 1 + 1 blocks, the levels in colours 1 to 4, 9, 10, 11.
        DdsFields fields;
        fields.width = 8;
        fields.height = 8;
        fields.mipMapCount = 4;
        Bytes surface = blocks(gi::kFourCC_DXT1, 4, 1);
        Bytes rest = blocks(gi::kFourCC_DXT1, 3, 9);
        surface.insert(surface.end(), rest.begin(), rest.end());
        Bytes file = ddsFile(fields, surface);
        G_Image loaded;
        loadBuffer(loaded, file);
        G_Image image(loaded, true);
        EXPECT_EQ(image.width(), 8);
        EXPECT_EQ(pixelsOf(image), referencePixels(ddsFile(fields, blocks(gi::kFourCC_DXT1, 4, 1))));
        EXPECT_EQ(loaded.getDdsFormatSize(), 128u + 7 * 8);
        EXPECT_EQ(std::memcmp(loaded.getDdsFormatData(), file.data(), file.size()), 0);
    }
    EXPECT_TRUE(counters.balanced());
}

TEST(DdsDecompress, IntoItselfChangesNothing)
{
    CounterCheck counters;
    {
        G_Image image;
        loadBuffer(image, ddsFile({}, blocks(gi::kFourCC_DXT1, 1)));
        void* raw = image.getDdsFormatData();
        CounterCheck inner;
        image.construct(image, true);
        EXPECT_EQ(inner.newBlocks() + inner.deletedBlocks(), 0);
        EXPECT_EQ(image.getDdsFormatData(), raw);
        EXPECT_TRUE(image.isDdsFormat());
        EXPECT_EQ(image.getImageData(), nullptr);

        G_Image decoded(image, true);
        G_Color* pixels = decoded.getImageData();
        decoded.construct(decoded, true);
        EXPECT_EQ(decoded.getImageData(), pixels);
        EXPECT_EQ(inner.newBlocks(), 1);
    }
    EXPECT_TRUE(counters.balanced());
}

TEST(DdsDecompress, WithTheFlagFalseItIsThePlainCopy)
{
    CounterCheck counters;
    {
        DdsFields fields;
        fields.rgbBitCount = 1;
        G_Image loaded;
        loadBuffer(loaded, ddsFile(fields, blocks(gi::kFourCC_DXT1, 1)));
        G_Image copy(loaded, false);
        EXPECT_TRUE(copy.isDdsFormat());
        EXPECT_NE(copy.getDdsFormatData(), loaded.getDdsFormatData());
        EXPECT_EQ(copy.getDdsFormatSize(), loaded.getDdsFormatSize());
        EXPECT_TRUE(copy.containsAlphaChannel());
        EXPECT_EQ(copy.width(), 0);
        EXPECT_EQ(copy.getImageData(), nullptr);
    }
    EXPECT_TRUE(counters.balanced());
}

TEST(DdsDecompress, RebuildingGivesBackWhatTheImageHeld)
{
    CounterCheck counters;
    {
        G_Image loaded;
        loadBuffer(loaded, ddsFile({}, blocks(gi::kFourCC_DXT1, 1)));
        G_Image image(3, 3);
        CounterCheck inner;
        image.construct(loaded, true);
        EXPECT_EQ(inner.deletedBlocks(), 1);
        EXPECT_EQ(inner.newBlocks(), 1);
        EXPECT_EQ(image.width(), 4);
    }
    EXPECT_TRUE(counters.balanced());
}

TEST(DdsDecompress, ASourceWithoutRawDataIsRefused)
{
    CounterCheck counters;
    {
        G_Image empty;
        G_Image pixels(2, 2);
        G_Image notConstructed;
        notConstructed.destruct();
        for (G_Image const* source : {&empty, &pixels, &notConstructed}) {
            G_Image image(1, 1);
            EXPECT_EQ(
                raisedMessage<G_ImageLoaderException_DDSDecode>([&] { image.construct(*source, true); }), kNotDds);
            EXPECT_TRUE(image.isConstructed());
            EXPECT_EQ(image.getImageData(), nullptr);
            EXPECT_FALSE(image.isDdsFormat());
            EXPECT_EQ(image.width(), 0);
            EXPECT_FALSE(image.containsAlphaChannel());
        }
    }
    EXPECT_TRUE(counters.balanced());
}

TEST(DdsDecompress, BlockDataShorterThanTheGridIsRefusedBeforeAllocating)
{
    struct Case {
        std::uint32_t fourCC;
        std::uint32_t width, height;
        std::size_t have; // bytes of block data
        bool refused;
    } const cases[] = {
        {gi::kFourCC_DXT1, 8, 8, 31, true},
        {gi::kFourCC_DXT1, 8, 8, 32, false},
        {gi::kFourCC_DXT1, 6, 6, 31, true}, // the edge blocks count: 2 x 2 blocks
        {gi::kFourCC_DXT1, 6, 6, 32, false},
        {gi::kFourCC_DXT3, 70, 46, 18 * 12 * 16 - 1, true},
        {gi::kFourCC_DXT3, 70, 46, 18 * 12 * 16, false},
        {gi::kFourCC_DXT5, 2, 2, 15, true},
        {gi::kFourCC_DXT5, 2, 2, 16, false},
        {gi::kFourCC_DXT5, 0, 7, 0, false},
        // 20000 x 20000 claims 200 MB of blocks: nothing is allocated for it. Its pixels
        // still fit a 32-bit address range, so that the short data is what refuses it there too.
        {gi::kFourCC_DXT1, 20000, 20000, 8, true},
        // Formats without a decoder read no blocks.
        {gi::makeFourCC('D', 'X', 'T', '2'), 8, 8, 0, false},
    };
    for (Case const& k : cases) {
        CounterCheck counters;
        {
            DdsFields fields;
            fields.fourCC = k.fourCC;
            fields.width = k.width;
            fields.height = k.height;
            G_Image loaded;
            loadBuffer(loaded, ddsFile(fields, Bytes(k.have, 0x5A)));
            G_Image image;
            CounterCheck decompression;
            if (k.refused) {
                EXPECT_EQ(
                    raisedMessage<G_ImageLoaderException_DDSDecode>([&] { image.construct(loaded, true); }), kTruncated)
                    << k.width << "x" << k.height << " " << k.have;
                EXPECT_EQ(decompression.newBlocks(), 0);
                EXPECT_EQ(image.getImageData(), nullptr);
                EXPECT_EQ(image.width(), 0);
                EXPECT_FALSE(image.containsAlphaChannel());
                EXPECT_TRUE(image.isConstructed());
            } else {
                image.construct(loaded, true);
                EXPECT_EQ(image.width(), int(k.width));
                EXPECT_EQ(image.height(), int(k.height));
                EXPECT_NE(image.getImageData(), nullptr);
            }
        }
        EXPECT_TRUE(counters.balanced());
    }
}

TEST(DdsDecompress, SizesWhosePixelsDoNotFitAreRefusedBeforeAllocating)
{
    struct Case {
        std::uint32_t fourCC, width, height;
    } const cases[] = {
        {gi::kFourCC_DXT1, 65535, 65535},
        {gi::kFourCC_DXT5, 0x80000000u, 1},
        {0, 1, 0xFFFFFFFFu},
        {0, 65536, 32768},
    };
    for (Case const& k : cases) {
        CounterCheck counters;
        {
            DdsFields fields;
            fields.fourCC = k.fourCC;
            fields.width = k.width;
            fields.height = k.height;
            G_Image loaded;
            loadBuffer(loaded, ddsFile(fields, blocks(gi::kFourCC_DXT1, 1)));
            G_Image image;
            CounterCheck decompression;
            EXPECT_EQ(raisedMessage<R_MemoryException_Allocation>([&] { image.construct(loaded, true); }),
                "Out of system memory resources");
            EXPECT_EQ(decompression.newBlocks(), 0);
            EXPECT_TRUE(image.isConstructed());
            EXPECT_EQ(image.getImageData(), nullptr);
        }
        EXPECT_TRUE(counters.balanced());
    }
}

// ---- malformed input ----

TEST(DdsMalformed, EveryPrefixOfAFileIsRefusedOrDecodedInFull)
{
    // 6 x 5 DXT5 (2 x 2 blocks, 64 bytes) and a 3 x 3 mipmap (1 block) behind it.
    DdsFields fields;
    fields.fourCC = gi::kFourCC_DXT5;
    fields.width = 6;
    fields.height = 5;
    fields.mipMapCount = 2;
    Bytes file = ddsFile(fields, blocks(fields.fourCC, 5));
    std::vector<std::uint32_t> expected = referencePixels(file);
    CounterCheck counters;
    for (std::size_t size = 0; size <= file.size(); ++size) {
        // Each prefix in a block of its own, so that the sanitizer sees any read past it.
        std::vector<char> prefix(file.begin(), file.begin() + long(size));
        char* data = size == 0 ? nullptr : prefix.data();
        G_Image fromBuffer;
        if (size < 4) {
            EXPECT_EQ(raisedMessage<G_ImageLoaderException_DDSDecode>(
                          [&] { fromBuffer.construct(G_Image::DDS, data, int(size)); }),
                kNotDds);
        } else if (size < 128) {
            EXPECT_EQ(raisedMessage<G_ImageLoaderException_DDSDecode>(
                          [&] { fromBuffer.construct(G_Image::DDS, data, int(size)); }),
                kTruncated);
        } else {
            fromBuffer.construct(G_Image::DDS, data, int(size));
            EXPECT_EQ(fromBuffer.width(), 6);
        }

        // The memory file takes every prefix; decompression then judges it.
        R_MemoryFile memory(data, int(size));
        G_Image fromMemory;
        fromMemory.construct(G_Image::DDS, memory, int(size));
        G_Image image;
        if (size < 128 + 64) {
            EXPECT_EQ(
                raisedMessage<G_ImageLoaderException_DDSDecode>([&] { image.construct(fromMemory, true); }), kTruncated)
                << size;
        } else {
            image.construct(fromMemory, true);
            EXPECT_EQ(pixelsOf(image), expected) << size;
        }
    }
    EXPECT_TRUE(counters.balanced());
}

namespace {

std::uint32_t field(Bytes const& file, std::size_t offset)
{
    return file[offset] | file[offset + 1] << 8 | file[offset + 2] << 16 | std::uint32_t(file[offset + 3]) << 24;
}

} // namespace

TEST(DdsMalformed, FlippedBytesGiveTheRightErrorOrTheRightImage)
{
    DdsFields fields;
    fields.fourCC = gi::kFourCC_DXT3;
    fields.width = 5;
    fields.height = 7;
    Bytes const file = ddsFile(fields, blocks(fields.fourCC, 4));
    CounterCheck counters;
    for (std::size_t at = 0; at < file.size(); ++at) {
        for (unsigned char flip : {0x01, 0x80, 0xFF}) {
            Bytes bytes = file;
            bytes[at] = static_cast<unsigned char>(bytes[at] ^ flip);
            std::uint32_t width = field(bytes, 16);
            std::uint32_t height = field(bytes, 12);
            std::uint32_t fourCC = field(bytes, 84);
            bool decoded = fourCC == gi::kFourCC_DXT1 || fourCC == gi::kFourCC_DXT3 || fourCC == gi::kFourCC_DXT5;
            G_Image loaded;
            if (std::memcmp(bytes.data(), "DDS ", 4) != 0) {
                EXPECT_EQ(raisedMessage<G_ImageLoaderException_DDSDecode>([&] { loadBuffer(loaded, bytes); }), kNotDds);
                continue;
            }
            loadBuffer(loaded, bytes);
            G_Image image;
            if (std::uint64_t(width) * height > 0x7FFFFFFFu || width > 0x7FFFFFFFu || height > 0x7FFFFFFFu) {
                EXPECT_EQ(raisedMessage<R_MemoryException_Allocation>([&] { image.construct(loaded, true); }),
                    "Out of system memory resources")
                    << at;
            } else if (decoded && gi::dxtDataSize(width, height, fourCC == gi::kFourCC_DXT1 ? 8 : 16) > 64) {
                EXPECT_EQ(
                    raisedMessage<G_ImageLoaderException_DDSDecode>([&] { image.construct(loaded, true); }), kTruncated)
                    << at;
            } else {
                image.construct(loaded, true);
                std::vector<std::uint32_t> expected = decoded
                    ? referencePixels(bytes)
                    : std::vector<std::uint32_t>(std::size_t(width) * height, 0xFF000000u);
                EXPECT_EQ(pixelsOf(image), expected) << at;
            }
        }
    }
    EXPECT_TRUE(counters.balanced());
}

// ---- the samples ----

namespace {

Bytes readSample(char const* name)
{
    std::ifstream in(std::string(GIMAGE_SOURCE_DIR "/samples/") + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

TEST(DdsSamples, DecodeAsTheRulesSay)
{
    struct Case {
        char const* name;
        std::uint32_t fourCC;
        int width, height;
        bool decompressedAlpha;
    } const cases[] = {
        {"rose-dxt1.dds", gi::kFourCC_DXT1, 70, 46, false},
        {"logo-dxt1a.dds", gi::kFourCC_DXT1, 64, 48, false},
        {"logo-dxt3.dds", gi::kFourCC_DXT3, 64, 48, true},
        {"logo-dxt5.dds", gi::kFourCC_DXT5, 64, 48, true},
        {"granite-dxt5-mipmaps.dds", gi::kFourCC_DXT5, 64, 64, true},
    };
    for (Case const& k : cases) {
        CounterCheck counters;
        {
            Bytes file = readSample(k.name);
            ASSERT_GE(file.size(), 128u) << k.name;
            EXPECT_EQ(file[84] | file[85] << 8 | file[86] << 16 | std::uint32_t(file[87]) << 24, k.fourCC) << k.name;
            G_Image loaded((std::string(GIMAGE_SOURCE_DIR "/samples/") + k.name).c_str());
            EXPECT_EQ(loaded.getDdsFormatSize(), file.size());
            G_Image image(loaded, true);
            EXPECT_EQ(image.width(), k.width) << k.name;
            EXPECT_EQ(image.height(), k.height) << k.name;
            EXPECT_EQ(image.containsAlphaChannel(), k.decompressedAlpha) << k.name;
            EXPECT_EQ(pixelsOf(image), referencePixels(file)) << k.name;
        }
        EXPECT_TRUE(counters.balanced()) << k.name;
    }
}
