// The GDI stand-ins' own model: handles, headers, row padding and depth conversions.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <limits>
#include <vector>

#include "PL_Windows.h"
#include "common/bitmap_info.h"

namespace {

// A BITMAPINFOHEADER followed by room for a 16-entry colour table.
using InfoWithColors = BitmapInfoWith<16>;

InfoWithColors describe(LONG width, LONG height, WORD bitCount)
{
    InfoWithColors info = bitmapInfo<16>(width, height, bitCount);
    // The platform reads as many colours as the header says follow it, and there are 16.
    if (bitCount == 8)
        info.header.biClrUsed = 16;
    return info;
}

HBITMAP create(InfoWithColors const& info, void** bits)
{
    return CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO const*>(&info), DIB_RGB_COLORS, bits, nullptr, 0);
}

// Lends the screen DC for a test and checks that it is lent once.
struct Screen {
    HDC dc = GetDC(nullptr);
    ~Screen() { EXPECT_EQ(ReleaseDC(nullptr, dc), 1); }
};

BITMAPINFO queryHeader()
{
    BITMAPINFO info;
    std::memset(&info, 0, sizeof info);
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    return info;
}

BITMAPINFO readHeader(LONG width, LONG height)
{
    BITMAPINFO info = queryHeader();
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    return info;
}

// Reads the whole bitmap as 32-bit rows, top-down when height is negative.
std::vector<unsigned char> readAll(HBITMAP bitmap, LONG width, LONG height, int* lines = nullptr)
{
    Screen screen;
    BITMAPINFO info = readHeader(width, height);
    std::size_t rows = static_cast<std::size_t>(height < 0 ? -height : height);
    std::vector<unsigned char> out(static_cast<std::size_t>(width) * rows * 4, 0xCD);
    int read = GetDIBits(screen.dc, bitmap, 0, static_cast<UINT>(rows), out.data(), &info, DIB_RGB_COLORS);
    if (lines != nullptr)
        *lines = read;
    return out;
}

} // namespace

