/*
 * Pins down the arithmetic of G_Color to the exact byte: its layout in memory, conversions from
 * floats, the operators and the two blending functions. The expected values separate two kinds of
 * overflow: adding or subtracting two colours saturates at 0 and 255, while results that come from
 * floats are truncated and keep only their low byte. Most tests run a table of inputs through one
 * operation and compare all four channels through isRgba. Each test builds its own colours, so
 * they can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "G_Color.h"

namespace {

::testing::AssertionResult isRgba(G_Color const& c, int r, int g, int b, int a)
{
    if (c.m_uRed == r && c.m_uGreen == g && c.m_uBlue == b && c.m_uAlpha == a)
        return ::testing::AssertionSuccess();
    // The casts to int make the stream print numbers; an unsigned char would come out as a
    // character.
    return ::testing::AssertionFailure() << "got (" << int(c.m_uRed) << ", " << int(c.m_uGreen) << ", "
                                         << int(c.m_uBlue) << ", " << int(c.m_uAlpha) << "), expected (" << r << ", "
                                         << g << ", " << b << ", " << a << ")";
}

// Expands to a bare EXPECT_TRUE, so a caller can append its own text with <<, as the table loops
// do to name the failing row.
#define EXPECT_RGBA(c, R, G, B, A) EXPECT_TRUE(isRgba((c), (R), (G), (B), (A)))

// The one channel a test looks at, set alike in all four so alpha is checked too.
G_Color grey(int v)
{
    auto b = static_cast<unsigned char>(v);
    return G_Color(b, b, b, b);
}

} // namespace

TEST(Color, LayoutIsBlueGreenRedAlpha)
{
    G_Color black;
    unsigned char bytes[4];
    std::memcpy(bytes, &black, 4);
    EXPECT_EQ(bytes[0], 0);
    EXPECT_EQ(bytes[1], 0);
    EXPECT_EQ(bytes[2], 0);
    EXPECT_EQ(bytes[3], 255);

    // Four different values, so that two swapped channels cannot go unnoticed.
    G_Color c(1, 2, 3, 4);
    std::memcpy(bytes, &c, 4);
    EXPECT_EQ(bytes[0], 3);
    EXPECT_EQ(bytes[1], 2);
    EXPECT_EQ(bytes[2], 1);
    EXPECT_EQ(bytes[3], 4);
}

TEST(Color, SetAndAlpha)
{
    G_Color c;
    c.set(10, 20, 30);
    EXPECT_RGBA(c, 10, 20, 30, 255);
    c.set(1, 2, 3, 4);
    EXPECT_RGBA(c, 1, 2, 3, 4);
    c.setAlpha(99);
    EXPECT_RGBA(c, 1, 2, 3, 99);
}

TEST(Color, TheInverseOf255ConstantHasItsBitPattern)
{
    // The product and the HSV conversion depend on this exact float.
    float k = 0.003921569f;
    std::uint32_t bits;
    std::memcpy(&bits, &k, 4);
    EXPECT_EQ(bits, 0x3B808081u);
}

TEST(Color, FloatConversionsTruncateAndWrap)
{
    // Truncation is toward zero and comes before the wrap: 300.7 becomes 300 and then 300 - 256 =
    // 44, while -1.5 becomes -1 and then 255. 2147483520 is 0x7FFFFF80, whose low byte is 128.
    // NaN, infinity and values beyond the range of int must give 0.
    struct Case {
        float in;
        int out;
    } const cases[] = {
        {255.9f, 255},
        {256.0f, 0},
        {300.7f, 44},
        {-0.5f, 0},
        {-1.0f, 255},
        {-1.5f, 255},
        {1.0f, 1},
        {3e9f, 0},
        {-3e9f, 0},
        {2147483520.0f, 128},
        {std::numeric_limits<float>::quiet_NaN(), 0},
        {std::numeric_limits<float>::infinity(), 0},
    };
    for (Case const& k : cases) {
        G_Color c(M_Vector4Template<float>(k.in, k.in, k.in, k.in));
        EXPECT_RGBA(c, k.out, k.out, k.out, k.out) << "in " << k.in;
        G_Color d(G_FColor(k.in, k.in, k.in, k.in));
        EXPECT_RGBA(d, k.out, k.out, k.out, k.out) << "in " << k.in;
    }
}

TEST(Color, VectorConversions)
{
    G_Color c(M_Vector4Template<float>(255.9f, 256.0f, -1.0f, 3e9f));
    EXPECT_RGBA(c, 255, 0, 255, 0);

    G_Color three(M_Vector3Template<float>(1.5f, 2.5f, 3.5f));
    EXPECT_RGBA(three, 1, 2, 3, 255);

    G_Color keep(9, 9, 9, 7);
    // Assigning three components keeps the alpha of 7, unlike construction from three above, which
    // sets it to 255.
    keep = M_Vector3Template<float>(4.0f, 5.0f, 6.0f);
    EXPECT_RGBA(keep, 4, 5, 6, 7);
    keep = M_Vector4Template<float>(1.0f, 2.0f, 3.0f, 4.0f);
    EXPECT_RGBA(keep, 1, 2, 3, 4);
    keep = G_FColor(8.0f, 7.0f, 6.0f, 5.0f);
    EXPECT_RGBA(keep, 8, 7, 6, 5);
}

TEST(Color, SaturatingSumAndDifference)
{
    G_Color c = grey(200);
    // 200 + 100 must stop at 255; a wrapping sum would give 44.
    c += grey(100);
    EXPECT_RGBA(c, 255, 255, 255, 255);
    c = grey(50);
    c -= grey(100);
    EXPECT_RGBA(c, 0, 0, 0, 0);
    c = grey(50);
    c += grey(25);
    EXPECT_RGBA(c, 75, 75, 75, 75);
}

TEST(Color, ProductIsExactForEveryPairOfBytes)
{
    for (int c = 0; c < 256; ++c) {
        for (int o = 0; o < 256; ++o) {
            G_Color x = grey(c);
            x *= grey(o);
            // The expected value is the integer quotient, rounded down. ASSERT ends the test at
            // the first wrong pair instead of reporting up to 65536 of them.
            ASSERT_EQ(x.m_uRed, c * o / 255) << c << " * " << o;
            ASSERT_EQ(x.m_uAlpha, c * o / 255) << c << " * " << o;
        }
    }
    G_Color x(128, 200, 1, 255);
    // Red is 128 * 128 / 255 = 64.25, cut to 64; blue is 254 / 255, cut to 0.
    x *= G_Color(128, 100, 254, 255);
    EXPECT_RGBA(x, 64, 78, 0, 255);
}

TEST(Color, ScalingByAFloatWraps)
{
    // 200 * 2 = 400 wraps to 144, and 171 * 1.5 = 256.5 is cut to 256, which wraps to 0.
    struct Case {
        int c;
        float t;
        int out;
    } const cases[] = {{200, 2.0f, 144}, {171, 1.5f, 0}, {1, -1.0f, 255}, {255, 0.5f, 127}, {100, 0.0f, 0},
        {7, std::numeric_limits<float>::quiet_NaN(), 0}};
    for (Case const& k : cases) {
        G_Color x = grey(k.c);
        x *= k.t;
        EXPECT_RGBA(x, k.out, k.out, k.out, k.out) << k.c << " * " << k.t;
    }
}

TEST(Color, DivisionMultipliesByTheReciprocal)
{
    // The float nearest to 1/49 lies slightly below it, so 49 / 49 ends just under 1 and is cut to
    // 0, and 98 / 49 gives 1. A true division would give 1 and 2.
    struct Case {
        int c;
        float t;
        int out;
    } const cases[] = {{49, 49.0f, 0}, {98, 49.0f, 1}, {255, 2.0f, 127}, {100, 3.0f, 33}, {10, 0.5f, 20},
        {10, std::numeric_limits<float>::quiet_NaN(), 0}};
    for (Case const& k : cases) {
        G_Color x = grey(k.c);
        x /= k.t;
        EXPECT_RGBA(x, k.out, k.out, k.out, k.out) << k.c << " / " << k.t;
    }
    // Division by either zero must clear every channel, alpha included.
    for (float zero : {0.0f, -0.0f}) {
        G_Color x(10, 20, 30, 255);
        x /= zero;
        EXPECT_RGBA(x, 0, 0, 0, 0);
    }
}

TEST(Color, InterpolateIsFourOperatorSteps)
{
    // The steps are: copy the target, subtract the source, scale by t, add the source. From 10 to
    // 110 at 0.5 that is 100, 50, 60. Going down from 200 to 100, the difference saturates to 0,
    // so the result stays 200 whatever t is. From 0 to 200 at 2, the scaled 400 wraps to 144.
    struct Case {
        int from, to;
        float t;
        int out;
    } const cases[] = {{10, 110, 0.5f, 60}, {100, 200, 0.3f, 130}, {200, 100, 0.5f, 200}, {200, 100, 0.0f, 200},
        {200, 100, 1.0f, 200}, {0, 200, 2.0f, 144}};
    for (Case const& k : cases) {
        G_Color result;
        G_Color::interpolate(result, grey(k.from), k.t, grey(k.to));
        EXPECT_RGBA(result, k.out, k.out, k.out, k.out) << k.from << " -> " << k.to << " at " << k.t;
    }
}

TEST(Color, InterpolateResultMayBeTheTargetButNotTheSource)
{
    G_Color to = grey(110);
    // Safe for the target, because the first step then copies the colour onto itself: 110 - 10 =
    // 100, halved to 50, plus 10 is 60.
    G_Color::interpolate(to, grey(10), 0.5f, to);
    EXPECT_EQ(to.m_uRed, 60);

    // result is written with to before from is read: from then reads 110, the difference
    // is 0, and adding "from" (now that 0) leaves 0.
    G_Color from = grey(10);
    G_Color::interpolate(from, from, 0.5f, grey(110));
    EXPECT_EQ(from.m_uRed, 0);
}

TEST(Color, BilinearTruncatesEachTerm)
{
    G_Color white = grey(255);
    G_Color result;
    // Each corner adds 255 * 0.25 = 63.75, cut to 63 before summing, so white darkens to 4 * 63 =
    // 252.
    G_Color::bilinear(result, white, white, white, white, 0.5f, 0.5f);
    EXPECT_RGBA(result, 252, 252, 252, 252);

    G_Color c00(1, 2, 3, 4), c10(5, 6, 7, 8), c01(9, 10, 11, 12), c11(13, 14, 15, 16);
    // At whole coordinates one weight is 1 and the others are 0, so the corner must come back
    // unchanged. This also fixes the argument order: u leads to the second corner, v to the third.
    struct Corner {
        float u, v;
        G_Color expected;
    } const corners[] = {{0, 0, c00}, {1, 0, c10}, {0, 1, c01}, {1, 1, c11}};
    for (Corner const& k : corners) {
        G_Color::bilinear(result, c00, c10, c01, c11, k.u, k.v);
        EXPECT_EQ(std::memcmp(&result, &k.expected, 4), 0) << k.u << ", " << k.v;
    }

    // 100 * 0.25 = 25 per term (exact): the sum is 100.
    G_Color h = grey(100);
    G_Color::bilinear(result, h, h, h, h, 0.5f, 0.5f);
    EXPECT_EQ(result.m_uRed, 100);

    // A weight outside 0 to 1 makes a term wrap, and the sum wraps with it.
    G_Color::bilinear(result, grey(10), grey(0), grey(0), grey(0), -1.0f, 0.0f);
    EXPECT_EQ(result.m_uRed, 20);
    // With u at -1 the first corner weighs 2 and the second -1, so here -10 wraps to 246.
    G_Color::bilinear(result, grey(0), grey(10), grey(0), grey(0), -1.0f, 0.0f);
    EXPECT_EQ(result.m_uRed, 246);
}

TEST(Color, BilinearResultMayBeTheFirstCorner)
{
    G_Color c00 = grey(200);
    // 200 * 0.5 + 100 * 0.5 = 150; clearing the result before reading the first corner would leave
    // 50.
    G_Color::bilinear(c00, c00, grey(100), grey(0), grey(0), 0.5f, 0.0f);
    EXPECT_EQ(c00.m_uRed, 150);
}
