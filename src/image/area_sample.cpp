// Area sampling: the mean colour of an image over a polygon, the image tiling the plane.
//
// The polygon is scaled to the sampling lattice, cut into a fan of triangles, and each
// triangle is scanned row by row with its texture coordinates interpolated across it; every
// lattice point inside takes one bilinear sample with wrap-around. Every float step follows
// the sampler's rules to the bit: each stored quantity is rounded to float once, and terms
// the rules do not name stay in double within their expression.
//
// Where a single addition, subtraction, multiplication or division of two floats is stored
// as a float, the code writes it in float: forming it in double first and rounding after
// gives the same float (double carries more than twice the bits of float plus two), so the
// shorter form costs nothing in exactness.
//
// The work is split in two. Finding the samples (the scan, the wrap, the pixel indices and
// the weights) is scalar code, shared by every path. Each sample found is a Sample record;
// the records are then blended and summed by the kernels of one path: portable C++, SSE2 (two
// channels per register) or AVX2 (all four), chosen at run time. The kernels read the pixels
// as doubles from a small window that is converted once for many samples, and sum four
// destination pixels side by side so that the rounding of one pixel's sum after each sample
// waits on nothing of the others. Every kernel does, per channel, the same double operations
// in the same order, so all paths give the same bits.
//
// The scan state lives in each call's own objects rather than in module-wide storage, so
// calls on different images, or on one image from several threads, do not disturb each
// other.
#include "image/area_sample.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "G_Image.h"
#include "colour/colour_rules.h"
#include "image/cpu_features.h"

#if !defined(GIMAGE_PORTABLE) && (defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86))
#define GI_AREA_X86 1
#include <emmintrin.h>
#include <immintrin.h>
#if defined(_MSC_VER) && defined(__clang__) && !defined(__AVX2__)
// Clang in Microsoft's mode declares the wide intrinsics only when the whole unit is built
// for them; here only the functions marked for AVX2 use them.
#include <avx2intrin.h>
#include <avxintrin.h>
#endif
#define GI_SSE2 __attribute__((target("sse2")))
#define GI_AVX2 __attribute__((target("avx2")))
#else
#define GI_AREA_X86 0
#endif

namespace gi {

namespace {

// Vertices whose screen coordinates lie beyond 2^30 lattice units are refused: their row and
// column numbers would no longer fit the int rows of the scan, and no sensible polygon takes
// that many samples.
constexpr float kScreenLimit = 1073741824.0f;

// Images up to 2^24 pixels across hold their width and height exactly as floats, and every
// in-range texture coordinate below them keeps its fraction.
constexpr int kExactSize = 16777216;

struct ScanVertex {
    float screenX, screenY, textureU, textureV;
};

// Truncation toward zero of a row edge. Beyond +-2^61 the value stops there, so no
// conversion overflows; vertices within the screen limit never get near it.
inline std::int64_t truncateEdge(float value)
{
    if (value >= 2305843009213693952.0f)
        return 2305843009213693952LL;
    if (value <= -2305843009213693952.0f)
        return -2305843009213693952LL;
    return static_cast<std::int64_t>(value);
}

inline bool vertexUsable(float screenX, float screenY, float textureU, float textureV)
{
    // A NaN fails every comparison, so it is refused together with the infinities.
    return std::fabs(screenX) <= kScreenLimit && std::fabs(screenY) <= kScreenLimit && std::isfinite(textureU)
        && std::isfinite(textureV);
}

// ---- where a sample falls ----

// A sample's place along one axis: the pixel before it (index) and the one after it
// (index + 1, where the pixel after the last is the first), with their weights 1 - f and f.
struct Tap {
    int index;
    double before, after;
};

// One axis of the source image and the sampler's step along it, the same for u and v and
// for every loop that takes samples.
class Axis {
public:
    explicit Axis(int size)
        : m_size(size)
        , m_sizeF(static_cast<float>(size))
        , m_exact(size <= kExactSize)
    {
    }

    int size() const { return m_size; }
    bool exact() const { return m_exact; }

    // Wraps a finite coordinate in place (the samples after it step on from the wrapped
    // value) and finds its pixels and weights.
    void tap(float& coordinate, Tap& tap) const
    {
        if (!(coordinate >= 0.0f && coordinate < m_sizeF))
            coordinate = wrapCoordinate(coordinate, m_sizeF);
        float fraction;
        if (m_exact) {
            // trunc(c) is below the size here, and c - trunc(c) is exact in float.
            int const whole = static_cast<int>(coordinate);
            tap.index = whole;
            fraction = coordinate - static_cast<float>(whole);
        } else {
            // Above 2^24 the size may round up as a float, so trunc(c) can reach it and is
            // taken modulo the size, as is trunc(c + 1) = trunc(c) + 1.
            std::int64_t const whole = static_cast<std::int64_t>(coordinate);
            tap.index = static_cast<int>(whole % m_size);
            fraction = static_cast<float>(static_cast<double>(coordinate) - static_cast<double>(whole));
        }
        tap.before = 1.0 - static_cast<double>(fraction);
        tap.after = static_cast<double>(fraction);
    }

private:
    int m_size;
    float m_sizeF;
    bool m_exact;
};

// The image being sampled.
struct Source {
    explicit Source(G_Image const& image)
        : pixels(image.getImageData())
        , width(image.width())
        , height(image.height())
        , u(image.width())
        , v(image.height())
    {
    }

    // No samples can be taken from an image without pixels or without size.
    bool usable() const { return pixels != nullptr && width > 0 && height > 0; }

    // The scan vertex of the normalised point (x, y). Screen x is formed from W x in double,
    // not from the stored texture u: the product is not one the rules store on the way.
    ScanVertex vertex(float density, float x, float y) const
    {
        double const wx = static_cast<double>(width) * static_cast<double>(x);
        double const hy = static_cast<double>(height) * static_cast<double>(y);
        ScanVertex scan;
        scan.screenX = static_cast<float>(static_cast<double>(density) * wx);
        scan.screenY = static_cast<float>(static_cast<double>(density) * hy);
        scan.textureU = static_cast<float>(wx);
        scan.textureV = static_cast<float>(hy);
        return scan;
    }

    G_Color const* pixels;
    int width, height;
    Axis u, v;
};

// One sample: the top-left pixel of the four it blends, and the weights 1 - fu, fu, 1 - fv, fv.
struct Sample {
    std::int32_t column, row;
    double a, b, c, d;
};

inline Sample makeSample(Tap const& u, Tap const& v)
{
    return {u.index, v.index, u.before, u.after, v.before, v.after};
}

// ---- the kernels ----

// Pixels converted to doubles, four per pixel in memory order (blue, green, red, alpha): the
// pixel of image column c and row r at element ((r - originRow) columns + c - originColumn)
// times 4. The window holds each sample's right and lower neighbours at + 1 (the first column
// and row of the image after its last), so the kernels never wrap.
struct Window {
    double const* pixels;
    int columns;
    int originColumn, originRow;
};

inline std::ptrdiff_t windowOffset(Window const& window, Sample const& sample)
{
    return (static_cast<std::ptrdiff_t>(sample.row - window.originRow) * window.columns
               + (sample.column - window.originColumn))
        * 4;
}

// The bilinear blend of one channel, (p00 (1 - fu) + p10 fu)(1 - fv) + (p01 (1 - fu) + p11 fu) fv,
// in double, and the sum after adding it: formed in double, stored as a float. The vector
// kernels below spell the same operations for two or four channels at once.
inline double blend(double p00, double p10, double p01, double p11, double a, double b, double c, double d)
{
    return (p00 * a + p10 * b) * c + (p01 * a + p11 * b) * d;
}

inline double addToSum(double sum, double s)
{
    return static_cast<double>(static_cast<float>(sum + s));
}

inline std::uint32_t pixelWord(G_Color const* pixel)
{
    std::uint32_t word;
    std::memcpy(&word, pixel, sizeof word);
    return word;
}

// Every path's kernels: convert converts count pixels to doubles; accumulate adds count
// samples, in order, to one pixel's four sums; accumulate4 adds `steps` samples of each of
// four pixels, each pixel's samples in order, to their sums.
struct Kernels {
    void (*convert)(G_Color const* from, int count, double* to);
    void (*accumulate)(Window const& window, Sample const* samples, int count, double* sums);
    void (*accumulate4)(Window const& window, Sample const* const* lanes, int steps, double (*sums)[4]);
};

struct PortableKernels {
    static void convert(G_Color const* from, int count, double* to)
    {
        for (int i = 0; i < count; ++i, to += 4) {
            to[0] = from[i].m_uBlue;
            to[1] = from[i].m_uGreen;
            to[2] = from[i].m_uRed;
            to[3] = from[i].m_uAlpha;
        }
    }

