// The bitmap bridge, written against documented GDI behaviour so that it passes both with
// the stand-ins and with the real GDI.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "G_Image.h"
#include "G_ImageException.h"
#include "common/bitmap_info.h"
#include "common/counters.h"

namespace {

// Reaches the bitmap members, and sets up an image that holds only raw DDS data. The members
// are packed, so they are read by value rather than bound to references.
struct ImageAccess : G_Image {
    using G_Image::m_iHeight;
    using G_Image::m_iWidth;
    using G_Image::m_pDdsFormatData;
    using G_Image::m_uDdsFormatSize;
    HBITMAP storedDIB() const { return m_hDIB; }
    void* storedDIBBits() const { return m_pDIBBits; }
};

// With the stand-ins, whether every bitmap made since was deleted and every lent device
// context given back. The real GDI offers no such count, so there it checks nothing.
struct GdiCheck {
#if !defined(_WIN32)
    int bitmaps = PL_GdiBitmapCount();
    int lentDCs = PL_GdiLentDCCount();
#endif
    ::testing::AssertionResult balanced() const
    {
#if !defined(_WIN32)
        if (PL_GdiBitmapCount() != bitmaps)
            return ::testing::AssertionFailure() << PL_GdiBitmapCount() - bitmaps << " bitmaps left over";
        if (PL_GdiLentDCCount() != lentDCs)
            return ::testing::AssertionFailure() << PL_GdiLentDCCount() - lentDCs << " device contexts kept";
#endif
        return ::testing::AssertionSuccess();
    }
};

// Whether the platform still knows the bitmap: a header query on a deleted one fails.
bool bitmapExists(HBITMAP bitmap)
{
    HDC dc = GetDC(nullptr);
    BITMAPINFO info;
    std::memset(&info, 0, sizeof info);
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    int lines = GetDIBits(dc, bitmap, 0, 0, nullptr, &info, DIB_RGB_COLORS);
    ReleaseDC(nullptr, dc);
    return lines != 0;
}

// A DIB section made by the test, deleted when it goes. A negative height keeps the rows
// from the top down.
struct SourceBitmap {
    HBITMAP handle = nullptr;
    unsigned char* bits = nullptr;
    std::size_t stride = 0;

    SourceBitmap(int width, int height, int bitCount)
    {
        // A 1-bit bitmap takes a colour table of two entries after the header.
        auto info = bitmapInfo<2>(width, height, static_cast<WORD>(bitCount));
        info.colors[1] = RGBQUAD{255, 255, 255, 0};
        void* memory = nullptr;
        handle = CreateDIBSection(
            nullptr, reinterpret_cast<BITMAPINFO const*>(&info), DIB_RGB_COLORS, &memory, nullptr, 0);
        bits = static_cast<unsigned char*>(memory);
        // Rows are padded to whole DWORDs.
        stride = (static_cast<std::size_t>(width) * static_cast<std::size_t>(bitCount) + 31) / 32 * 4;
    }
    ~SourceBitmap()
    {
        if (handle != nullptr)
            DeleteObject(handle);
    }
    SourceBitmap(SourceBitmap const&) = delete;
    SourceBitmap& operator=(SourceBitmap const&) = delete;
};

// A distinct colour per pixel, so that a pixel read from the wrong place shows.
G_Color patternColor(int x, int y, int width)
{
    int i = y * width + x;
    return G_Color(static_cast<unsigned char>(0x40 + i), static_cast<unsigned char>(0x20 + i),
        static_cast<unsigned char>(0x10 + i), static_cast<unsigned char>(0x80 + i));
}

void fillPattern(G_Image& image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image(x, y) = patternColor(x, y, image.width());
}

std::vector<unsigned char> pixelBytes(G_Image const& image)
{
    auto const* first = reinterpret_cast<unsigned char const*>(image.getImageData());
    return std::vector<unsigned char>(first, first + static_cast<std::size_t>(image.width() * image.height()) * 4);
}

std::vector<unsigned char> bitmapBytes(ImageAccess const& image)
{
    auto const* first = static_cast<unsigned char const*>(image.storedDIBBits());
    return std::vector<unsigned char>(first, first + static_cast<std::size_t>(image.width() * image.height()) * 4);
}

} // namespace

TEST(Dib, GetDibTwiceGivesOneBitmapHoldingThePixelBytesInOrder)
{
    CounterCheck counters;
    GdiCheck gdi;
    {
        ImageAccess image;
        image.construct(2, 2);
        fillPattern(image);
        HBITMAP first = image.getDIB();
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(image.getDIB(), first);
        EXPECT_EQ(image.storedDIB(), first);
        ASSERT_NE(image.storedDIBBits(), nullptr);
        // Byte for byte the pixel array: blue, green, red, alpha of (0,0), (1,0), (0,1), (1,1).
        std::vector<unsigned char> expected
            = {0x10, 0x20, 0x40, 0x80, 0x11, 0x21, 0x41, 0x81, 0x12, 0x22, 0x42, 0x82, 0x13, 0x23, 0x43, 0x83};
        EXPECT_EQ(bitmapBytes(image), expected);
        // The bitmap is not one of the counted blocks.
        EXPECT_EQ(counters.newBlocks(), 1);
    }
    EXPECT_TRUE(counters.balanced());
    EXPECT_TRUE(gdi.balanced());
}

