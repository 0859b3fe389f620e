#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "G_Image.h"
#include "image/area_sample.h"
#include "image/literal_area_sample.h"

namespace {

using V2 = M_Vector2Template<float>;

struct Rgba {
    int red, green, blue, alpha;
};

Rgba channels(G_Color c)
{
    return {c.m_uRed, c.m_uGreen, c.m_uBlue, c.m_uAlpha};
}

bool operator==(Rgba a, Rgba b)
{
    return a.red == b.red && a.green == b.green && a.blue == b.blue && a.alpha == b.alpha;
}

std::ostream& operator<<(std::ostream& out, Rgba c)
{
    return out << "(" << c.red << ", " << c.green << ", " << c.blue << ", " << c.alpha << ")";
}

// An image of the given size whose pixels come row after row from the list.
G_Image makeImage(int width, int height, std::vector<Rgba> const& pixels)
{
    G_Image image(static_cast<unsigned>(width), static_cast<unsigned>(height));
    for (int i = 0; i < width * height; ++i) {
        Rgba p = pixels[static_cast<std::size_t>(i)];
        image[i] = G_Color(static_cast<unsigned char>(p.red), static_cast<unsigned char>(p.green),
            static_cast<unsigned char>(p.blue), static_cast<unsigned char>(p.alpha));
    }
    return image;
}

G_Image uniformImage(int width, int height, Rgba colour)
{
    return makeImage(width, height, std::vector<Rgba>(static_cast<std::size_t>(width * height), colour));
}

G_Image randomImage(std::mt19937& random, int width, int height)
{
    G_Image image(static_cast<unsigned>(width), static_cast<unsigned>(height));
    std::uniform_int_distribution<int> byte(0, 255);
    for (int i = 0; i < width * height; ++i)
        image[i] = G_Color(static_cast<unsigned char>(byte(random)), static_cast<unsigned char>(byte(random)),
            static_cast<unsigned char>(byte(random)), static_cast<unsigned char>(byte(random)));
    return image;
}

std::vector<V2> const kUnitSquare = {V2(0, 0), V2(1, 0), V2(1, 1), V2(0, 1)};

// The polygon starting at vertex `start`, in the given direction.
std::vector<V2> reordered(std::vector<V2> const& polygon, std::size_t start, bool reverse)
{
    std::vector<V2> out;
    std::size_t n = polygon.size();
    for (std::size_t k = 0; k < n; ++k)
        out.push_back(polygon[reverse ? (start + n - k) % n : (start + k) % n]);
    return out;
}

// A small square of normalised half-size h around (x, y).
std::vector<V2> squareAround(float x, float y, float hx, float hy)
{
    return {V2(x - hx, y - hy), V2(x + hx, y - hy), V2(x + hx, y + hy), V2(x - hx, y + hy)};
}

struct WorkedExample {
    char const* name;
    int width, height;
    std::vector<Rgba> pixels;
    float density;
    std::vector<V2> polygon;
    int samples;
    Rgba expected;
};

} // namespace