    static void step(Window const& window, Sample const& s, std::ptrdiff_t stride, double* sums)
    {
        double const* p = window.pixels + windowOffset(window, s);
        double const* q = p + stride;
        for (int k = 0; k < 4; ++k)
            sums[k] = addToSum(sums[k], blend(p[k], p[4 + k], q[k], q[4 + k], s.a, s.b, s.c, s.d));
    }

    static void accumulate(Window const& window, Sample const* samples, int count, double* sums)
    {
        std::ptrdiff_t const stride = static_cast<std::ptrdiff_t>(window.columns) * 4;
        for (int i = 0; i < count; ++i)
            step(window, samples[i], stride, sums);
    }

    static void accumulate4(Window const& window, Sample const* const* lanes, int steps, double (*sums)[4])
    {
        std::ptrdiff_t const stride = static_cast<std::ptrdiff_t>(window.columns) * 4;
        for (int i = 0; i < steps; ++i)
            for (int lane = 0; lane < 4; ++lane)
                step(window, lanes[lane][i], stride, sums[lane]);
    }
};

#if GI_AREA_X86

// SSE2: blue and green in one register, red and alpha in another.
GI_SSE2 inline __m128d blend2(
    __m128d p00, __m128d p10, __m128d p01, __m128d p11, __m128d a, __m128d b, __m128d c, __m128d d)
{
    __m128d const upper = _mm_add_pd(_mm_mul_pd(p00, a), _mm_mul_pd(p10, b));
    __m128d const lower = _mm_add_pd(_mm_mul_pd(p01, a), _mm_mul_pd(p11, b));
    return _mm_add_pd(_mm_mul_pd(upper, c), _mm_mul_pd(lower, d));
}

GI_SSE2 inline __m128d addToSum2(__m128d sum, __m128d s)
{
    return _mm_cvtps_pd(_mm_cvtpd_ps(_mm_add_pd(sum, s)));
}

struct Sse2Kernels {
    GI_SSE2 static void convert(G_Color const* from, int count, double* to)
    {
        __m128i const zero = _mm_setzero_si128();
        for (int i = 0; i < count; ++i, to += 4) {
            __m128i const bytes = _mm_cvtsi32_si128(static_cast<int>(pixelWord(from + i)));
            __m128i const words = _mm_unpacklo_epi16(_mm_unpacklo_epi8(bytes, zero), zero);
            _mm_storeu_pd(to, _mm_cvtepi32_pd(words));
            _mm_storeu_pd(to + 2, _mm_cvtepi32_pd(_mm_unpackhi_epi64(words, words)));
        }
    }

    GI_SSE2 static void step(Window const& window, Sample const& s, std::ptrdiff_t stride, __m128d& low, __m128d& high)
    {
        double const* p = window.pixels + windowOffset(window, s);
        double const* q = p + stride;
        __m128d const a = _mm_set1_pd(s.a), b = _mm_set1_pd(s.b), c = _mm_set1_pd(s.c), d = _mm_set1_pd(s.d);
        low = addToSum2(
            low, blend2(_mm_loadu_pd(p), _mm_loadu_pd(p + 4), _mm_loadu_pd(q), _mm_loadu_pd(q + 4), a, b, c, d));
        high = addToSum2(high,
            blend2(_mm_loadu_pd(p + 2), _mm_loadu_pd(p + 6), _mm_loadu_pd(q + 2), _mm_loadu_pd(q + 6), a, b, c, d));
    }

    GI_SSE2 static void accumulate(Window const& window, Sample const* samples, int count, double* sums)
    {
        std::ptrdiff_t const stride = static_cast<std::ptrdiff_t>(window.columns) * 4;
        __m128d low = _mm_loadu_pd(sums), high = _mm_loadu_pd(sums + 2);
        for (int i = 0; i < count; ++i)
            step(window, samples[i], stride, low, high);
        _mm_storeu_pd(sums, low);
        _mm_storeu_pd(sums + 2, high);
    }

    GI_SSE2 static void accumulate4(Window const& window, Sample const* const* lanes, int steps, double (*sums)[4])
    {
        std::ptrdiff_t const stride = static_cast<std::ptrdiff_t>(window.columns) * 4;
        Sample const *s0 = lanes[0], *s1 = lanes[1], *s2 = lanes[2], *s3 = lanes[3];
        __m128d l0 = _mm_loadu_pd(sums[0]), h0 = _mm_loadu_pd(sums[0] + 2);
        __m128d l1 = _mm_loadu_pd(sums[1]), h1 = _mm_loadu_pd(sums[1] + 2);
        __m128d l2 = _mm_loadu_pd(sums[2]), h2 = _mm_loadu_pd(sums[2] + 2);
        __m128d l3 = _mm_loadu_pd(sums[3]), h3 = _mm_loadu_pd(sums[3] + 2);
        for (int i = 0; i < steps; ++i) {
            step(window, s0[i], stride, l0, h0);
            step(window, s1[i], stride, l1, h1);
            step(window, s2[i], stride, l2, h2);
            step(window, s3[i], stride, l3, h3);
        }
        _mm_storeu_pd(sums[0], l0);
        _mm_storeu_pd(sums[0] + 2, h0);
        _mm_storeu_pd(sums[1], l1);
        _mm_storeu_pd(sums[1] + 2, h1);
        _mm_storeu_pd(sums[2], l2);
        _mm_storeu_pd(sums[2] + 2, h2);
        _mm_storeu_pd(sums[3], l3);
        _mm_storeu_pd(sums[3] + 2, h3);
    }
};

// AVX2: the four channels of a pixel in one register. No fused multiply-adds: every product
// and sum is rounded on its own, as the blend rule has it.
GI_AVX2 inline __m256d blend4(
    __m256d p00, __m256d p10, __m256d p01, __m256d p11, __m256d a, __m256d b, __m256d c, __m256d d)
{
    __m256d const upper = _mm256_add_pd(_mm256_mul_pd(p00, a), _mm256_mul_pd(p10, b));
    __m256d const lower = _mm256_add_pd(_mm256_mul_pd(p01, a), _mm256_mul_pd(p11, b));
    return _mm256_add_pd(_mm256_mul_pd(upper, c), _mm256_mul_pd(lower, d));
}

GI_AVX2 inline __m256d addToSum4(__m256d sum, __m256d s)
{
    return _mm256_cvtps_pd(_mm256_cvtpd_ps(_mm256_add_pd(sum, s)));
}

struct Avx2Kernels {
    GI_AVX2 static void convert(G_Color const* from, int count, double* to)
    {
        int i = 0;
        for (; i + 2 <= count; i += 2, to += 8) {
            __m256i const words = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<__m128i const*>(from + i)));
            _mm256_storeu_pd(to, _mm256_cvtepi32_pd(_mm256_castsi256_si128(words)));
            _mm256_storeu_pd(to + 4, _mm256_cvtepi32_pd(_mm256_extracti128_si256(words, 1)));
        }
        if (i < count) {
            __m256i const words = _mm256_cvtepu8_epi32(_mm_cvtsi32_si128(static_cast<int>(pixelWord(from + i))));
            _mm256_storeu_pd(to, _mm256_cvtepi32_pd(_mm256_castsi256_si128(words)));
        }
    }

