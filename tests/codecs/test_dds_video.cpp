// The DDS video layouts: YUV packed in pairs, one sample a pixel and in planes, and the RGB
// pairs. The colours are those of the integer BT.601 conversion that Windows documents,
// worked out by hand from
//   R = clip((298 (Y - 16) + 409 (V - 128) + 128) >> 8)
//   G = clip((298 (Y - 16) - 100 (U - 128) - 208 (V - 128) + 128) >> 8)
//   B = clip((298 (Y - 16) + 516 (U - 128) + 128) >> 8)
// for these samples (Y, U, V):
//   (16, 128, 128) black;  (235, 128, 128) white;  (126, 128, 128) grey 128;
//   (81, 90, 240) red 255, 0, 0;  (145, 54, 34) 0, 255, 1;  (200, 100, 150) 249, 207, 158.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "codecs/dds_files.h"
#include "common/counters.h"

namespace {

constexpr std::uint32_t kDx10 = gi::kFourCC_DX10;

std::uint32_t const kBlack = argb(255, 0, 0, 0);
std::uint32_t const kWhite = argb(255, 255, 255, 255);
std::uint32_t const kGrey = argb(255, 128, 128, 128);
std::uint32_t const kRed = argb(255, 255, 0, 0);
std::uint32_t const kGreen = argb(255, 0, 255, 1);
std::uint32_t const kPeach = argb(255, 249, 207, 158);

std::uint32_t withAlpha(std::uint32_t opaque, unsigned alpha)
{
    return (opaque & 0x00FFFFFFu) | (alpha << 24);
}

Bytes samples16(std::vector<unsigned> const& values)
{
    Bytes surface;
    for (unsigned v : values)
        append(surface, v, 2);
    return surface;
}

} // namespace

TEST(DdsVideo, EachLayoutGivesTheColoursOfItsSamples)
{
    expectLayouts({
        // Pairs: each pixel its own luma, the pair's chroma. An odd width leaves the last
        // pair's second luma unused.
        {"YUY2: Y0 U Y1 V", kDx10, gi::kDxgiYuy2, 3, 1, {16, 128, 235, 128, 81, 90, 200, 240}, {kBlack, kWhite, kRed},
            false},
        {"YUY2 by FourCC", gi::kFourCC_YUY2, 0, 4, 1, {16, 128, 235, 128, 81, 90, 200, 240},
            {kBlack, kWhite, kRed, argb(255, 255, 138, 138)}, false},
        {"UYVY by FourCC: U Y0 V Y1", gi::kFourCC_UYVY, 0, 2, 1, {100, 126, 150, 200},
            {argb(255, 163, 121, 72), kPeach}, false},
        // 16-bit samples, the 8-bit ones times 256: the same colours.
        {"Y210", kDx10, gi::kDxgiY210, 2, 1, samples16({16 << 8, 128 << 8, 235 << 8, 128 << 8}), {kBlack, kWhite},
            false},
        {"Y216", kDx10, gi::kDxgiY216, 2, 1, samples16({145 << 8, 54 << 8, 200 << 8, 34 << 8}),
            {kGreen, argb(255, 64, 255, 65)}, false},
        // One sample a pixel: V U Y A bytes; 10-bit U, Y, V and 2 bits of alpha; 16-bit U Y V A.
        {"AYUV", kDx10, gi::kDxgiAyuv, 2, 1, {128, 128, 235, 77, 150, 100, 200, 255}, {withAlpha(kWhite, 77), kPeach},
            true},
        {"Y410", kDx10, gi::kDxgiY410, 2, 1,
            {0x00, 0xB2, 0x0E, 0xE0, // U 512, Y 940 (235 x 4), V 512, alpha 3
                0x68, 0x11, 0x05, 0x7C}, // U 360 (90 x 4), Y 324 (81 x 4), V 960 (240 x 4), alpha 1
            {kWhite, withAlpha(kRed, 85)}, true},
        {"Y416", kDx10, gi::kDxgiY416, 1, 1, samples16({0x8000, 0xEB00, 0x8000, 0x8080}), {withAlpha(kWhite, 128)},
            true},
        // Planes: 3 x 3 luma rows of 4 bytes (the width made even), then two rows of chroma
        // pairs for the pixel rows 0-1 and 2; pixel (2, 2) takes the second pair of the second.
        {"NV12", kDx10, gi::kDxgiNv12, 3, 3,
            {16, 235, 126, 0, //
                235, 16, 126, 0, //
                126, 126, 200, 0, //
                128, 128, 128, 128, //
                128, 128, 100, 150},
            {kBlack, kWhite, kGrey, kWhite, kBlack, kGrey, kGrey, kGrey, kPeach}, false},
        {"420 opaque, as NV12", kDx10, gi::kDxgiOpaque420, 2, 2, {81, 81, 81, 16, 90, 240},
            {kRed, kRed, kRed, argb(255, 179, 0, 0)}, false},
        {"P010", kDx10, gi::kDxgiP010, 2, 2, samples16({235 << 8, 16 << 8, 200 << 8, 126 << 8, 100 << 8, 150 << 8}),
            {argb(255, 255, 248, 198), argb(255, 35, 0, 0), kPeach, argb(255, 163, 121, 72)}, false},
        {"P016", kDx10, gi::kDxgiP016, 2, 1, samples16({81 << 8, 81 << 8, 90 << 8, 240 << 8}), {kRed, kRed}, false},
        // 4:1:1: luma rows of 8 bytes for a width of 5, then a chroma pair for each 4 x 1
        // pixels, its rows 8 bytes apart; pixel 4 takes each row's second pair.
        {"NV11", kDx10, gi::kDxgiNv11, 5, 2,
            {235, 235, 235, 235, 200, 0, 0, 0, //
                16, 16, 16, 16, 126, 0, 0, 0, //
                128, 128, 100, 150, 0, 0, 0, 0, //
                128, 128, 128, 128},
            {kWhite, kWhite, kWhite, kWhite, kPeach, kBlack, kBlack, kBlack, kBlack, kGrey}, false},
        // RGB pairs: each pixel its own green, red and blue shared.
        {"R8G8_B8G8: R G0 B G1", kDx10, gi::kDxgiR8G8B8G8Unorm, 3, 1, {10, 20, 30, 40, 50, 60, 70, 80},
            {argb(255, 10, 20, 30), argb(255, 10, 40, 30), argb(255, 50, 60, 70)}, false},
        {"G8R8_G8B8: G0 R G1 B", kDx10, gi::kDxgiG8R8G8B8Unorm, 2, 1, {20, 10, 40, 30},
            {argb(255, 10, 20, 30), argb(255, 10, 40, 30)}, false},
        {"RGBG by FourCC", gi::kFourCC_RGBG, 0, 2, 1, {10, 20, 30, 40}, {argb(255, 10, 20, 30), argb(255, 10, 40, 30)},
            false},
        {"GRGB by FourCC", gi::kFourCC_GRGB, 0, 2, 1, {20, 10, 40, 30}, {argb(255, 10, 20, 30), argb(255, 10, 40, 30)},
            false},
    });
}

