#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "G_Image.h"
#include "G_ImageException.h"
#include "PL_Thread.h"
#include "common/pixel_hash.h"
#include "image/literal_area_sample.h"
#include "image/sampler/area_sample.h"
#include "image/sampler/sample.h"

#if !defined(_WIN32)
#include <pthread.h>
#endif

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

bool operator!=(Rgba a, Rgba b)
{
    return !(a == b);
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

G_Image uniformImage(int width, int height, Rgba color)
{
    return makeImage(width, height, std::vector<Rgba>(static_cast<std::size_t>(width * height), color));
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

// Every path the sampler has; those the processor lacks are skipped where they are used.
gi::AreaPath const kPaths[] = {gi::AreaPath::Portable, gi::AreaPath::Sse2, gi::AreaPath::Avx2};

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
            float got = gi::sampler::wrapCoordinate(u, size);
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
            for (gi::AreaPath path : kPaths) {
                if (!gi::areaPathAvailable(path))
                    continue;
                ASSERT_EQ(channels(gi::areaSample(path, source, density, n, polygon.data())), channels(expected))
                    << "path " << static_cast<int>(path) << ", " << width << "x" << height << " density " << density;
            }
            ++cases;
            sampled += count > 0;
        }
    }
    EXPECT_EQ(cases, 3600);
    // Most cases must have taken samples for the comparison to mean something.
    EXPECT_GT(sampled, 2500);
}

namespace {

// Reaches the protected members a test needs to give an image raw DDS data and an alpha flag.
struct ImageAccess : G_Image {
    using G_Image::m_bAlphaChannel;
    using G_Image::m_pDdsFormatData;
    using G_Image::m_uDdsFormatSize;
    HBITMAP storedDIB() const { return m_hDIB; }
};

// The number of samples each destination pixel of a width x height resampling takes, by the
// literal transcription's footprint walk.
std::vector<int> sampleCounts(G_Image const& source, int width, int height, float density)
{
    std::vector<int> counts;
    float du = static_cast<float>(1.0 / width), dv = static_cast<float>(1.0 / height);
    float y0 = 0.0f, y1 = dv;
    for (int j = 0; j < height; ++j, y0 += dv, y1 += dv) {
        float x0 = 0.0f, x1 = du;
        for (int i = 0; i < width; ++i, x0 += du, x1 += du) {
            V2 footprint[4] = {V2(x0, y0), V2(x1, y0), V2(x1, y1), V2(x0, y1)};
            int count = 0;
            literal::areaSample(source, density, 4, footprint, &count);
            counts.push_back(count);
        }
    }
    return counts;
}

G_Image resampled(G_Image& source, int width, int height, float density)
{
    G_Image destination(static_cast<unsigned>(width), static_cast<unsigned>(height));
    destination.copyWithScale(&source, density);
    return destination;
}

bool sameBytes(G_Image const& a, G_Image const& b)
{
    return a.width() == b.width() && a.height() == b.height()
        && std::memcmp(a.getImageData(), b.getImageData(), static_cast<std::size_t>(a.width() * a.height()) * 4) == 0;
}

} // namespace

// Destination pixel (i, j) of a same-size resampling at density 1 takes one sample, half way
// between pixels (i, j), (i + 1, j), (i, j + 1) and (i + 1, j + 1), wrapping at the right and
// bottom: their truncated mean.
TEST(CopyWithScale, SameSizeAtDensityOneAveragesFourNeighbours)
{
    std::vector<Rgba> pixels(16, Rgba{0, 0, 0, 255});
    int const top[4] = {10, 20, 30, 40}, second[4] = {60, 70, 80, 90};
    for (int i = 0; i < 4; ++i) {
        pixels[static_cast<std::size_t>(i)].red = top[i];
        pixels[static_cast<std::size_t>(4 + i)].red = second[i];
    }
    G_Image source = makeImage(4, 4, pixels);
    G_Image destination = resampled(source, 4, 4, 1.0f);
    EXPECT_EQ(channels(destination[0]), (Rgba{40, 0, 0, 255}));
    EXPECT_EQ(channels(destination[3]), (Rgba{50, 0, 0, 255}));
    EXPECT_EQ(sampleCounts(source, 4, 4, 1.0f), std::vector<int>(16, 1));
}