    GI_AVX2 static __m256d step(Window const& window, Sample const& s, std::ptrdiff_t stride, __m256d sum)
    {
        double const* p = window.pixels + windowOffset(window, s);
        double const* q = p + stride;
        return addToSum4(sum,
            blend4(_mm256_loadu_pd(p), _mm256_loadu_pd(p + 4), _mm256_loadu_pd(q), _mm256_loadu_pd(q + 4),
                _mm256_broadcast_sd(&s.a), _mm256_broadcast_sd(&s.b), _mm256_broadcast_sd(&s.c),
                _mm256_broadcast_sd(&s.d)));
    }

    GI_AVX2 static void accumulate(Window const& window, Sample const* samples, int count, double* sums)
    {
        std::ptrdiff_t const stride = static_cast<std::ptrdiff_t>(window.columns) * 4;
        __m256d sum = _mm256_loadu_pd(sums);
        for (int i = 0; i < count; ++i)
            sum = step(window, samples[i], stride, sum);
        _mm256_storeu_pd(sums, sum);
    }

    GI_AVX2 static void accumulate4(Window const& window, Sample const* const* lanes, int steps, double (*sums)[4])
    {
        std::ptrdiff_t const stride = static_cast<std::ptrdiff_t>(window.columns) * 4;
        Sample const *s0 = lanes[0], *s1 = lanes[1], *s2 = lanes[2], *s3 = lanes[3];
        __m256d sum0 = _mm256_loadu_pd(sums[0]), sum1 = _mm256_loadu_pd(sums[1]);
        __m256d sum2 = _mm256_loadu_pd(sums[2]), sum3 = _mm256_loadu_pd(sums[3]);
        for (int i = 0; i < steps; ++i) {
            sum0 = step(window, s0[i], stride, sum0);
            sum1 = step(window, s1[i], stride, sum1);
            sum2 = step(window, s2[i], stride, sum2);
            sum3 = step(window, s3[i], stride, sum3);
        }
        _mm256_storeu_pd(sums[0], sum0);
        _mm256_storeu_pd(sums[1], sum1);
        _mm256_storeu_pd(sums[2], sum2);
        _mm256_storeu_pd(sums[3], sum3);
    }
};

#endif

// Constant tables, made before any code runs, so that threads may read them at once.
constexpr Kernels kPortableKernels
    = {PortableKernels::convert, PortableKernels::accumulate, PortableKernels::accumulate4};
#if GI_AREA_X86
constexpr Kernels kSse2Kernels = {Sse2Kernels::convert, Sse2Kernels::accumulate, Sse2Kernels::accumulate4};
constexpr Kernels kAvx2Kernels = {Avx2Kernels::convert, Avx2Kernels::accumulate, Avx2Kernels::accumulate4};
#endif

Kernels const& kernelsFor(AreaPath path)
{
#if GI_AREA_X86
    switch (chosenAreaPath(path)) {
    case AreaPath::Avx2:
        return kAvx2Kernels;
    case AreaPath::Sse2:
        return kSse2Kernels;
    default:
        break;
    }
#else
    (void)path;
#endif
    return kPortableKernels;
}

// ---- windows and the sums of one pixel ----

// The columns and rows of the top-left pixels of some samples.
struct Bounds {
    int minColumn, maxColumn, minRow, maxRow;

    void clear()
    {
        minColumn = minRow = 2147483647;
        maxColumn = maxRow = -1;
    }
    bool empty() const { return maxColumn < 0; }
    void addColumn(int column)
    {
        minColumn = column < minColumn ? column : minColumn;
        maxColumn = column > maxColumn ? column : maxColumn;
    }
    void addRow(int row)
    {
        minRow = row < minRow ? row : minRow;
        maxRow = row > maxRow ? row : maxRow;
    }
    void add(Bounds const& other)
    {
        addColumn(other.minColumn);
        addColumn(other.maxColumn);
        addRow(other.minRow);
        addRow(other.maxRow);
    }
    // The pixels of the window that holds these samples with their neighbours.
    std::int64_t windowPixels() const
    {
        return (static_cast<std::int64_t>(maxColumn) - minColumn + 2)
            * (static_cast<std::int64_t>(maxRow) - minRow + 2);
    }
};

// Converts the window of the given bounds; its last column may be the image's width and its
// last row its height, which hold the first column and row again.
Window fillWindow(Kernels const& kernels, Source const& source, Bounds const& bounds, double* pixels)
{
    Window window = {pixels, bounds.maxColumn - bounds.minColumn + 2, bounds.minColumn, bounds.minRow};
    int const lastColumn = bounds.maxColumn + 1;
    int const inside = (lastColumn < source.width ? lastColumn : source.width - 1) - bounds.minColumn + 1;
    double* out = pixels;
    for (int row = bounds.minRow; row <= bounds.maxRow + 1; ++row) {
        G_Color const* line = source.pixels + static_cast<std::ptrdiff_t>(row < source.height ? row : 0) * source.width;
        kernels.convert(line + bounds.minColumn, inside, out);
        if (lastColumn == source.width)
            kernels.convert(line, 1, out + static_cast<std::ptrdiff_t>(inside) * 4);
        out += static_cast<std::ptrdiff_t>(window.columns) * 4;
    }
    return window;
}

// Gives each sample a window of its own four pixels, for samples spread too far apart for
// one window: sample i reads rows 2i and 2i + 1 of a window two pixels wide.
Window fillBlocks(Kernels const& kernels, Source const& source, Sample* samples, int count, double* pixels)
{
    for (int i = 0; i < count; ++i) {
        Sample& s = samples[i];
        int const column1 = s.column + 1 == source.width ? 0 : s.column + 1;
        int const row1 = s.row + 1 == source.height ? 0 : s.row + 1;
        G_Color const* line0 = source.pixels + static_cast<std::ptrdiff_t>(s.row) * source.width;
        G_Color const* line1 = source.pixels + static_cast<std::ptrdiff_t>(row1) * source.width;
        double* out = pixels + static_cast<std::ptrdiff_t>(i) * 16;
        if (column1 == s.column + 1) {
            kernels.convert(line0 + s.column, 2, out);
            kernels.convert(line1 + s.column, 2, out + 8);
        } else {
            kernels.convert(line0 + s.column, 1, out);
            kernels.convert(line0 + column1, 1, out + 4);
            kernels.convert(line1 + s.column, 1, out + 8);
            kernels.convert(line1 + column1, 1, out + 12);
        }
        s.column = 0;
        s.row = 2 * i;
    }
    return {pixels, 2, 0, 0};
}

