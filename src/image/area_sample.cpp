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

// The mean of a pixel's samples: each sum times 1 / count (a float), the product stored as a
// float and converted by the 64-bit truncation. No samples give transparent black.
void storeMean(double const* sums, int count, G_Color* out)
{
    float const factor = count == 0 ? 0.0f : static_cast<float>(1.0 / static_cast<double>(count));
    std::uint32_t word = 0;
    for (int k = 0; k < 4; ++k) {
        unsigned char const channel
            = truncate64(static_cast<double>(static_cast<float>(sums[k] * static_cast<double>(factor))));
        word |= static_cast<std::uint32_t>(channel) << (8 * k);
    }
    // The sums are in memory order (blue, green, red, alpha), as the pixel's bytes.
    unsigned char bytes[4] = {static_cast<unsigned char>(word), static_cast<unsigned char>(word >> 8),
        static_cast<unsigned char>(word >> 16), static_cast<unsigned char>(word >> 24)};
    std::memcpy(static_cast<void*>(out), bytes, sizeof bytes);
}

// The samples of four neighbouring footprints of a destination row, in blocks: a block is one
// lattice row of one of the two triangles, and its step m holds the m-th sample of that row
// of each footprint, its pixel as an offset into the window (in pixels) and its weights
// 1 - fu and fu; the row's weights 1 - fv and fv are the block's. A footprint whose row has
// fewer samples takes, in the steps past them, weights of zero at offset 0: any pixel of the
// window times 0 adds +0 to its sum, which leaves the sum as it is.
struct LaneBlock {
    double c[4], d[4];
    int first, steps;
};

struct LaneStep {
    std::int32_t offset[4];
    double a[4], b[4];
};

// Every path's kernels: convert converts count pixels to doubles; accumulate adds count
// samples, in order, to one pixel's four sums; sumGroup sums the blocks of four footprints,
// each footprint's samples in order, and stores the four means, given each footprint's
// count of samples (null on the portable path, which takes footprints one at a time).
struct Kernels {
    void (*convert)(G_Color const* from, int count, double* to);
    void (*accumulate)(Window const& window, Sample const* samples, int count, double* sums);
    void (*sumGroup)(Window const& window, LaneBlock const* blocks, int blockCount, LaneStep const* steps,
        std::int32_t const* counts, G_Color* out);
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

    GI_SSE2 static void lane(Window const& window, LaneStep const& x, LaneBlock const& block, int k,
        std::ptrdiff_t stride, __m128d& low, __m128d& high)
    {
        double const* p = window.pixels + static_cast<std::ptrdiff_t>(x.offset[k]) * 4;
        double const* q = p + stride;
        __m128d const a = _mm_set1_pd(x.a[k]), b = _mm_set1_pd(x.b[k]);
        __m128d const c = _mm_set1_pd(block.c[k]), d = _mm_set1_pd(block.d[k]);
        low = addToSum2(
            low, blend2(_mm_loadu_pd(p), _mm_loadu_pd(p + 4), _mm_loadu_pd(q), _mm_loadu_pd(q + 4), a, b, c, d));
        high = addToSum2(high,
            blend2(_mm_loadu_pd(p + 2), _mm_loadu_pd(p + 6), _mm_loadu_pd(q + 2), _mm_loadu_pd(q + 6), a, b, c, d));
    }

    // The mean of one footprint's sums with its factor: the products stored as floats and
    // truncated, for means below 2^31 (always, unless far more samples than any footprint
    // takes pile up rounding); false when one is not.
    GI_SSE2 static bool means(__m128d low, __m128d high, double factor, __m128i& channels)
    {
        __m128d const f = _mm_set1_pd(factor);
        __m128d const ml = _mm_cvtps_pd(_mm_cvtpd_ps(_mm_mul_pd(low, f)));
        __m128d const mh = _mm_cvtps_pd(_mm_cvtpd_ps(_mm_mul_pd(high, f)));
        __m128d const limit = _mm_set1_pd(2147483648.0);
        if (_mm_movemask_pd(_mm_and_pd(_mm_cmplt_pd(ml, limit), _mm_cmplt_pd(mh, limit))) != 3)
            return false;
        channels = _mm_unpacklo_epi64(_mm_cvttpd_epi32(ml), _mm_cvttpd_epi32(mh));
        return true;
    }