// How many samples each pixel takes, by the footprint walk, and the colour of a uniform source
// that the library gives: the colour itself where the count's reciprocal is exact (1, 4, 16),
// and where there is no sample too, from the one sample taken at the footprint's centre;
// transparent black at density 0, which has no lattice at all.
TEST(CopyWithScale, SampleCountsAndUniformSources)
{
    struct Case {
        char const* name;
        int sourceSide, destinationSide;
        float density;
        int evenCount, oddCount; // pixels whose column and row are both odd take oddCount
    };
    Case const cases[] = {
        {"same size, density 2", 8, 8, 2.0f, 4, 4},
        {"halving, density 1", 8, 4, 1.0f, 4, 4},
        {"halving, density 2", 8, 4, 2.0f, 16, 16},
        {"doubling, density 1: only odd pixels", 4, 8, 1.0f, 0, 1},
        {"doubling, density 2", 4, 8, 2.0f, 1, 1},
        {"density 0", 4, 4, 0.0f, 0, 0},
    };
    Rgba const color = {37, 200, 255, 9};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        G_Image source = uniformImage(c.sourceSide, c.sourceSide, color);
        std::vector<int> counts = sampleCounts(source, c.destinationSide, c.destinationSide, c.density);
        G_Image destination = resampled(source, c.destinationSide, c.destinationSide, c.density);
        for (int j = 0; j < c.destinationSide; ++j) {
            for (int i = 0; i < c.destinationSide; ++i) {
                int const k = j * c.destinationSide + i;
                int const expected = (i % 2 == 1 && j % 2 == 1) ? c.oddCount : c.evenCount;
                EXPECT_EQ(counts[static_cast<std::size_t>(k)], expected) << i << ", " << j;
                EXPECT_EQ(channels(destination[k]), (c.density == 0.0f ? Rgba{0, 0, 0, 0} : color)) << i << ", " << j;
            }
        }
    }
}

// The footprint edges are sums of single-precision steps, so a footprint can miss its lattice
// line: at 70 x 46, same size at density 1, a whole row of pixels takes no sample. Each of them
// takes its footprint's centre sample instead, which here falls within a hair of its own
// source pixel, so the row is the source's row give or take one step of a channel, not
// transparent black.
TEST(CopyWithScale, FootprintsThatMissTheLatticeTakeTheirCentreSample)
{
    std::mt19937 random(46);
    G_Image source = randomImage(random, 70, 46);
    std::vector<int> counts = sampleCounts(source, 70, 46, 1.0f);
    int emptyRow = -1;
    for (int j = 0; j < 46; ++j)
        if (std::all_of(counts.begin() + j * 70, counts.begin() + (j + 1) * 70, [](int n) { return n == 0; }))
            emptyRow = j;
    ASSERT_GE(emptyRow, 0);
    G_Image destination = resampled(source, 70, 46, 1.0f);
    G_Image expected(70, 46);
    literal::copyWithScale(expected, source, 1.0f);
    EXPECT_TRUE(sameBytes(destination, expected));
    for (int i = 0; i < 70; ++i) {
        Rgba const got = channels(destination(i, emptyRow));
        Rgba const own = channels(source(i, emptyRow));
        EXPECT_LE(std::abs(got.red - own.red), 1) << i;
        EXPECT_LE(std::abs(got.green - own.green), 1) << i;
        EXPECT_LE(std::abs(got.blue - own.blue), 1) << i;
        EXPECT_LE(std::abs(got.alpha - own.alpha), 1) << i;
    }
}