// The mean of a pixel's samples: each sum times 1 / count (a float), the product stored as a
// float and converted by the 64-bit truncation. No samples give transparent black.
G_Color meanOf(double const* sums, int count)
{
    float const factor = count == 0 ? 0.0f : static_cast<float>(1.0 / static_cast<double>(count));
    auto channel = [factor](double sum) {
        return truncate64(static_cast<double>(static_cast<float>(sum * static_cast<double>(factor))));
    };
    G_Color result;
    result.m_uBlue = channel(sums[0]);
    result.m_uGreen = channel(sums[1]);
    result.m_uRed = channel(sums[2]);
    result.m_uAlpha = channel(sums[3]);
    return result;
}

// Room for the samples and the converted pixels of a batch, on the stack of the thread that
// samples: nothing is allocated.
struct Workspace {
    static constexpr int kSamples = 512;
    static constexpr int kWindowPixels = 512;
    // A batch of samples spread too far for one window gives each its own four pixels.
    static constexpr int kSpreadSamples = kWindowPixels / 4;
    Sample samples[kSamples];
    double window[kWindowPixels * 4];
};

// The samples of one pixel, or of one polygon, taken in batches: each batch is converted as
// one window where its samples lie close together, and summed on one lane.
class PixelSums {
public:
    PixelSums(Kernels const& kernels, Source const& source, Workspace& workspace)
        : m_kernels(kernels)
        , m_source(source)
        , m_workspace(workspace)
    {
        m_bounds.clear();
    }

    void add(Sample const& sample)
    {
        m_workspace.samples[m_batch++] = sample;
        m_bounds.addColumn(sample.column);
        m_bounds.addRow(sample.row);
        if (m_batch == Workspace::kSpreadSamples)
            flush();
    }

    // Samples along one line of the source, from u on, u stepping by dudx: the scan of a
    // footprint's rows.
    template <class Line> void run(Line const& line, float u, float dudx, std::int64_t n)
    {
        for (; n > 0; --n, u += dudx) {
            // Once u is not finite it stays so: the rest of the run is left out.
            if (!std::isfinite(u))
                return;
            Tap tap;
            m_source.u.tap(u, tap);
            add(makeSample(tap, line.tap));
        }
    }

    int count() const { return m_count + m_batch; }

    G_Color mean()
    {
        flush();
        return meanOf(m_sums, m_count);
    }

private:
    void flush()
    {
        if (m_batch == 0)
            return;
        Window const window = m_bounds.windowPixels() <= Workspace::kWindowPixels
            ? fillWindow(m_kernels, m_source, m_bounds, m_workspace.window)
            : fillBlocks(m_kernels, m_source, m_workspace.samples, m_batch, m_workspace.window);
        m_kernels.accumulate(window, m_workspace.samples, m_batch, m_sums);
        m_count += m_batch;
        m_batch = 0;
        m_bounds.clear();
    }

    Kernels const& m_kernels;
    Source const& m_source;
    Workspace& m_workspace;
    Bounds m_bounds;
    double m_sums[4] = {0.0, 0.0, 0.0, 0.0};
    int m_count = 0;
    int m_batch = 0;
};

// ---- the triangle scan ----

struct ScanState {
    int firstRow, endRow;
    float leftX, rightX, leftSlope, rightSlope;
    float referenceX, rowU, rowV;
    float dudx, dvdx, dudy, dvdy;
};

void scanRows(Source const& source, ScanState& s, PixelSums& sums)
{
    for (int r = s.firstRow; r < s.endRow; ++r) {
        float const leftX = s.leftX;
        float const rightX = s.rightX;
        // A row whose edges are not numbers has no samples.
        if (!std::isnan(leftX) && !std::isnan(rightX)) {
            std::int64_t const xl = truncateEdge(leftX);
            std::int64_t const xr = truncateEdge(rightX);
            if (xl < xr) {
                // The offset to the first sample, (xl + 1) - reference x, taken as the rule
                // spells it and stored as a float.
                float const offset = static_cast<float>((1.0 - (static_cast<double>(leftX) - static_cast<double>(xl)))
                    - (static_cast<double>(s.referenceX) - static_cast<double>(leftX)));
                // The texture position of the first sample, moved half a pixel so that pixel
                // (i, j) is centred at (i + 0.5, j + 0.5).
                float u = static_cast<float>(
                    static_cast<double>(s.rowU) + static_cast<double>(s.dudx) * static_cast<double>(offset) - 0.5);
                float v = static_cast<float>(
                    static_cast<double>(s.rowV) + static_cast<double>(s.dvdx) * static_cast<double>(offset) - 0.5);
                for (std::int64_t k = xr - xl; k > 0; --k, u += s.dudx, v += s.dvdx) {
                    // A texture position that is not finite has no place in the image: the
                    // sample is left out, neither summed nor counted, and neither coordinate
                    // is wrapped.
                    if (!std::isfinite(u) || !std::isfinite(v))
                        continue;
                    Tap tu, tv;
                    source.u.tap(u, tu);
                    source.v.tap(v, tv);
                    sums.add(makeSample(tu, tv));
                }
            }
        }
        s.leftX += s.leftSlope;
        s.rightX += s.rightSlope;
        s.rowU += s.dudy;
        s.rowV += s.dvdy;
    }
}

