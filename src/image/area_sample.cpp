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
// The arithmetic runs on one of three paths, chosen at run time: portable C++, SSE2 (two
// channels per register) or AVX2 (all four). A path is a set of operations (Ops, with their
// Lanes) that the same templates run, each doing lane by lane and channel by channel the
// very operation the scalar rule names, so all paths give the same bits.
//
// A polygon, and a footprint that is not a plain small rectangle, is scanned as its
// triangles: its samples are found one by one (Axis::tap is the step) and blended in batches
// from small windows of the source converted to doubles. copyWithScale's footprints are
// rectangles (emitRectangle has the shortcut), and up to a few dozen neighbours of one
// destination row make a segment: four at a time, their taps are found side by side in lane
// vectors and their sums kept side by side, so that the rounding of one footprint's sum after
// each sample waits on nothing of the others (sweepRow), and where every sample falls on
// sixteenths of a pixel the sums are exact and taken by rows (sweepExact).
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
// for them; here only the functions marked for AVX2 use them. AVX2's header needs AVX's
// before it.
#include <avxintrin.h>

#include <avx2intrin.h>
#endif
#define GI_SSE2 __attribute__((target("sse2")))
#define GI_AVX2 __attribute__((target("avx2")))
#else
#define GI_AREA_X86 0
#endif

// The loops shared by the paths are templates over the path's operations, inlined into one
// function per path that carries the path's target: that is how their vector operations are
// compiled for it.
#define GI_SHARED inline __attribute__((always_inline))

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

// ---- four footprints side by side ----

// Lane vectors for the search of four footprints' samples at once: F holds four floats, I four
// ints (also as lane masks: all bits set or none), D four doubles. Each operation is lane by
// lane the scalar operation of the same name, so a lane goes through exactly the steps of a
// footprint sampled on its own. The portable form loops over the lanes; the SSE2 form serves
// the SSE2 and the AVX2 path.
struct PortableLanes {
    struct F {
        float v[4];
    };
    struct I {
        std::int32_t v[4];
    };
    struct D {
        double v[4];
    };

    static F load(float const* from)
    {
        F r;
        std::memcpy(r.v, from, sizeof r.v);
        return r;
    }
    static F splat(float x) { return {{x, x, x, x}}; }
    static I splat(std::int32_t x) { return {{x, x, x, x}}; }
    static D splat(double x) { return {{x, x, x, x}}; }
    static I lanes(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) { return {{a, b, c, d}}; }
    static D lanes(double a, double b, double c, double d) { return {{a, b, c, d}}; }
    static F lanes(float a, float b, float c, float d) { return {{a, b, c, d}}; }

#define GI_LANEWISE(T, name, expression)                                                                               \
    static T name(T x, T y)                                                                                            \
    {                                                                                                                  \
        T r;                                                                                                           \
        for (int k = 0; k < 4; ++k)                                                                                    \
            r.v[k] = expression;                                                                                       \
        return r;                                                                                                      \
    }
    GI_LANEWISE(F, add, x.v[k] + y.v[k])
    GI_LANEWISE(F, sub, x.v[k] - y.v[k])
    GI_LANEWISE(F, mul, x.v[k] * y.v[k])
    GI_LANEWISE(D, add, x.v[k] + y.v[k])
    GI_LANEWISE(D, sub, x.v[k] - y.v[k])
    GI_LANEWISE(D, mul, x.v[k] * y.v[k])
    GI_LANEWISE(D, div, x.v[k] / y.v[k])
    GI_LANEWISE(I, add, x.v[k] + y.v[k])
    GI_LANEWISE(I, sub, x.v[k] - y.v[k])
    GI_LANEWISE(I, bitAnd, x.v[k] & y.v[k])
    GI_LANEWISE(I, bitOr, x.v[k] | y.v[k])
    GI_LANEWISE(I, greater, x.v[k] > y.v[k] ? -1 : 0)
#undef GI_LANEWISE

    static I equal(F x, F y)
    {
        I r;
        for (int k = 0; k < 4; ++k)
            r.v[k] = x.v[k] == y.v[k] ? -1 : 0;
        return r;
    }
    static I equal(D x, D y)
    {
        I r;
        for (int k = 0; k < 4; ++k)
            r.v[k] = x.v[k] == y.v[k] ? -1 : 0;
        return r;
    }
    static bool all(I mask)
    {
        return (mask.v[0] & mask.v[1] & mask.v[2] & mask.v[3]) == -1;
    }
    static I andNot(I mask, I x)
    {
        I r;
        for (int k = 0; k < 4; ++k)
            r.v[k] = ~mask.v[k] & x.v[k];
        return r;
    }
    static I shiftLeft(I x, int bits)
    {
        I r;
        for (int k = 0; k < 4; ++k)
            r.v[k] = static_cast<std::int32_t>(static_cast<std::uint32_t>(x.v[k]) << bits);
        return r;
    }
    // Lanes where lo <= x < hi; false for a NaN.
    static I within(F x, F lo, F hi)
    {
        I r;
        for (int k = 0; k < 4; ++k)
            r.v[k] = x.v[k] >= lo.v[k] && x.v[k] < hi.v[k] ? -1 : 0;
        return r;
    }
    // Truncation toward zero; a lane beyond int, or a NaN, gives the least int, as the SSE2
    // conversion does.
    static I truncate(F x)
    {
        I r;
        for (int k = 0; k < 4; ++k)
            r.v[k] = x.v[k] > -2147483648.0f && x.v[k] < 2147483648.0f ? static_cast<std::int32_t>(x.v[k])
                                                                       : static_cast<std::int32_t>(-2147483647 - 1);
        return r;
    }
    static F toFloat(I x)
    {
        F r;
        for (int k = 0; k < 4; ++k)
            r.v[k] = static_cast<float>(x.v[k]);
        return r;
    }
    static D widen(F x)
    {
        return {{x.v[0], x.v[1], x.v[2], x.v[3]}};
    }
    static D widen(I x)
    {
        return {{double(x.v[0]), double(x.v[1]), double(x.v[2]), double(x.v[3])}};
    }
    static F narrow(D x)
    {
        F r;
        for (int k = 0; k < 4; ++k)
            r.v[k] = static_cast<float>(x.v[k]);
        return r;
    }
    // Whether some lane is not 0.
    static bool any(I x)
    {
        return (x.v[0] | x.v[1] | x.v[2] | x.v[3]) != 0;
    }
    // The weights 1 - f and f of a step's taps, +0 in the lanes outside the mask.
    static void storeWeights(double* a, double* b, F fraction, I mask)
    {
        for (int k = 0; k < 4; ++k) {
            double const f = fraction.v[k];
            a[k] = mask.v[k] != 0 ? 1.0 - f : 0.0;
            b[k] = mask.v[k] != 0 ? f : 0.0;
        }
    }
    static std::int32_t greatest(I x)
    {
        std::int32_t m = x.v[0];
        for (int k = 1; k < 4; ++k)
            m = x.v[k] > m ? x.v[k] : m;
        return m;
    }
    static F first4(F x)
    {
        return {{x.v[0], x.v[0], x.v[0], x.v[0]}};
    }
    static void store(std::int32_t* to, I x)
    {
        std::memcpy(to, x.v, sizeof x.v);
    }
    static void store(double* to, D x)
    {
        std::memcpy(to, x.v, sizeof x.v);
    }

    // Sums of pixels times whole weights, four channels in memory order, for the exact sums
    // of sweepExact: addPair adds p times a and the pixel after p times b.
    struct Whole {
        std::int32_t v[4];
    };
    static void clear(Whole& x)
    {
        x = {{0, 0, 0, 0}};
    }
    static void addPair(Whole& x, G_Color const* p, std::int32_t a, std::int32_t b)
    {
        unsigned char const* q = &p->m_uBlue;
        for (int k = 0; k < 4; ++k)
            x.v[k] += q[k] * a + q[4 + k] * b;
    }
    static void store(std::int32_t* to, Whole const& x)
    {
        std::memcpy(to, x.v, sizeof x.v);
    }
};

#if GI_AREA_X86

struct Sse2Lanes {
    using F = __m128;
    using I = __m128i;
    struct D {
        __m128d low, high;
    };

    GI_SSE2 static F load(float const* from) { return _mm_loadu_ps(from); }
    GI_SSE2 static F splat(float x) { return _mm_set1_ps(x); }
    GI_SSE2 static I splat(std::int32_t x) { return _mm_set1_epi32(x); }
    GI_SSE2 static D splat(double x) { return {_mm_set1_pd(x), _mm_set1_pd(x)}; }
    GI_SSE2 static I lanes(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d)
    {
        return _mm_setr_epi32(a, b, c, d);
    }
    GI_SSE2 static D lanes(double a, double b, double c, double d) { return {_mm_setr_pd(a, b), _mm_setr_pd(c, d)}; }
    GI_SSE2 static F lanes(float a, float b, float c, float d) { return _mm_setr_ps(a, b, c, d); }