// The 70 x 46 rose enlarged to 140 x 92 at density 2, as the demo does: one column and one row
// of footprints miss the lattice, and take their centre samples. No pixel is transparent black
// (the rose has none); the bytes are pinned.
TEST(CopyWithScale, TheRoseEnlargedTwiceHasNoHoles)
{
    G_Image rose((std::string(GIMAGE_SOURCE_DIR) + "/samples/rose.pcx").c_str());
    ASSERT_EQ(rose.width(), 70);
    ASSERT_EQ(rose.height(), 46);
    std::vector<int> counts = sampleCounts(rose, 140, 92, 2.0f);
    // One column and one row of the 140 x 92 footprints.
    EXPECT_EQ(std::count(counts.begin(), counts.end(), 0), 140 + 92 - 1);
    G_Image big(rose, 140, 92, 2.0f);
    G_Image expected(140, 92);
    literal::copyWithScale(expected, rose, 2.0f);
    EXPECT_TRUE(sameBytes(big, expected));
    for (int k = 0; k < 140 * 92; ++k)
        EXPECT_NE(channels(big[k]), (Rgba{0, 0, 0, 0})) << k % 140 << ", " << k / 140;
    EXPECT_EQ(pixelHash(big), 0x623f6bee4cc4bb33u);
}

// The library's resampling against the literal footprint walk and sampler, byte for byte, on
// random sources, destination sizes and densities, shrinking and enlarging, both ways at once.
TEST(CopyWithScale, MatchesTheLiteralTranscription)
{
    std::mt19937 random(1505);
    // Footprints of more lattice rows than the rows a footprint keeps, and of a fraction of one.
    struct Fixed {
        int width, height, destinationWidth, destinationHeight;
        float density;
    };
    for (Fixed const& f : {Fixed{37, 150, 3, 2, 1.5f}, Fixed{7, 9, 61, 53, 0.7f}, Fixed{1, 1, 5, 3, 3.0f}}) {
        G_Image source = randomImage(random, f.width, f.height);
        G_Image expected(static_cast<unsigned>(f.destinationWidth), static_cast<unsigned>(f.destinationHeight));
        literal::copyWithScale(expected, source, f.density);
        EXPECT_TRUE(sameBytes(resampled(source, f.destinationWidth, f.destinationHeight, f.density), expected))
            << f.width << "x" << f.height << " to " << f.destinationWidth << "x" << f.destinationHeight;
    }
    std::uniform_int_distribution<int> side(1, 40);
    int samples = 0;
    for (int k = 0; k < 300; ++k) {
        int const width = side(random), height = side(random);
        int const destinationWidth = k % 7 == 0 ? side(random) * 3 : side(random);
        int const destinationHeight = k % 11 == 0 ? side(random) * 3 : side(random);
        float const density = randomDensity(random) * (k % 13 == 0 ? 5.0f : 1.0f);
        G_Image source = randomImage(random, width, height);
        G_Image expected(static_cast<unsigned>(destinationWidth), static_cast<unsigned>(destinationHeight));
        samples += static_cast<int>(literal::copyWithScale(expected, source, density));
        G_Image got = resampled(source, destinationWidth, destinationHeight, density);
        ASSERT_TRUE(sameBytes(got, expected)) << width << "x" << height << " to " << destinationWidth << "x"
                                              << destinationHeight << " at density " << density;
    }
    EXPECT_GT(samples, 100000);
}