    GI_SSE2 static void sumGroup(Window const& window, LaneBlock const* blocks, int blockCount, LaneStep const* steps,
        std::int32_t const* counts, G_Color* out)
    {
        std::ptrdiff_t const stride = static_cast<std::ptrdiff_t>(window.columns) * 4;
        __m128d l0 = _mm_setzero_pd(), h0 = l0, l1 = l0, h1 = l0, l2 = l0, h2 = l0, l3 = l0, h3 = l0;
        for (int b = 0; b < blockCount; ++b) {
            LaneBlock const& block = blocks[b];
            for (LaneStep const *x = steps + block.first, *end = x + block.steps; x != end; ++x) {
                lane(window, *x, block, 0, stride, l0, h0);
                lane(window, *x, block, 1, stride, l1, h1);
                lane(window, *x, block, 2, stride, l2, h2);
                lane(window, *x, block, 3, stride, l3, h3);
            }
        }
        double factors[4];
        for (int k = 0; k < 4; ++k)
            factors[k] = counts[k] == 0 ? 0.0 : static_cast<double>(static_cast<float>(1.0 / counts[k]));
        __m128i c0, c1, c2, c3;
        if (means(l0, h0, factors[0], c0) && means(l1, h1, factors[1], c1) && means(l2, h2, factors[2], c2)
            && means(l3, h3, factors[3], c3)) {
            __m128i const bytes = _mm_set1_epi32(0xFF);
            __m128i const words = _mm_packs_epi32(_mm_and_si128(c0, bytes), _mm_and_si128(c1, bytes));
            __m128i const words2 = _mm_packs_epi32(_mm_and_si128(c2, bytes), _mm_and_si128(c3, bytes));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(words, words2));
            return;
        }
        double sums[4][4];
        _mm_storeu_pd(sums[0], l0);
        _mm_storeu_pd(sums[0] + 2, h0);
        _mm_storeu_pd(sums[1], l1);
        _mm_storeu_pd(sums[1] + 2, h1);
        _mm_storeu_pd(sums[2], l2);
        _mm_storeu_pd(sums[2] + 2, h2);
        _mm_storeu_pd(sums[3], l3);
        _mm_storeu_pd(sums[3] + 2, h3);
        for (int k = 0; k < 4; ++k)
            storeMean(sums[k], counts[k], out + k);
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

    GI_AVX2 static __m256d lane(
        Window const& window, LaneStep const& x, LaneBlock const& block, int k, std::ptrdiff_t stride, __m256d sum)
    {
        double const* p = window.pixels + static_cast<std::ptrdiff_t>(x.offset[k]) * 4;
        double const* q = p + stride;
        return addToSum4(sum,
            blend4(_mm256_loadu_pd(p), _mm256_loadu_pd(p + 4), _mm256_loadu_pd(q), _mm256_loadu_pd(q + 4),
                _mm256_broadcast_sd(&x.a[k]), _mm256_broadcast_sd(&x.b[k]), _mm256_broadcast_sd(&block.c[k]),
                _mm256_broadcast_sd(&block.d[k])));
    }

    GI_AVX2 static bool means(__m256d sum, __m256d factor, __m128i& channels)
    {
        __m256d const m = _mm256_cvtps_pd(_mm256_cvtpd_ps(_mm256_mul_pd(sum, factor)));
        if (_mm256_movemask_pd(_mm256_cmp_pd(m, _mm256_set1_pd(2147483648.0), _CMP_LT_OQ)) != 15)
            return false;
        channels = _mm256_cvttpd_epi32(m);
        return true;
    }

    GI_AVX2 static void sumGroup(Window const& window, LaneBlock const* blocks, int blockCount, LaneStep const* steps,
        std::int32_t const* counts, G_Color* out)
    {
        std::ptrdiff_t const stride = static_cast<std::ptrdiff_t>(window.columns) * 4;
        __m256d sum0 = _mm256_setzero_pd(), sum1 = sum0, sum2 = sum0, sum3 = sum0;
        for (int b = 0; b < blockCount; ++b) {
            LaneBlock const& block = blocks[b];
            for (LaneStep const *x = steps + block.first, *end = x + block.steps; x != end; ++x) {
                sum0 = lane(window, *x, block, 0, stride, sum0);
                sum1 = lane(window, *x, block, 1, stride, sum1);
                sum2 = lane(window, *x, block, 2, stride, sum2);
                sum3 = lane(window, *x, block, 3, stride, sum3);
            }
        }
        // The factors 1 / count, each stored as a float; no samples give 0.
        __m256d const count = _mm256_cvtepi32_pd(_mm_loadu_si128(reinterpret_cast<__m128i const*>(counts)));
        __m256d const inverse = _mm256_cvtps_pd(_mm256_cvtpd_ps(_mm256_div_pd(_mm256_set1_pd(1.0), count)));
        __m256d const factors = _mm256_andnot_pd(_mm256_cmp_pd(count, _mm256_setzero_pd(), _CMP_EQ_OQ), inverse);
        __m128i c0, c1, c2, c3;
        if (means(sum0, _mm256_permute4x64_pd(factors, 0x00), c0)
            && means(sum1, _mm256_permute4x64_pd(factors, 0x55), c1)
            && means(sum2, _mm256_permute4x64_pd(factors, 0xAA), c2)
            && means(sum3, _mm256_permute4x64_pd(factors, 0xFF), c3)) {
            __m128i const bytes = _mm_set1_epi32(0xFF);
            __m128i const words = _mm_packs_epi32(_mm_and_si128(c0, bytes), _mm_and_si128(c1, bytes));
            __m128i const words2 = _mm_packs_epi32(_mm_and_si128(c2, bytes), _mm_and_si128(c3, bytes));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(words, words2));
            return;
        }
        double sums[4][4];
        _mm256_storeu_pd(sums[0], sum0);
        _mm256_storeu_pd(sums[1], sum1);
        _mm256_storeu_pd(sums[2], sum2);
        _mm256_storeu_pd(sums[3], sum3);
        for (int k = 0; k < 4; ++k)
            storeMean(sums[k], counts[k], out + k);
    }
};