    GI_SSE2 static F add(F x, F y) { return _mm_add_ps(x, y); }
    GI_SSE2 static F sub(F x, F y) { return _mm_sub_ps(x, y); }
    GI_SSE2 static F mul(F x, F y) { return _mm_mul_ps(x, y); }
    GI_SSE2 static I equal(F x, F y) { return _mm_castps_si128(_mm_cmpeq_ps(x, y)); }
    GI_SSE2 static I equal(D x, D y)
    {
        return _mm_castps_si128(_mm_shuffle_ps(_mm_castpd_ps(_mm_cmpeq_pd(x.low, y.low)),
            _mm_castpd_ps(_mm_cmpeq_pd(x.high, y.high)), _MM_SHUFFLE(2, 0, 2, 0)));
    }
    GI_SSE2 static bool all(I mask) { return _mm_movemask_ps(_mm_castsi128_ps(mask)) == 15; }
    GI_SSE2 static D add(D x, D y) { return {_mm_add_pd(x.low, y.low), _mm_add_pd(x.high, y.high)}; }
    GI_SSE2 static D sub(D x, D y) { return {_mm_sub_pd(x.low, y.low), _mm_sub_pd(x.high, y.high)}; }
    GI_SSE2 static D mul(D x, D y) { return {_mm_mul_pd(x.low, y.low), _mm_mul_pd(x.high, y.high)}; }
    GI_SSE2 static I add(I x, I y) { return _mm_add_epi32(x, y); }
    GI_SSE2 static I sub(I x, I y) { return _mm_sub_epi32(x, y); }
    GI_SSE2 static I bitAnd(I x, I y) { return _mm_and_si128(x, y); }
    GI_SSE2 static I bitOr(I x, I y) { return _mm_or_si128(x, y); }
    GI_SSE2 static I greater(I x, I y) { return _mm_cmpgt_epi32(x, y); }
    GI_SSE2 static I andNot(I mask, I x) { return _mm_andnot_si128(mask, x); }
    GI_SSE2 static I shiftLeft(I x, int bits) { return _mm_sll_epi32(x, _mm_cvtsi32_si128(bits)); }
    GI_SSE2 static I within(F x, F lo, F hi)
    {
        return _mm_castps_si128(_mm_and_ps(_mm_cmpge_ps(x, lo), _mm_cmplt_ps(x, hi)));
    }
    GI_SSE2 static I truncate(F x) { return _mm_cvttps_epi32(x); }
    GI_SSE2 static F toFloat(I x) { return _mm_cvtepi32_ps(x); }
    GI_SSE2 static D widen(F x) { return {_mm_cvtps_pd(x), _mm_cvtps_pd(_mm_movehl_ps(x, x))}; }
    GI_SSE2 static D widen(I x) { return {_mm_cvtepi32_pd(x), _mm_cvtepi32_pd(_mm_shuffle_epi32(x, 0xEE))}; }
    GI_SSE2 static F narrow(D x) { return _mm_movelh_ps(_mm_cvtpd_ps(x.low), _mm_cvtpd_ps(x.high)); }
    GI_SSE2 static D masked(D x, I mask)
    {
        return {_mm_and_pd(x.low, _mm_castsi128_pd(_mm_unpacklo_epi32(mask, mask))),
            _mm_and_pd(x.high, _mm_castsi128_pd(_mm_unpackhi_epi32(mask, mask)))};
    }
    GI_SSE2 static bool any(I x) { return _mm_movemask_epi8(_mm_cmpeq_epi32(x, _mm_setzero_si128())) != 0xFFFF; }
    GI_SSE2 static std::int32_t greatest(I x)
    {
        I const y = _mm_shuffle_epi32(x, 0x4E);
        I const z = select(_mm_cmpgt_epi32(x, y), x, y);
        I const w = _mm_shuffle_epi32(z, 0xB1);
        return _mm_cvtsi128_si32(select(_mm_cmpgt_epi32(z, w), z, w));
    }
    GI_SSE2 static void storeWeights(double* a, double* b, F fraction, I mask)
    {
        D const f = widen(fraction);
        store(a, masked(sub(splat(1.0), f), mask));
        store(b, masked(f, mask));
    }
    GI_SSE2 static F first4(F x) { return _mm_shuffle_ps(x, x, 0); }
    GI_SSE2 static void store(std::int32_t* to, I x) { _mm_storeu_si128(reinterpret_cast<__m128i*>(to), x); }
    GI_SSE2 static void store(double* to, D x)
    {
        _mm_storeu_pd(to, x.low);
        _mm_storeu_pd(to + 2, x.high);
    }

    struct Whole {
        __m128i v;
    };
    GI_SSE2 static void clear(Whole& x) { x.v = _mm_setzero_si128(); }
    GI_SSE2 static void addPair(Whole& x, G_Color const* p, std::int32_t a, std::int32_t b)
    {
        // The two pixels' channels side by side, each pair times (a, b) and added.
        __m128i const words
            = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<__m128i const*>(p)), _mm_setzero_si128());
        __m128i const pairs = _mm_unpacklo_epi16(words, _mm_srli_si128(words, 8));
        x.v = _mm_add_epi32(x.v, _mm_madd_epi16(pairs, _mm_set1_epi32(static_cast<std::int32_t>((b << 16) | a))));
    }
    GI_SSE2 static void store(std::int32_t* to, Whole const& x)
    {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), x.v);
    }

private:
    GI_SSE2 static I select(I mask, I x, I y)
    {
        return _mm_or_si128(_mm_and_si128(mask, x), _mm_andnot_si128(mask, y));
    }
};

// The lanes of the AVX2 path: SSE2's, with the four doubles of a lane set in one register.
// Each operation is the same IEEE operation on each lane as SSE2's pair of halves.
struct Avx2Lanes : Sse2Lanes {
    struct D {
        __m256d v;
    };
    using Sse2Lanes::add;
    using Sse2Lanes::equal;
    using Sse2Lanes::mul;
    using Sse2Lanes::store;
    using Sse2Lanes::sub;

    // All of splat and lanes declared here: beside SSE2's, brought in by name, a version of the
    // same parameters for another target would be taken for a second version of one function.
    GI_AVX2 static F splat(float x) { return _mm_set1_ps(x); }
    GI_AVX2 static I splat(std::int32_t x) { return _mm_set1_epi32(x); }
    GI_AVX2 static D splat(double x) { return {_mm256_set1_pd(x)}; }
    GI_AVX2 static I lanes(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d)
    {
        return _mm_setr_epi32(a, b, c, d);
    }
    GI_AVX2 static F lanes(float a, float b, float c, float d) { return _mm_setr_ps(a, b, c, d); }
    GI_AVX2 static D lanes(double a, double b, double c, double d) { return {_mm256_setr_pd(a, b, c, d)}; }
    GI_AVX2 static I equal(D x, D y)
    {
        __m256d const m = _mm256_cmp_pd(x.v, y.v, _CMP_EQ_OQ);
        return _mm_castps_si128(_mm_shuffle_ps(_mm_castpd_ps(_mm256_castpd256_pd128(m)),
            _mm_castpd_ps(_mm256_extractf128_pd(m, 1)), _MM_SHUFFLE(2, 0, 2, 0)));
    }
    GI_AVX2 static D add(D x, D y) { return {_mm256_add_pd(x.v, y.v)}; }
    GI_AVX2 static D sub(D x, D y) { return {_mm256_sub_pd(x.v, y.v)}; }
    GI_AVX2 static D mul(D x, D y) { return {_mm256_mul_pd(x.v, y.v)}; }
    GI_AVX2 static D widen(F x) { return {_mm256_cvtps_pd(x)}; }
    GI_AVX2 static D widen(I x) { return {_mm256_cvtepi32_pd(x)}; }
    GI_AVX2 static F narrow(D x) { return _mm256_cvtpd_ps(x.v); }
    GI_AVX2 static D masked(D x, I mask)
    {
        return {_mm256_and_pd(x.v, _mm256_castsi256_pd(_mm256_cvtepi32_epi64(mask)))};
    }
    GI_AVX2 static void store(double* to, D x) { _mm256_storeu_pd(to, x.v); }
    GI_AVX2 static void storeWeights(double* a, double* b, F fraction, I mask)
    {
        D const f = widen(fraction);
        store(a, masked(sub(splat(1.0), f), mask));
        store(b, masked(f, mask));
    }
};
#endif

// ---- the arithmetic of a sample ----

