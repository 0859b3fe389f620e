// The bitmap bridge against the platform's GDI (Wine's real one for the Windows builds, the
// platform library's model on Linux): the image's DIB read back by the host, and bitmaps the
// host makes read into images.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "G_Image.h"
#include "PL_Windows.h"
#include "common/bitmap_info.h"
#include "common/check.h"
#include "host.h"

namespace {

// With room for a full colour table.
using BitmapInfo256 = BitmapInfoWith<256>;

// The bitmap's pixels as 32-bit rows from the top down, read by the host itself.
std::vector<unsigned char> readBack(HBITMAP bitmap, int width, int height)
{
    std::vector<unsigned char> pixels(static_cast<std::size_t>(width * height) * 4);
    BitmapInfo256 info = bitmapInfo<256>(width, -height, 32);
    HDC dc = GetDC(nullptr);
    int const lines = GetDIBits(
        dc, bitmap, 0, static_cast<UINT>(height), pixels.data(), reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS);
    ReleaseDC(nullptr, dc);
    GI_CHECK_EQ(lines, height);
    return pixels;
}

std::uint32_t next(std::uint32_t& state)
{
    state = state * 1103515245u + 12345u;
    return state >> 8;
}

} // namespace

GI_TEST(Dib_OfAnImageHoldsItsPixels)
{
    G_Image image(13, 7);
    std::uint32_t state = 5;
    for (int i = 0; i < 13 * 7; ++i) {
        std::uint32_t const v = next(state);
        image[i].set(static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
            static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 4));
    }
    HBITMAP dib = image.getDIB();
    GI_CHECK(dib != nullptr);
    GI_CHECK(image.getDIB() == dib);
    std::vector<unsigned char> const bits = readBack(dib, 13, 7);
    GI_CHECK(std::memcmp(bits.data(), image.getImageData(), bits.size()) == 0);

    // A snapshot: later changes to the pixels stay out of it.
    image(0, 0).set(1, 2, 3, 4);
    GI_CHECK(readBack(dib, 13, 7) == bits);

    // And back: a 32-bit bitmap keeps its fourth byte.
    G_Image fromDib(dib);
    GI_CHECK_EQ(fromDib.width(), 13);
    GI_CHECK_EQ(fromDib.height(), 7);
    GI_CHECK(std::memcmp(fromDib.getImageData(), bits.data(), bits.size()) == 0);
    host::result("dib 32-bit of an image read back", host::describe(fromDib));

    // Without pixels there is no bitmap.
    G_Image empty;
    GI_CHECK(empty.getDIB() == nullptr);
}

// Bitmaps of other depths and row orders, made by the host, as the library reads them.
GI_TEST(Dib_BitmapsOfTheHostReadIntoImages)
{
    struct Case {
        char const* name;
        WORD bitCount;
        LONG height; // negative: rows from the top down
    };
    Case const cases[] = {
        {"24-bit bottom-up", 24, 6},
        {"24-bit top-down", 24, -6},
        {"8-bit bottom-up", 8, 6},
        {"16-bit top-down", 16, -6},
        {"32-bit bottom-up", 32, 6},
    };
    LONG const width = 11;
    for (Case const& c : cases) {
        BitmapInfo256 info = bitmapInfo<256>(width, c.height, c.bitCount);
        std::uint32_t state = c.bitCount * 100u + (c.height < 0 ? 1u : 0u);
        for (RGBQUAD& color : info.colors) {
            std::uint32_t const v = next(state);
            color = RGBQUAD{static_cast<BYTE>(v), static_cast<BYTE>(v >> 8), static_cast<BYTE>(v >> 16), 0};
        }
        void* bits = nullptr;
        HBITMAP bitmap
            = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits, nullptr, 0);
        if (!GI_CHECK(bitmap != nullptr && bits != nullptr))
            continue;
        LONG const rows = c.height < 0 ? -c.height : c.height;
        std::size_t const stride = (static_cast<std::size_t>(width) * c.bitCount + 31) / 32 * 4;
        auto* bytes = static_cast<unsigned char*>(bits);
        for (std::size_t i = 0; i < stride * static_cast<std::size_t>(rows); ++i)
            bytes[i] = static_cast<unsigned char>(next(state));

        G_Image image(bitmap);
        GI_CHECK_EQ(image.width(), width);
        GI_CHECK_EQ(image.height(), rows);
        // The library reads what the platform gives for 32-bit rows from the top down.
        std::vector<unsigned char> const expected = readBack(bitmap, width, rows);
        GI_CHECK(image.getImageData() != nullptr
            && std::memcmp(image.getImageData(), expected.data(), expected.size()) == 0);
        host::result(std::string("dib ") + c.name + " read into an image", host::describe(image));
        DeleteObject(bitmap);
    }
}