TEST(GdiModel, CreateDibSectionRefusesWhatItDoesNotModel)
{
    struct Case {
        char const* what;
        InfoWithColors info;
        UINT usage;
    };
    auto with = [](InfoWithColors info, auto change) {
        change(info.header);
        return info;
    };
    InfoWithColors good = describe(4, 4, 32);
    std::vector<Case> cases = {
        {"width 0", describe(0, 4, 32), DIB_RGB_COLORS},
        {"negative width", describe(-4, 4, 32), DIB_RGB_COLORS},
        {"height 0", describe(4, 0, 32), DIB_RGB_COLORS},
        {"height without a magnitude", describe(4, std::numeric_limits<LONG>::min(), 32), DIB_RGB_COLORS},
        {"depth 7", describe(4, 4, 7), DIB_RGB_COLORS},
        {"depth 0", describe(4, 4, 0), DIB_RGB_COLORS},
        {"two planes", with(good, [](BITMAPINFOHEADER& h) { h.biPlanes = 2; }), DIB_RGB_COLORS},
        {"run-length coded", with(describe(4, 4, 8), [](BITMAPINFOHEADER& h) { h.biCompression = BI_RLE8; }),
            DIB_RGB_COLORS},
        {"bit fields", with(good, [](BITMAPINFOHEADER& h) { h.biCompression = BI_BITFIELDS; }), DIB_RGB_COLORS},
        {"core header size", with(good, [](BITMAPINFOHEADER& h) { h.biSize = 12; }), DIB_RGB_COLORS},
        {"more colours than indices", with(describe(4, 4, 4), [](BITMAPINFOHEADER& h) { h.biClrUsed = 17; }),
            DIB_RGB_COLORS},
        // 0x7FFFFFFF x 4 bytes a row is beyond a DWORD of pixel memory after two rows.
        {"pixel memory beyond a DWORD", describe(std::numeric_limits<LONG>::max(), 2, 32), DIB_RGB_COLORS},
        {"palette indices", good, DIB_PAL_COLORS},
    };
    int before = PL_GdiBitmapCount();
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        void* bits = &before; // any non-null value, to see that it is cleared
        HBITMAP bitmap
            = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO const*>(&c.info), c.usage, &bits, nullptr, 0);
        EXPECT_EQ(bitmap, nullptr);
        EXPECT_EQ(bits, nullptr);
    }
    int section = 0;
    void* bits = &before;
    EXPECT_EQ(CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO const*>(&good), DIB_RGB_COLORS, &bits,
                  reinterpret_cast<HANDLE>(&section), 0),
        nullptr);
    EXPECT_EQ(bits, nullptr);
    EXPECT_EQ(CreateDIBSection(nullptr, nullptr, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
    EXPECT_EQ(PL_GdiBitmapCount(), before);
}

TEST(GdiModel, DeletedAndUnknownHandlesAreRefused)
{
    int before = PL_GdiBitmapCount();
    void* bits = nullptr;
    HBITMAP bitmap = create(describe(2, 2, 24), &bits);
    ASSERT_NE(bitmap, nullptr);
    ASSERT_NE(bits, nullptr);
    EXPECT_EQ(PL_GdiBitmapCount(), before + 1);
    {
        Screen screen;
        BITMAPINFO info = queryHeader();
        EXPECT_EQ(GetDIBits(screen.dc, bitmap, 0, 0, nullptr, &info, DIB_RGB_COLORS), 2);
    }
    EXPECT_EQ(DeleteObject(bitmap), TRUE);
    EXPECT_EQ(PL_GdiBitmapCount(), before);
    EXPECT_EQ(DeleteObject(bitmap), FALSE);
    EXPECT_EQ(DeleteObject(nullptr), FALSE);
    int local = 0;
    EXPECT_EQ(DeleteObject(&local), FALSE);

    // A handle is never handed out again, so the deleted one stays refused.
    HBITMAP next = create(describe(2, 2, 24), &bits);
    ASSERT_NE(next, nullptr);
    EXPECT_NE(next, bitmap);
    {
        Screen screen;
        BITMAPINFO info = queryHeader();
        EXPECT_EQ(GetDIBits(screen.dc, bitmap, 0, 0, nullptr, &info, DIB_RGB_COLORS), 0);
        EXPECT_EQ(info.bmiHeader.biWidth, 0);
        std::vector<unsigned char> out(16, 0xCD);
        BITMAPINFO read = readHeader(2, -2);
        EXPECT_EQ(GetDIBits(screen.dc, bitmap, 0, 2, out.data(), &read, DIB_RGB_COLORS), 0);
        EXPECT_EQ(out, std::vector<unsigned char>(16, 0xCD));
    }
    EXPECT_EQ(DeleteObject(next), TRUE);
}

TEST(GdiModel, ScreenDcIsLentAndTakenBack)
{
    int before = PL_GdiLentDCCount();
    HDC first = GetDC(nullptr);
    HDC second = GetDC(nullptr);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_EQ(PL_GdiLentDCCount(), before + 2);
    EXPECT_EQ(ReleaseDC(nullptr, second), 1);
    EXPECT_EQ(ReleaseDC(nullptr, first), 1);
    EXPECT_EQ(PL_GdiLentDCCount(), before);
    // Nothing more is lent, so there is nothing to give back; windows have no DC here.
    EXPECT_EQ(ReleaseDC(nullptr, first), 0);
    int window = 0;
    EXPECT_EQ(GetDC(reinterpret_cast<HWND>(&window)), nullptr);
    EXPECT_EQ(PL_GdiLentDCCount(), before);

    // The reads need the DC while it is lent.
    void* bits = nullptr;
    HBITMAP bitmap = create(describe(1, 1, 32), &bits);
    ASSERT_NE(bitmap, nullptr);
    BITMAPINFO info = queryHeader();
    EXPECT_EQ(GetDIBits(first, bitmap, 0, 0, nullptr, &info, DIB_RGB_COLORS), 0);
    EXPECT_EQ(GetDIBits(nullptr, bitmap, 0, 0, nullptr, &info, DIB_RGB_COLORS), 0);
    DeleteObject(bitmap);
}

TEST(GdiModel, HeaderQueryReportsTheStoredFormat)
{
    struct Case {
        LONG width;
        LONG height;
        WORD bitCount;
        DWORD sizeImage; // padded rows x height
    };
    for (Case c : {Case{3, 2, 24, 24}, Case{3, -2, 24, 24}, Case{5, 3, 24, 48}, Case{2, -5, 32, 40}, Case{9, 1, 1, 4},
             Case{33, 2, 1, 16}, Case{3, 4, 16, 32}, Case{5, 1, 8, 8}}) {
        SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height << " x " << c.bitCount);
        void* bits = nullptr;
        HBITMAP bitmap = create(describe(c.width, c.height, c.bitCount), &bits);
        ASSERT_NE(bitmap, nullptr);
        {
            Screen screen;
            BITMAPINFO info = queryHeader();
            info.bmiHeader.biXPelsPerMeter = 77;
            EXPECT_EQ(GetDIBits(screen.dc, bitmap, 0, 0, nullptr, &info, DIB_RGB_COLORS),
                c.height < 0 ? -c.height : c.height);
            EXPECT_EQ(info.bmiHeader.biSize, 40u);
            EXPECT_EQ(info.bmiHeader.biWidth, c.width);
            EXPECT_EQ(info.bmiHeader.biHeight, c.height);
            EXPECT_EQ(info.bmiHeader.biPlanes, 1);
            EXPECT_EQ(info.bmiHeader.biBitCount, c.bitCount);
            EXPECT_EQ(info.bmiHeader.biCompression, static_cast<DWORD>(BI_RGB));
            EXPECT_EQ(info.bmiHeader.biSizeImage, c.sizeImage);
            EXPECT_EQ(info.bmiHeader.biXPelsPerMeter, 0);
            EXPECT_EQ(info.bmiHeader.biClrUsed, 0u);

            // Asking for another format without a pixel address is not modelled.
            BITMAPINFO other = queryHeader();
            other.bmiHeader.biBitCount = 32;
            EXPECT_EQ(GetDIBits(screen.dc, bitmap, 0, 0, nullptr, &other, DIB_RGB_COLORS), 0);
        }
        // The pixel memory starts out zero.
        std::vector<unsigned char> zero(c.sizeImage, 0);
        EXPECT_EQ(std::memcmp(bits, zero.data(), zero.size()), 0);
        DeleteObject(bitmap);
    }
}

