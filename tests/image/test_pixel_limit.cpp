// The process-wide pixel limit: every load, decompression, bitmap import and scaled
// construction refuses a size above it from the header, before anything is allocated, with
// the allocation error; the same input is accepted once the limit allows it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#if defined(__linux__)
#include <sys/resource.h>
#endif

#include "G_Image.h"
#include "G_ImageException.h"
#include "common/bitmap_info.h"
#include "common/counters.h"
#include "common/pixel_limit.h"

namespace {

using Bytes = std::vector<char>;

Bytes sample(char const* name)
{
    std::ifstream in(std::string(GIMAGE_SOURCE_DIR) + "/samples/" + name, std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void put32(Bytes& bytes, std::size_t offset, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[offset + std::size_t(i)] = static_cast<char>(value >> (8 * i));
}

// A DDS header of a layout that decodes to opaque black (8-bit palette indices, whose
// palette a DDS file cannot hold), with no data: its decompression asks for the whole pixel
// array of the header's size.
Bytes blackDds(std::uint32_t width, std::uint32_t height)
{
    Bytes file(128, 0);
    std::memcpy(file.data(), "DDS ", 4);
    put32(file, 4, 124); // header size
    put32(file, 8, 0x1007); // caps, height, width, pixel format
    put32(file, 12, height);
    put32(file, 16, width);
    put32(file, 76, 32); // pixel format size
    put32(file, 80, 0x20); // 8-bit palette indices
    put32(file, 88, 8); // bits a pixel
    put32(file, 108, 0x1000); // texture
    return file;
}

// A 64 x 64 bitmap of the platform, deleted when it goes.
struct Bitmap {
    HBITMAP handle = nullptr;
    Bitmap()
    {
        // One colour entry, as in a BITMAPINFO; a 32-bit bitmap reads none.
        auto info = bitmapInfo<1>(64, 64, 32);
        void* bits = nullptr;
        handle
            = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO const*>(&info), DIB_RGB_COLORS, &bits, nullptr, 0);
    }
    ~Bitmap() { DeleteObject(handle); }
    Bitmap(Bitmap const&) = delete;
    Bitmap& operator=(Bitmap const&) = delete;
};

// The most memory the process has had resident so far, where the system says; 0 elsewhere.
std::int64_t peakResidentBytes()
{
#if defined(__linux__)
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<std::int64_t>(usage.ru_maxrss) * 1024;
#else
    return 0;
#endif
}

struct Case {
    char const* what;
    int pixels; // the size the input asks for
    std::function<void(G_Image&)> make;
};

std::vector<Case> cases()
{
    static Bytes const tga = sample("rose-24bit-bottomup.tga");
    static Bytes const colorMapped = sample("rose-colormapped.tga");
    static Bytes const runLength = sample("rose-24bit-rle.tga");
    static Bytes const pcx24 = sample("rose-24bit.pcx");
    static Bytes const pcx = sample("rose.pcx");
    static Bytes const scx = sample("rose.scx");
    static Bytes const jpg = sample("jpeg-colour-420.jpg");
    static Bytes const progressive = sample("jpeg-progressive.jpg");
    static Bytes const dxt1 = sample("rose-dxt1.dds");
    static Bytes const black = blackDds(4096, 4096);
    static Bitmap const bitmap;
    auto load = [](G_Image::Format format, Bytes const& file) {
        return [format, &file](G_Image& image) {
            Bytes copy = file;
            image.construct(format, copy.data(), static_cast<int>(copy.size()));
        };
    };
    auto decompress = [](Bytes const& file) {
        return [&file](G_Image& image) {
            Bytes copy = file;
            G_Image loaded(G_Image::DDS, copy.data(), static_cast<int>(copy.size()));
            image.construct(loaded, true);
        };
    };
    return {
        {"TGA true colour", 70 * 46, load(G_Image::TGA, tga)},
        {"TGA colour-mapped (the map is not allocated either)", 70 * 46, load(G_Image::TGA, colorMapped)},
        {"run-length TGA", 70 * 46, load(G_Image::TGA, runLength)},
        {"PCX (the scan line is not allocated either)", 70 * 46, load(G_Image::PCX, pcx)},
        {"24-bit PCX", 70 * 46, load(G_Image::PCX, pcx24)},
        {"SCX", 70 * 46, load(G_Image::SCX, scx)},
        {"JPEG", 99 * 75, load(G_Image::JPG, jpg)},
        {"progressive JPEG", 96 * 72, load(G_Image::JPG, progressive)},
        {"DDS decompression", 70 * 46, decompress(dxt1)},
        {"DDS layout that decodes to black", 4096 * 4096, decompress(black)},
        {"bitmap import", 64 * 64, [](G_Image& image) { image.construct(bitmap.handle); }},
        {"scaled construction", 300 * 200,
            [](G_Image& image) {
                G_Image source(2, 2);
                image.construct(source, 300, 200, 1.0f);
            }},
    };
}

TEST(PixelLimit, EveryPathRefusesASizeAboveTheLimitBeforeAllocatingAndAcceptsItAtTheLimit)
{
    PixelLimit limit(G_Image::getPixelLimit());
    for (Case const& k : cases()) {
        SCOPED_TRACE(k.what);
        {
            limit.set(k.pixels - 1);
            std::int64_t peakBefore = peakResidentBytes();
            CounterCheck counters;
            G_Image image;
            EXPECT_EQ(
                raisedMessage<R_MemoryException_Allocation>([&] { k.make(image); }), "Out of system memory resources");
            // Nothing of the size was asked for: at most the raw DDS data of the loaded source
            // of a decompression, which is its file.
            EXPECT_LE(counters.newBlocks(), 1);
            EXPECT_TRUE(counters.balanced());
            EXPECT_EQ(image.getImageData(), nullptr);
            // Nothing near the pixel array was touched either (a 4096 x 4096 array is 64 MB).
            if (peakBefore > 0)
                EXPECT_LT(peakResidentBytes() - peakBefore, std::int64_t{32} << 20);
        }
        {
            limit.set(k.pixels);
            CounterCheck counters;
            {
                G_Image image;
                k.make(image);
                EXPECT_EQ(static_cast<std::int64_t>(image.width()) * image.height(), k.pixels);
                EXPECT_NE(image.getImageData(), nullptr);
            }
            EXPECT_TRUE(counters.balanced());
        }
    }
}

TEST(PixelLimit, ALoadRefusedByTheLimitLeavesTheImageNotConstructed)
{
    PixelLimit limit(G_Image::getPixelLimit());
    Bytes file = sample("rose.pcx");
    limit.set(100);
    CounterCheck counters;
    G_Image image(4, 4);
    EXPECT_EQ(raisedMessage<R_MemoryException_Allocation>(
                  [&] { image.construct(G_Image::PCX, file.data(), static_cast<int>(file.size())); }),
        "Out of system memory resources");
    EXPECT_FALSE(image.isConstructed());
    EXPECT_EQ(image.width(), 0);
    EXPECT_TRUE(counters.balanced());
}

TEST(PixelLimit, DefaultsToTheLargestCountAndCountsANegativeLimitAsZero)
{
    PixelLimit limit(G_Image::getPixelLimit());
    EXPECT_EQ(G_Image::getPixelLimit(), std::numeric_limits<int>::max());
    limit.set(-7);
    EXPECT_EQ(G_Image::getPixelLimit(), 0);
    // An image of no pixels is still within a limit of 0.
    Bytes file = blackDds(0, 5);
    G_Image loaded(G_Image::DDS, file.data(), static_cast<int>(file.size()));
    G_Image decoded(loaded, true);
    EXPECT_EQ(decoded.height(), 5);
    EXPECT_NE(decoded.getImageData(), nullptr);
}

TEST(PixelLimit, TheSizedConstructionAndTheCopyAreTheHostsOwnAndNotLimited)
{
    PixelLimit limit(G_Image::getPixelLimit());
    limit.set(10);
    G_Image image(8, 8);
    G_Image copy(image);
    EXPECT_EQ(copy.width(), 8);
    EXPECT_NE(copy.getImageData(), nullptr);
}

} // namespace