void scanTriangle(Source const& source, ScanVertex const& a, ScanVertex const& b, ScanVertex const& c, PixelSums& sums)
{
    ScanVertex const* P = &a;
    ScanVertex const* Q = &b;
    ScanVertex const* R = &c;
    ScanVertex const *V0, *V1, *V2;
    float dx1, dy1, dx2, dy2, dx3, dy3, inverse;
    for (;;) {
        // Rotate, keeping the cyclic order, so that the first vertex has the least screen y.
        V0 = P;
        V1 = Q;
        V2 = R;
        if (Q->screenY < P->screenY) {
            if (R->screenY <= Q->screenY) {
                V0 = R;
                V1 = P;
                V2 = Q;
            } else {
                V0 = Q;
                V1 = R;
                V2 = P;
            }
        }
        if (V2->screenY < V0->screenY) {
            ScanVertex const* third = V2;
            V2 = V1;
            V1 = V0;
            V0 = third;
        }
        dx1 = V1->screenX - V0->screenX;
        dy1 = V1->screenY - V0->screenY;
        dx2 = V2->screenX - V0->screenX;
        dy2 = V2->screenY - V0->screenY;
        dx3 = V2->screenX - V1->screenX;
        dy3 = V2->screenY - V1->screenY;
        // D is a quantity of its own and is stored as a float before its inverse is taken.
        float D = static_cast<float>(
            static_cast<double>(dx1) * static_cast<double>(dy2) - static_cast<double>(dx2) * static_cast<double>(dy1));
        // A triangle of zero area takes no samples; one so thin that the inverse of its D
        // overflows a float takes none either, rather than sampling along infinite gradients.
        if (D == 0.0f)
            return;
        inverse = 1.0f / D;
        if (!std::isfinite(inverse))
            return;
        // Exchanging V1 and V2 keeps V0 on top and gives exactly -D, so this turns at most once.
        if (inverse < 0.0f) {
            P = V0;
            Q = V2;
            R = V1;
            continue;
        }
        break;
    }
    float const x0 = V0->screenX, y0 = V0->screenY;
    float const x1 = V1->screenX, y1 = V1->screenY;
    float const x2 = V2->screenX, y2 = V2->screenY;

    ScanState s;
    // Rows: truncation toward zero, as for every screen coordinate, negative ones included.
    // The screen limit keeps the values within int.
    int const y0i = static_cast<int>(y0);
    int const y1i = static_cast<int>(y1);
    int const y2i = static_cast<int>(y2);
    s.firstRow = y0i;
    s.endRow = y1i < y2i ? y1i : y2i;
    // The prestep is a stored quantity; y0 - y0i is exact.
    float const py = 1.0f - (y0 - static_cast<float>(y0i));

    // An edge of no height never reaches a scanned row (a part has rows only where both its
    // edges descend), so its slope is left at 0 rather than divided by zero.
    s.leftSlope = dy2 == 0.0f ? 0.0f : dx2 / dy2;
    s.rightSlope = dy1 == 0.0f ? 0.0f : dx1 / dy1;
    s.leftX = static_cast<float>(static_cast<double>(x0) + static_cast<double>(s.leftSlope) * static_cast<double>(py));
    s.rightX
        = static_cast<float>(static_cast<double>(x0) + static_cast<double>(s.rightSlope) * static_cast<double>(py));

    double const u0 = V0->textureU, u1 = V1->textureU, u2 = V2->textureU;
    double const v0 = V0->textureV, v1 = V1->textureV, v2 = V2->textureV;
    double const ddx1 = dx1, ddy1 = dy1, ddx2 = dx2, ddy2 = dy2, ddx3 = dx3, ddy3 = dy3, dinv = inverse;
    s.dudx = static_cast<float>((ddy2 * u1 - ddy3 * u0 - ddy1 * u2) * dinv);
    s.dudy = static_cast<float>((ddx3 * u0 - ddx2 * u1 + ddx1 * u2) * dinv);
    s.dvdx = static_cast<float>((ddy2 * v1 - ddy3 * v0 - ddy1 * v2) * dinv);
    s.dvdy = static_cast<float>((ddx3 * v0 - ddx2 * v1 + ddx1 * v2) * dinv);
    s.referenceX = x0;
    s.rowU = static_cast<float>(u0 + static_cast<double>(s.dudy) * static_cast<double>(py));
    s.rowV = static_cast<float>(v0 + static_cast<double>(s.dvdy) * static_cast<double>(py));

    scanRows(source, s, sums);
    if (y1i == y2i)
        return;
    // The lower part: the edge that ends first is replaced by the third edge. Its prestep
    // 1 - (y - trunc(y)) is not a stored quantity and stays in double.
    if (y2i > y1i) {
        s.rightSlope = dx3 / dy3;
        s.rightX = static_cast<float>(static_cast<double>(x1)
            + static_cast<double>(s.rightSlope) * (1.0 - (static_cast<double>(y1) - static_cast<double>(y1i))));
        s.firstRow = y1i;
        s.endRow = y2i;
    } else {
        s.leftSlope = dx3 / dy3;
        s.leftX = static_cast<float>(static_cast<double>(x2)
            + static_cast<double>(s.leftSlope) * (1.0 - (static_cast<double>(y2) - static_cast<double>(y2i))));
        s.firstRow = y2i;
        s.endRow = y1i;
    }
    scanRows(source, s, sums);
}

// ---- footprint rectangles ----

// A sample line of a footprint: v moved half a pixel and wrapped, as its tap. A v that is not
// finite leaves the line without samples.
struct Line {
    bool usable;
    Tap tap;
};

inline Line lineAt(Source const& source, float rowV)
{
    Line line;
    float v = static_cast<float>(static_cast<double>(rowV) - 0.5);
    line.usable = std::isfinite(v);
    if (line.usable)
        source.v.tap(v, line.tap);
    else
        line.tap = {0, 0.0, 0.0};
    return line;
}

// The top and bottom edge of a row of footprints, shared by every pixel of the destination
// row.
struct FootprintRow {
    bool usable;
    float top, bottom; // screen y
    float topV, bottomV; // texture v
    float height; // bottom - top
    int topRow; // top truncated toward zero
    int rows; // lattice rows inside: trunc(bottom) - trunc(top)
    float prestep; // 1 - (top - trunc(top)), as the triangle set-up stores it
};

// What the two triangles of a footprint rectangle share that hangs only on the destination
// row and on the rectangle's width: its sample lines above all, the same for most pixels of
// a row, so each width's are made once.
struct WidthTerms {
    static constexpr int kLines = 32;
    float width;
    bool usable; // D is not 0 and its inverse is finite
    double inverse;
    float dvdy, slope, rowV;
    Line lines[kLines]; // the first min(rows, kLines) sample lines
};

class WidthCache {
public:
    void clear()
    {
        m_used = 0;
        m_oldest = 0;
    }

    WidthTerms const& terms(Source const& source, FootprintRow const& row, float width)
    {
        for (int i = 0; i < m_used; ++i)
            if (m_entries[i].width == width)
                return m_entries[i];
        // The oldest entry gives way; rows of pixels repeat few widths.
        int slot = m_used;
        if (m_used < kEntries) {
            ++m_used;
        } else {
            slot = m_oldest;
            m_oldest = (m_oldest + 1) % kEntries;
        }
        WidthTerms& t = m_entries[slot];
        t.width = width;
        // D = w h: the other product of the set-up has a zero factor (see emitRectangle).
        float const D = static_cast<float>(static_cast<double>(width) * static_cast<double>(row.height));
        float const inverse = D == 0.0f ? 0.0f : 1.0f / D;
        t.usable = D != 0.0f && std::isfinite(inverse);
        t.inverse = inverse;
        double const dw = width;
        t.dvdy = static_cast<float>((dw * row.bottomV - dw * row.topV) * t.inverse);
        t.slope = width / row.height;
        t.rowV = static_cast<float>(
            static_cast<double>(row.topV) + static_cast<double>(t.dvdy) * static_cast<double>(row.prestep));
        float rowV = t.rowV;
        int const kept = row.rows < WidthTerms::kLines ? row.rows : WidthTerms::kLines;
        for (int k = 0; k < kept; ++k, rowV += t.dvdy)
            t.lines[k] = lineAt(source, rowV);
        return t;
    }

private:
    static constexpr int kEntries = 4;
    WidthTerms m_entries[kEntries];
    int m_used = 0;
    int m_oldest = 0;
};

// The column edges of a footprint: screen x and texture u.
struct ColumnEdge {
    float screenX, textureU;
};