// Every path, on one thread and on several, against the literal transcription, byte for byte.
// The fixed cases reach each way the sampler takes footprints: the exact row sums of
// power-of-two scales (density 1, 2 and 4, halving and quartering), the sample-by-sample sweep
// of other scales, enlargements with footprints that miss the lattice, the first columns and
// rows whose samples wrap at densities above 2, footprints too large for a segment, and sizes
// that leave partial groups of four, and destinations on either side of the widest whose
// column edges are formed once for all rows. At density 0.5 and below, footprints on
// sixteenths whose lattice rows lie two or more pixel rows apart reach over more pixel rows
// than the exact route keeps sums for: they must be swept instead.
TEST(CopyWithScale, EveryPathAndThreadCountMatchesTheLiteralTranscription)
{
    struct Case {
        int width, height, destinationWidth, destinationHeight;
        float density;
    };
    std::vector<Case> cases = {
        {64, 64, 32, 32, 1.0f},
        {64, 48, 32, 24, 2.0f},
        {128, 96, 32, 24, 4.0f},
        {80, 64, 20, 16, 1.0f},
        {100, 77, 41, 29, 1.0f},
        {91, 53, 33, 47, 1.3f},
        {35, 23, 70, 46, 2.0f},
        {33, 21, 70, 46, 1.0f},
        {40, 30, 97, 61, 3.5f},
        {300, 200, 7, 5, 1.0f},
        {257, 129, 3, 2, 2.0f},
        {70, 46, 70, 46, 1.0f},
        {5, 3, 67, 13, 0.7f},
        {8192, 4, 4096, 2, 1.0f},
        {8200, 4, 4100, 2, 1.0f},
        {50, 4, 4200, 3, 0.9f},
        {128, 256, 64, 4, 0.5f},
        {64, 1024, 32, 8, 0.25f},
        {200, 64, 100, 1, 0.5f},
    };
    std::mt19937 random(1818);
    std::uniform_int_distribution<int> side(1, 60);
    for (int k = 0; k < 60; ++k) {
        int const width = side(random), height = side(random);
        cases.push_back(
            {width, height, side(random), side(random), randomDensity(random) * (k % 9 == 0 ? 3.0f : 1.0f)});
    }
    for (Case const& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " to " << c.destinationWidth << "x"
                                          << c.destinationHeight << " at density " << c.density);
        G_Image source = randomImage(random, c.width, c.height);
        G_Image expected(static_cast<unsigned>(c.destinationWidth), static_cast<unsigned>(c.destinationHeight));
        literal::copyWithScale(expected, source, c.density);
        for (gi::AreaPath path : kPaths) {
            if (!gi::areaPathAvailable(path))
                continue;
            for (int threads : {1, 2, 3, 7}) {
                G_Image got(static_cast<unsigned>(c.destinationWidth), static_cast<unsigned>(c.destinationHeight));
                gi::resampleOnThreads(
                    got.getImageData(), c.destinationWidth, c.destinationHeight, source, c.density, path, threads);
                ASSERT_TRUE(sameBytes(got, expected)) << "path " << static_cast<int>(path) << ", threads " << threads;
            }
        }
    }
}

namespace {

// The footprints each route finished in one resampling on one thread.
gi::RouteCounts routesOf(G_Image const& source, int width, int height, float density, gi::AreaPath path)
{
    G_Image destination(static_cast<unsigned>(width), static_cast<unsigned>(height));
    gi::RouteCounts const before = gi::routeCounts();
    gi::resample(destination.getImageData(), width, height, source, density, path, 1);
    gi::RouteCounts counts = gi::routeCounts();
    for (int k = 0; k < gi::kRouteCount; ++k)
        counts.finished[k] -= before.finished[k];
    return counts;
}

std::int64_t total(gi::RouteCounts const& counts)
{
    std::int64_t sum = 0;
    for (std::int64_t n : counts.finished)
        sum += n;
    return sum;
}

} // namespace