TEST(Dib, BitmapIsASnapshotUntilTheImageIsRebuilt)
{
    CounterCheck counters;
    GdiCheck gdi;
    {
        ImageAccess image;
        image.construct(2, 2);
        fillPattern(image);
        HBITMAP first = image.getDIB();
        ASSERT_NE(first, nullptr);
        std::vector<unsigned char> snapshot = bitmapBytes(image);

        image(1, 1) = G_Color(1, 2, 3, 4);
        image.clear();
        EXPECT_EQ(bitmapBytes(image), snapshot);
        EXPECT_EQ(image.getDIB(), first);

        // Rebuilding deletes the bitmap; the next request makes a new one from the new pixels.
        image.construct(2, 2);
        EXPECT_EQ(image.storedDIB(), nullptr);
        EXPECT_EQ(image.storedDIBBits(), nullptr);
        EXPECT_FALSE(bitmapExists(first));
        HBITMAP second = image.getDIB();
        ASSERT_NE(second, nullptr);
        EXPECT_NE(second, first);
        EXPECT_EQ(bitmapBytes(image), pixelBytes(image));
        EXPECT_EQ(image[0].m_uAlpha, 255);

        image.destruct();
        EXPECT_FALSE(bitmapExists(second));
        EXPECT_EQ(image.storedDIB(), nullptr);
    }
    EXPECT_TRUE(counters.balanced());
    EXPECT_TRUE(gdi.balanced());
}

TEST(Dib, CopiesTakeNoBitmap)
{
    CounterCheck counters;
    GdiCheck gdi;
    {
        ImageAccess source;
        source.construct(3, 2);
        fillPattern(source);
        HBITMAP bitmap = source.getDIB();
        ASSERT_NE(bitmap, nullptr);

        ImageAccess copied;
        copied.construct(source);
        ImageAccess assigned;
        assigned = source;
        for (ImageAccess* copy : {&copied, &assigned}) {
            EXPECT_EQ(copy->storedDIB(), nullptr);
            EXPECT_EQ(copy->storedDIBBits(), nullptr);
            EXPECT_EQ(pixelBytes(*copy), pixelBytes(source));
        }
        HBITMAP own = copied.getDIB();
        ASSERT_NE(own, nullptr);
        EXPECT_NE(own, bitmap);
        EXPECT_EQ(source.getDIB(), bitmap);
        // Giving the copy back leaves the source's bitmap alone.
        copied.destruct();
        EXPECT_TRUE(bitmapExists(bitmap));
    }
    EXPECT_TRUE(counters.balanced());
    EXPECT_TRUE(gdi.balanced());
}

TEST(Dib, RoundTripThroughTheBitmapKeepsEveryByte)
{
    CounterCheck counters;
    GdiCheck gdi;
    {
        G_Image image(3, 2);
        fillPattern(image);
        G_Image back(image.getDIB());
        EXPECT_TRUE(back.isConstructed());
        EXPECT_EQ(back.width(), 3);
        EXPECT_EQ(back.height(), 2);
        // A 32-bit source keeps its fourth byte, so the alpha bytes come back as well; the flag
        // stays false all the same.
        EXPECT_EQ(pixelBytes(back), pixelBytes(image));
        EXPECT_FALSE(back.containsAlphaChannel());
        EXPECT_NE(back.getImageData(), image.getImageData());
        EXPECT_EQ(counters.newBlocks(), 2);
    }
    EXPECT_TRUE(counters.balanced());
    EXPECT_TRUE(gdi.balanced());
}

TEST(Dib, RefusedHandleLeavesTheImageNotConstructedWithoutAnError)
{
    GdiCheck gdi;
    HBITMAP deleted = nullptr;
    {
        SourceBitmap gone(2, 2, 24);
        ASSERT_NE(gone.handle, nullptr);
        deleted = gone.handle;
    }
    for (HBITMAP handle : {deleted, static_cast<HBITMAP>(nullptr)}) {
        CounterCheck counters;
        G_Image fresh(handle);
        EXPECT_FALSE(fresh.isConstructed());
        EXPECT_EQ(fresh.width(), 0);
        EXPECT_EQ(fresh.height(), 0);
        EXPECT_EQ(fresh.getImageData(), nullptr);
        EXPECT_EQ(counters.newBlocks(), 0);

        // Rebuilding an image that holds pixels gives them back first.
        G_Image rebuilt(2, 2);
        rebuilt.construct(handle);
        EXPECT_FALSE(rebuilt.isConstructed());
        EXPECT_EQ(rebuilt.getImageData(), nullptr);
        EXPECT_TRUE(counters.balanced());
    }
    EXPECT_TRUE(gdi.balanced());
}