// The worked examples, each checked with the polygon starting at every vertex and running
// either way; the literal transcription gives the number of samples.
TEST(AreaSample, WorkedExamples)
{
    std::vector<WorkedExample> const cases = {
        {"a 1x1 image over the unit square takes its one pixel", 1, 1, {{12, 34, 56, 78}}, 1.0f, kUnitSquare, 1,
            {12, 34, 56, 78}},
        // Both samples blend the two pixels half and half (the second through the wrap);
        // the mean 127.5 is truncated.
        {"a 2x1 image of red 0 and 255 gives red 127", 2, 1, {{0, 0, 0, 255}, {255, 0, 0, 255}}, 1.0f, kUnitSquare, 2,
            {127, 0, 0, 255}},
        // Four samples of 16 pixels: each blends four neighbours at a quarter each.
        {"density 2 on a 1x1 image takes four samples", 1, 1, {{200, 100, 50, 255}}, 2.0f, kUnitSquare, 4,
            {200, 100, 50, 255}},
        {"density 0 takes no samples", 2, 2, {{9, 9, 9, 9}, {9, 9, 9, 9}, {9, 9, 9, 9}, {9, 9, 9, 9}}, 0.0f,
            kUnitSquare, 0, {0, 0, 0, 0}},
        // Lattice point (4, 1) of a 4x1 image looks up u = 3.5: columns 3 and 0.
        {"a sample at the right edge blends the last column with column 0", 4, 1,
            {{0, 0, 0, 255}, {0, 0, 0, 255}, {0, 0, 0, 255}, {200, 40, 0, 255}}, 1.0f,
            squareAround(1.0f, 1.0f, 0.1f, 0.4f), 1, {100, 20, 0, 255}},
        {"a sample at the bottom edge blends the last row with row 0", 1, 4,
            {{0, 0, 0, 255}, {0, 0, 0, 255}, {0, 0, 0, 255}, {0, 40, 200, 255}}, 1.0f,
            squareAround(1.0f, 1.0f, 0.4f, 0.1f), 1, {0, 20, 100, 255}},
        // Lattice point (3, 3) at density 2 looks up (1.0, 1.0): pixel (1, 1) alone.
        {"a sample on a pixel centre returns that pixel", 3, 3,
            {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}, {17, 18, 19, 20}, {21, 22, 23, 24},
                {25, 26, 27, 28}, {29, 30, 31, 32}, {33, 34, 35, 36}},
            2.0f, squareAround(0.5f, 0.5f, 0.05f, 0.05f), 1, {17, 18, 19, 20}},
        // Sixteen samples of a uniform image: the reciprocal 1/16 is exact.
        {"a uniform image gives its colour over 16 samples", 4, 4, std::vector<Rgba>(16, Rgba{37, 200, 255, 1}), 1.0f,
            kUnitSquare, 16, {37, 200, 255, 1}},
        // 41 samples of the value 1: 41 x float(1/41) lies just below 1 and truncates to 0.
        {"41 samples of the value 1 average to 0", 64, 1, std::vector<Rgba>(64, Rgba{1, 1, 1, 1}), 1.0f,
            {V2(0.5f / 64, 0.5f), V2(41.5f / 64, 0.5f), V2(41.5f / 64, 1.5f), V2(0.5f / 64, 1.5f)}, 41, {0, 0, 0, 0}},
    };
    for (WorkedExample const& example : cases) {
        SCOPED_TRACE(example.name);
        G_Image image = makeImage(example.width, example.height, example.pixels);
        for (std::size_t start = 0; start < example.polygon.size(); ++start) {
            for (bool reverse : {false, true}) {
                SCOPED_TRACE(::testing::Message() << "start " << start << (reverse ? ", reversed" : ""));
                std::vector<V2> polygon = reordered(example.polygon, start, reverse);
                int count = -1;
                G_Color expected = literal::areaSample(
                    image, example.density, static_cast<int>(polygon.size()), polygon.data(), &count);
                EXPECT_EQ(count, example.samples);
                EXPECT_EQ(channels(expected), example.expected);
                EXPECT_EQ(channels(image.areaSample(example.density, static_cast<int>(polygon.size()), polygon.data())),
                    example.expected);
            }
        }
    }
}

TEST(AreaSample, FewerThanThreeVerticesGiveTransparentBlack)
{
    G_Image image = uniformImage(2, 2, {50, 60, 70, 80});
    std::vector<V2> polygon = kUnitSquare;
    for (int n : {-1, 0, 1, 2})
        EXPECT_EQ(channels(image.areaSample(1.0f, n, polygon.data())), (Rgba{0, 0, 0, 0})) << n;
}

TEST(AreaSample, ImageWithoutPixelsGivesTransparentBlack)
{
    std::vector<V2> polygon = kUnitSquare;
    G_Image empty;
    EXPECT_EQ(channels(empty.areaSample(1.0f, 4, polygon.data())), (Rgba{0, 0, 0, 0}));
    G_Image noColumns(0, 3);
    EXPECT_EQ(channels(noColumns.areaSample(1.0f, 4, polygon.data())), (Rgba{0, 0, 0, 0}));
    G_Image noRows(3, 0);
    EXPECT_EQ(channels(noRows.areaSample(1.0f, 4, polygon.data())), (Rgba{0, 0, 0, 0}));
}

// A density that is not positive takes no samples, like a density of 0.
TEST(AreaSample, DensityThatIsNotPositiveTakesNoSamples)
{
    G_Image image = uniformImage(3, 3, {50, 60, 70, 80});
    std::vector<V2> polygon = {V2(-1, -1), V2(2, -1), V2(2, 2), V2(-1, 2)};
    for (float density :
        {0.0f, -0.0f, -1.0f, -2.5f, -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()})
        EXPECT_EQ(channels(image.areaSample(density, 4, polygon.data())), (Rgba{0, 0, 0, 0})) << density;
}