// The routes are chosen alike on every path, and each gives the same bytes, so only these
// counts show that a fast route is still taken. Halving at densities 1 and 2 puts every sample
// on a half pixel: the exact route takes every group of four footprints but the last of each
// row, whose last footprint blends the last column with the first (the sweep takes that group),
// on destinations on either side of the widest whose column edges are formed once.
TEST(SamplerRoutes, HalvingsTakeTheExactRoute)
{
    struct Case {
        int width, height;
        float density;
        std::int64_t exact, sweep;
    };
    Case const cases[] = {
        {128, 64, 1.0f, 32 * 60, 32 * 4},
        {128, 64, 2.0f, 32 * 60, 32 * 4},
        {8192, 4, 1.0f, 2 * 4092, 2 * 4},
        // 4097 footprints: the last one of a row is a group of its own.
        {8194, 4, 1.0f, 2 * 4096, 2 * 1},
    };
    std::mt19937 random(28);
    for (Case const& c : cases) {
        G_Image source = randomImage(random, c.width, c.height);
        for (gi::AreaPath path : kPaths) {
            if (!gi::areaPathAvailable(path))
                continue;
            SCOPED_TRACE(::testing::Message()
                << c.width << "x" << c.height << " at density " << c.density << ", path " << static_cast<int>(path));
            gi::RouteCounts const counts = routesOf(source, c.width / 2, c.height / 2, c.density, path);
            EXPECT_EQ(counts[gi::Route::Exact], c.exact);
            EXPECT_EQ(counts[gi::Route::Sweep], c.sweep);
            EXPECT_EQ(total(counts), c.exact + c.sweep);
        }
    }
}

// At other scales the sweep finishes every footprint of a segment (the exact route some of
// them): none is left to the routes that take footprints one by one.
TEST(SamplerRoutes, OtherScalesFinishInTheSweep)
{
    struct Case {
        int width, height, destinationWidth, destinationHeight;
        float density;
    };
    Case const cases[] = {
        {100, 77, 41, 29, 1.0f},
        {91, 53, 33, 47, 1.3f},
        {400, 400, 97, 97, 1.0f},
        {128, 256, 64, 4, 0.5f},
    };
    std::mt19937 random(29);
    for (Case const& c : cases) {
        G_Image source = randomImage(random, c.width, c.height);
        for (gi::AreaPath path : kPaths) {
            if (!gi::areaPathAvailable(path))
                continue;
            SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " to " << c.destinationWidth << "x"
                                              << c.destinationHeight << ", path " << static_cast<int>(path));
            gi::RouteCounts const counts = routesOf(source, c.destinationWidth, c.destinationHeight, c.density, path);
            EXPECT_GT(counts[gi::Route::Sweep], 0);
            EXPECT_EQ(counts[gi::Route::Exact] + counts[gi::Route::Sweep], c.destinationWidth * c.destinationHeight);
        }
    }
}

// Footprints of more lattice rows than the sweep keeps lines for, or too large for its band,
// are taken one by one as rectangles; so is every footprint of an image resampled onto
// itself, which is read while it is written.
TEST(SamplerRoutes, LargeFootprintsAndTheImageItselfTakeTheRectangle)
{
    std::mt19937 random(30);
    G_Image tall = randomImage(random, 37, 150);
    EXPECT_EQ(routesOf(tall, 3, 2, 1.5f, gi::AreaPath::Automatic)[gi::Route::Rectangle], 6);
    G_Image large = randomImage(random, 300, 200);
    EXPECT_EQ(routesOf(large, 7, 5, 1.0f, gi::AreaPath::Automatic)[gi::Route::Rectangle], 35);

    G_Image image = randomImage(random, 64, 48);
    gi::RouteCounts const before = gi::routeCounts();
    image.copyWithScale(&image, 3.0f);
    gi::RouteCounts const after = gi::routeCounts();
    EXPECT_EQ(after[gi::Route::Rectangle] - before[gi::Route::Rectangle], 64 * 48);
    EXPECT_EQ(total(after) - total(before), 64 * 48);
}