#endif

// Constant tables, made before any code runs, so that threads may read them at once.
constexpr Kernels kPortableKernels = {PortableKernels::convert, PortableKernels::accumulate, nullptr};
#if GI_AREA_X86
constexpr Kernels kSse2Kernels = {Sse2Kernels::convert, Sse2Kernels::accumulate, Sse2Kernels::sumGroup};
constexpr Kernels kAvx2Kernels = {Avx2Kernels::convert, Avx2Kernels::accumulate, Avx2Kernels::sumGroup};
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

// Room for the samples and the converted pixels of a batch, on the stack of the thread that
// samples: nothing is allocated.
struct Workspace {
    static constexpr int kWindowPixels = 512;
    // A batch of samples spread too far for one window gives each its own four pixels.
    static constexpr int kSamples = kWindowPixels / 4;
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
        if (m_batch == Workspace::kSamples)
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

    void storeMean(G_Color* out)
    {
        flush();
        gi::storeMean(m_sums, m_count, out);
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
    int lineRowLo, lineRowHi; // the least and greatest pixel row of those lines that have samples
};

// The terms of the widths met last on a destination row. The least recently used entry gives
// way, so the four entries that one group of footprints looks up stay while it uses them.
class WidthCache {
public:
    void clear() { m_used = 0; }