// Vertices that are not finite, or whose screen coordinates pass 2^30 lattice units, give
// no samples at all.
TEST(AreaSample, UnusableVerticesGiveTransparentBlack)
{
    G_Image image = uniformImage(2, 2, {50, 60, 70, 80});
    float const inf = std::numeric_limits<float>::infinity();
    float const nan = std::numeric_limits<float>::quiet_NaN();
    for (float bad : {inf, -inf, nan, 1e9f, -1e9f}) {
        for (int which = 0; which < 4; ++which) {
            std::vector<V2> polygon = kUnitSquare;
            polygon[static_cast<std::size_t>(which)].y = bad;
            EXPECT_EQ(channels(image.areaSample(1.0f, 4, polygon.data())), (Rgba{0, 0, 0, 0}))
                << bad << " at vertex " << which;
        }
    }
}

// A texture position so far out that whole widths no longer change it in single precision
// is brought in by the exact remainder instead of looping: around u = 1e30 on a 1x1 image
// the one sample falls on a whole number and returns the pixel.
TEST(AreaSample, FarTexturePositionsFinish)
{
    G_Image image = uniformImage(1, 1, {10, 20, 30, 40});
    // At density 1e-30 the screen coordinates are near 1 while u and v are near 1e30.
    std::vector<V2> polygon = squareAround(1e30f, 1e30f, 4e29f, 4e29f);
    EXPECT_EQ(channels(image.areaSample(1e-30f, 4, polygon.data())), (Rgba{10, 20, 30, 40}));
}

// Triangles of no area take no samples: repeated and collinear vertices.
TEST(AreaSample, DegenerateTrianglesTakeNoSamples)
{
    G_Image image = uniformImage(4, 4, {50, 60, 70, 80});
    std::vector<std::vector<V2>> polygons = {
        {V2(0, 0), V2(0, 0), V2(0, 0)},
        {V2(0, 0), V2(0.5f, 0.5f), V2(1, 1)},
        {V2(0.1f, 0.2f), V2(0.9f, 0.2f), V2(0.5f, 0.2f)},
        {V2(0.3f, 0.1f), V2(0.3f, 0.9f), V2(0.3f, 0.4f)},
    };
    for (std::vector<V2>& polygon : polygons) {
        int count = -1;
        literal::areaSample(image, 4.0f, 3, polygon.data(), &count);
        EXPECT_EQ(count, 0);
        EXPECT_EQ(channels(image.areaSample(4.0f, 3, polygon.data())), (Rgba{0, 0, 0, 0}));
    }
}

TEST(AreaSample, SamplingLeavesTheImageUnchanged)
{
    std::mt19937 random(7);
    G_Image image = randomImage(random, 5, 3);
    G_Image before(image);
    std::vector<V2> polygon = {V2(-0.3f, -0.2f), V2(1.4f, 0.1f), V2(0.9f, 1.7f)};
    image.areaSample(2.0f, 3, polygon.data());
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(channels(image[i]), channels(before[i]));
}

// The bounded wrap reaches the very value of the plain step-by-step loops wherever those
// loops are exact: every coordinate below 2^24 on images up to 2^24 across.
TEST(AreaSample, BoundedWrapMatchesTheStepByStepLoops)
{
    std::mt19937 random(11);
    auto loops = [](float u, float size) {
        while (u < 0.0f)
            u = static_cast<float>(static_cast<double>(u) + static_cast<double>(size));
        while (u >= size)
            u = static_cast<float>(static_cast<double>(u) - static_cast<double>(size));
        return u;
    };
    std::vector<float> sizes = {1.0f, 2.0f, 3.0f, 7.0f, 100.0f, 1023.0f, 65536.0f, 16777216.0f};
    std::uniform_int_distribution<std::uint32_t> bits;
    int checked = 0;
    for (float size : sizes) {
        // Coordinates near the image, then coordinates spread over every binade below 2^24
        // for the small sizes (where the loops stay short enough to run).
        std::vector<float> coordinates
            = {0.0f, -0.0f, size, -size, 1e-30f, -1e-30f, size - 1e-3f, std::nextafter(size, 0.0f),
                std::nextafter(-size, 0.0f), 2 * size, -2 * size, 64 * size, -64 * size, 65 * size, -65 * size};
        for (int k = 0; k < 2000; ++k) {
            float magnitude = std::ldexp(1.0f, static_cast<int>(bits(random) % 40) - 16);
            float u = static_cast<float>(static_cast<double>(bits(random)) / 4294967296.0 * magnitude);
            if (std::fabs(u) / size > 1e5f || !(std::fabs(u) < 16777216.0f))
                continue;
            coordinates.push_back(bits(random) % 2 ? u : -u);
        }
        for (float u : coordinates) {
            float expected = loops(u, size);
            float got = gi::wrapCoordinate(u, size);
            EXPECT_EQ(std::memcmp(&expected, &got, sizeof got), 0) << u << " in " << size;
            ++checked;
        }
    }
    EXPECT_GT(checked, 1000);
}