// The bilinear blend of one channel, (p00 (1 - fu) + p10 fu)(1 - fv) + (p01 (1 - fu) + p11 fu) fv,
// in double, and the sum after adding it: formed in double, stored as a float. The vector
// operations below spell the same operations for two or four channels at once.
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
    unsigned char bytes[4];
    // The sums are in memory order (blue, green, red, alpha), as the pixel's bytes.
    for (int k = 0; k < 4; ++k)
        bytes[k] = truncate64(static_cast<double>(static_cast<float>(sums[k] * static_cast<double>(factor))));
    std::memcpy(static_cast<void*>(out), bytes, sizeof bytes);
}

// Each path's operations on one pixel's four sums (Sum), given pixels converted to doubles,
// four per pixel in memory order: clear, load and store the sums; add the sample whose four
// pixels are at p (p00, with p10 after it) and q (p01, with p11 after it) with the weights
// a = 1 - fu, b = fu, c = 1 - fv and d = fv; and convert count pixels to doubles. For sums
// known to be exact (see sweepExact): setLerp sets and addLerp adds p a + p' b with p' the
// pixel after p, and addScaled adds x c, none rounding to float. Sums are handled by reference, so that the
// shared templates never pass a wide register by value.
struct PortableOps {
    using Lanes = PortableLanes;
    struct Sum {
        double s[4];
    };

    static void clear(Sum& sum)
    {
        for (double& s : sum.s)
            s = 0.0;
    }
    static void load(Sum& sum, double const* from) { std::memcpy(sum.s, from, sizeof sum.s); }
    static void store(double* to, Sum const& sum) { std::memcpy(to, sum.s, sizeof sum.s); }

    static void add(Sum& sum, double const* p, double const* q, double a, double b, double c, double d)
    {
        for (int k = 0; k < 4; ++k)
            sum.s[k] = addToSum(sum.s[k], blend(p[k], p[4 + k], q[k], q[4 + k], a, b, c, d));
    }

    static void addScaled(Sum& sum, Sum const& x, double c)
    {
        for (int k = 0; k < 4; ++k)
            sum.s[k] += x.s[k] * c;
    }
    static void fromWhole(Sum& sum, std::int32_t const* whole, double scale)
    {
        for (int k = 0; k < 4; ++k)
            sum.s[k] = whole[k] * scale;
    }

    // The mean with factor 1 / count (as a float; 0 for no samples), as storeMean forms it.
    static void storeMean(Sum const& sum, double factor, G_Color* out)
    {
        unsigned char bytes[4];
        for (int k = 0; k < 4; ++k)
            bytes[k] = truncate64(static_cast<double>(static_cast<float>(sum.s[k] * factor)));
        std::memcpy(static_cast<void*>(out), bytes, sizeof bytes);
    }

    static void convert(G_Color const* from, int count, double* to)
    {
        for (int i = 0; i < count; ++i, to += 4) {
            to[0] = from[i].m_uBlue;
            to[1] = from[i].m_uGreen;
            to[2] = from[i].m_uRed;
            to[3] = from[i].m_uAlpha;
        }
    }
};

#if GI_AREA_X86

// SSE2: blue and green in one register, red and alpha in the other.
struct Sse2Ops {
    using Lanes = Sse2Lanes;
    struct Sum {
        __m128d low, high;
    };

    GI_SSE2 static void clear(Sum& sum) { sum.low = sum.high = _mm_setzero_pd(); }
    GI_SSE2 static void load(Sum& sum, double const* from)
    {
        sum.low = _mm_loadu_pd(from);
        sum.high = _mm_loadu_pd(from + 2);
    }
    GI_SSE2 static void store(double* to, Sum const& sum)
    {
        _mm_storeu_pd(to, sum.low);
        _mm_storeu_pd(to + 2, sum.high);
    }

    GI_SSE2 static void add(Sum& sum, double const* p, double const* q, double a, double b, double c, double d)
    {
        __m128d const wa = _mm_set1_pd(a), wb = _mm_set1_pd(b), wc = _mm_set1_pd(c), wd = _mm_set1_pd(d);
        sum.low = addTo(
            sum.low, _mm_loadu_pd(p), _mm_loadu_pd(p + 4), _mm_loadu_pd(q), _mm_loadu_pd(q + 4), wa, wb, wc, wd);
        sum.high = addTo(sum.high, _mm_loadu_pd(p + 2), _mm_loadu_pd(p + 6), _mm_loadu_pd(q + 2), _mm_loadu_pd(q + 6),
            wa, wb, wc, wd);
    }

    GI_SSE2 static void addScaled(Sum& sum, Sum const& x, double c)
    {
        __m128d const w = _mm_set1_pd(c);
        sum.low = _mm_add_pd(sum.low, _mm_mul_pd(x.low, w));
        sum.high = _mm_add_pd(sum.high, _mm_mul_pd(x.high, w));
    }
    GI_SSE2 static void fromWhole(Sum& sum, std::int32_t const* whole, double scale)
    {
        __m128i const v = _mm_loadu_si128(reinterpret_cast<__m128i const*>(whole));
        __m128d const w = _mm_set1_pd(scale);
        sum.low = _mm_mul_pd(_mm_cvtepi32_pd(v), w);
        sum.high = _mm_mul_pd(_mm_cvtepi32_pd(_mm_unpackhi_epi64(v, v)), w);
    }

    // Means below 2^31 (always, unless far more samples than any footprint takes pile up
    // rounding) are truncated in the registers; others as storeMean does.
    GI_SSE2 static void storeMean(Sum const& sum, double factor, G_Color* out)
    {
        __m128d const f = _mm_set1_pd(factor);
        __m128d const low = _mm_cvtps_pd(_mm_cvtpd_ps(_mm_mul_pd(sum.low, f)));
        __m128d const high = _mm_cvtps_pd(_mm_cvtpd_ps(_mm_mul_pd(sum.high, f)));
        __m128d const limit = _mm_set1_pd(2147483648.0);
        if (_mm_movemask_pd(_mm_and_pd(_mm_cmplt_pd(low, limit), _mm_cmplt_pd(high, limit))) != 3) {
            PortableOps::Sum scalar;
            store(scalar.s, sum);
            PortableOps::storeMean(scalar, factor, out);
            return;
        }
        __m128i const words = _mm_unpacklo_epi64(_mm_cvttpd_epi32(low), _mm_cvttpd_epi32(high));
        __m128i const bytes = _mm_and_si128(words, _mm_set1_epi32(0xFF));
        __m128i const packed = _mm_packus_epi16(_mm_packs_epi32(bytes, bytes), bytes);
        std::uint32_t const word = static_cast<std::uint32_t>(_mm_cvtsi128_si32(packed));
        std::memcpy(static_cast<void*>(out), &word, sizeof word);
    }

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

private:
    GI_SSE2 static __m128d addTo(
        __m128d sum, __m128d p00, __m128d p10, __m128d p01, __m128d p11, __m128d a, __m128d b, __m128d c, __m128d d)
    {
        __m128d const upper = _mm_add_pd(_mm_mul_pd(p00, a), _mm_mul_pd(p10, b));
        __m128d const lower = _mm_add_pd(_mm_mul_pd(p01, a), _mm_mul_pd(p11, b));
        __m128d const s = _mm_add_pd(_mm_mul_pd(upper, c), _mm_mul_pd(lower, d));
        return _mm_cvtps_pd(_mm_cvtpd_ps(_mm_add_pd(sum, s)));
    }
};

// AVX2: the four channels of a pixel in one register. No fused multiply-adds: every product
// and sum is rounded on its own, as the blend rule has it.
struct Avx2Ops {
    using Lanes = Avx2Lanes;
    struct Sum {
        __m256d v;
    };

    GI_AVX2 static void clear(Sum& sum) { sum.v = _mm256_setzero_pd(); }
    GI_AVX2 static void load(Sum& sum, double const* from) { sum.v = _mm256_loadu_pd(from); }
    GI_AVX2 static void store(double* to, Sum const& sum) { _mm256_storeu_pd(to, sum.v); }

    GI_AVX2 static void add(Sum& sum, double const* p, double const* q, double a, double b, double c, double d)
    {
        __m256d const wa = _mm256_set1_pd(a), wb = _mm256_set1_pd(b);
        __m256d const upper
            = _mm256_add_pd(_mm256_mul_pd(_mm256_loadu_pd(p), wa), _mm256_mul_pd(_mm256_loadu_pd(p + 4), wb));
        __m256d const lower
            = _mm256_add_pd(_mm256_mul_pd(_mm256_loadu_pd(q), wa), _mm256_mul_pd(_mm256_loadu_pd(q + 4), wb));
        __m256d const s
            = _mm256_add_pd(_mm256_mul_pd(upper, _mm256_set1_pd(c)), _mm256_mul_pd(lower, _mm256_set1_pd(d)));
        sum.v = _mm256_cvtps_pd(_mm256_cvtpd_ps(_mm256_add_pd(sum.v, s)));
    }