// The samples of the footprint rectangle ((l, t), (r, t), (r, b), (l, b)) of copyWithScale,
// with l < r and t < b in screen units, exactly as its fan of two triangles (A, B, C) and
// (A, C, D) takes them, in their order: all rows of the first triangle, then all rows of the
// second. The shortcut rests on what the triangle set-up gives for these vertices (w = r - l
// and h = b - t as floats), each quantity the one the set-up forms, up to the sign of a zero:
// - Neither triangle is rotated (the first vertex has the least y and the third is not above
//   it) and both have D = w h > 0 (the other product has a zero factor), so neither is turned
//   round, and both have the same inverse 1 / D.
// - (A, B, C): V1 has V0's y, so its upper part has no rows and its lower part runs from row
//   trunc(t) to trunc(b) with the left edge A to C (slope w / h, starting at l + slope py) and
//   the right edge B to C (slope 0 / h = 0, so right x stays r).
// - (A, C, D): V1 and V2 share a row, so only the upper part is scanned, over the same rows,
//   with the left edge A to D (slope 0, left x stays l) and the right edge A to C: the same
//   slope and start as the first triangle's diagonal, so both walk the same diagonal.
// - Gradients, with P, Q, M, N the exact double products h uC, h uA, w vA, w vC: du/dx is
//   (P - Q) - 0 uC in the first and (P - 0 uA) - Q in the second triangle, dv/dy is
//   (0 vA - M) + N and (-w vA - 0 vC) + N; removing a zero term changes a sum at most in the
//   sign of a zero, so each pair is equal, and the two triangles share row v. dv/dx is
//   (h vA - h vA) - 0 vC and (h vC - 0 vA) - h vC, du/dy (0 uA - w uC) + w uC and
//   (-w uA - 0 uC) + w uA: zero. So row u stays u of A, and v keeps its value along a row:
//   each row is one sample line.
// - The offset of the second triangle's rows, (1 - (l - trunc(l))) - (l - l), loses its last
//   term the same way: every row of that triangle starts at the same u and steps alike, so
//   its rows take the same taps.
// Zeros of either sign are only ever added to a coordinate or multiply a weight of a pixel
// blend, and the sign of a zero coordinate or weight changes no sample, so these give the
// triangles' samples bit for bit. Returns false, having taken nothing, where the shortcut
// does not apply; the triangles then do it.
template <class Sink>
bool emitRectangle(Source const& source, FootprintRow const& row, WidthTerms const& terms, ColumnEdge const& left,
    ColumnEdge const& right, Sink& sink)
{
    if (!terms.usable)
        return false;
    double const dh = row.height;
    double const uA = left.textureU, uC = right.textureU;
    float const dudx = static_cast<float>((dh * uC - dh * uA) * terms.inverse);
    float const diagonalStart = static_cast<float>(
        static_cast<double>(left.screenX) + static_cast<double>(terms.slope) * static_cast<double>(row.prestep));
    std::int64_t const leftColumn = truncateEdge(left.screenX);
    std::int64_t const rightColumn = truncateEdge(right.screenX);
    int const rows = row.rows;
    auto lineOf = [&](int k, float rowV) { return k < WidthTerms::kLines ? terms.lines[k] : lineAt(source, rowV); };

    // (A, B, C): from the diagonal to r.
    float diagonal = diagonalStart;
    float rowV = terms.rowV;
    for (int k = 0; k < rows; ++k, diagonal += terms.slope, rowV += terms.dvdy) {
        std::int64_t const diagonalColumn = truncateEdge(diagonal);
        if (diagonalColumn >= rightColumn)
            continue;
        Line const line = lineOf(k, rowV);
        if (!line.usable)
            continue;
        float const offset
            = static_cast<float>((1.0 - (static_cast<double>(diagonal) - static_cast<double>(diagonalColumn)))
                - (static_cast<double>(left.screenX) - static_cast<double>(diagonal)));
        float const u = static_cast<float>(uA + static_cast<double>(dudx) * static_cast<double>(offset) - 0.5);
        sink.run(line, u, dudx, rightColumn - diagonalColumn);
    }
    // (A, C, D): from l to the diagonal.
    float const offset
        = static_cast<float>(1.0 - (static_cast<double>(left.screenX) - static_cast<double>(leftColumn)));
    float const u = static_cast<float>(uA + static_cast<double>(dudx) * static_cast<double>(offset) - 0.5);
    sink.beginSharedRuns(u, dudx);
    diagonal = diagonalStart;
    rowV = terms.rowV;
    for (int k = 0; k < rows; ++k, diagonal += terms.slope, rowV += terms.dvdy) {
        std::int64_t const diagonalColumn = truncateEdge(diagonal);
        if (leftColumn >= diagonalColumn)
            continue;
        Line const line = lineOf(k, rowV);
        if (line.usable)
            sink.sharedRun(line, diagonalColumn - leftColumn);
    }
    return true;
}

// The runs of the second triangle all start at one u and step alike, so their taps are found
// once and kept for the rows after the first (as far as the room for them goes).
class SharedTaps {
public:
    void begin(float u, float dudx)
    {
        m_next = u;
        m_dudx = dudx;
        m_found = 0;
        m_ended = false;
    }

    // Calls take(tap) for the first n taps of the run, left out from where u stops being finite.
    template <class Take> void run(Axis const& axis, std::int64_t n, Take take)
    {
        while (m_found < n && m_found < kKept && !m_ended) {
            if (!std::isfinite(m_next)) {
                m_ended = true;
                break;
            }
            axis.tap(m_next, m_taps[m_found++]);
            m_next += m_dudx;
        }
        std::int64_t const kept = n < m_found ? n : m_found;
        for (int i = 0; i < kept; ++i)
            take(m_taps[i]);
        if (n <= kKept || m_ended)
            return;
        float u = m_next;
        for (std::int64_t k = n - kKept; k > 0; --k, u += m_dudx) {
            if (!std::isfinite(u))
                return;
            Tap tap;
            axis.tap(u, tap);
            take(tap);
        }
    }

private:
    static constexpr int kKept = 64;
    Tap m_taps[kKept];
    float m_next = 0.0f, m_dudx = 0.0f;
    int m_found = 0;
    bool m_ended = false;
};

// PixelSums as a sink of footprint rows.
class PixelSink {
public:
    PixelSink(Source const& source, PixelSums& sums)
        : m_source(source)
        , m_sums(sums)
    {
    }
    void run(Line const& line, float u, float dudx, std::int64_t n) { m_sums.run(line, u, dudx, n); }
    void beginSharedRuns(float u, float dudx) { m_shared.begin(u, dudx); }
    void sharedRun(Line const& line, std::int64_t n)
    {
        m_shared.run(m_source.u, n, [&](Tap const& tap) { m_sums.add(makeSample(tap, line.tap)); });
    }

private:
    Source const& m_source;
    PixelSums& m_sums;
    SharedTaps m_shared;
};

// ---- tiles: footprints summed four at a time ----

// Consecutive destination pixels whose samples all lie in one small window of the source:
// the window is converted once, and the pixels are summed four side by side.
class Tile {
public:
    Tile(Kernels const& kernels, Source const& source, Workspace& workspace, int capacity)
        : m_kernels(kernels)
        , m_source(source)
        , m_workspace(workspace)
        , m_capacity(capacity < kPixels ? capacity : kPixels)
    {
        m_bounds.clear();
    }

    bool empty() const { return m_pixelCount == 0; }

    void beginPixel()
    {
        m_first = m_samples;
        m_overflow = false;
        m_pixelBounds.clear();
    }

    // The sink of footprint rows.
    void run(Line const& line, float u, float dudx, std::int64_t n)
    {
        if (n > Workspace::kSamples - m_samples) {
            m_overflow = true;
            return;
        }
        Sample* out = m_workspace.samples + m_samples;
        Sample* const start = out;
        for (; n > 0; --n, u += dudx) {
            if (!std::isfinite(u))
                break;
            Tap tap;
            m_source.u.tap(u, tap);
            m_pixelBounds.addColumn(tap.index);
            *out++ = makeSample(tap, line.tap);
        }
        if (out != start)
            m_pixelBounds.addRow(line.tap.index);
        m_samples += static_cast<int>(out - start);
    }

    void beginSharedRuns(float u, float dudx) { m_shared.begin(u, dudx); }

    void sharedRun(Line const& line, std::int64_t n)
    {
        if (n > Workspace::kSamples - m_samples) {
            m_overflow = true;
            return;
        }
        Sample* out = m_workspace.samples + m_samples;
        Sample* const start = out;
        m_shared.run(m_source.u, n, [&](Tap const& tap) {
            m_pixelBounds.addColumn(tap.index);
            *out++ = makeSample(tap, line.tap);
        });
        if (out != start)
            m_pixelBounds.addRow(line.tap.index);
        m_samples += static_cast<int>(out - start);
    }

    void add(Sample const& sample)
    {
        if (m_samples == Workspace::kSamples) {
            m_overflow = true;
            return;
        }
        m_workspace.samples[m_samples++] = sample;
        m_pixelBounds.addColumn(sample.column);
        m_pixelBounds.addRow(sample.row);
    }

    int pixelSamples() const { return m_samples - m_first; }