TEST(GdiModel, RowsArePaddedToDwords)
{
    // 24-bit rows of 1 to 5 pixels take 4, 8, 12, 12 and 16 bytes. Each stored row holds its
    // pixels, then padding marked 0xEE, which must never reach the read.
    for (LONG width = 1; width <= 5; ++width) {
        SCOPED_TRACE(::testing::Message() << "width " << width);
        std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
        void* memory = nullptr;
        HBITMAP bitmap = create(describe(width, -2, 24), &memory);
        ASSERT_NE(bitmap, nullptr);
        auto* bits = static_cast<unsigned char*>(memory);
        std::memset(bits, 0xEE, stride * 2);
        for (std::size_t y = 0; y < 2; ++y)
            for (std::size_t i = 0; i < static_cast<std::size_t>(width) * 3; ++i)
                bits[y * stride + i] = static_cast<unsigned char>(16 * y + i);
        std::vector<unsigned char> out = readAll(bitmap, width, -2);
        for (std::size_t y = 0; y < 2; ++y) {
            for (std::size_t x = 0; x < static_cast<std::size_t>(width); ++x) {
                unsigned char const* p = &out[(y * static_cast<std::size_t>(width) + x) * 4];
                EXPECT_EQ(p[0], 16 * y + 3 * x);
                EXPECT_EQ(p[1], 16 * y + 3 * x + 1);
                EXPECT_EQ(p[2], 16 * y + 3 * x + 2);
                EXPECT_EQ(p[3], 0);
            }
        }
        DeleteObject(bitmap);
    }
}