// A footprint that takes no sample is finished by the centre sample, at once where the sweep
// finds it empty; no other footprint is.
TEST(SamplerRoutes, FootprintsWithoutSamplesTakeTheCentre)
{
    struct Case {
        int width, height, destinationWidth, destinationHeight;
        float density;
    };
    Case const cases[] = {{35, 23, 70, 46, 2.0f}, {33, 21, 70, 46, 1.0f}, {70, 46, 70, 46, 1.0f}};
    std::mt19937 random(31);
    for (Case const& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " to " << c.destinationWidth << "x"
                                          << c.destinationHeight << " at density " << c.density);
        G_Image source = randomImage(random, c.width, c.height);
        std::vector<int> const counts = sampleCounts(source, c.destinationWidth, c.destinationHeight, c.density);
        std::int64_t const empty = std::count(counts.begin(), counts.end(), 0);
        ASSERT_GT(empty, 0);
        gi::RouteCounts const routes
            = routesOf(source, c.destinationWidth, c.destinationHeight, c.density, gi::AreaPath::Automatic);
        EXPECT_EQ(routes[gi::Route::Centre], empty);
        EXPECT_EQ(
            routes[gi::Route::Exact] + routes[gi::Route::Sweep], c.destinationWidth * c.destinationHeight - empty);
    }
}

#if !defined(_WIN32)

namespace {

struct StackJob {
    G_Image const* source;
    int width, height;
    float density;
    gi::AreaPath path;
};

bool allRows(void* context, int& first, int& end)
{
    int& given = *static_cast<int*>(context);
    first = 0;
    end = given;
    given = 0;
    return end > 0;
}

void* runStackJob(void* context)
{
    StackJob const& job = *static_cast<StackJob const*>(context);
    G_Image destination(static_cast<unsigned>(job.width), static_cast<unsigned>(job.height));
    int rows = job.height;
    gi::resampleRows(
        destination.getImageData(), job.width, job.height, *job.source, job.density, job.path, {allRows, &rows});
    return nullptr;
}

// The bytes of stack a thread used for the job: its stack is painted before it starts, and
// what is no longer paint after it ends was used.
std::size_t stackUsed(StackJob const& job)
{
    std::size_t const size = 4 << 20;
    std::vector<unsigned char> stack(size + 65536, 0xA5);
    unsigned char* base = stack.data() + (65536 - reinterpret_cast<std::uintptr_t>(stack.data()) % 65536);
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstack(&attributes, base, size);
    pthread_t thread;
    bool const started = pthread_create(&thread, &attributes, runStackJob, const_cast<StackJob*>(&job)) == 0;
    pthread_attr_destroy(&attributes);
    if (!started)
        return size;
    pthread_join(thread, nullptr);
    std::size_t untouched = 0;
    while (untouched < size && base[untouched] == 0xA5)
        ++untouched;
    return size - untouched;
}

} // namespace

// A worker thread of a resampling asks for kResampleStack: the deepest of its routes on every
// path, on destinations on either side of the widest whose column edges are kept for all rows,
// must need less.
TEST(ResampleStack, EveryRouteFitsTheStackThatWorkersAskFor)
{
    struct Case {
        int width, height, destinationWidth, destinationHeight;
        float density;
    };
    Case const cases[] = {
        {8192, 4, 4096, 2, 1.0f}, // exact, edges kept
        {8200, 4, 4100, 2, 0.9f}, // sweep, edges formed a segment at a time
        {37, 150, 3, 2, 1.5f}, // rectangle
        {35, 23, 70, 46, 2.0f}, // centre
    };
    std::mt19937 random(32);
    std::size_t deepest = 0;
    for (Case const& c : cases) {
        G_Image source = randomImage(random, c.width, c.height);
        for (gi::AreaPath path : kPaths) {
            if (!gi::areaPathAvailable(path))
                continue;
            std::size_t const used = stackUsed({&source, c.destinationWidth, c.destinationHeight, c.density, path});
            EXPECT_LT(used, gi::kResampleStack) << c.width << "x" << c.height << ", path " << static_cast<int>(path);
            deepest = used > deepest ? used : deepest;
        }
    }
    RecordProperty("deepest_stack_bytes", static_cast<int>(deepest));
    std::printf("the deepest resampling took %zu bytes of stack\n", deepest);
}

#endif