    // Keeps the pixel begun last, to be written to out, if it fits beside the others; else
    // drops its samples and returns false.
    bool endPixel(G_Color* out)
    {
        Bounds bounds = m_bounds;
        if (!m_pixelBounds.empty())
            bounds.add(m_pixelBounds);
        if (m_overflow || (!bounds.empty() && bounds.windowPixels() > Workspace::kWindowPixels)) {
            m_samples = m_first;
            return false;
        }
        m_bounds = bounds;
        m_pixels[m_pixelCount++] = {m_first, m_samples - m_first, out};
        if (m_pixelCount == m_capacity)
            flush();
        return true;
    }

    void flush()
    {
        if (m_pixelCount == 0)
            return;
        Window window = {m_workspace.window, 0, 0, 0};
        if (!m_bounds.empty())
            window = fillWindow(m_kernels, m_source, m_bounds, m_workspace.window);
        Sample const* const samples = m_workspace.samples;
        int p = 0;
        for (; p + 4 <= m_pixelCount; p += 4) {
            Pixel const* group = m_pixels + p;
            int steps = group[0].count;
            for (int k = 1; k < 4; ++k)
                steps = group[k].count < steps ? group[k].count : steps;
            double sums[4][4] = {};
            Sample const* lanes[4] = {
                samples + group[0].first, samples + group[1].first, samples + group[2].first, samples + group[3].first};
            if (steps > 0)
                m_kernels.accumulate4(window, lanes, steps, sums);
            for (int k = 0; k < 4; ++k) {
                if (group[k].count > steps)
                    m_kernels.accumulate(window, lanes[k] + steps, group[k].count - steps, sums[k]);
                *group[k].out = meanOf(sums[k], group[k].count);
            }
        }
        for (; p < m_pixelCount; ++p) {
            double sums[4] = {};
            m_kernels.accumulate(window, samples + m_pixels[p].first, m_pixels[p].count, sums);
            *m_pixels[p].out = meanOf(sums, m_pixels[p].count);
        }
        m_pixelCount = 0;
        m_samples = 0;
        m_bounds.clear();
    }

private:
    static constexpr int kPixels = 128;
    struct Pixel {
        int first, count;
        G_Color* out;
    };

    Kernels const& m_kernels;
    Source const& m_source;
    Workspace& m_workspace;
    int m_capacity;
    Pixel m_pixels[kPixels];
    int m_pixelCount = 0;
    int m_samples = 0;
    Bounds m_bounds;
    int m_first = 0;
    bool m_overflow = false;
    Bounds m_pixelBounds;
    SharedTaps m_shared;
};

// ---- the footprint walk of copyWithScale ----

// A footprint that receives no sample takes one at its centre. The centre is the point whose
// texture coordinates are the means of the footprint's edges, in the sampler's own stored
// quantities: with uL, uR the texture u of the left and right edge and vT, vB the texture v of
// the top and bottom edge (W x and H y of the corners, each stored as a float, as every scan
// vertex has them), u = ((uL + uR) 0.5 - 0.5) and v = ((vT + vB) 0.5 - 0.5), each formed in
// double and stored as a float, the - 0.5 being the half-pixel move of every sample. The
// sample is then taken as any other: wrapped, blended and summed into a sum of its own, and
// the mean of that one sample is the pixel.
bool centreSample(
    Source const& source, ColumnEdge const& left, ColumnEdge const& right, FootprintRow const& row, Sample& sample)
{
    float u
        = static_cast<float>((static_cast<double>(left.textureU) + static_cast<double>(right.textureU)) * 0.5 - 0.5);
    float v = static_cast<float>((static_cast<double>(row.topV) + static_cast<double>(row.bottomV)) * 0.5 - 0.5);
    if (!std::isfinite(u) || !std::isfinite(v))
        return false;
    Tap tu, tv;
    source.u.tap(u, tu);
    source.v.tap(v, tv);
    sample = makeSample(tu, tv);
    return true;
}

class RowResampler {
public:
    RowResampler(Kernels const& kernels, Source const& source, G_Color* destination, int width, int height,
        float density, bool inOrder)
        : m_kernels(kernels)
        , m_source(source)
        , m_destination(destination)
        , m_width(width)
        , m_density(density)
        , m_tile(kernels, source, m_workspace, inOrder ? 1 : 1 << 30)
        , m_du(static_cast<float>(1.0 / static_cast<double>(width)))
        , m_dv(static_cast<float>(1.0 / static_cast<double>(height)))
        , m_y1(m_dv)
    {
    }

    // Row j and the rows after it until end; rows come in increasing order.
    void rows(int first, int end)
    {
        // The row edges are sums of single-precision steps of dv, taken in order.
        for (; m_row < first; ++m_row) {
            m_y0 += m_dv;
            m_y1 += m_dv;
        }
        for (; m_row < end; ++m_row) {
            row(m_row);
            m_y0 += m_dv;
            m_y1 += m_dv;
        }
    }

    void finish() { m_tile.flush(); }

private:
    void row(int j);
    void pixel(FootprintRow const& row, ScanVertex const& top, ScanVertex const& bottom, ColumnEdge const& left,
        ColumnEdge const& right, G_Color* out);
    void pixelAlone(FootprintRow const& row, ScanVertex const& top, ScanVertex const& bottom, ColumnEdge const& left,
        ColumnEdge const& right, WidthTerms const* terms, G_Color* out);

    Kernels const& m_kernels;
    Source const& m_source;
    G_Color* m_destination;
    int m_width;
    float m_density;
    Workspace m_workspace;
    Tile m_tile;
    WidthCache m_widths;
    float m_du, m_dv;
    int m_row = 0;
    float m_y0 = 0.0f, m_y1;
};

// The footprint of pixel (i, j) has the corners (x0, y0), (x1, y0), (x1, y1), (x0, y1), the
// edges accumulated by single-precision additions of du and dv. Each pixel's left edge is
// the previous pixel's right edge to the bit (both are the same sums of du), so each column
// edge is turned into screen and texture coordinates once per pixel, and each row edge once
// per row.
void RowResampler::row(int j)
{
    ScanVertex const top = m_source.vertex(m_density, 0.0f, m_y0);
    ScanVertex const bottom = m_source.vertex(m_density, 0.0f, m_y1);
    FootprintRow row = {};
    row.usable = vertexUsable(0.0f, top.screenY, 0.0f, top.textureV)
        && vertexUsable(0.0f, bottom.screenY, 0.0f, bottom.textureV);
    row.top = top.screenY;
    row.bottom = bottom.screenY;
    row.topV = top.textureV;
    row.bottomV = bottom.textureV;
    row.height = bottom.screenY - top.screenY;
    if (row.usable) {
        row.topRow = static_cast<int>(top.screenY);
        row.rows = static_cast<int>(bottom.screenY) - row.topRow;
        row.prestep = 1.0f - (top.screenY - static_cast<float>(row.topRow));
    }
    m_widths.clear();
    G_Color* out = m_destination + static_cast<std::ptrdiff_t>(j) * m_width;
    ScanVertex const first = m_source.vertex(m_density, 0.0f, 0.0f);
    ColumnEdge left = {first.screenX, first.textureU};
    bool leftUsable = vertexUsable(first.screenX, 0.0f, first.textureU, 0.0f);
    float x1 = m_du;
    for (int i = 0; i < m_width; ++i, x1 += m_du, ++out) {
        ScanVertex const r = m_source.vertex(m_density, x1, 0.0f);
        ColumnEdge const right = {r.screenX, r.textureU};
        bool const rightUsable = vertexUsable(r.screenX, 0.0f, r.textureU, 0.0f);
        if (row.usable && leftUsable && rightUsable) {
            pixel(row, top, bottom, left, right, out);
        } else {
            // The lattice of this footprint is refused: it receives no sample.
            m_tile.flush();
            PixelSums sums(m_kernels, m_source, m_workspace);
            Sample sample;
            if (centreSample(m_source, left, right, row, sample))
                sums.add(sample);
            *out = sums.mean();
        }
        left = right;
        leftUsable = rightUsable;
    }
}