TEST(GdiModel, EveryDepthConvertsToThirtyTwoBits)
{
    // One row of four pixels in each depth, each read as blue, green, red, fourth byte.
    RGBQUAD palette[16] = {};
    for (int i = 0; i < 16; ++i)
        palette[i] = RGBQUAD{static_cast<BYTE>(i), static_cast<BYTE>(100 + i), static_cast<BYTE>(200 + i), 99};
    struct Case {
        char const* what;
        WORD bitCount;
        DWORD colorsUsed;
        std::vector<unsigned char> row;
        std::vector<unsigned char> expected;
    };
    std::vector<Case> cases = {
        // Indices 1, 0, 1, 1 from the top bit down.
        {"1 bit", 1, 0, {0xB0, 0, 0, 0}, {1, 101, 201, 0, 0, 100, 200, 0, 1, 101, 201, 0, 1, 101, 201, 0}},
        // Indices 15, 2, 0, 9; the fourth byte of the table is not passed on.
        {"4 bits", 4, 0, {0xF2, 0x09, 0, 0}, {15, 115, 215, 0, 2, 102, 202, 0, 0, 100, 200, 0, 9, 109, 209, 0}},
        // Index 200 lies beyond the 16 colours of the table and reads as black.
        {"8 bits", 8, 16, {3, 200, 15, 0}, {3, 103, 203, 0, 0, 0, 0, 0, 15, 115, 215, 0, 0, 100, 200, 0}},
        // X1R5G5B5 little-endian: 0xFFFF white (the top bit ignored), 0x7C00 red, 0x03E0 green,
        // 0x0011 blue 17, widened by repeating the top bits: 17 -> 136 + 4 = 140.
        {"16 bits", 16, 0, {0xFF, 0xFF, 0x00, 0x7C, 0xE0, 0x03, 0x11, 0x00},
            {255, 255, 255, 0, 0, 0, 255, 0, 0, 255, 0, 0, 140, 0, 0, 0}},
        {"24 bits", 24, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
            {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12, 0}},
        // A 32-bit source keeps its own fourth byte.
        {"32 bits", 32, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
            {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        InfoWithColors info = describe(4, 1, c.bitCount);
        info.header.biClrUsed = c.colorsUsed;
        std::memcpy(info.colors, palette, sizeof palette);
        void* bits = nullptr;
        HBITMAP bitmap = create(info, &bits);
        ASSERT_NE(bitmap, nullptr);
        std::memcpy(bits, c.row.data(), c.row.size());
        int lines = 0;
        EXPECT_EQ(readAll(bitmap, 4, -1, &lines), c.expected);
        EXPECT_EQ(lines, 1);
        DeleteObject(bitmap);
    }
}

TEST(GdiModel, PixelReadFollowsTheAskedRowOrderAndClipsItsLines)
{
    // A 1 x 3 32-bit bitmap stored from the bottom up: memory rows hold the image rows 2, 1, 0.
    void* memory = nullptr;
    HBITMAP bitmap = create(describe(1, 3, 32), &memory);
    ASSERT_NE(bitmap, nullptr);
    auto* bits = static_cast<unsigned char*>(memory);
    for (unsigned char row = 0; row < 3; ++row)
        std::memset(bits + 4 * row, 2 - row, 4); // every byte of image row r is r
    struct Case {
        char const* what;
        LONG askedHeight;
        UINT start;
        UINT lines;
        int result;
        std::vector<unsigned char> rows; // the first byte of each row written, 0xCD where none is
    };
    std::vector<Case> cases = {
        {"top-down", -3, 0, 3, 3, {0, 1, 2, 0xCD}},
        {"bottom-up", 3, 0, 3, 3, {2, 1, 0, 0xCD}},
        {"more lines than the bitmap has", -3, 0, 9, 3, {0, 1, 2, 0xCD}},
        {"more lines than the header asks for", -2, 0, 3, 2, {0, 1, 0xCD, 0xCD}},
        {"from line 1 on, top-down", -3, 1, 3, 2, {1, 2, 0xCD, 0xCD}},
        {"from line 1 on, bottom-up", 3, 1, 3, 2, {1, 0, 0xCD, 0xCD}},
        {"first line beyond the bitmap", -3, 3, 1, 0, {0xCD, 0xCD, 0xCD, 0xCD}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        Screen screen;
        BITMAPINFO info = readHeader(1, c.askedHeight);
        std::vector<unsigned char> out(16, 0xCD);
        EXPECT_EQ(GetDIBits(screen.dc, bitmap, c.start, c.lines, out.data(), &info, DIB_RGB_COLORS), c.result);
        for (std::size_t row = 0; row < 4; ++row)
            EXPECT_EQ(out[row * 4], c.rows[row]) << "row " << row;
    }
    DeleteObject(bitmap);
}

TEST(GdiModel, PixelReadRefusesFormatsItDoesNotWrite)
{
    void* bits = nullptr;
    HBITMAP bitmap = create(describe(2, 2, 24), &bits);
    ASSERT_NE(bitmap, nullptr);
    auto with = [](auto change) {
        BITMAPINFO info = readHeader(2, -2);
        change(info.bmiHeader);
        return info;
    };
    std::vector<BITMAPINFO> refused = {
        with([](BITMAPINFOHEADER& h) { h.biBitCount = 24; }),
        with([](BITMAPINFOHEADER& h) { h.biCompression = BI_BITFIELDS; }),
        with([](BITMAPINFOHEADER& h) { h.biWidth = 3; }),
        with([](BITMAPINFOHEADER& h) { h.biWidth = 1; }),
        with([](BITMAPINFOHEADER& h) { h.biHeight = 0; }),
        with([](BITMAPINFOHEADER& h) { h.biPlanes = 0; }),
        with([](BITMAPINFOHEADER& h) { h.biSize = 12; }),
    };
    Screen screen;
    for (std::size_t i = 0; i < refused.size(); ++i) {
        SCOPED_TRACE(::testing::Message() << "case " << i);
        std::vector<unsigned char> out(16, 0xCD);
        EXPECT_EQ(GetDIBits(screen.dc, bitmap, 0, 2, out.data(), &refused[i], DIB_RGB_COLORS), 0);
        EXPECT_EQ(out, std::vector<unsigned char>(16, 0xCD));
    }
    BITMAPINFO good = readHeader(2, -2);
    std::vector<unsigned char> out(16, 0xCD);
    EXPECT_EQ(GetDIBits(screen.dc, bitmap, 0, 2, out.data(), &good, DIB_PAL_COLORS), 0);
    EXPECT_EQ(GetDIBits(screen.dc, bitmap, 0, 2, out.data(), nullptr, DIB_RGB_COLORS), 0);
    EXPECT_EQ(GetDIBits(screen.dc, bitmap, 0, 2, out.data(), &good, DIB_RGB_COLORS), 2);
    DeleteObject(bitmap);
}
