// The uncompressed DDS layouts beyond the common masks: floats, half floats, 16- and 32-bit
// channels, the packed floats, signed and small formats, one bit a pixel and the bump maps,
// each checked on values whose bytes the format's rules fix.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "codecs/dds_files.h"
#include "common/counters.h"

namespace {

constexpr std::uint32_t kDx10 = gi::kFourCC_DX10;

std::uint32_t floatBits(float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// A surface of 32-bit floats, 16-bit numbers and so on, from their values in order.
Bytes floats(std::vector<float> const& values)
{
    Bytes surface;
    for (float v : values)
        append(surface, floatBits(v), 4);
    return surface;
}

Bytes numbers(std::vector<std::uint64_t> const& values, int bytes)
{
    Bytes surface;
    for (std::uint64_t v : values)
        append(surface, v, bytes);
    return surface;
}

float const kNaN = [] {
    std::uint32_t bits = 0x7FC00000u;
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}();

float floatOfBits(std::uint32_t bits)
{
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

} // namespace

TEST(DdsPixels, FloatsAreClampedAndRoundedToNearest)
{
    // 0.5 x 255 = 127.5 rounds up; 0x3B008080 is the float just below 0.5 / 255 and gives 0,
    // 0x3B008081 the one just above and gives 1 (a float product 255 x f would round the first
    // to 0.5 and give 1 too).
    float const belowHalfStep = floatOfBits(0x3B008080u);
    float const aboveHalfStep = floatOfBits(0x3B008081u);
    expectLayouts({
        {"R32G32B32A32 float", kDx10, gi::kDxgiR32G32B32A32Float, 3, 1,
            floats({1.0f, 0.5f, 0.0f, 1.0f, kNaN, -1.0f, 2.0f, 0.25f, belowHalfStep, aboveHalfStep, 0.2f, 0.6f}),
            {argb(255, 255, 128, 0), argb(64, 0, 0, 255), argb(153, 0, 1, 51)}, true},
        {"R32G32B32 float: opaque", kDx10, gi::kDxgiR32G32B32Float, 1, 1, floats({0.2f, 0.4f, 0.6f}),
            {argb(255, 51, 102, 153)}, false},
        {"R32G32 float: no blue", kDx10, gi::kDxgiR32G32Float, 1, 1, floats({1.0f, 0.5f}), {argb(255, 255, 128, 0)},
            false},
        {"R32 float: red alone", kDx10, gi::kDxgiR32Float, 2, 1, floats({0.75f, -0.0f}),
            {argb(255, 191, 0, 0), argb(255, 0, 0, 0)}, false},
        // Halves: 1.0, 0.5, 0, -1; NaN, infinity, the smallest subnormal, 0.25; 0.75 and
        // 0x2E66 (0.09998, 25.49 levels).
        {"R16G16B16A16 float", kDx10, gi::kDxgiR16G16B16A16Float, 2, 1,
            numbers({0x3C00, 0x3800, 0x0000, 0xBC00, 0x7E00, 0x7C00, 0x0001, 0x3400}, 2),
            {argb(0, 255, 128, 0), argb(64, 0, 255, 0)}, true},
        {"R16G16 float", kDx10, gi::kDxgiR16G16Float, 1, 1, numbers({0x3A00, 0x2E66}, 2), {argb(255, 191, 25, 0)},
            false},
        {"R16 float", kDx10, gi::kDxgiR16Float, 1, 1, numbers({0xFC00}, 2), {argb(255, 0, 0, 0)}, false},
        // 11- and 10-bit floats without a sign: red 1.0 (exponent 15), green 0.5, blue 0.25;
        // then the largest finite red (65024, clamped), green infinity, blue NaN.
        {"R11G11B10 float", kDx10, gi::kDxgiR11G11B10Float, 2, 1,
            numbers({0x3C0u | (0x380u << 11) | (0x1A0u << 22), 0x7BFu | (0x7C0u << 11) | (0x3E1u << 22)}, 4),
            {argb(255, 255, 128, 64), argb(255, 255, 255, 0)}, false},
        // Mantissas over 2^(exponent - 24): 511 / 512 is 254.502 levels, 256 / 512 half; with
        // exponent 16, 256 / 256 is 1.
        {"R9G9B9E5 shared exponent", kDx10, gi::kDxgiR9G9B9E5SharedExp, 2, 1,
            numbers({511u | (256u << 9) | (0u << 18) | (15u << 27), 256u | (1u << 9) | (511u << 18) | (16u << 27)}, 4),
            {argb(255, 255, 128, 0), argb(255, 255, 1, 255)}, false},
    });
}

TEST(DdsPixels, WideAndSignedIntegersScaleToTheNearestByte)
{
    expectLayouts({
        // 0x8080 is 128.0 levels, 0x0080 0.498 and 0x0081 0.502.
        {"R16G16B16A16 unorm", kDx10, gi::kDxgiR16G16B16A16Unorm, 1, 1, numbers({0xFFFF, 0x8080, 0x0080, 0x0081}, 2),
            {argb(1, 255, 128, 0)}, true},
        // 1, -1 (twice: -32768 counts as -32767) and 0, which is 128.
        {"R16G16B16A16 snorm", kDx10, gi::kDxgiR16G16B16A16Snorm, 1, 1, numbers({0x7FFF, 0x8000, 0x0000, 0x8001}, 2),
            {argb(0, 255, 0, 128)}, true},
        // 2^31 is 127.50000003 levels of 2^32 - 1, 2^31 - 1 is 127.49999997.
        {"R32G32B32A32 uint, read as unorm", kDx10, gi::kDxgiR32G32B32A32Uint, 1, 1,
            numbers({0xFFFFFFFFu, 0x80000000u, 0, 0x7FFFFFFFu}, 4), {argb(127, 255, 128, 0)}, true},
        // -1 is just below 0, so 127.
        {"R32G32B32A32 sint, read as snorm", kDx10, gi::kDxgiR32G32B32A32Sint, 1, 1,
            numbers({0x7FFFFFFFu, 0x80000000u, 0, 0xFFFFFFFFu}, 4), {argb(127, 255, 0, 128)}, true},
        {"R32G32B32 uint", kDx10, gi::kDxgiR32G32B32Uint, 1, 1, numbers({0xFFFFFFFFu, 0, 0xFFFFFFFFu}, 4),
            {argb(255, 255, 0, 255)}, false},
        {"R32G32B32 sint", kDx10, gi::kDxgiR32G32B32Sint, 1, 1, numbers({0x7FFFFFFFu, 0, 0x80000000u}, 4),
            {argb(255, 255, 128, 0)}, false},
        {"R32G32 uint", kDx10, gi::kDxgiR32G32Uint, 1, 1, numbers({0, 0xFFFFFFFFu}, 4), {argb(255, 0, 255, 0)}, false},
        {"R32G32 sint", kDx10, gi::kDxgiR32G32Sint, 1, 1, numbers({0x80000001u, 0x7FFFFFFFu}, 4),
            {argb(255, 0, 255, 0)}, false},
        {"R32 uint", kDx10, gi::kDxgiR32Uint, 1, 1, numbers({0x80000000u}, 4), {argb(255, 128, 0, 0)}, false},
        {"R32 sint", kDx10, gi::kDxgiR32Sint, 1, 1, numbers({0}, 4), {argb(255, 128, 0, 0)}, false},
        {"R16G16 snorm", kDx10, gi::kDxgiR16G16Snorm, 1, 1, numbers({0x7FFF, 0xC000}, 2), {argb(255, 255, 64, 0)},
            false},
        {"R16 unorm", kDx10, gi::kDxgiR16Unorm, 1, 1, numbers({0x8080}, 2), {argb(255, 128, 0, 0)}, false},
        {"R8G8B8A8 snorm", kDx10, gi::kDxgiR8G8B8A8Snorm, 1, 1, {0x7F, 0x81, 0x00, 0x80}, {argb(0, 255, 0, 128)}, true},
        // 64 is 192.25 levels and -64 63.25 (64 below the middle).
        {"R8G8 snorm", kDx10, gi::kDxgiR8G8Snorm, 1, 1, {0x40, 0xC0}, {argb(255, 192, 63, 0)}, false},
        // -1 of 127 is 126.5 levels less a little: 126.
        {"R8 snorm", kDx10, gi::kDxgiR8Snorm, 1, 1, {0xFF}, {argb(255, 126, 0, 0)}, false},
    });
}

TEST(DdsPixels, SmallFormatsGoThroughTheirMasks)
{
    expectLayouts({
        {"B5G6R5", kDx10, gi::kDxgiB5G6R5Unorm, 2, 1, numbers({0xF800, 0x8410}, 2),
            {argb(255, 255, 0, 0), argb(255, 132, 130, 132)}, false},
        {"B5G5R5A1", kDx10, gi::kDxgiB5G5R5A1Unorm, 2, 1, numbers({0x801F, 0x7C00}, 2),
            {argb(255, 0, 0, 255), argb(0, 255, 0, 0)}, true},
        // Alpha in the top four bits, then red, green, blue: 1, 2, 3, 4 are 17, 34, 51, 68.
        {"B4G4R4A4", kDx10, gi::kDxgiB4G4R4A4Unorm, 1, 1, numbers({0x1234}, 2), {argb(17, 34, 51, 68)}, true},
        // Red in the top four bits, then green, blue, alpha.
        {"A4B4G4R4", kDx10, gi::kDxgiA4B4G4R4Unorm, 1, 1, numbers({0x1234}, 2), {argb(68, 17, 34, 51)}, true},
        {"R8", kDx10, gi::kDxgiR8Unorm, 3, 1, {0x00, 0x80, 0xFF},
            {argb(255, 0, 0, 0), argb(255, 128, 0, 0), argb(255, 255, 0, 0)}, false},
        {"R8G8", kDx10, gi::kDxgiR8G8Unorm, 1, 1, {0x12, 0x34}, {argb(255, 0x12, 0x34, 0)}, false},
        {"A8: black with alpha", kDx10, gi::kDxgiA8Unorm, 2, 1, {0x40, 0xFF}, {argb(0x40, 0, 0, 0), argb(255, 0, 0, 0)},
            true},
        // 512 of 1023 is 127.6 levels, 1 is 0.25; two alpha bits 1 are 85.
        {"R10G10B10A2", kDx10, gi::kDxgiR10G10B10A2Unorm, 1, 1,
            numbers({0x3FFu | (512u << 10) | (1u << 20) | (1u << 30)}, 4), {argb(85, 255, 128, 0)}, true},
        // (v - 384) / 510 from 0 to 1: 384 is 0, 894 is 1, 639 is 127.5 levels and rounds up,
        // below 384 and above 894 clamp.
        {"R10G10B10 XR bias A2", kDx10, gi::kDxgiR10G10B10XrBiasA2Unorm, 2, 1,
            numbers(
                {384u | (894u << 10) | (639u << 20) | (2u << 30), 0u | (1023u << 10) | (385u << 20) | (3u << 30)}, 4),
            {argb(170, 0, 255, 128), argb(255, 0, 255, 1)}, true},
        // Ten pixels in two bytes, the first in the top bit; the last six bits are padding.
        {"R1", kDx10, gi::kDxgiR1Unorm, 10, 1, {0xA0, 0x40},
            {argb(255, 255, 0, 0), argb(255, 0, 0, 0), argb(255, 255, 0, 0), argb(255, 0, 0, 0), argb(255, 0, 0, 0),
                argb(255, 0, 0, 0), argb(255, 0, 0, 0), argb(255, 0, 0, 0), argb(255, 0, 0, 0), argb(255, 255, 0, 0)},
            false},
    });
}

TEST(DdsPixels, BumpMapsMapTheirSignedChannels)
{
    expectLayouts({
        // U, V: flat (0, 0) gives the normal (0, 0, 1), whose bytes are 128, 128, 255; U = 127
        // leaves no length for C; (-127, -128) neither. (64, 64): C = sqrt(127^2 - 2 x 64^2) /
        // 127 = 0.7015, 217.44 levels; 64 is 192.25.
        {"CxV8U8", 117, 0, 4, 1, {0, 0, 127, 0, 0x81, 0x80, 64, 64},
            {argb(255, 128, 128, 255), argb(255, 255, 128, 128), argb(255, 0, 0, 128), argb(255, 192, 192, 217)},
            false},
        {"V8U8 by number", 60, 0, 1, 1, {0x7F, 0x80}, {argb(255, 255, 0, 0)}, false},
        {"Q8W8V8U8 by number: Q is signed alpha", 63, 0, 1, 1, {0x00, 0x7F, 0x81, 0xFF}, {argb(126, 128, 255, 0)},
            true},
        {"V16U16 by number", 64, 0, 1, 1, numbers({0x7FFF, 0x8001}, 2), {argb(255, 255, 0, 0)}, false},
        // Luminance (the top six bits) is unsigned: 63 is 255.
        {"L6V5U5 by number", 61, 0, 1, 1, numbers({0xFC00u | (0x0Fu << 5) | 0x10u}, 2), {argb(255, 0, 255, 255)},
            false},
        {"X8L8V8U8 by number", 62, 0, 1, 1, {0x7F, 0x00, 0x80, 0xEE}, {argb(255, 255, 128, 128)}, false},
        // The two bits of alpha are unsigned.
        {"A2W10V10U10 by number", 67, 0, 1, 1, numbers({0x1FFu | (0x200u << 10) | (0u << 20) | (1u << 30)}, 4),
            {argb(85, 255, 0, 128)}, true},
    });
}

// Each of the other codes of a layout (its typeless, sRGB and integer forms, and the numbers
// older writers put in the FourCC) decodes a surface exactly as the layout's own code does.
TEST(DdsPixels, EveryCodeOfALayoutDecodesAsItsTwin)
{
    struct Twin {
        char const* what;
        std::uint32_t fourCC, dxgiFormat; // the code under test
        std::uint32_t twin; // the format code of the layout it must read as
    } const twins[] = {
        {"R32G32B32A32 typeless", kDx10, gi::kDxgiR32G32B32A32Typeless, gi::kDxgiR32G32B32A32Float},
        {"R32G32B32 typeless", kDx10, gi::kDxgiR32G32B32Typeless, gi::kDxgiR32G32B32Float},
        {"R32G32 typeless", kDx10, gi::kDxgiR32G32Typeless, gi::kDxgiR32G32Float},
        {"R32 typeless", kDx10, gi::kDxgiR32Typeless, gi::kDxgiR32Float},
        {"R16G16B16A16 typeless", kDx10, gi::kDxgiR16G16B16A16Typeless, gi::kDxgiR16G16B16A16Unorm},
        {"R16G16B16A16 uint", kDx10, gi::kDxgiR16G16B16A16Uint, gi::kDxgiR16G16B16A16Unorm},
        {"R16G16B16A16 sint", kDx10, gi::kDxgiR16G16B16A16Sint, gi::kDxgiR16G16B16A16Snorm},
        {"R10G10B10A2 typeless", kDx10, gi::kDxgiR10G10B10A2Typeless, gi::kDxgiR10G10B10A2Unorm},
        {"R10G10B10A2 uint", kDx10, gi::kDxgiR10G10B10A2Uint, gi::kDxgiR10G10B10A2Unorm},
        {"R8G8B8A8 uint", kDx10, gi::kDxgiR8G8B8A8Uint, gi::kDxgiR8G8B8A8Unorm},
        {"R8G8B8A8 sint", kDx10, gi::kDxgiR8G8B8A8Sint, gi::kDxgiR8G8B8A8Snorm},
        {"R16G16 typeless", kDx10, gi::kDxgiR16G16Typeless, gi::kDxgiR16G16Unorm},
        {"R16G16 uint", kDx10, gi::kDxgiR16G16Uint, gi::kDxgiR16G16Unorm},
        {"R16G16 sint", kDx10, gi::kDxgiR16G16Sint, gi::kDxgiR16G16Snorm},
        {"R8G8 typeless", kDx10, gi::kDxgiR8G8Typeless, gi::kDxgiR8G8Unorm},
        {"R8G8 uint", kDx10, gi::kDxgiR8G8Uint, gi::kDxgiR8G8Unorm},
        {"R8G8 sint", kDx10, gi::kDxgiR8G8Sint, gi::kDxgiR8G8Snorm},
        {"R16 typeless", kDx10, gi::kDxgiR16Typeless, gi::kDxgiR16Unorm},
        {"R16 uint", kDx10, gi::kDxgiR16Uint, gi::kDxgiR16Unorm},
        {"R16 snorm", kDx10, gi::kDxgiR16Snorm, gi::kDxgiR16Sint},
        {"R8 typeless", kDx10, gi::kDxgiR8Typeless, gi::kDxgiR8Unorm},
        {"R8 uint", kDx10, gi::kDxgiR8Uint, gi::kDxgiR8Unorm},
        {"R8 sint", kDx10, gi::kDxgiR8Sint, gi::kDxgiR8Snorm},
        {"A16B16G16R16 by number", 36, 0, gi::kDxgiR16G16B16A16Unorm},
        {"Q16W16V16U16 by number", 110, 0, gi::kDxgiR16G16B16A16Snorm},
        {"R16F by number", 111, 0, gi::kDxgiR16Float},
        {"G16R16F by number", 112, 0, gi::kDxgiR16G16Float},
        {"A16B16G16R16F by number", 113, 0, gi::kDxgiR16G16B16A16Float},
        {"R32F by number", 114, 0, gi::kDxgiR32Float},
        {"G32R32F by number", 115, 0, gi::kDxgiR32G32Float},
        {"A32B32G32R32F by number", 116, 0, gi::kDxgiR32G32B32A32Float},
    };
    // Bytes with every kind of value, for 2 x 2 pixels of up to 16 bytes.
    Bytes surface(64);
    std::uint32_t state = 7;
    for (unsigned char& b : surface) {
        state = state * 1103515245u + 12345u;
        b = static_cast<unsigned char>(state >> 16);
    }
    for (Twin const& k : twins) {
        SCOPED_TRACE(k.what);
        DdsDecode const decoded = decodeDds(layoutFile(k.fourCC, k.dxgiFormat, 2, 2, surface));
        DdsDecode const twin = decodeDds(layoutFile(kDx10, k.twin, 2, 2, surface));
        EXPECT_EQ(decoded.error, "");
        EXPECT_EQ(decoded.pixels.size(), 4u);
        EXPECT_TRUE(decoded == twin);
    }
}

// The samples that samples/recipes/dds_variants.py makes from ImageMagick's files, and those of
// astcenc and nvcompress: each shows the picture it holds, to the precision of its layout
// (half a step of its coarsest channel, rounded up).
TEST(DdsPixels, TheSamplesShowTheirPictures)
{
    char const* const rose = "rose-bgr24.dds";
    char const* const logo = "logo-bgra32.dds";
    expectMadeSamples({
        {"logo-rgba32f.dds", logo, SampleView::All, 0, 0},
        {"rose-rgb32f.dds", rose, SampleView::Colour, 0, 0},
        {"logo-rgba16f.dds", logo, SampleView::All, 0, 0},
        {"rose-r16f-by-number.dds", rose, SampleView::Red, 0, 0},
        {"logo-rgba16.dds", logo, SampleView::All, 0, 0},
        {"rose-rgba16-snorm.dds", rose, SampleView::Colour, 0, 0},
        {"rose-r11g11b10f.dds", rose, SampleView::Colour, 4, 1},
        {"rose-rgb9e5.dds", rose, SampleView::Colour, 1, 1},
        {"logo-rgb10a2.dds", logo, SampleView::All, 0, 0},
        {"logo-xr-bias.dds", logo, SampleView::All, 0, 0},
        {"rose-b5g6r5.dds", rose, SampleView::Colour, 5, 3},
        {"logo-b5g5r5a1.dds", logo, SampleView::All, 128, 3},
        {"logo-b4g4r4a4.dds", logo, SampleView::All, 9, 5},
        {"logo-a4b4g4r4.dds", logo, SampleView::All, 9, 5},
        {"rose-r8.dds", rose, SampleView::Red, 0, 0},
        {"rose-r8g8.dds", rose, SampleView::RedGreen, 0, 0},
        {"logo-a8.dds", logo, SampleView::Alpha, 0, 0},
        {"rose-rgba8-snorm.dds", rose, SampleView::Colour, 1, 1},
        {"rose-r1.dds", rose, SampleView::Bit, 0, 0},
        {"rose-l8-rgb-flag.dds", rose, SampleView::Grey, 0, 0},
        {"rose-l8-mask-above.dds", rose, SampleView::Grey, 0, 0},
        {"rose-v8u8.dds", rose, SampleView::RedGreen, 1, 1},
        {"rose-q8w8v8u8.dds", rose, SampleView::Colour, 1, 1},
        {"rose-v16u16-by-number.dds", rose, SampleView::RedGreen, 0, 0},
        // astcenc's own decode of its blocks, written as 8-bit red, green, blue and as half
        // floats: the rose through ASTC, within a few levels.
        {"rose-rgb24-astcenc.dds", rose, SampleView::Colour, 64, 4},
        {"rose-rgba16f-astcenc.dds", rose, SampleView::Colour, 96, 4},
        // nvcompress's DXT5 for normal maps: red in the alpha block, green in the colour one.
        {"rose-rxgb-nvcompress.dds", rose, SampleView::RedGreen, 64, 4},
    });
}