// Small rescalings stay on the caller's thread; large ones take up to the set count.
TEST(CopyWithScale, OnlyLargeRescalingsTakeThreads)
{
    std::mt19937 random(15);
    G_Image small = randomImage(random, 32, 32);
    EXPECT_EQ(gi::resampleThreads(16, 16, small, 1.0f, 15), 1);
    G_Image large = randomImage(random, 1024, 1024);
    int const threads = gi::resampleThreads(512, 512, large, 1.0f, 15);
    EXPECT_GT(threads, 1);
    EXPECT_LE(threads, 15);
    EXPECT_EQ(gi::resampleThreads(512, 512, large, 1.0f, 1), 1);
    EXPECT_EQ(gi::resampleThreads(512, 512, large, 0.0f, 15), 1);
    // Never more threads than rows.
    EXPECT_EQ(gi::resampleThreads(4096, 3, large, 1.0f, 15), 3);
}

TEST(ThreadCount, DefaultIsOnePerProcessorAndOneTurnsThreadsOff)
{
    int const processors = PL_processorCount();
    int const byDefault = processors < 256 ? processors : 256;
    EXPECT_GE(processors, 1);
    EXPECT_EQ(G_Image::getThreadCount(), byDefault);
    G_Image::setThreadCount(3);
    EXPECT_EQ(G_Image::getThreadCount(), 3);
    G_Image::setThreadCount(1);
    EXPECT_EQ(G_Image::getThreadCount(), 1);
    G_Image::setThreadCount(100000);
    EXPECT_EQ(G_Image::getThreadCount(), 256);
    for (int reset : {0, -4}) {
        G_Image::setThreadCount(7);
        G_Image::setThreadCount(reset);
        EXPECT_EQ(G_Image::getThreadCount(), byDefault) << reset;
    }
}

// Densities that are not positive are taken like 0: no lattice, no samples, transparent black
// everywhere. Infinite and huge ones put the lattice beyond the screen limit, so no footprint
// receives a sample and each takes one at its centre. All of them finish.
TEST(CopyWithScale, UnusableDensities)
{
    G_Image source = uniformImage(3, 2, {50, 60, 70, 80});
    float const inf = std::numeric_limits<float>::infinity();
    for (float density : {-1.0f, -0.0f, -inf, std::numeric_limits<float>::quiet_NaN(), inf, 1e30f}) {
        G_Image destination = resampled(source, 5, 4, density);
        G_Image expected(5, 4);
        literal::copyWithScale(expected, source, density);
        Rgba const color = density > 0.0f ? Rgba{50, 60, 70, 80} : Rgba{0, 0, 0, 0};
        for (int k = 0; k < 20; ++k) {
            EXPECT_EQ(channels(destination[k]), color) << density << " at " << k;
            EXPECT_EQ(channels(expected[k]), color) << density << " at " << k;
        }
    }
}

// The scaled construction takes the source's alpha flag and drops this image's bitmap and raw
// DDS data; it fills every pixel as copyWithScale does.
TEST(ScaledConstruction, TakesTheAlphaFlagAndDropsBitmapAndRawData)
{
    std::mt19937 random(3);
    for (bool alpha : {false, true}) {
        ImageAccess source;
        static_cast<G_Image&>(source) = randomImage(random, 6, 5);
        source.m_bAlphaChannel = alpha;
        ImageAccess image;
        image.construct(2, 2);
        ASSERT_NE(image.getDIB(), nullptr);
        image.m_pDdsFormatData = G_Image::allocateMemory(4);
        image.m_uDdsFormatSize = 4;
        image.m_bAlphaChannel = !alpha;
        image.construct(source, 4, 3, 2.0f);
        EXPECT_TRUE(image.isConstructed());
        EXPECT_EQ(image.containsAlphaChannel(), alpha);
        EXPECT_EQ(image.storedDIB(), nullptr);
        EXPECT_FALSE(image.isDdsFormat());
        EXPECT_EQ(image.getDdsFormatData(), nullptr);
        EXPECT_EQ(image.getDdsFormatSize(), 0u);
        G_Image expected(4, 3);
        literal::copyWithScale(expected, source, 2.0f);
        EXPECT_TRUE(sameBytes(image, expected));

        G_Image made(source, 4, 3, 2.0f);
        EXPECT_EQ(made.containsAlphaChannel(), alpha);
        EXPECT_TRUE(sameBytes(made, expected));
    }
}