    WidthTerms const& terms(Source const& source, FootprintRow const& row, float width)
    {
        ++m_clock;
        int slot = 0;
        for (int i = 0; i < m_used; ++i) {
            if (m_entries[i].width == width) {
                m_stamps[i] = m_clock;
                return m_entries[i];
            }
            if (m_stamps[i] < m_stamps[slot])
                slot = i;
        }
        if (m_used < kEntries)
            slot = m_used++;
        m_stamps[slot] = m_clock;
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
        t.lineRowLo = 2147483647;
        t.lineRowHi = -1;
        for (int k = 0; k < kept; ++k, rowV += t.dvdy) {
            Line const line = lineAt(source, rowV);
            t.lines[k] = line;
            if (line.usable) {
                t.lineRowLo = line.tap.index < t.lineRowLo ? line.tap.index : t.lineRowLo;
                t.lineRowHi = line.tap.index > t.lineRowHi ? line.tap.index : t.lineRowHi;
            }
        }
        return t;
    }

private:
    static constexpr int kEntries = 8;
    WidthTerms m_entries[kEntries];
    std::int64_t m_stamps[kEntries] = {};
    std::int64_t m_clock = 0;
    int m_used = 0;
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

#if GI_AREA_X86

// Four doubles: lanes 0 and 1 in lo, 2 and 3 in hi.
struct Double4 {
    __m128d lo, hi;
};

GI_SSE2 inline Double4 widen(__m128 f)
{
    return {_mm_cvtps_pd(f), _mm_cvtps_pd(_mm_movehl_ps(f, f))};
}

GI_SSE2 inline Double4 widen(__m128i i)
{
    return {_mm_cvtepi32_pd(i), _mm_cvtepi32_pd(_mm_shuffle_epi32(i, 0xEE))};
}

GI_SSE2 inline __m128 narrow(Double4 d)
{
    return _mm_movelh_ps(_mm_cvtpd_ps(d.lo), _mm_cvtpd_ps(d.hi));
}

GI_SSE2 inline Double4 add(Double4 x, Double4 y)
{
    return {_mm_add_pd(x.lo, y.lo), _mm_add_pd(x.hi, y.hi)};
}

GI_SSE2 inline Double4 sub(Double4 x, Double4 y)
{
    return {_mm_sub_pd(x.lo, y.lo), _mm_sub_pd(x.hi, y.hi)};
}

GI_SSE2 inline Double4 mul(Double4 x, Double4 y)
{
    return {_mm_mul_pd(x.lo, y.lo), _mm_mul_pd(x.hi, y.hi)};
}

GI_SSE2 inline Double4 splat(double x)
{
    return {_mm_set1_pd(x), _mm_set1_pd(x)};
}

GI_SSE2 inline __m128i select(__m128i mask, __m128i ifSet, __m128i ifClear)
{
    return _mm_or_si128(_mm_and_si128(mask, ifSet), _mm_andnot_si128(mask, ifClear));
}

GI_SSE2 inline __m128i maxOf(__m128i x, __m128i y)
{
    return select(_mm_cmpgt_epi32(x, y), x, y);
}

GI_SSE2 inline int horizontalMax(__m128i v)
{
    v = maxOf(v, _mm_shuffle_epi32(v, 0x4E));
    v = maxOf(v, _mm_shuffle_epi32(v, 0xB1));
    return _mm_cvtsi128_si32(v);
}

// Run lengths as the rows count them: none where the difference of the columns is not
// positive, and none where the lane's sample line has no samples.
GI_SSE2 inline __m128i runLengths(__m128i difference, __m128i usable)
{
    return _mm_and_si128(_mm_and_si128(difference, _mm_cmpgt_epi32(difference, _mm_setzero_si128())), usable);
}

// Room for the samples of four footprints.
struct GroupWorkspace {
    static constexpr int kBlocks = 2 * WidthTerms::kLines + 4;
    static constexpr int kSteps = 128;
    LaneBlock blocks[kBlocks];
    LaneStep steps[kSteps];
    // The taps of the second triangle's runs, the same on every row: columns (from the
    // window's first) and weights.
    LaneStep shared[kSteps];
    __m128i diagonalColumns[WidthTerms::kLines];
    __m128i rowOffsets[WidthTerms::kLines];
    __m128i usable[WidthTerms::kLines];
};

// The samples of four neighbouring footprint rectangles at once, each lane going through the
// very float and double operations of emitRectangle for its footprint, in the common case:
// rectangles of few lattice rows whose samples need no wrap and lie in one small window of
// the source. take returns false, having stored nothing, where that does not hold; the
// footprints are then taken one at a time.
class Group {
public:
    Group(Source const& source, FootprintRow const& row, WidthTerms const* const* terms, ColumnEdge const* edges,
        GroupWorkspace& g)
        : m_source(source)
        , m_row(row)
        , m_terms(terms)
        , m_edges(edges)
        , m_g(g)
        , m_oneWidth(terms[1] == terms[0] && terms[2] == terms[0] && terms[3] == terms[0])
    {
    }

    GI_SSE2 bool take(Kernels const& kernels, double* windowPixels, G_Color* out);

private:
    GI_SSE2 void tap(__m128 u, __m128i active, __m128i rowOffsets, LaneStep& out);
    GI_SSE2 LaneStep* open(int k, int steps);
    GI_SSE2 bool mend(__m128i& counts);

