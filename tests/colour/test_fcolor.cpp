#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "G_Color.h"
#include "G_FColor.h"
#include "colour/colour_rules.h"

namespace {

std::uint32_t bitsOf(float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Alpha of every input; each conversion must leave it as it is.
constexpr float kAlpha = 77.0f;

// Compares the three channels bit for bit (so 0.0 and -0.0 differ) and checks alpha.
::testing::AssertionResult hasBits(G_FColor const& c, std::uint32_t x, std::uint32_t y, std::uint32_t z)
{
    if (bitsOf(c.m_fRed) == x && bitsOf(c.m_fGreen) == y && bitsOf(c.m_fBlue) == z && c.m_fAlpha == kAlpha)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << std::hex << "got " << bitsOf(c.m_fRed) << " " << bitsOf(c.m_fGreen) << " "
                                         << bitsOf(c.m_fBlue) << " (" << c.m_fRed << ", " << c.m_fGreen << ", "
                                         << c.m_fBlue << ") alpha " << c.m_fAlpha << ", expected " << x << " " << y
                                         << " " << z;
}

struct Case {
    char const* name;
    float in[3];
    std::uint32_t out[3];
};

void runCases(Case const* cases, std::size_t count, void (G_FColor::*conversion)())
{
    for (std::size_t i = 0; i < count; ++i) {
        Case const& c = cases[i];
        SCOPED_TRACE(c.name);
        G_FColor color(c.in[0], c.in[1], c.in[2], kAlpha);
        (color.*conversion)();
        EXPECT_TRUE(hasBits(color, c.out[0], c.out[1], c.out[2]));
    }
}

constexpr std::uint32_t k0 = 0x00000000; // 0.0
constexpr std::uint32_t k1 = 0x3F800000; // 1.0
constexpr std::uint32_t k255f = 0x437F0000; // 255.0

struct Access : G_FColor {
    using G_FColor::m_clampRange;
};

} // namespace

TEST(FColor, ConstantsAreTheFloatsJustAboveTheReciprocals)
{
    EXPECT_EQ(bitsOf(gi::kInverse255), 0x3B808081u);
    EXPECT_EQ(bitsOf(gi::kInverse60), 0x3C888889u);
    // Each is the float nearest to its reciprocal, and lies above it.
    struct Reciprocal {
        float constant;
        double exact;
    } const reciprocals[] = {{gi::kInverse255, 1.0 / 255.0}, {gi::kInverse60, 1.0 / 60.0}};
    for (Reciprocal const& r : reciprocals) {
        double error = static_cast<double>(r.constant) - r.exact;
        EXPECT_GT(error, 0.0);
        float below = std::nextafter(r.constant, 0.0f);
        EXPECT_LT(error, r.exact - static_cast<double>(below));
    }
}

TEST(FColor, RgbToHsv)
{
    Case const cases[] = {
        {"red", {255, 0, 0}, {k0, k1, k1}},
        {"green", {0, 255, 0}, {0x42F00000 /* 120 */, k1, k1}},
        {"blue", {0, 0, 255}, {0x43700000 /* 240 */, k1, k1}},
        // Red and blue tie for the maximum; red wins, so the hue comes from below 0.
        {"magenta", {255, 0, 255}, {0x43960000 /* 300 */, k1, k1}},
        // Value is 128 times the constant, a hair above 128/255.
        {"grey", {128, 128, 128}, {k0, k0, 0x3F008081}},
        {"black", {0, 0, 0}, {k0, k0, k0}},
        {"orange", {255, 128, 0}, {0x41F0F0F2 /* 30.117649 */, k1, k1}},
        {"green maximum", {10, 200, 90}, {0x4311435E /* 145.26315 */, 0x3F733333, 0x3F48C8CA}},
        {"blue maximum", {30, 20, 240}, {0x4372BA2F /* 242.72728 */, 0x3F6AAAAB, 0x3F70F0F2}},
        {"sky", {100, 150, 200}, {0x43520000 /* 210 */, 0x3F000000 /* 0.5 */, 0x3F48C8CA}},
        // A hue a hair below 0 gets 360 added and is stored as exactly 360.
        {"hair below red", {255, 0, 1e-6f}, {0x43B40000 /* 360 */, k1, k1}},
        // A NaN red loses every comparison: the maximum is then 0.
        {"NaN red", {std::numeric_limits<float>::quiet_NaN(), 0, 0}, {k0, k0, k0}},
    };
    runCases(cases, sizeof cases / sizeof cases[0], &G_FColor::RGBtoHSV);
}

TEST(FColor, HsvToRgb)
{
    float const infinity = std::numeric_limits<float>::infinity();
    Case const cases[] = {
        {"red", {0, 1, 1}, {k255f, k0, k0}},
        {"green", {120, 1, 1}, {k0, k255f, k0}},
        {"blue", {240, 1, 1}, {k0, k0, k255f}},
        {"360 is 0", {360, 1, 1}, {k255f, k0, k0}},
        {"720 is 0", {720, 1, 1}, {k255f, k0, k0}},
        {"orange", {30, 1, 1}, {k255f, 0x42FF0000 /* 127.5 */, k0}},
        {"many turns", {360030, 1, 1}, {k255f, 0x42FF0000, k0}},
        {"one turn, sector 0, half saturated", {400.25f, 0.5f, 0.75f}, {0x433F4000, 0x431FC600, 0x42BF4000}},
        // The fraction comes from x rounded to single precision, which lies a little above
        // the sector's start: the falling channel ends a little below 255.
        {"magenta", {300, 1, 1}, {k255f, k0, 0x437EFFF8 /* 254.99988 */}},
        {"cyan", {180, 1, 1}, {k0, 0x437EFFFC /* 254.99994 */, k255f}},
        // A negative hue is not corrected and falls in no sector.
        {"negative hue", {-30, 1, 1}, {k0, k0, k0}},
        {"grey ignores hue", {123, 0, 0.5f}, {0x42FF0000, 0x42FF0000, 0x42FF0000}},
        {"grey with NaN hue", {std::numeric_limits<float>::quiet_NaN(), 0, 1}, {k255f, k255f, k255f}},
        // A huge hue is taken modulo 360 (1e30 as a float leaves 120); a hue that is not
        // finite falls in no sector.
        {"huge hue", {1e30f, 1, 1}, {k0, k255f, k0}},
        {"infinite hue", {infinity, 1, 1}, {k0, k0, k0}},
        {"minus infinite hue", {-infinity, 1, 1}, {k0, k0, k0}},
        {"NaN hue", {std::numeric_limits<float>::quiet_NaN(), 1, 1}, {k0, k0, k0}},
        {"huge negative hue", {-1e30f, 1, 1}, {k0, k0, k0}},
    };
    runCases(cases, sizeof cases / sizeof cases[0], &G_FColor::HSVtoRGB);
}

// The largest float is the remainder it leaves modulo 360, like any other hue.
TEST(FColor, HugeHueIsItsRemainder)
{
    float const hue = std::numeric_limits<float>::max();
    G_FColor huge(hue, 0.75f, 0.5f, kAlpha);
    G_FColor reduced(static_cast<float>(std::fmod(static_cast<double>(hue), 360.0)), 0.75f, 0.5f, kAlpha);
    huge.HSVtoRGB();
    reduced.HSVtoRGB();
    EXPECT_TRUE(hasBits(huge, bitsOf(reduced.m_fRed), bitsOf(reduced.m_fGreen), bitsOf(reduced.m_fBlue)));
}

// The channel that the rounding of the fraction leaves a little below 255 becomes 254 in a
// byte colour.
TEST(FColor, RoundedFractionGives254ThroughColor)
{
    struct ByteCase {
        float hue;
        int red, green, blue;
    } const cases[] = {{300, 255, 0, 254}, {180, 0, 254, 255}};
    for (ByteCase const& c : cases) {
        SCOPED_TRACE(c.hue);
        G_FColor hsv(c.hue, 1.0f, 1.0f, 255.0f);
        hsv.HSVtoRGB();
        G_Color bytes(hsv);
        EXPECT_EQ(bytes.m_uRed, c.red);
        EXPECT_EQ(bytes.m_uGreen, c.green);
        EXPECT_EQ(bytes.m_uBlue, c.blue);
        EXPECT_EQ(bytes.m_uAlpha, 255);
    }
}

TEST(FColor, HsvRoundTripOfSky)
{
    G_FColor c(100.0f, 150.0f, 200.0f, kAlpha);
    c.RGBtoHSV();
    c.HSVtoRGB();
    EXPECT_TRUE(hasBits(c, 0x42C80001 /* 100.000008 */, 0x4315FFFF /* 149.99998 */, 0x43480001 /* 200.000015 */));
}

TEST(FColor, RgbToYiq)
{
    Case const cases[] = {
        // Y is 255; I is exactly 0 and Q a few millionths below it.
        {"white", {255, 255, 255}, {k255f, k0, 0xB67F0000 /* -3.8e-6 */}},
        {"red", {255, 0, 0}, {0x42987D70 /* 76.245 */, 0x4317FAE2 /* 151.98 */, 0x42583D70 /* 54.06 */}},
        {"sky", {100, 150, 200}, {0x430CC000 /* 140.75 */, 0xC2376667 /* -45.85 */, 0x409E6661 /* 4.95 */}},
        {"black", {0, 0, 0}, {k0, k0, k0}},
    };
    runCases(cases, sizeof cases / sizeof cases[0], &G_FColor::RGBtoYIQ);

    G_FColor white(255.0f, 255.0f, 255.0f, kAlpha);
    white.RGBtoYIQ();
    EXPECT_NEAR(white.m_fGreen, 0.0f, 1e-5f);
    EXPECT_NEAR(white.m_fBlue, 0.0f, 1e-5f);
}

TEST(FColor, YiqToRgb)
{
    Case const cases[] = {
        {"Y alone is grey", {100, 0, 0}, {0x42C80000, 0x42C80000, 0x42C80000}},
        {"I alone", {0, 100, 0}, {0x42BF3333 /* 95.6 */, 0xC1D9999A /* -27.2 */, 0xC2DD999A /* -110.8 */}},
        {"Q alone", {0, 0, 100}, {0x42780000 /* 62 */, 0xC2816667 /* -64.7 */, 0x432A8000 /* 170.5 */}},
    };
    runCases(cases, sizeof cases / sizeof cases[0], &G_FColor::YIQtoRGB);

    // Converting to YIQ and back changes a colour slightly: the second table is the inverse
    // of the first rounded to three decimals.
    G_FColor c(100.0f, 150.0f, 200.0f, kAlpha);
    c.RGBtoYIQ();
    c.YIQtoRGB();
    EXPECT_TRUE(hasBits(c, 0x42C7F909 /* 99.986397 */, 0x431604C0 /* 150.01855 */, 0x4347FDD6 /* 199.99155 */));
    EXPECT_NEAR(c.m_fRed, 99.986f, 0.0005f);
    EXPECT_NEAR(c.m_fGreen, 150.019f, 0.0005f);
    EXPECT_NEAR(c.m_fBlue, 199.992f, 0.0005f);
}

TEST(FColor, ClampRangeIsZeroAfterLoad)
{
    EXPECT_EQ(bitsOf(Access::m_clampRange.a), 0u);
    EXPECT_EQ(bitsOf(Access::m_clampRange.b), 0u);
}