void RowResampler::pixel(FootprintRow const& row, ScanVertex const& top, ScanVertex const& bottom,
    ColumnEdge const& left, ColumnEdge const& right, G_Color* out)
{
    float const w = right.screenX - left.screenX;
    // Rectangles with a side of no length, and images too wide for exact coordinates, take
    // the triangles' own path.
    bool const rectangle = m_source.u.exact() && m_source.v.exact() && w > 0.0f && row.height > 0.0f;
    WidthTerms const* terms = rectangle ? &m_widths.terms(m_source, row, w) : nullptr;
    if (terms != nullptr && !terms->usable)
        terms = nullptr;
    // A tile takes footprints whose samples surely fit it: each lattice row holds about as
    // many samples as the footprint spans lattice columns.
    std::int64_t const columns = terms == nullptr ? 0 : truncateEdge(right.screenX) - truncateEdge(left.screenX);
    if (terms != nullptr && row.rows <= WidthTerms::kLines && columns < Workspace::kSamples
        && row.rows * (columns + 1) <= Workspace::kSamples) {
        for (int attempt = 0; attempt < 2; ++attempt) {
            m_tile.beginPixel();
            emitRectangle(m_source, row, *terms, left, right, m_tile);
            Sample sample;
            if (m_tile.pixelSamples() == 0 && centreSample(m_source, left, right, row, sample))
                m_tile.add(sample);
            if (m_tile.endPixel(out))
                return;
            // It does not fit beside the pixels before it: those are summed first, and a
            // pixel that does not fit an empty tile is taken alone.
            if (m_tile.empty())
                break;
            m_tile.flush();
        }
    }
    m_tile.flush();
    pixelAlone(row, top, bottom, left, right, terms, out);
}

void RowResampler::pixelAlone(FootprintRow const& row, ScanVertex const& top, ScanVertex const& bottom,
    ColumnEdge const& left, ColumnEdge const& right, WidthTerms const* terms, G_Color* out)
{
    PixelSums sums(m_kernels, m_source, m_workspace);
    PixelSink sink(m_source, sums);
    if (terms == nullptr || !emitRectangle(m_source, row, *terms, left, right, sink)) {
        ScanVertex const v0 = {left.screenX, top.screenY, left.textureU, top.textureV};
        ScanVertex const v1 = {right.screenX, top.screenY, right.textureU, top.textureV};
        ScanVertex const v2 = {right.screenX, bottom.screenY, right.textureU, bottom.textureV};
        ScanVertex const v3 = {left.screenX, bottom.screenY, left.textureU, bottom.textureV};
        scanTriangle(m_source, v0, v1, v2, sums);
        scanTriangle(m_source, v0, v2, v3, sums);
    }
    Sample sample;
    if (sums.count() == 0 && centreSample(m_source, left, right, row, sample))
        sums.add(sample);
    *out = sums.mean();
}

} // namespace

float wrapCoordinate(float coordinate, float size)
{
    float u = coordinate;
    for (int step = 0; u < 0.0f; ++step) {
        if (step == kWrapSteps) {
            float remainder = std::fmod(u, size);
            u = remainder < 0.0f ? remainder + size : 0.0f;
            break;
        }
        u += size;
    }
    for (int step = 0; u >= size; ++step) {
        if (step == kWrapSteps) {
            u = std::fmod(u, size);
            break;
        }
        u -= size;
    }
    return u;
}

bool areaPathAvailable(AreaPath path)
{
    switch (path) {
    case AreaPath::Automatic:
    case AreaPath::Portable:
        return true;
    case AreaPath::Sse2:
        return GI_AREA_X86 && cpuHas(CpuFeature::Sse2);
    case AreaPath::Avx2:
        return GI_AREA_X86 && cpuHas(CpuFeature::Avx2);
    }
    return false;
}

AreaPath chosenAreaPath(AreaPath path)
{
    if (path == AreaPath::Automatic) {
        if (areaPathAvailable(AreaPath::Avx2))
            return AreaPath::Avx2;
        if (areaPathAvailable(AreaPath::Sse2))
            return AreaPath::Sse2;
        return AreaPath::Portable;
    }
    return areaPathAvailable(path) ? path : AreaPath::Portable;
}

G_Color areaSample(
    AreaPath path, G_Image const& image, float density, int vertexCount, M_Vector2Template<float> const* vertices)
{
    Source const source(image);
    // No pixels, no size, fewer than three vertices, or a density that is not positive:
    // no samples. A negative density would mirror the lattice and count points by the
    // truncation of negative screen coordinates; a count of samples per pixel below zero has
    // no meaning, so it is taken like 0.
    if (!source.usable() || vertexCount < 3 || vertices == nullptr || !(density > 0.0f))
        return G_Color(0, 0, 0, 0);
    // The fan needs only the first, the previous and the current vertex, so the scan
    // vertices are made as the fan reaches them. A vertex that is not finite, or whose
    // screen coordinates pass the limit, makes the whole polygon give no samples.
    ScanVertex const first = source.vertex(density, vertices[0].x, vertices[0].y);
    ScanVertex previous = source.vertex(density, vertices[1].x, vertices[1].y);
    if (!vertexUsable(first.screenX, first.screenY, first.textureU, first.textureV)
        || !vertexUsable(previous.screenX, previous.screenY, previous.textureU, previous.textureV))
        return G_Color(0, 0, 0, 0);
    for (int i = 2; i < vertexCount; ++i) {
        ScanVertex const current = source.vertex(density, vertices[i].x, vertices[i].y);
        if (!vertexUsable(current.screenX, current.screenY, current.textureU, current.textureV))
            return G_Color(0, 0, 0, 0);
    }
    Workspace workspace;
    PixelSums sums(kernelsFor(path), source, workspace);
    for (int i = 2; i < vertexCount; ++i) {
        ScanVertex const current = source.vertex(density, vertices[i].x, vertices[i].y);
        scanTriangle(source, first, previous, current, sums);
        previous = current;
    }
    return sums.mean();
}

void resampleRows(
    G_Color* destination, int width, int height, G_Image const& source, float density, AreaPath path, RowSupplier rows)
{
    if (destination == nullptr || width <= 0 || height <= 0)
        return;
    Source const image(source);
    int first, end;
    if (!image.usable() || !(density > 0.0f)) {
        // No lattice at all: no pixel receives a sample, and none is mended.
        while (rows.next(rows.context, first, end))
            for (std::int64_t k = static_cast<std::int64_t>(first) * width; k < static_cast<std::int64_t>(end) * width;
                 ++k)
                destination[k] = G_Color(0, 0, 0, 0);
        return;
    }
    // A destination that is the source's own pixel array is read while it is written, pixel
    // after pixel, so its pixels are summed one at a time, in order.
    bool const inOrder = destination == image.pixels;
    RowResampler resampler(kernelsFor(path), image, destination, width, height, density, inOrder);
    while (rows.next(rows.context, first, end))
        resampler.rows(first, end);
    resampler.finish();
}

} // namespace gi

G_Color G_Image::areaSample(float density, int vertexCount, M_Vector2Template<float>* vertices)
{
    return gi::areaSample(gi::AreaPath::Automatic, *this, density, vertexCount, vertices);
}