// Each layout needs the bytes of its rows or planes, and a plausible pitch field spaces them.
TEST(DdsVideo, EachLayoutNeedsItsBytesAndFollowsAPlausiblePitch)
{
    struct Case {
        char const* what;
        std::uint32_t dxgiFormat;
        std::uint32_t width, height;
        std::size_t bytes; // what the top level needs, packed
    } const cases[] = {
        {"YUY2, an odd width", gi::kDxgiYuy2, 3, 2, 2 * 8},
        {"Y210", gi::kDxgiY210, 3, 1, 16},
        {"Y416", gi::kDxgiY416, 2, 2, 32},
        {"NV12: 4 x 3 luma, 4 x 2 chroma", gi::kDxgiNv12, 3, 3, 20},
        {"P010: 8 x 2 luma, 8 x 1 chroma", gi::kDxgiP010, 3, 2, 24},
        {"NV11: 8 x 2 luma, then 8 and 4 bytes of chroma", gi::kDxgiNv11, 5, 2, 28},
        {"R8G8_B8G8", gi::kDxgiR8G8B8G8Unorm, 5, 1, 12},
    };
    for (Case const& k : cases) {
        SCOPED_TRACE(k.what);
        Bytes surface(k.bytes, 0x80);
        EXPECT_EQ(decodeDds(layoutFile(kDx10, k.dxgiFormat, k.width, k.height, surface, 0)).error, "");
        surface.pop_back();
        EXPECT_EQ(decodeDds(layoutFile(kDx10, k.dxgiFormat, k.width, k.height, surface, 0)).error, kTruncated);
    }

    // 2 x 2 NV12 with rows 6 bytes apart, as the pitch field says: luma at 0 and 6, chroma at
    // 12. Packed, the same bytes would read luma at 0 and 2 and chroma at 4.
    Bytes const spaced = {235, 16, 0xEE, 0xEE, 0xEE, 0xEE, 16, 235, 0xEE, 0xEE, 0xEE, 0xEE, 128, 128};
    EXPECT_EQ(decodeDds(layoutFile(kDx10, gi::kDxgiNv12, 2, 2, spaced, 6)).pixels,
        (std::vector<std::uint32_t>{kWhite, kBlack, kBlack, kWhite}));
    // A pitch the data cannot hold is not taken: the rows are packed.
    Bytes const packed = {235, 16, 16, 235, 128, 128};
    EXPECT_EQ(decodeDds(layoutFile(kDx10, gi::kDxgiNv12, 2, 2, packed, 6)).pixels,
        (std::vector<std::uint32_t>{kWhite, kBlack, kBlack, kWhite}));
}

// The video samples that samples/recipes/dds_variants.py makes from ImageMagick's files: the
// limited-range YUV of each pixel, its chroma shared by the pixels of a pair, a quad or a 2 x 2
// square. They show the picture with the colour of each pair, quad or square taken from its
// first pixel, so single pixels may differ much and the mean little.
TEST(DdsVideo, TheSamplesShowTheirPictures)
{
    char const* const rose = "rose-bgr24.dds";
    char const* const logo = "logo-bgra32.dds";
    expectMadeSamples({
        {"logo-ayuv.dds", logo, SampleView::All, 3, 1},
        {"logo-y410.dds", logo, SampleView::All, 3, 1},
        {"logo-y416.dds", logo, SampleView::All, 3, 1},
        {"rose-yuy2.dds", rose, SampleView::Colour, 160, 8},
        {"rose-uyvy.dds", rose, SampleView::Colour, 160, 8},
        {"rose-y210.dds", rose, SampleView::Colour, 160, 8},
        {"rose-nv12.dds", rose, SampleView::Colour, 160, 8},
        {"rose-p010.dds", rose, SampleView::Colour, 160, 8},
        {"rose-nv11.dds", rose, SampleView::Colour, 160, 8},
        {"rose-rgbg.dds", rose, SampleView::Colour, 160, 8},
        {"rose-grgb.dds", rose, SampleView::Colour, 160, 8},
    });
}