namespace {

// A polygon with n vertices: convex (points on an ellipse in angle order) or not (points
// anywhere), either direction, reaching outside 0..1.
std::vector<V2> randomPolygon(std::mt19937& random, bool convex, float reach)
{
    std::uniform_int_distribution<int> count(3, 8);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    int n = count(random);
    std::vector<V2> polygon;
    if (convex) {
        float cx = (unit(random) * 2 - 0.5f) * reach, cy = (unit(random) * 2 - 0.5f) * reach;
        float rx = 0.05f + unit(random) * reach, ry = 0.05f + unit(random) * reach;
        std::vector<float> angles;
        for (int i = 0; i < n; ++i)
            angles.push_back(unit(random) * 6.2831853f);
        std::sort(angles.begin(), angles.end());
        for (float a : angles)
            polygon.push_back(V2(cx + rx * std::cos(a), cy + ry * std::sin(a)));
    } else {
        for (int i = 0; i < n; ++i)
            polygon.push_back(V2((unit(random) * 2 - 0.5f) * reach, (unit(random) * 2 - 0.5f) * reach));
    }
    if (unit(random) < 0.5f)
        std::reverse(polygon.begin(), polygon.end());
    return polygon;
}

float randomDensity(std::mt19937& random)
{
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    static float const fixed[] = {0.5f, 1.0f, 2.0f, 3.0f, 1.5f, 0.25f};
    if (unit(random) < 0.4f)
        return fixed[static_cast<std::size_t>(unit(random) * 5.999f)];
    return 0.1f + unit(random) * 3.9f;
}

} // namespace

// The library against the literal transcription, byte for byte, on random images, random
// polygons (convex or not, either direction, reaching outside the image, now and then far
// outside) and random densities.
TEST(AreaSample, MatchesTheLiteralTranscription)
{
    std::mt19937 random(20261223);
    std::uniform_int_distribution<int> side(1, 9);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    int cases = 0, sampled = 0;
    for (int image = 0; image < 60; ++image) {
        int width = side(random), height = side(random);
        if (image % 10 == 9) {
            width = 1 + side(random) * 7;
            height = 1 + side(random) * 5;
        }
        G_Image source = randomImage(random, width, height);
        for (int k = 0; k < 60; ++k) {
            bool convex = k % 2 == 0;
            // Mostly around the image; now and then tens or hundreds of tiles away.
            float reach = k % 15 == 14 ? 80.0f : (k % 5 == 4 ? 4.0f : 1.2f);
            std::vector<V2> polygon = randomPolygon(random, convex, reach);
            float density = randomDensity(random);
            // Keep the far polygons small enough to stay quick.
            if (reach > 10.0f) {
                for (V2& v : polygon) {
                    v.x = polygon[0].x + (v.x - polygon[0].x) * 0.02f;
                    v.y = polygon[0].y + (v.y - polygon[0].y) * 0.02f;
                }
            }
            int n = static_cast<int>(polygon.size());
            int count = 0;
            G_Color expected = literal::areaSample(source, density, n, polygon.data(), &count);
            G_Color got = source.areaSample(density, n, polygon.data());
            ASSERT_EQ(channels(got), channels(expected))
                << width << "x" << height << " density " << density << " polygon of " << n << " from (" << polygon[0].x
                << ", " << polygon[0].y << ")";
            ++cases;
            sampled += count > 0;
        }
    }
    EXPECT_EQ(cases, 3600);
    // Most cases must have taken samples for the comparison to mean something.
    EXPECT_GT(sampled, 2500);
}