    Source const& m_source;
    FootprintRow const& m_row;
    WidthTerms const* const* m_terms;
    ColumnEdge const* m_edges;
    GroupWorkspace& m_g;
    bool m_oneWidth;
    int m_columnLo = 0, m_columnHi = 0, m_rowLo = 0, m_rowHi = 0, m_columns = 0;
    int m_blocks = 0, m_steps = 0;
    // Lanes where a tap needed a wrap or fell outside the window.
    __m128i m_outside = _mm_setzero_si128();
};

// One step of four lanes: the taps of u where active, with weights of zero elsewhere.
GI_SSE2 void Group::tap(__m128 u, __m128i active, __m128i rowOffsets, LaneStep& out)
{
    __m128i const whole = _mm_cvttps_epi32(u);
    __m128 const fraction = _mm_sub_ps(u, _mm_cvtepi32_ps(whole));
    __m128 const inImage = _mm_and_ps(
        _mm_cmpge_ps(u, _mm_setzero_ps()), _mm_cmplt_ps(u, _mm_set1_ps(static_cast<float>(m_source.width))));
    __m128i const inWindow = _mm_and_si128(
        _mm_cmpgt_epi32(whole, _mm_set1_epi32(m_columnLo - 1)), _mm_cmplt_epi32(whole, _mm_set1_epi32(m_columnHi)));
    m_outside = _mm_or_si128(m_outside, _mm_andnot_si128(_mm_and_si128(_mm_castps_si128(inImage), inWindow), active));
    __m128i const offset = _mm_add_epi32(rowOffsets, _mm_sub_epi32(whole, _mm_set1_epi32(m_columnLo)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out.offset), _mm_and_si128(offset, active));
    Double4 const f = widen(fraction);
    __m128d const maskLo = _mm_castsi128_pd(_mm_unpacklo_epi32(active, active));
    __m128d const maskHi = _mm_castsi128_pd(_mm_unpackhi_epi32(active, active));
    __m128d const one = _mm_set1_pd(1.0);
    _mm_storeu_pd(out.a, _mm_and_pd(_mm_sub_pd(one, f.lo), maskLo));
    _mm_storeu_pd(out.a + 2, _mm_and_pd(_mm_sub_pd(one, f.hi), maskHi));
    _mm_storeu_pd(out.b, _mm_and_pd(f.lo, maskLo));
    _mm_storeu_pd(out.b + 2, _mm_and_pd(f.hi, maskHi));
}

// Opens the block of lattice row k with the given steps and returns its first step; null when
// there is no room. A lane whose line has no samples takes weights of zero throughout.
GI_SSE2 LaneStep* Group::open(int k, int steps)
{
    if (m_blocks == GroupWorkspace::kBlocks || steps > GroupWorkspace::kSteps - m_steps)
        return nullptr;
    LaneBlock& b = m_g.blocks[m_blocks++];
    if (m_oneWidth) {
        Line const& line = m_terms[0]->lines[k];
        __m128d const c = _mm_set1_pd(line.usable ? line.tap.before : 0.0);
        __m128d const d = _mm_set1_pd(line.usable ? line.tap.after : 0.0);
        _mm_storeu_pd(b.c, c);
        _mm_storeu_pd(b.c + 2, c);
        _mm_storeu_pd(b.d, d);
        _mm_storeu_pd(b.d + 2, d);
    } else {
        for (int lane = 0; lane < 4; ++lane) {
            Line const& line = m_terms[lane]->lines[k];
            b.c[lane] = line.usable ? line.tap.before : 0.0;
            b.d[lane] = line.usable ? line.tap.after : 0.0;
        }
    }
    b.first = m_steps;
    b.steps = steps;
    LaneStep* first = m_g.steps + m_steps;
    m_steps += steps;
    return first;
}

// A footprint without samples takes its centre sample, in a block of its own.
GI_SSE2 bool Group::mend(__m128i& counts)
{
    alignas(16) std::int32_t count[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(count), counts);
    for (int lane = 0; lane < 4; ++lane) {
        Sample sample;
        if (count[lane] != 0 || !centreSample(m_source, m_edges[lane], m_edges[lane + 1], m_row, sample))
            continue;
        if (sample.column < m_columnLo || sample.column >= m_columnHi || sample.row < m_rowLo || sample.row > m_rowHi
            || m_blocks == GroupWorkspace::kBlocks || m_steps == GroupWorkspace::kSteps)
            return false;
        LaneBlock& b = m_g.blocks[m_blocks++];
        LaneStep& x = m_g.steps[m_steps];
        for (int k = 0; k < 4; ++k) {
            b.c[k] = k == lane ? sample.c : 0.0;
            b.d[k] = k == lane ? sample.d : 0.0;
            x.offset[k] = k == lane ? (sample.row - m_rowLo) * m_columns + (sample.column - m_columnLo) : 0;
            x.a[k] = k == lane ? sample.a : 0.0;
            x.b[k] = k == lane ? sample.b : 0.0;
        }
        b.first = m_steps++;
        b.steps = 1;
        count[lane] = 1;
    }
    counts = _mm_load_si128(reinterpret_cast<__m128i const*>(count));
    return true;
}

GI_SSE2 bool Group::take(Kernels const& kernels, double* windowPixels, G_Color* out)
{
    int const rows = m_row.rows;
    if (rows > WidthTerms::kLines)
        return false;
    m_rowLo = m_terms[0]->lineRowLo;
    m_rowHi = m_terms[0]->lineRowHi;
    if (!m_oneWidth) {
        for (int lane = 1; lane < 4; ++lane) {
            m_rowLo = m_terms[lane]->lineRowLo < m_rowLo ? m_terms[lane]->lineRowLo : m_rowLo;
            m_rowHi = m_terms[lane]->lineRowHi > m_rowHi ? m_terms[lane]->lineRowHi : m_rowHi;
        }
    }
    if (m_rowHi < 0)
        return false;

    __m128 const left = _mm_setr_ps(m_edges[0].screenX, m_edges[1].screenX, m_edges[2].screenX, m_edges[3].screenX);
    __m128 const right = _mm_setr_ps(m_edges[1].screenX, m_edges[2].screenX, m_edges[3].screenX, m_edges[4].screenX);
    Double4 const uA
        = widen(_mm_setr_ps(m_edges[0].textureU, m_edges[1].textureU, m_edges[2].textureU, m_edges[3].textureU));
    Double4 const uC
        = widen(_mm_setr_ps(m_edges[1].textureU, m_edges[2].textureU, m_edges[3].textureU, m_edges[4].textureU));
    Double4 inverse;
    __m128 slope;
    if (m_oneWidth) {
        inverse = splat(m_terms[0]->inverse);
        slope = _mm_set1_ps(m_terms[0]->slope);
    } else {
        inverse = {_mm_setr_pd(m_terms[0]->inverse, m_terms[1]->inverse),
            _mm_setr_pd(m_terms[2]->inverse, m_terms[3]->inverse)};
        slope = _mm_setr_ps(m_terms[0]->slope, m_terms[1]->slope, m_terms[2]->slope, m_terms[3]->slope);
    }
    Double4 const dh = splat(m_row.height);
    Double4 const one = splat(1.0), half = splat(0.5);
    __m128 const dudx = narrow(mul(sub(mul(dh, uC), mul(dh, uA)), inverse));
    Double4 const dudxD = widen(dudx);
    Double4 const leftD = widen(left);
    __m128 const diagonalStart = narrow(add(leftD, mul(widen(slope), splat(m_row.prestep))));
    __m128i const leftColumn = _mm_cvttps_epi32(left);
    __m128i const rightColumn = _mm_cvttps_epi32(right);
    // Where every row of the second triangle starts: the leftmost sample of each footprint.
    __m128 const sharedStart
        = narrow(sub(add(uA, mul(dudxD, widen(narrow(sub(one, sub(leftD, widen(leftColumn))))))), half));

    // The window: rows from the sample lines; columns from the first footprint's leftmost
    // sample to the right neighbour of the last footprint's rightmost one, which lies at most
    // at u - 0.5 of its right edge. Every tap is checked against it, so that a rounding
    // beyond it only sends the footprints the long way.
    float const first = _mm_cvtss_f32(sharedStart);
    double const last = static_cast<double>(m_edges[4].textureU) - 0.5;
    if (!(first >= 0.0f && first < static_cast<float>(m_source.width)) || !(last >= 0.0))
        return false;
    m_columnLo = static_cast<int>(first);
    m_columnHi = last >= m_source.width - 1 ? m_source.width : static_cast<int>(last) + 1;
    m_columns = m_columnHi - m_columnLo + 1;
    if (m_columnHi <= m_columnLo
        || static_cast<std::int64_t>(m_columns) * (m_rowHi - m_rowLo + 2) > Workspace::kWindowPixels)
        return false;

    // Each lane's line k: its window row offset, and whether it has samples at all.
    for (int k = 0; k < rows; ++k) {
        if (m_oneWidth) {
            Line const& line = m_terms[0]->lines[k];
            m_g.rowOffsets[k] = _mm_set1_epi32(line.usable ? (line.tap.index - m_rowLo) * m_columns : 0);
            m_g.usable[k] = _mm_set1_epi32(line.usable ? -1 : 0);
            continue;
        }
        std::int32_t offsets[4], usable[4];
        for (int lane = 0; lane < 4; ++lane) {
            Line const& line = m_terms[lane]->lines[k];
            usable[lane] = line.usable ? -1 : 0;
            offsets[lane] = line.usable ? (line.tap.index - m_rowLo) * m_columns : 0;
        }
        m_g.rowOffsets[k] = _mm_setr_epi32(offsets[0], offsets[1], offsets[2], offsets[3]);
        m_g.usable[k] = _mm_setr_epi32(usable[0], usable[1], usable[2], usable[3]);
    }

    __m128i counts = _mm_setzero_si128();
    // (A, B, C): from the diagonal to r.
    __m128 diagonal = diagonalStart;
    for (int k = 0; k < rows; ++k, diagonal = _mm_add_ps(diagonal, slope)) {
        __m128i const diagonalColumn = _mm_cvttps_epi32(diagonal);
        m_g.diagonalColumns[k] = diagonalColumn;
        __m128i const n = runLengths(_mm_sub_epi32(rightColumn, diagonalColumn), m_g.usable[k]);
        int const steps = horizontalMax(n);
        if (steps == 0)
            continue;
        LaneStep* x = open(k, steps);
        if (x == nullptr)
            return false;
        Double4 const d = widen(diagonal);
        __m128 const offset = narrow(sub(sub(one, sub(d, widen(diagonalColumn))), sub(leftD, d)));
        __m128 u = narrow(sub(add(uA, mul(dudxD, widen(offset))), half));
        for (int m = 0; m < steps; ++m, u = _mm_add_ps(u, dudx))
            tap(u, _mm_cmpgt_epi32(n, _mm_set1_epi32(m)), m_g.rowOffsets[k], x[m]);
        counts = _mm_add_epi32(counts, n);
    }
    // (A, C, D): from l to the diagonal, every row's run from the same u, so the taps of the
    // longest run serve them all.
    __m128i longest = _mm_setzero_si128();
    for (int k = 0; k < rows; ++k)
        longest = maxOf(longest, runLengths(_mm_sub_epi32(m_g.diagonalColumns[k], leftColumn), m_g.usable[k]));
    int const shared = horizontalMax(longest);
    if (shared > GroupWorkspace::kSteps)
        return false;
    __m128 u = sharedStart;
    for (int m = 0; m < shared; ++m, u = _mm_add_ps(u, dudx))
        tap(u, _mm_cmpgt_epi32(longest, _mm_set1_epi32(m)), _mm_setzero_si128(), m_g.shared[m]);
    for (int k = 0; k < rows && shared > 0; ++k) {
        __m128i const n = runLengths(_mm_sub_epi32(m_g.diagonalColumns[k], leftColumn), m_g.usable[k]);
        int const steps = horizontalMax(n);
        if (steps == 0)
            continue;
        LaneStep* x = open(k, steps);
        if (x == nullptr)
            return false;
        __m128i const rowOffsets = m_g.rowOffsets[k];
        for (int m = 0; m < steps; ++m) {
            LaneStep const& t = m_g.shared[m];
            __m128i const active = _mm_cmpgt_epi32(n, _mm_set1_epi32(m));
            __m128i const offsets = _mm_loadu_si128(reinterpret_cast<__m128i const*>(t.offset));
            _mm_storeu_si128(
                reinterpret_cast<__m128i*>(x[m].offset), _mm_and_si128(_mm_add_epi32(offsets, rowOffsets), active));
            __m128d const maskLo = _mm_castsi128_pd(_mm_unpacklo_epi32(active, active));
            __m128d const maskHi = _mm_castsi128_pd(_mm_unpackhi_epi32(active, active));
            _mm_storeu_pd(x[m].a, _mm_and_pd(_mm_loadu_pd(t.a), maskLo));
            _mm_storeu_pd(x[m].a + 2, _mm_and_pd(_mm_loadu_pd(t.a + 2), maskHi));
            _mm_storeu_pd(x[m].b, _mm_and_pd(_mm_loadu_pd(t.b), maskLo));
            _mm_storeu_pd(x[m].b + 2, _mm_and_pd(_mm_loadu_pd(t.b + 2), maskHi));
        }
        counts = _mm_add_epi32(counts, n);
    }
    if (_mm_movemask_ps(_mm_castsi128_ps(m_outside)) != 0)
        return false;
    if (_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(counts, _mm_setzero_si128()))) != 0 && !mend(counts))
        return false;