TEST(Dib, ReadingItsOwnBitmapFindsItDeleted)
{
    // Rebuilding begins by giving everything back, the bitmap included, so an image cannot be
    // read from its own bitmap: it ends not constructed, and nothing reads freed memory.
    CounterCheck counters;
    GdiCheck gdi;
    G_Image image(2, 2);
    HBITMAP own = image.getDIB();
    ASSERT_NE(own, nullptr);
    image.construct(own);
    EXPECT_FALSE(image.isConstructed());
    EXPECT_FALSE(bitmapExists(own));
    EXPECT_TRUE(counters.balanced());
    EXPECT_TRUE(gdi.balanced());
}

TEST(Dib, ReadsSourcesOfBothRowOrdersAndDepths)
{
    // A 3 x 2 source, rows stored from the bottom up (positive height) or from the top down,
    // filled from a table of the colour of each pixel counted from the top left.
    struct Case {
        int bitCount;
        bool topDown;
    };
    for (Case c : {Case{24, false}, Case{24, true}, Case{32, false}, Case{32, true}}) {
        SCOPED_TRACE(::testing::Message() << c.bitCount << " bits, " << (c.topDown ? "top-down" : "bottom-up"));
        CounterCheck counters;
        GdiCheck gdi;
        {
            SourceBitmap source(3, c.topDown ? -2 : 2, c.bitCount);
            ASSERT_NE(source.handle, nullptr);
            ASSERT_NE(source.bits, nullptr);
            // 24-bit rows are 9 bytes padded to 12; the padding is marked so that a read of it shows.
            std::memset(source.bits, 0xEE, source.stride * 2);
            std::size_t bytesPerPixel = static_cast<std::size_t>(c.bitCount / 8);
            for (int y = 0; y < 2; ++y) {
                std::size_t storedRow = static_cast<std::size_t>(c.topDown ? y : 1 - y);
                for (int x = 0; x < 3; ++x) {
                    G_Color color = patternColor(x, y, 3);
                    unsigned char* p
                        = source.bits + storedRow * source.stride + static_cast<std::size_t>(x) * bytesPerPixel;
                    p[0] = color.m_uBlue;
                    p[1] = color.m_uGreen;
                    p[2] = color.m_uRed;
                    if (c.bitCount == 32)
                        p[3] = color.m_uAlpha;
                }
            }

            G_Image image(source.handle);
            ASSERT_TRUE(image.isConstructed());
            EXPECT_EQ(image.width(), 3);
            EXPECT_EQ(image.height(), 2);
            EXPECT_FALSE(image.containsAlphaChannel());
            for (int y = 0; y < 2; ++y) {
                for (int x = 0; x < 3; ++x) {
                    SCOPED_TRACE(::testing::Message() << "pixel " << x << ", " << y);
                    G_Color expected = patternColor(x, y, 3);
                    EXPECT_EQ(image(x, y).m_uBlue, expected.m_uBlue);
                    EXPECT_EQ(image(x, y).m_uGreen, expected.m_uGreen);
                    EXPECT_EQ(image(x, y).m_uRed, expected.m_uRed);
                    // Without alpha in the source the platform writes 0 there; a 32-bit source
                    // keeps its own fourth byte.
                    EXPECT_EQ(image(x, y).m_uAlpha, c.bitCount == 32 ? expected.m_uAlpha : 0);
                }
            }
            // The read leaves the source alone, its padding included.
            if (c.bitCount == 24) {
                EXPECT_EQ(source.bits[9], 0xEE);
            }
        }
        EXPECT_TRUE(counters.balanced());
        EXPECT_TRUE(gdi.balanced());
    }
}

TEST(Dib, SourceTooLargeForAPixelArrayIsRefusedBeforeAllocating)
{
    // 46341 x 46341 pixels are one more than a 32-bit pixel count holds. At one bit per
    // pixel the bitmap itself is only 268 MB.
    CounterCheck counters;
    GdiCheck gdi;
    {
        SourceBitmap source(46341, 46341, 1);
        ASSERT_NE(source.handle, nullptr);
        G_Image image;
        EXPECT_EQ(raisedMessage<R_MemoryException_Allocation>([&] { image.construct(source.handle); }),
            "Out of system memory resources");
        EXPECT_FALSE(image.isConstructed());
        EXPECT_EQ(image.getImageData(), nullptr);
        EXPECT_EQ(counters.newBlocks(), 0);
    }
    EXPECT_TRUE(gdi.balanced());
}

TEST(Dib, ImageWithoutPixelsMakesNoBitmap)
{
    CounterCheck counters;
    GdiCheck gdi;
    {
        // An image holding raw DDS data has a size but no pixel array to copy from.
        ImageAccess dds;
        dds.m_pDdsFormatData = G_Image::allocateMemory(4);
        dds.m_uDdsFormatSize = 4;
        dds.m_iWidth = 4;
        dds.m_iHeight = 4;
        ImageAccess empty;
        for (ImageAccess* image : {&dds, &empty}) {
            EXPECT_EQ(image->getDIB(), nullptr);
            EXPECT_EQ(image->storedDIBBits(), nullptr);
            EXPECT_EQ(image->getDIB(), nullptr);
        }
    }
    EXPECT_TRUE(counters.balanced());
    EXPECT_TRUE(gdi.balanced());
}