    GI_AVX2 static void addScaled(Sum& sum, Sum const& x, double c)
    {
        sum.v = _mm256_add_pd(sum.v, _mm256_mul_pd(x.v, _mm256_set1_pd(c)));
    }
    GI_AVX2 static void fromWhole(Sum& sum, std::int32_t const* whole, double scale)
    {
        sum.v = _mm256_mul_pd(
            _mm256_cvtepi32_pd(_mm_loadu_si128(reinterpret_cast<__m128i const*>(whole))), _mm256_set1_pd(scale));
    }

    GI_AVX2 static void storeMean(Sum const& sum, double factor, G_Color* out)
    {
        __m256d const mean = _mm256_cvtps_pd(_mm256_cvtpd_ps(_mm256_mul_pd(sum.v, _mm256_set1_pd(factor))));
        if (_mm256_movemask_pd(_mm256_cmp_pd(mean, _mm256_set1_pd(2147483648.0), _CMP_LT_OQ)) != 15) {
            PortableOps::Sum scalar;
            store(scalar.s, sum);
            PortableOps::storeMean(scalar, factor, out);
            return;
        }
        __m128i const bytes = _mm_and_si128(_mm256_cvttpd_epi32(mean), _mm_set1_epi32(0xFF));
        __m128i const packed = _mm_packus_epi16(_mm_packs_epi32(bytes, bytes), bytes);
        std::uint32_t const word = static_cast<std::uint32_t>(_mm_cvtsi128_si32(packed));
        std::memcpy(static_cast<void*>(out), &word, sizeof word);
    }