    Bounds bounds;
    bounds.minColumn = m_columnLo;
    bounds.maxColumn = m_columnHi - 1;
    bounds.minRow = m_rowLo;
    bounds.maxRow = m_rowHi;
    Window const window = fillWindow(kernels, m_source, bounds, windowPixels);
    alignas(16) std::int32_t count[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(count), counts);
    kernels.sumGroup(window, m_g.blocks, m_blocks, m_g.steps, count, out);
    return true;
}

#endif

class RowResampler {
public:
    RowResampler(Kernels const& kernels, Source const& source, G_Color* destination, int width, int height,
        float density, bool inOrder)
        : m_kernels(kernels)
        , m_source(source)
        , m_destination(destination)
        , m_width(width)
        , m_density(density)
        , m_groups(kernels.sumGroup != nullptr && !inOrder && source.u.exact() && source.v.exact())
        , m_du(static_cast<float>(1.0 / static_cast<double>(width)))
        , m_dv(static_cast<float>(1.0 / static_cast<double>(height)))
        , m_y1(m_dv)
    {
    }

    // The rows from first to end; rows come in increasing order.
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

private:
    void row(int j);
    bool group(FootprintRow const& row, ColumnEdge const* edges, bool const* usable, G_Color* out);
    void pixel(FootprintRow const& row, ScanVertex const& top, ScanVertex const& bottom, ColumnEdge const& left,
        ColumnEdge const& right, bool usable, G_Color* out);