TEST(ScaledConstruction, SelfAndEmptySources)
{
    std::mt19937 random(5);
    G_Image image = randomImage(random, 3, 2);
    G_Image before(image);
    image.construct(image, 7, 7, 1.0f);
    EXPECT_TRUE(sameBytes(image, before));

    G_Image empty;
    G_Image target = randomImage(random, 2, 2);
    target.construct(empty, 5, 5, 1.0f);
    EXPECT_TRUE(target.isConstructed());
    EXPECT_EQ(target.width(), 0);
    EXPECT_EQ(target.height(), 0);
    EXPECT_EQ(target.getImageData(), nullptr);
}

// copyWithScale onto itself reads the image while it writes it, pixel after pixel: the same as
// the literal walk over the same single buffer.
TEST(CopyWithScale, OntoItselfReadsWhatItHasWritten)
{
    std::mt19937 random(9);
    G_Image image = randomImage(random, 5, 4);
    G_Image expected(image);
    literal::copyWithScale(expected, expected, 1.0f);
    image.copyWithScale(&image, 1.0f);
    EXPECT_TRUE(sameBytes(image, expected));
}

TEST(RegionCopy, CopiesRowsWithEachImagesStride)
{
    std::mt19937 random(12);
    G_Image source = randomImage(random, 5, 4);
    G_Image destination = randomImage(random, 6, 3);
    G_Image before(destination);
    destination.copy(1, 0, &source, 2, 1, 3, 0);
    EXPECT_TRUE(sameBytes(destination, before));
    destination.copy(1, 1, &source, 2, 1, 3, 2);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 6; ++x) {
            bool inside = x >= 1 && x < 4 && y >= 1;
            G_Color const expected = inside ? source[(y - 1 + 1) * 5 + (x - 1 + 2)] : before[y * 6 + x];
            EXPECT_EQ(channels(destination[y * 6 + x]), channels(expected)) << x << ", " << y;
        }
    }
}

// Within one image the copy behaves as if the source rectangle were taken aside first.
TEST(RegionCopy, OverlappingRectanglesInOneImage)
{
    std::mt19937 random(13);
    for (int shift : {-1, 1}) {
        G_Image image = randomImage(random, 4, 4);
        G_Image before(image);
        image.copy(1 + shift, 1 + shift, &image, 1, 1, 2, 2);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x)
                EXPECT_EQ(channels(image[(1 + shift + y) * 4 + 1 + shift + x]), channels(before[(1 + y) * 4 + 1 + x]))
                    << shift << ": " << x << ", " << y;
    }
}

// A row of 2^30 pixels or more holds more bytes than an unsigned int counts: the copy must
// still move all of them, not the wrapped remainder. One image shifted right by one pixel
// over its whole width keeps the one row small enough to hold (4 GiB), where the copy has
// to reach the last pixel.
TEST(RegionCopy, RowsOfMoreBytesThanAnUnsignedIntCounts)
{
    int const width = (1 << 30) + 2;
    G_Image image;
    try {
        image.construct(static_cast<unsigned>(width), 1u);
    } catch (R_MemoryException_Allocation*) {
        GTEST_SKIP() << "no room for a row of " << width << " pixels";
    }
    image[0].set(1, 2, 3, 4);
    image[width - 2].set(10, 20, 30, 40);
    image.copy(1, 0, &image, 0, 0, width - 1, 1);
    EXPECT_EQ(channels(image[1]), (Rgba{1, 2, 3, 4}));
    EXPECT_EQ(channels(image[width - 1]), (Rgba{10, 20, 30, 40}));
}