    GI_AVX2 static void convert(G_Color const* from, int count, double* to)
    {
        int i = 0;
        for (; i + 4 <= count; i += 4, to += 16) {
            __m128i const bytes = _mm_loadu_si128(reinterpret_cast<__m128i const*>(from + i));
            __m256i const low = _mm256_cvtepu8_epi32(bytes);
            __m256i const high = _mm256_cvtepu8_epi32(_mm_unpackhi_epi64(bytes, bytes));
            _mm256_storeu_pd(to, _mm256_cvtepi32_pd(_mm256_castsi256_si128(low)));
            _mm256_storeu_pd(to + 4, _mm256_cvtepi32_pd(_mm256_extracti128_si256(low, 1)));
            _mm256_storeu_pd(to + 8, _mm256_cvtepi32_pd(_mm256_castsi256_si128(high)));
            _mm256_storeu_pd(to + 12, _mm256_cvtepi32_pd(_mm256_extracti128_si256(high, 1)));
        }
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
};

#endif

// Converted pixels: the pixel of image column c and row r at element
// ((r - originRow) columns + c - originColumn) times 4. The window holds each sample's right
// and lower neighbours at + 1 (the first column and row of the image after its last), so no
// sum ever wraps.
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

// Adds count samples, in order, to one pixel's sums.
template <class Ops> GI_SHARED void accumulateWith(Window const& window, Sample const* samples, int count, double* sums)
{
    std::ptrdiff_t const stride = static_cast<std::ptrdiff_t>(window.columns) * 4;
    typename Ops::Sum sum;
    Ops::load(sum, sums);
    for (int i = 0; i < count; ++i) {
        Sample const& s = samples[i];
        double const* p = window.pixels + windowOffset(window, s);
        Ops::add(sum, p, p + stride, s.a, s.b, s.c, s.d);
    }
    Ops::store(sums, sum);
}

// ---- windows and the sums of one pixel ----

struct Segment;

// Every path's kernels: convert converts count pixels to doubles; accumulate adds count
// samples, in order, to one pixel's four sums; sweep takes the samples of a segment of
// footprints (below), and returns whether it left any of them to be taken on its own.
struct Kernels {
    void (*convert)(G_Color const* from, int count, double* to);
    void (*accumulate)(Window const& window, Sample const* samples, int count, double* sums);
    bool (*sweep)(Segment& segment);
};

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
    static constexpr int kWindowPixels = 1024;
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
    bool sixteenths; // every one of those lines has its weights on sixteenths (see sweepExact)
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
        t.sixteenths = true;
        for (int k = 0; k < kept; ++k, rowV += t.dvdy) {
            Line const line = lineAt(source, rowV);
            t.lines[k] = line;
            if (line.usable) {
                t.lineRowLo = line.tap.index < t.lineRowLo ? line.tap.index : t.lineRowLo;
                t.lineRowHi = line.tap.index > t.lineRowHi ? line.tap.index : t.lineRowHi;
                double const sixteenths = line.tap.after * 16.0;
                t.sixteenths = t.sixteenths && sixteenths == std::floor(sixteenths);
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

// ---- segments: neighbouring footprints sampled together ----

// Neighbouring footprints of one destination row, at most kPixels, whose samples lie in one
// band of the source: rows rowLo to rowHi + 1 and columns columnLo to columnHi (the last row
// or column may be the image's height or width, standing for the first), converted once for
// all of them. The footprints are swept four at a time.
struct Segment {
    static constexpr int kPixels = 64;
    Source const* source;
    FootprintRow const* row;
    G_Color* out; // the destination pixel of footprint q is out[q]
    double* band;
    int columnLo, columnHi, rowLo, rowHi;
    int pixels;
    // The column edges: footprint q lies between edges q and q + 1. Past the last edge they are
    // copies of it, for the lanes beyond the last footprint.
    float screenX[kPixels + 4];
    float textureU[kPixels + 4];
    // Each footprint's width terms; null for one that the sweep leaves to be taken alone.
    WidthTerms const* terms[kPixels + 3];
    // What the sweep gives each footprint besides its mean: its count of samples, and whether
    // a tap needed a wrap or fell outside the band (then it is taken again alone).
    std::int32_t counts[kPixels + 3];
    std::int32_t outside[kPixels + 3];

    // The mean's factor 1 / count, stored as a float; neighbours mostly share their count.
    double factor(int count)
    {
        if (count != lastCount) {
            lastCount = count;
            lastFactor = static_cast<double>(static_cast<float>(1.0 / static_cast<double>(count)));
        }
        return lastFactor;
    }
    int lastCount = 0;
    double lastFactor = 0.0;
    // Whether the sweep left a footprint to be taken on its own.
    bool undone;
};

// u of the first sample of every row of a footprint's second triangle, as emitRectangle forms
// it: the first of its samples, and so the segment's band starts there.
inline float sharedStart(
    FootprintRow const& row, WidthTerms const& terms, ColumnEdge const& left, ColumnEdge const& right)
{
    double const dh = row.height;
    double const uA = left.textureU, uC = right.textureU;
    float const dudx = static_cast<float>((dh * uC - dh * uA) * terms.inverse);
    float const offset = static_cast<float>(
        1.0 - (static_cast<double>(left.screenX) - static_cast<double>(truncateEdge(left.screenX))));
    return static_cast<float>(uA + static_cast<double>(dudx) * static_cast<double>(offset) - 0.5);
}

// What the sweep keeps of four footprints between the rows it takes: their lanes' constants,
// their diagonals, and their sums.
template <class Ops> struct SweepGroup {
    using L = typename Ops::Lanes;
    typename L::F dudx, diagonalStart, diagonal, slope, shared;
    typename L::D textureU, left, dudxWide;
    typename L::I leftColumn, rightColumn, taken, counts, outside;
    bool oneWidth;
    WidthTerms const* lane[4];
    typename Ops::Sum sum[4];
};

// The lane constants of footprints g to g + 3, each formed as emitRectangle forms it for its
// footprint. A lane without terms takes no samples; it borrows a neighbour's terms for its
// arithmetic. Returns false when no lane has terms.
template <class Ops> GI_SHARED bool startGroup(Segment const& s, int g, SweepGroup<Ops>& x)
{
    using L = typename Ops::Lanes;
    using F = typename L::F;
    using D = typename L::D;
    WidthTerms const* const* t = s.terms + g;
    WidthTerms const* some = t[0] != nullptr ? t[0] : (t[1] != nullptr ? t[1] : (t[2] != nullptr ? t[2] : t[3]));
    if (some == nullptr)
        return false;
    for (int k = 0; k < 4; ++k)
        x.lane[k] = t[k] != nullptr ? t[k] : some;
    x.taken = L::lanes(
        t[0] != nullptr ? -1 : 0, t[1] != nullptr ? -1 : 0, t[2] != nullptr ? -1 : 0, t[3] != nullptr ? -1 : 0);
    x.oneWidth = x.lane[1] == x.lane[0] && x.lane[2] == x.lane[0] && x.lane[3] == x.lane[0];
    WidthTerms const* const* lane = x.lane;
    F const left = L::load(s.screenX + g);
    F const right = L::load(s.screenX + g + 1);
    D const uA = L::widen(L::load(s.textureU + g));
    D const uC = L::widen(L::load(s.textureU + g + 1));
    D const inverse = x.oneWidth ? L::splat(lane[0]->inverse)
                                 : L::lanes(lane[0]->inverse, lane[1]->inverse, lane[2]->inverse, lane[3]->inverse);
    x.slope = x.oneWidth ? L::splat(lane[0]->slope)
                         : L::lanes(lane[0]->slope, lane[1]->slope, lane[2]->slope, lane[3]->slope);
    D const dh = L::splat(static_cast<double>(s.row->height));
    D const one = L::splat(1.0), half = L::splat(0.5);
    x.dudx = L::narrow(L::mul(L::sub(L::mul(dh, uC), L::mul(dh, uA)), inverse));
    x.dudxWide = L::widen(x.dudx);
    x.left = L::widen(left);
    x.textureU = uA;
    x.diagonalStart
        = L::narrow(L::add(x.left, L::mul(L::widen(x.slope), L::splat(static_cast<double>(s.row->prestep)))));
    x.diagonal = x.diagonalStart;
    x.leftColumn = L::truncate(left);
    x.rightColumn = L::truncate(right);
    x.shared = L::narrow(
        L::sub(L::add(uA, L::mul(x.dudxWide, L::widen(L::narrow(L::sub(one, L::sub(x.left, L::widen(x.leftColumn))))))),
            half));
    x.counts = x.outside = L::splat(std::int32_t(0));
    for (typename Ops::Sum& sum : x.sum)
        Ops::clear(sum);
    return true;
}

// The taps of one step of four lanes: offsets into the band in bytes, and the weights 1 - fu,
// fu, 1 - fv and fv; zero weights in the lanes that take no sample, and offset 0 in those and
// in the lanes whose tap falls outside the band (their footprints are taken again alone).
struct StepTaps {
    alignas(16) double a[4];
    alignas(16) double b[4];
    alignas(16) double c[4];
    alignas(16) double d[4];
    alignas(16) std::int32_t offset[4];
};

// The steps of one group found and not yet summed. A group's samples are found row by row,
// with a count of steps per row that changes from row to row, and summed afterwards in one
// run of steps: so the sums stay in registers over the run, and two groups' runs go side by
// side, eight footprints' sums at once, each waiting only on its own rounding.
struct StepList {
    static constexpr int kSteps = 64;
    int used;
    StepTaps step[kSteps];
};

// What a row of the sweep shares among the groups: the band, and the limits of its taps.
template <class Ops> struct SweepRow {
    using L = typename Ops::Lanes;
    double const* band;
    std::ptrdiff_t stride;
    std::int32_t columns;
    typename L::F zero, width;
    typename L::I below, above, first;
};

// One step's samples added to the four lanes' sums.
template <class Ops>
GI_SHARED void addStep(typename Ops::Sum* sums, char const* upper, char const* lower, StepTaps const& t)
{
    for (int lane = 0; lane < 4; ++lane)
        Ops::add(sums[lane], reinterpret_cast<double const*>(upper + t.offset[lane]),
            reinterpret_cast<double const*>(lower + t.offset[lane]), t.a[lane], t.b[lane], t.c[lane], t.d[lane]);
}

// Adds steps from to end of the list to the group's sums, each lane's in its order.
template <class Ops>
GI_SHARED void sumSteps(SweepRow<Ops> const& r, SweepGroup<Ops>& x, StepList const& list, int from, int end)
{
    typename Ops::Sum sum[4];
    for (int lane = 0; lane < 4; ++lane)
        sum[lane] = x.sum[lane];
    char const* const upper = reinterpret_cast<char const*>(r.band);
    char const* const lower = reinterpret_cast<char const*>(r.band + r.stride);
    for (int i = from; i < end; ++i)
        addStep<Ops>(sum, upper, lower, list.step[i]);
    for (int lane = 0; lane < 4; ++lane)
        x.sum[lane] = sum[lane];
}

// Both groups' lists at once as far as the shorter goes, then the rest of the longer; the
// lists are emptied.
template <class Ops>
GI_SHARED void sumPair(SweepRow<Ops> const& r, SweepGroup<Ops>& x, StepList& xl, SweepGroup<Ops>& y, StepList& yl)
{
    int const common = xl.used < yl.used ? xl.used : yl.used;
    typename Ops::Sum sx[4], sy[4];
    for (int lane = 0; lane < 4; ++lane) {
        sx[lane] = x.sum[lane];
        sy[lane] = y.sum[lane];
    }
    char const* const upper = reinterpret_cast<char const*>(r.band);
    char const* const lower = reinterpret_cast<char const*>(r.band + r.stride);
    for (int i = 0; i < common; ++i) {
        addStep<Ops>(sx, upper, lower, xl.step[i]);
        addStep<Ops>(sy, upper, lower, yl.step[i]);
    }
    for (int lane = 0; lane < 4; ++lane) {
        x.sum[lane] = sx[lane];
        y.sum[lane] = sy[lane];
    }
    sumSteps<Ops>(r, x, xl, common, xl.used);
    sumSteps<Ops>(r, y, yl, common, yl.used);
    xl.used = yl.used = 0;
}

// Row k of part (0: the first triangles, from the diagonal to r; 1: the second, from l to the
// diagonal) for one group: its steps go to the list, which is summed whenever it is full. A
// step takes one sample of each footprint whose run on the row is that long; the others take
// weights of zero, and a pixel of the band times 0 adds +0 to a sum, which leaves it as it is.
template <class Ops>
GI_SHARED void sweepRow(Segment const& s, SweepRow<Ops> const& r, SweepGroup<Ops>& x, int part, int k, StepList& list)
{
    using L = typename Ops::Lanes;
    using F = typename L::F;
    using I = typename L::I;
    using D = typename L::D;
    F const here = x.diagonal;
    I const diagonalColumn = L::truncate(here);
    x.diagonal = L::add(here, x.slope);
    I const zero = L::splat(std::int32_t(0));
    I n = part == 0 ? L::sub(x.rightColumn, diagonalColumn) : L::sub(diagonalColumn, x.leftColumn);
    n = L::bitAnd(L::bitAnd(n, L::greater(n, zero)), x.taken);
    if (!L::any(n))
        return;
    // Each lane's sample line k: its band row, its weights, and whether it has samples.
    D c, d;
    I rowOffsets;
    if (x.oneWidth) {
        Line const& line = x.lane[0]->lines[k];
        if (!line.usable)
            return;
        rowOffsets = L::splat(static_cast<std::int32_t>((line.tap.index - s.rowLo) * r.columns));
        c = L::splat(line.tap.before);
        d = L::splat(line.tap.after);
    } else {
        std::int32_t has[4], o[4];
        double lc[4], ld[4];
        for (int lane = 0; lane < 4; ++lane) {
            Line const& line = x.lane[lane]->lines[k];
            has[lane] = line.usable ? -1 : 0;
            o[lane] = line.usable ? (line.tap.index - s.rowLo) * r.columns : 0;
            lc[lane] = line.tap.before;
            ld[lane] = line.tap.after;
        }
        n = L::bitAnd(n, L::lanes(has[0], has[1], has[2], has[3]));
        rowOffsets = L::lanes(o[0], o[1], o[2], o[3]);
        c = L::lanes(lc[0], lc[1], lc[2], lc[3]);
        d = L::lanes(ld[0], ld[1], ld[2], ld[3]);
    }
    D const one = L::splat(1.0);
    F u;
    if (part == 0) {
        D const h = L::widen(here);
        F const offset = L::narrow(L::sub(L::sub(one, L::sub(h, L::widen(diagonalColumn))), L::sub(x.left, h)));
        u = L::narrow(L::sub(L::add(x.textureU, L::mul(x.dudxWide, L::widen(offset))), L::splat(0.5)));
    } else {
        u = x.shared;
    }
    std::int32_t const steps = L::greatest(n);
    for (std::int32_t m = 0; m < steps; ++m, u = L::add(u, x.dudx)) {
        if (list.used == StepList::kSteps) {
            sumSteps<Ops>(r, x, list, 0, list.used);
            list.used = 0;
        }
        StepTaps& t = list.step[list.used++];
        I const whole = L::truncate(u);
        F const fraction = L::sub(u, L::toFloat(whole));
        I const good = L::bitAnd(
            L::within(u, r.zero, r.width), L::bitAnd(L::greater(whole, r.below), L::greater(r.above, whole)));
        I const active = L::greater(n, L::splat(m));
        x.outside = L::bitOr(x.outside, L::andNot(good, active));
        // A pixel of the band is four doubles, 32 bytes.
        L::store(
            t.offset, L::shiftLeft(L::bitAnd(L::add(rowOffsets, L::sub(whole, r.first)), L::bitAnd(good, active)), 5));
        L::storeWeights(t.a, t.b, fraction, active);
        L::store(t.c, c);
        L::store(t.d, d);
    }
    x.counts = L::add(x.counts, n);
}

// All rows of both parts for one group, in the order of its footprints' samples.
template <class Ops>
GI_SHARED void sweepGroup(Segment const& s, SweepRow<Ops> const& r, SweepGroup<Ops>& x, StepList& list)
{
    int const rows = s.row->rows;
    for (int k = 0; k < rows; ++k)
        sweepRow<Ops>(s, r, x, 0, k, list);
    x.diagonal = x.diagonalStart;
    for (int k = 0; k < rows; ++k)
        sweepRow<Ops>(s, r, x, 1, k, list);
}

// The means of a group, and what the segment's caller needs to know of each footprint.
template <class Ops> GI_SHARED void finishGroup(Segment& s, int g, SweepGroup<Ops> const& x)
{
    using L = typename Ops::Lanes;
    L::store(s.counts + g, x.counts);
    L::store(s.outside + g, x.outside);
    // A footprint without samples, or with a tap outside the band, is taken again on its own.
    for (int lane = 0; lane < 4; ++lane) {
        if (s.terms[g + lane] == nullptr)
            continue;
        if (s.counts[g + lane] != 0)
            Ops::storeMean(x.sum[lane], s.factor(s.counts[g + lane]), s.out + g + lane);
        if (s.counts[g + lane] == 0 || s.outside[g + lane] != 0)
            s.undone = true;
    }
}

// Footprints whose samples all fall on sixteenths of a pixel sum exactly. With every tap's fu
// and every line's fv a multiple of 1/16, the weights 1 - fu, fu, 1 - fv and fv are too, every
// product and sum of a blend is exact in double, and each sample is a multiple of 1/256 below
// 256 (the weights of a blend add up to 1). A sum of at most 256 such samples is a multiple of
// 1/256 below 2^16, which a float holds exactly, so no rounding of the running sum to a float
// changes it: the sampler's sum is the exact sum of the samples, whatever their order. For four
// footprints of one width that also meet the following, the sum is taken another way:
// - u0 (where the second triangle's rows start) and dudx are multiples of 1/16, u0 from 0, and
//   the image is at most 2^19 pixels across: every single-precision step of u by dudx is
//   exact, so a row's sample at column m from the left lies at u0 + m dudx;
// - the diagonal stays left of r's column or on it, and each row of the first triangle starts
//   at u0 + (its first column - l's column) dudx (checked): it continues the second triangle's
//   row on the same line, and each row's samples are the columns 0 to rc - lc - 1;
// - at most 256 samples.
// The footprint's sum is then the sum over lines k of c_k S(row_k) + d_k S(row_k + 1), where
// S(r) is the sum over columns m of p(x_m, r)(1 - fu_m) + p(x_m + 1, r) fu_m: the horizontal
// blends of each pixel row taken once for all the lines that use it, and taken from the bytes
// in whole sixteenths (16 S(r) is an integer below 2^18 here, the weights whole numbers to
// 16). Returns false, having stored nothing, where any of this does not hold (or where a
// sample's right neighbour would wrap to the first column); the footprints are then swept
// sample by sample.
template <class Ops> GI_SHARED bool sweepExact(Segment& s, SweepRow<Ops> const& r, SweepGroup<Ops> const& x, int g)
{
    using L = typename Ops::Lanes;
    using F = typename L::F;
    using I = typename L::I;
    using D = typename L::D;
    constexpr int kColumns = 32;
    if (!x.oneWidth || !L::all(x.taken) || s.source->width > 524288)
        return false;
    WidthTerms const& t = *x.lane[0];
    if (!t.sixteenths)
        return false;
    // The horizontal sums below have room for kLines + 1 pixel rows: the lines of a taller
    // footprint (a 70 x 46 picture enlarged to 140 x 92 at density 8) reach more, and are
    // summed sample by sample instead.
    if (t.lineRowHi - t.lineRowLo >= WidthTerms::kLines)
        return false;
    F const sixteen = L::splat(16.0f);
    F const u0 = x.shared;
    F const u0Sixteenths = L::mul(u0, sixteen);
    F const dudxSixteenths = L::mul(x.dudx, sixteen);
    I ok = L::bitAnd(L::equal(L::toFloat(L::truncate(u0Sixteenths)), u0Sixteenths),
        L::equal(L::toFloat(L::truncate(dudxSixteenths)), dudxSixteenths));
    ok = L::bitAnd(
        ok, L::bitAnd(L::within(u0, L::splat(0.0f), r.width), L::within(x.dudx, L::splat(0.0625f), r.width)));
    I const columns = L::sub(x.rightColumn, x.leftColumn);
    I const zero = L::splat(std::int32_t(0));
    ok = L::bitAnd(ok, L::greater(columns, zero));
    // Most footprints whose lines fall on sixteenths step u off them: they are known here,
    // before the rows are looked at.
    if (!L::all(ok))
        return false;
    D const one = L::splat(1.0), half = L::splat(0.5);
    D const u0Wide = L::widen(u0);
    F diagonal = x.diagonalStart;
    int lines = 0;
    int const rows = s.row->rows;
    for (int k = 0; k < rows; ++k) {
        F const here = diagonal;
        I const diagonalColumn = L::truncate(here);
        diagonal = L::add(here, x.slope);
        ok = L::andNot(L::greater(diagonalColumn, x.rightColumn), ok);
        if (!t.lines[k].usable)
            continue;
        ++lines;
        I const first = L::greater(x.rightColumn, diagonalColumn);
        if (!L::any(first))
            continue;
        D const h = L::widen(here);
        F const offset = L::narrow(L::sub(L::sub(one, L::sub(h, L::widen(diagonalColumn))), L::sub(x.left, h)));
        F const u1 = L::narrow(L::sub(L::add(x.textureU, L::mul(x.dudxWide, L::widen(offset))), half));
        I const same = L::equal(
            L::widen(u1), L::add(u0Wide, L::mul(L::widen(L::sub(diagonalColumn, x.leftColumn)), x.dudxWide)));
        ok = L::andNot(L::andNot(same, first), ok);
    }
    if (!L::all(ok) || lines == 0)
        return false;
    std::int32_t const widest = L::greatest(columns);
    if (widest > kColumns || lines * widest > 256)
        return false;
    // The taps, the same for every row: each lane's columns and whole weights in sixteenths.
    // A lane past its last column takes its first column with weights 0.
    alignas(16) std::int32_t column[kColumns][4], before[kColumns][4], after[kColumns][4];
    F u = u0;
    I const lastColumn = L::splat(static_cast<std::int32_t>(s.source->width - 1));
    I const firstWhole = L::truncate(u0);
    D const sixteenWide = L::splat(16.0);
    I alike = L::splat(std::int32_t(-1));
    for (std::int32_t m = 0; m < widest; ++m, u = L::add(u, x.dudx)) {
        I const active = L::greater(columns, L::splat(m));
        I const whole = L::truncate(u);
        F const fraction = L::sub(u, L::toFloat(whole));
        // The sample's right neighbour must not wrap: the pixels are read in pairs.
        I const good = L::bitAnd(L::within(u, r.zero, r.width), L::greater(lastColumn, whole));
        if (L::any(L::andNot(good, active)))
            return false;
        alike = L::bitAnd(alike, L::equal(fraction, L::first4(fraction)));
        D const f = L::widen(fraction);
        L::store(column[m], L::bitOr(L::bitAnd(whole, active), L::andNot(active, firstWhole)));
        L::store(before[m], L::bitAnd(L::truncate(L::narrow(L::mul(L::sub(one, f), sixteenWide))), active));
        L::store(after[m], L::bitAnd(L::truncate(L::narrow(L::mul(f, sixteenWide))), active));
        alike = L::bitAnd(alike, active);
    }
    alignas(16) std::int32_t width[4];
    L::store(width, columns);
    bool const sameWeights = L::all(alike);
    // The horizontal sums of each pixel row the lines use, in sixteenths, four footprints at
    // a time. The row after the image's last is its first.
    Source const& source = *s.source;
    int const bandRows = t.lineRowHi - t.lineRowLo + 2;
    alignas(16) std::int32_t horizontal[WidthTerms::kLines + 1][4][4];
    for (int row = 0; row < bandRows; ++row) {
        int const image = t.lineRowLo + row < source.height ? t.lineRowLo + row : 0;
        G_Color const* const line = source.pixels + static_cast<std::ptrdiff_t>(image) * source.width;
        typename L::Whole h[4];
        for (typename L::Whole& sum : h)
            L::clear(sum);
        if (sameWeights) {
            for (int m = 0; m < widest; ++m)
                for (int lane = 0; lane < 4; ++lane)
                    L::addPair(h[lane], line + column[m][lane], before[m][0], after[m][0]);
        } else {
            for (int m = 0; m < widest; ++m)
                for (int lane = 0; lane < 4; ++lane)
                    L::addPair(h[lane], line + column[m][lane], before[m][lane], after[m][lane]);
        }
        for (int lane = 0; lane < 4; ++lane)
            L::store(horizontal[row][lane], h[lane]);
    }
    typename Ops::Sum total[4];
    for (typename Ops::Sum& sum : total)
        Ops::clear(sum);
    for (int k = 0; k < rows; ++k) {
        Line const& line = t.lines[k];
        if (!line.usable)
            continue;
        int const row = line.tap.index - t.lineRowLo;
        for (int lane = 0; lane < 4; ++lane) {
            typename Ops::Sum upper, lower;
            Ops::fromWhole(upper, horizontal[row][lane], 0.0625);
            Ops::fromWhole(lower, horizontal[row + 1][lane], 0.0625);
            Ops::addScaled(total[lane], upper, line.tap.before);
            Ops::addScaled(total[lane], lower, line.tap.after);
        }
    }
    for (int lane = 0; lane < 4; ++lane) {
        int const count = lines * width[lane];
        s.counts[g + lane] = count;
        s.outside[g + lane] = 0;
        Ops::storeMean(total[lane], s.factor(count), s.out + g + lane);
    }
    return true;
}

// Converts the band, then sweeps the segment's footprints, four to a group, each lane with
// the very float and double steps of emitRectangle for its footprint: all rows of the first
// triangles, then all rows of the second, so that each sum sees its samples in its own
// order. The means are stored at the end; a footprint whose taps left the band, or that took
// no sample, is taken again on its own afterwards.
template <class Ops> GI_SHARED bool sweepWith(Segment& s, SweepGroup<Ops>* groups)
{
    s.undone = false;
    using L = typename Ops::Lanes;
    Source const& source = *s.source;
    SweepRow<Ops> r;
    r.band = s.band;
    r.columns = s.columnHi - s.columnLo + 1;
    r.stride = static_cast<std::ptrdiff_t>(r.columns) * 4;
    r.zero = L::splat(0.0f);
    r.width = L::splat(static_cast<float>(source.width));
    r.below = L::splat(static_cast<std::int32_t>(s.columnLo - 1));
    r.above = L::splat(static_cast<std::int32_t>(s.columnHi));
    r.first = L::splat(static_cast<std::int32_t>(s.columnLo));
    int const count = (s.pixels + 3) / 4;
    int live = 0;
    int index[Segment::kPixels / 4];
    for (int g = 0; g < count; ++g)
        if (startGroup<Ops>(s, 4 * g, groups[live]) && !sweepExact<Ops>(s, r, groups[live], 4 * g))
            index[live++] = 4 * g;
    if (live == 0)
        return s.undone;
    // The band, for the footprints summed sample by sample.
    int const inside = (s.columnHi < source.width ? s.columnHi : source.width - 1) - s.columnLo + 1;
    double* band = s.band;
    for (int row = s.rowLo; row <= s.rowHi + 1; ++row, band += r.stride) {
        G_Color const* line = source.pixels + static_cast<std::ptrdiff_t>(row < source.height ? row : 0) * source.width;
        Ops::convert(line + s.columnLo, inside, band);
        if (s.columnHi == source.width)
            Ops::convert(line, 1, band + static_cast<std::ptrdiff_t>(inside) * 4);
    }
    StepList lists[2];
    for (int g = 0; g < live; g += 2) {
        lists[0].used = 0;
        sweepGroup<Ops>(s, r, groups[g], lists[0]);
        if (g + 1 < live) {
            lists[1].used = 0;
            sweepGroup<Ops>(s, r, groups[g + 1], lists[1]);
            sumPair<Ops>(r, groups[g], lists[0], groups[g + 1], lists[1]);
        } else {
            sumSteps<Ops>(r, groups[g], lists[0], 0, lists[0].used);
        }
    }
    for (int g = 0; g < live; ++g)
        finishGroup<Ops>(s, index[g], groups[g]);
    return s.undone;
}

// ---- the paths ----

void accumulatePortable(Window const& window, Sample const* samples, int count, double* sums)
{
    accumulateWith<PortableOps>(window, samples, count, sums);
}

bool sweepPortable(Segment& segment)
{
    SweepGroup<PortableOps> groups[Segment::kPixels / 4];
    return sweepWith<PortableOps>(segment, groups);
}

// Constant tables, made before any code runs, so that threads may read them at once.
constexpr Kernels kPortableKernels = {PortableOps::convert, accumulatePortable, sweepPortable};

#if GI_AREA_X86

GI_SSE2 void accumulateSse2(Window const& window, Sample const* samples, int count, double* sums)
{
    accumulateWith<Sse2Ops>(window, samples, count, sums);
}

GI_SSE2 bool sweepSse2(Segment& segment)
{
    SweepGroup<Sse2Ops> groups[Segment::kPixels / 4];
    return sweepWith<Sse2Ops>(segment, groups);
}

GI_AVX2 void accumulateAvx2(Window const& window, Sample const* samples, int count, double* sums)
{
    accumulateWith<Avx2Ops>(window, samples, count, sums);
}

GI_AVX2 bool sweepAvx2(Segment& segment)
{
    SweepGroup<Avx2Ops> groups[Segment::kPixels / 4];
    return sweepWith<Avx2Ops>(segment, groups);
}

constexpr Kernels kSse2Kernels = {Sse2Ops::convert, accumulateSse2, sweepSse2};
constexpr Kernels kAvx2Kernels = {Avx2Ops::convert, accumulateAvx2, sweepAvx2};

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

// ---- the footprint walk of copyWithScale ----

class RowResampler {
public:
    RowResampler(Kernels const& kernels, Source const& source, G_Color* destination, int width, int height,
        float density, bool inOrder)
        : m_kernels(kernels)
        , m_source(source)
        , m_destination(destination)
        , m_width(width)
        , m_density(density)
        , m_segments(!inOrder && source.u.exact() && source.v.exact())
        , m_du(static_cast<float>(1.0 / static_cast<double>(width)))
        , m_dv(static_cast<float>(1.0 / static_cast<double>(height)))
        , m_y1(m_dv)
    {
        // As many footprints per segment as keep the band under them within the workspace,
        // judged from their size in source pixels; the band is measured again for each
        // segment, and one that does not fit is taken footprint by footprint.
        double const across = static_cast<double>(source.width) / width;
        double const down = static_cast<double>(source.height) / height;
        double const bandRows = std::ceil(down) + 3.0;
        double const fit = (Workspace::kWindowPixels / bandRows - 3.0) / (across > 0.25 ? across : 0.25);
        m_segmentPixels = !(fit >= 1.0) ? 1 : (fit >= Segment::kPixels ? Segment::kPixels : static_cast<int>(fit));
        // The column edges are the same on every row: a destination up to kCachedEdges - 1
        // pixels wide forms them once here, the sums of du taken in order as a row takes them
        // (0 + du is du).
        m_cached = width < kCachedEdges;
        if (m_cached) {
            float x1 = 0.0f;
            for (int k = 0; k <= width; ++k, x1 += m_du)
                formEdge(x1, m_edges[k], m_usable[k]);
            findRuns(m_edges, m_usable, width, m_runs);
        }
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
    struct RowEdges {
        ScanVertex top, bottom;
        FootprintRow row;
    };

    void row(int j);
    void formEdge(float x, ColumnEdge& edge, bool& usable) const
    {
        ScanVertex const vertex = m_source.vertex(m_density, x, 0.0f);
        edge = {vertex.screenX, vertex.textureU};
        usable = vertexUsable(vertex.screenX, 0.0f, vertex.textureU, 0.0f);
    }
    // For each of count footprints with usable edges and a width above 0, how many
    // neighbouring footprints from it on have the same width; 0 for the others.
    static void findRuns(ColumnEdge const* edges, bool const* usable, int count, std::uint16_t* runs)
    {
        for (int q = count - 1; q >= 0; --q) {
            float const w = edges[q + 1].screenX - edges[q].screenX;
            bool const alike = q + 1 < count && runs[q + 1] != 0 && edges[q + 2].screenX - edges[q + 1].screenX == w;
            runs[q] = !(usable[q] && usable[q + 1] && w > 0.0f)
                ? 0
                : static_cast<std::uint16_t>(alike ? runs[q + 1] + 1 : 1);
        }
    }
    // The footprints of out to out + count - 1, between edges[0] and edges[count].
    void columns(RowEdges const& r, ColumnEdge const* edges, bool const* usable, std::uint16_t const* runs, int count,
        G_Color* out)
    {
        if (m_segments) {
            segment(r, edges, usable, runs, count, out);
        } else {
            for (int k = 0; k < count; ++k)
                pixel(r, edges[k], edges[k + 1], r.row.usable && usable[k] && usable[k + 1], out + k);
        }
    }
    void segment(RowEdges const& r, ColumnEdge const* edges, bool const* usable, std::uint16_t const* runs, int count,
        G_Color* out);
    void pixel(RowEdges const& r, ColumnEdge const& left, ColumnEdge const& right, bool usable, G_Color* out);

    // Room for the column edges of destinations up to 4096 pixels wide, about 45 KB.
    static constexpr int kCachedEdges = 4097;

    Kernels const& m_kernels;
    Source const& m_source;
    G_Color* m_destination;
    int m_width;
    float m_density;
    bool m_segments;
    int m_segmentPixels = 1;
    Workspace m_workspace;
    Segment m_segment;
    WidthCache m_widths;
    float m_du, m_dv;
    int m_row = 0;
    float m_y0 = 0.0f, m_y1;
    bool m_cached;
    ColumnEdge m_edges[kCachedEdges];
    bool m_usable[kCachedEdges];
    std::uint16_t m_runs[kCachedEdges];
};

// The footprint of pixel (i, j) has the corners (x0, y0), (x1, y0), (x1, y1), (x0, y1), the
// edges accumulated by single-precision additions of du and dv. Each pixel's left edge is
// the previous pixel's right edge to the bit (both are the same sums of du), so each column
// edge is turned into screen and texture coordinates once per pixel, and each row edge once
// per row.
void RowResampler::row(int j)
{
    RowEdges r;
    r.top = m_source.vertex(m_density, 0.0f, m_y0);
    r.bottom = m_source.vertex(m_density, 0.0f, m_y1);
    FootprintRow& row = r.row;
    row = {};
    row.usable = vertexUsable(0.0f, r.top.screenY, 0.0f, r.top.textureV)
        && vertexUsable(0.0f, r.bottom.screenY, 0.0f, r.bottom.textureV);
    row.top = r.top.screenY;
    row.bottom = r.bottom.screenY;
    row.topV = r.top.textureV;
    row.bottomV = r.bottom.textureV;
    row.height = r.bottom.screenY - r.top.screenY;
    if (row.usable) {
        row.topRow = static_cast<int>(r.top.screenY);
        row.rows = static_cast<int>(r.bottom.screenY) - row.topRow;
        row.prestep = 1.0f - (r.top.screenY - static_cast<float>(row.topRow));
    }
    m_widths.clear();
    G_Color* out = m_destination + static_cast<std::ptrdiff_t>(j) * m_width;
    // Without the table, each row forms its edges a segment at a time.
    ColumnEdge edges[Segment::kPixels + 1];
    bool usable[Segment::kPixels + 1];
    std::uint16_t runs[Segment::kPixels];
    if (!m_cached)
        formEdge(0.0f, edges[0], usable[0]);
    float x1 = m_du;
    for (int i = 0; i < m_width;) {
        int const count = m_width - i < m_segmentPixels ? m_width - i : m_segmentPixels;
        if (m_cached) {
            columns(r, m_edges + i, m_usable + i, m_runs + i, count, out);
        } else {
            for (int k = 1; k <= count; ++k, x1 += m_du)
                formEdge(x1, edges[k], usable[k]);
            findRuns(edges, usable, count, runs);
            columns(r, edges, usable, runs, count, out);
            edges[0] = edges[count];
            usable[0] = usable[count];
        }
        i += count;
        out += count;
    }
}

// The footprints of pixels out to out + count - 1, their column edges edges[0] to
// edges[count]. Those that are small rectangles go into the segment; the others, and any
// whose taps leave the band or that take no sample, are taken on their own.
void RowResampler::segment(
    RowEdges const& r, ColumnEdge const* edges, bool const* usable, std::uint16_t const* runs, int count, G_Color* out)
{
    FootprintRow const& row = r.row;
    Segment& s = m_segment;
    s.source = &m_source;
    s.row = &row;
    s.out = out;
    s.band = m_workspace.window;
    s.pixels = count;
    for (int q = 0; q <= count; ++q) {
        s.screenX[q] = edges[q].screenX;
        s.textureU[q] = edges[q].textureU;
    }
    for (int q = count + 1; q < count + 4; ++q) {
        s.screenX[q] = edges[count].screenX;
        s.textureU[q] = edges[count].textureU;
    }
    bool const fits = row.usable && row.height > 0.0f && row.rows <= WidthTerms::kLines;
    int rowLo = 2147483647, rowHi = -1;
    WidthTerms const* terms = nullptr;
    for (int q = 0; q < count;) {
        float const w = edges[q + 1].screenX - edges[q].screenX;
        bool const ok = fits && usable[q] && usable[q + 1] && w > 0.0f;
        // The terms of a run's first footprint serve all of it.
        int const end = !ok ? q + 1 : (q + runs[q] < count ? q + runs[q] : count);
        WidthTerms const* taken = nullptr;
        if (ok) {
            // Neighbouring footprints mostly share their width.
            if (terms == nullptr || w != terms->width) {
                terms = &m_widths.terms(m_source, row, w);
                if (terms->usable && terms->lineRowHi >= 0) {
                    rowLo = terms->lineRowLo < rowLo ? terms->lineRowLo : rowLo;
                    rowHi = terms->lineRowHi > rowHi ? terms->lineRowHi : rowHi;
                }
            }
            if (terms->usable && terms->lineRowHi >= 0)
                taken = terms;
        }
        for (; q < end; ++q) {
            s.terms[q] = taken;
            if (taken == nullptr)
                pixel(r, edges[q], edges[q + 1], row.usable && usable[q] && usable[q + 1], out + q);
        }
    }
    int firstTaken = 0;
    while (firstTaken < count && s.terms[firstTaken] == nullptr)
        ++firstTaken;
    if (firstTaken == count)
        return;
    int lastTaken = count - 1;
    while (s.terms[lastTaken] == nullptr)
        --lastTaken;
    for (int q = count; q < count + 3; ++q)
        s.terms[q] = nullptr;
    // The band runs from the first footprint's first sample (0 when that needs a wrap: its
    // taps then fall outside) to the right neighbour of the last footprint's last, which lies
    // at most at u - 0.5 of its right edge; a tap beyond either by rounding is caught by the
    // sweep.
    float const start = sharedStart(row, *s.terms[firstTaken], edges[firstTaken], edges[firstTaken + 1]);
    double const last = static_cast<double>(edges[lastTaken + 1].textureU) - 0.5;
    s.columnLo = start >= 0.0f && start < static_cast<float>(m_source.width) ? static_cast<int>(start) : 0;
    s.columnHi = !(last < m_source.width - 1) ? m_source.width : (last < 0.0 ? 0 : static_cast<int>(last) + 1);
    s.rowLo = rowLo;
    s.rowHi = rowHi;
    bool const bandFits = s.columnHi > s.columnLo
        && static_cast<std::int64_t>(s.columnHi - s.columnLo + 1) * (rowHi - rowLo + 2) <= Workspace::kWindowPixels;
    if (bandFits && !m_kernels.sweep(s))
        return;
    for (int q = 0; q < count; ++q)
        if (s.terms[q] != nullptr && (!bandFits || s.outside[q] != 0 || s.counts[q] == 0))
            pixel(r, edges[q], edges[q + 1], true, out + q);
}

// One footprint on its own: the rectangle's shortcut where it applies, else its two triangles;
// and its centre sample where neither takes any.
void RowResampler::pixel(RowEdges const& r, ColumnEdge const& left, ColumnEdge const& right, bool usable, G_Color* out)
{
    FootprintRow const& row = r.row;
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
            ScanVertex const v0 = {left.screenX, r.top.screenY, left.textureU, r.top.textureV};
            ScanVertex const v1 = {right.screenX, r.top.screenY, right.textureU, r.top.textureV};
            ScanVertex const v2 = {right.screenX, r.bottom.screenY, right.textureU, r.bottom.textureV};
            ScanVertex const v3 = {left.screenX, r.bottom.screenY, left.textureU, r.bottom.textureV};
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