    Kernels const& m_kernels;
    Source const& m_source;
    G_Color* m_destination;
    int m_width;
    float m_density;
    bool m_groups;
    Workspace m_workspace;
#if GI_AREA_X86
    GroupWorkspace m_groupWorkspace;
#endif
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
    // Five column edges: those of the next four pixels.
    ColumnEdge edges[5];
    bool usable[5];
    ScanVertex const first = m_source.vertex(m_density, 0.0f, 0.0f);
    edges[0] = {first.screenX, first.textureU};
    usable[0] = vertexUsable(first.screenX, 0.0f, first.textureU, 0.0f);
    float x1 = m_du;
    int i = 0;
    while (i < m_width) {
        int const count = m_width - i < 4 ? m_width - i : 4;
        for (int k = 1; k <= count; ++k, x1 += m_du) {
            ScanVertex const edge = m_source.vertex(m_density, x1, 0.0f);
            edges[k] = {edge.screenX, edge.textureU};
            usable[k] = vertexUsable(edge.screenX, 0.0f, edge.textureU, 0.0f);
        }
        if (count < 4 || !group(row, edges, usable, out)) {
            for (int k = 0; k < count; ++k)
                pixel(row, top, bottom, edges[k], edges[k + 1], row.usable && usable[k] && usable[k + 1], out + k);
        }
        edges[0] = edges[count];
        usable[0] = usable[count];
        i += count;
        out += count;
    }
}

bool RowResampler::group(FootprintRow const& row, ColumnEdge const* edges, bool const* usable, G_Color* out)
{
#if GI_AREA_X86
    if (!m_groups || !row.usable || !(row.height > 0.0f))
        return false;
    if (!usable[0] || !usable[1] || !usable[2] || !usable[3] || !usable[4])
        return false;
    WidthTerms const* terms[4];
    for (int k = 0; k < 4; ++k) {
        float const w = edges[k + 1].screenX - edges[k].screenX;
        if (!(w > 0.0f))
            return false;
        // Neighbouring footprints mostly share their width.
        if (k > 0 && w == terms[k - 1]->width) {
            terms[k] = terms[k - 1];
            continue;
        }
        terms[k] = &m_widths.terms(m_source, row, w);
        if (!terms[k]->usable)
            return false;
    }
    Group group(m_source, row, terms, edges, m_groupWorkspace);
    return group.take(m_kernels, m_workspace.window, out);
#else
    (void)row;
    (void)edges;
    (void)usable;
    (void)out;
    return false;
#endif
}

// One footprint on its own: the rectangle's shortcut where it applies, else its two triangles;
// and its centre sample where neither takes any.
void RowResampler::pixel(FootprintRow const& row, ScanVertex const& top, ScanVertex const& bottom,
    ColumnEdge const& left, ColumnEdge const& right, bool usable, G_Color* out)
{
    PixelSums sums(m_kernels, m_source, m_workspace);
    // A footprint whose lattice is refused receives no sample.
    if (usable) {
        float const w = right.screenX - left.screenX;
        // Rectangles with a side of no length, and images too wide for exact coordinates, take
        // the triangles' own path.
        bool const rectangle = m_source.u.exact() && m_source.v.exact() && w > 0.0f && row.height > 0.0f;
        WidthTerms const* terms = rectangle ? &m_widths.terms(m_source, row, w) : nullptr;
        PixelSink sink(m_source, sums);
        if (terms == nullptr || !emitRectangle(m_source, row, *terms, left, right, sink)) {
            ScanVertex const v0 = {left.screenX, top.screenY, left.textureU, top.textureV};
            ScanVertex const v1 = {right.screenX, top.screenY, right.textureU, top.textureV};
            ScanVertex const v2 = {right.screenX, bottom.screenY, right.textureU, bottom.textureV};
            ScanVertex const v3 = {left.screenX, bottom.screenY, left.textureU, bottom.textureV};
            scanTriangle(m_source, v0, v1, v2, sums);
            scanTriangle(m_source, v0, v2, v3, sums);
        }
    }
    Sample sample;
    if (sums.count() == 0 && centreSample(m_source, left, right, row, sample))
        sums.add(sample);
    sums.storeMean(out);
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
    G_Color result;
    sums.storeMean(&result);
    return result;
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
}

} // namespace gi

G_Color G_Image::areaSample(float density, int vertexCount, M_Vector2Template<float>* vertices)
{
    return gi::areaSample(gi::AreaPath::Automatic, *this, density, vertexCount, vertices);
}
