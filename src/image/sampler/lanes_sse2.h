// The lane operations and the sums of one pixel of the SSE2 path (see lanes.h for what they
// are): two channels to a register. The AVX2 path (kernels_avx2.cpp) builds on these lanes.
//
// Relies on rules.h and kernels.h. For units compiled with SSE2 only (kernels_sse2.cpp,
// kernels_avx2.cpp); internal linkage throughout, as rules.h says why.
#pragma once

#include <cstdint>
#include <cstring>
#include <emmintrin.h>

#include "G_Color.h"
#include "image/sampler/kernels.h"
#include "image/sampler/rules.h"

#if !defined(__SSE2__)
#error "lanes_sse2.h is for units compiled with SSE2"
#endif

namespace gi::sampler {
namespace {

// Wraps SSE2 intrinsics as two sets of static functions that the sampling kernels can be written
// against. Sse2Lanes works on four values at once: floats and integers fill one register, doubles
// need two, and comparisons give integer masks that select, clear or count lanes. Sse2Ops works on
// one pixel's four channel sums: a sum is cleared or loaded, gathers weighted samples from pixels
// that convert has turned into doubles, and leaves through storeMean as four bytes. Whole-number
// sums made with addPair pass through memory into fromWhole. Nothing here keeps state; the caller
// owns each sum and buffer.
inline std::uint32_t pixelWord(G_Color const* pixel)
{
    std::uint32_t word;
    std::memcpy(&word, pixel, sizeof word);
    return word;
}

struct Sse2Lanes {
    using F = __m128;
    using I = __m128i;
    // Lanes 0 and 1 lie in low, lanes 2 and 3 in high, so lane k matches lane k of an F or I.
    struct D {
        __m128d low, high;
    };

    static F load(float const* from) { return _mm_loadu_ps(from); }
    static F splat(float x) { return _mm_set1_ps(x); }
    static I splat(std::int32_t x) { return _mm_set1_epi32(x); }
    static D splat(double x) { return {_mm_set1_pd(x), _mm_set1_pd(x)}; }
    static I lanes(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d)
    {
        return _mm_setr_epi32(a, b, c, d);
    }
    static D lanes(double a, double b, double c, double d) { return {_mm_setr_pd(a, b), _mm_setr_pd(c, d)}; }
    static F lanes(float a, float b, float c, float d) { return _mm_setr_ps(a, b, c, d); }

    static F add(F x, F y) { return _mm_add_ps(x, y); }
    static F sub(F x, F y) { return _mm_sub_ps(x, y); }
    static F mul(F x, F y) { return _mm_mul_ps(x, y); }
    static I equal(F x, F y) { return _mm_castps_si128(_mm_cmpeq_ps(x, y)); }
    static I equal(D x, D y)
    {
        // Each double comparison fills 64 bits with ones or zeros; taking the even 32-bit halves
        // of both registers leaves one 32-bit mask per lane, in lane order.
        return _mm_castps_si128(_mm_shuffle_ps(_mm_castpd_ps(_mm_cmpeq_pd(x.low, y.low)),
            _mm_castpd_ps(_mm_cmpeq_pd(x.high, y.high)), _MM_SHUFFLE(2, 0, 2, 0)));
    }
    static bool all(I mask) { return bits(mask) == 15; }
    // Bit k is the sign bit of lane k: a mask set in lanes 0 and 2 gives 5, and a full one gives
    // 15.
    static unsigned bits(I mask) { return static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(mask))); }
    static D add(D x, D y) { return {_mm_add_pd(x.low, y.low), _mm_add_pd(x.high, y.high)}; }
    static D sub(D x, D y) { return {_mm_sub_pd(x.low, y.low), _mm_sub_pd(x.high, y.high)}; }
    static D mul(D x, D y) { return {_mm_mul_pd(x.low, y.low), _mm_mul_pd(x.high, y.high)}; }
    static I add(I x, I y) { return _mm_add_epi32(x, y); }
    static I sub(I x, I y) { return _mm_sub_epi32(x, y); }
    static I bitAnd(I x, I y) { return _mm_and_si128(x, y); }
    static I bitOr(I x, I y) { return _mm_or_si128(x, y); }
    static I greater(I x, I y) { return _mm_cmpgt_epi32(x, y); }
    // Keeps x where the mask is clear; the mask comes first, as in the intrinsic.
    static I andNot(I mask, I x) { return _mm_andnot_si128(mask, x); }
    static I shiftLeft(I x, int bits) { return _mm_sll_epi32(x, _mm_cvtsi32_si128(bits)); }
    // Half open: lo itself is within, hi is not. A NaN fails both comparisons and so is outside.
    static I within(F x, F lo, F hi) { return _mm_castps_si128(_mm_and_ps(_mm_cmpge_ps(x, lo), _mm_cmplt_ps(x, hi))); }
    // A NaN or a value beyond the 32-bit range gives -2147483648, so test the range before relying
    // on a lane.
    static I truncate(F x) { return _mm_cvttps_epi32(x); }
    static F toFloat(I x) { return _mm_cvtepi32_ps(x); }
    static D widen(F x) { return {_mm_cvtps_pd(x), _mm_cvtps_pd(_mm_movehl_ps(x, x))}; }
    static D widen(I x) { return {_mm_cvtepi32_pd(x), _mm_cvtepi32_pd(_mm_shuffle_epi32(x, 0xEE))}; }
    static F narrow(D x) { return _mm_movelh_ps(_mm_cvtpd_ps(x.low), _mm_cvtpd_ps(x.high)); }
    static D masked(D x, I mask)
    {
        // Doubling each 32-bit mask lane widens it to the 64 bits of a double; cleared lanes
        // become +0.0.
        return {_mm_and_pd(x.low, _mm_castsi128_pd(_mm_unpacklo_epi32(mask, mask))),
            _mm_and_pd(x.high, _mm_castsi128_pd(_mm_unpackhi_epi32(mask, mask)))};
    }
    // Counts a lane as set when it is not zero, whatever its sign, whereas bits sees only the sign
    // bit.
    static bool any(I x) { return _mm_movemask_epi8(_mm_cmpeq_epi32(x, _mm_setzero_si128())) != 0xFFFF; }
    // Signed maximum by two rounds of swap and select, as SSE2 has no 32-bit maximum. For (3, 9,
    // -1, 5), swapping the halves gives (-1, 5, 3, 9), the greater lanes are (3, 9, 3, 9), and
    // swapping neighbours brings 9 to lane 0.
    static std::int32_t greatest(I x)
    {
        I const y = _mm_shuffle_epi32(x, 0x4E);
        I const z = select(_mm_cmpgt_epi32(x, y), x, y);
        I const w = _mm_shuffle_epi32(z, 0xB1);
        return _mm_cvtsi128_si32(select(_mm_cmpgt_epi32(z, w), z, w));
    }
    // Writes 1 - fraction to a and fraction to b, four doubles each. Lanes outside the mask get 0
    // in both, so such a sample carries no weight at all.
    static void storeWeights(double* a, double* b, F fraction, I mask)
    {
        D const f = widen(fraction);
        store(a, masked(sub(splat(1.0), f), mask));
        store(b, masked(f, mask));
    }
    static F first4(F x) { return _mm_shuffle_ps(x, x, 0); }
    static void store(std::int32_t* to, I x) { _mm_storeu_si128(reinterpret_cast<__m128i*>(to), x); }
    static void store(double* to, D x)
    {
        _mm_storeu_pd(to, x.low);
        _mm_storeu_pd(to + 2, x.high);
    }

    struct Whole {
        __m128i v;
    };
    static void clear(Whole& x) { x.v = _mm_setzero_si128(); }
    // Reads eight bytes, the pixels p[0] and p[1], so both must be readable. The weights share one
    // 32-bit word: a must lie in 0 to 32767 and b must fit 16 signed bits, or they spoil each
    // other. With a = 12 and b = 4, channels 100 and 200 add 1200 + 800 = 2000. The totals are
    // 32-bit and wrap unnoticed.
    static void addPair(Whole& x, G_Color const* p, std::int32_t a, std::int32_t b)
    {
        // The two pixels' channels side by side, each pair times (a, b) and added.
        __m128i const words
            = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<__m128i const*>(p)), _mm_setzero_si128());
        __m128i const pairs = _mm_unpacklo_epi16(words, _mm_srli_si128(words, 8));
        x.v = _mm_add_epi32(x.v, _mm_madd_epi16(pairs, _mm_set1_epi32(static_cast<std::int32_t>((b << 16) | a))));
    }
    static void store(std::int32_t* to, Whole const& x) { _mm_storeu_si128(reinterpret_cast<__m128i*>(to), x.v); }

private:
    static I select(I mask, I x, I y) { return _mm_or_si128(_mm_and_si128(mask, x), _mm_andnot_si128(mask, y)); }
};

// SSE2: blue and green in one register, red and alpha in the other.
struct Sse2Ops {
    using Lanes = Sse2Lanes;
    struct Sum {
        __m128d low, high;
    };

    static void clear(Sum& sum) { sum.low = sum.high = _mm_setzero_pd(); }
    static void load(Sum& sum, double const* from)
    {
        sum.low = _mm_loadu_pd(from);
        sum.high = _mm_loadu_pd(from + 2);
    }
    static void store(double* to, Sum const& sum)
    {
        _mm_storeu_pd(to, sum.low);
        _mm_storeu_pd(to + 2, sum.high);
    }

    // Adds one blended sample: p points at the upper two pixels and q at the lower two, four
    // doubles a pixel. The weights a and b go to the left and right pixel, c and d to the upper
    // and lower row.
    static void add(Sum& sum, double const* p, double const* q, double a, double b, double c, double d)
    {
        __m128d const wa = _mm_set1_pd(a), wb = _mm_set1_pd(b), wc = _mm_set1_pd(c), wd = _mm_set1_pd(d);
        sum.low = addTo(
            sum.low, _mm_loadu_pd(p), _mm_loadu_pd(p + 4), _mm_loadu_pd(q), _mm_loadu_pd(q + 4), wa, wb, wc, wd);
        sum.high = addTo(sum.high, _mm_loadu_pd(p + 2), _mm_loadu_pd(p + 6), _mm_loadu_pd(q + 2), _mm_loadu_pd(q + 6),
            wa, wb, wc, wd);
    }

    // Unlike add, this keeps the result in double, without rounding it to float.
    static void addScaled(Sum& sum, Sum const& x, double c)
    {
        __m128d const w = _mm_set1_pd(c);
        sum.low = _mm_add_pd(sum.low, _mm_mul_pd(x.low, w));
        sum.high = _mm_add_pd(sum.high, _mm_mul_pd(x.high, w));
    }
    // Replaces the sum rather than adding to it.
    static void fromWhole(Sum& sum, std::int32_t const* whole, double scale)
    {
        __m128i const v = _mm_loadu_si128(reinterpret_cast<__m128i const*>(whole));
        __m128d const w = _mm_set1_pd(scale);
        sum.low = _mm_mul_pd(_mm_cvtepi32_pd(v), w);
        sum.high = _mm_mul_pd(_mm_cvtepi32_pd(_mm_unpackhi_epi64(v, v)), w);
    }

    // Means below 2^31 (always, unless far more samples than any footprint takes pile up
    // rounding) are truncated in the registers; others by the scalar rule.
    static void storeMean(Sum const& sum, double factor, G_Color* out)
    {
        __m128d const f = _mm_set1_pd(factor);
        // Rounding to float before truncating is part of the result: a product of 254.999999
        // becomes 255 here, where truncating the double would give 254.
        __m128d const low = _mm_cvtps_pd(_mm_cvtpd_ps(_mm_mul_pd(sum.low, f)));
        __m128d const high = _mm_cvtps_pd(_mm_cvtpd_ps(_mm_mul_pd(sum.high, f)));
        __m128d const limit = _mm_set1_pd(2147483648.0);
        // One channel at or above the limit, or a NaN, which fails the comparison, sends all four
        // channels to the scalar rule.
        if (_mm_movemask_pd(_mm_and_pd(_mm_cmplt_pd(low, limit), _mm_cmplt_pd(high, limit))) != 3) {
            double scalar[4];
            // The scalar rule gets the sums themselves, not the products, since it is handed the
            // factor too.
            store(scalar, sum);
            storeMeanScalar(scalar, factor, out);
            return;
        }
        __m128i const words = _mm_unpacklo_epi64(_mm_cvttpd_epi32(low), _mm_cvttpd_epi32(high));
        // Keeps the low eight bits, so a mean of 300 stores 44 instead of clamping to 255; the
        // packs below then have nothing to saturate.
        __m128i const bytes = _mm_and_si128(words, _mm_set1_epi32(0xFF));
        __m128i const packed = _mm_packus_epi16(_mm_packs_epi32(bytes, bytes), bytes);
        std::uint32_t const word = static_cast<std::uint32_t>(_mm_cvtsi128_si32(packed));
        std::memcpy(static_cast<void*>(out), &word, sizeof word);
    }

    // Writes four doubles per pixel, in the order of the bytes in memory, so to needs room for 4 *
    // count.
    static void convert(G_Color const* from, int count, double* to)
    {
        __m128i const zero = _mm_setzero_si128();
        for (int i = 0; i < count; ++i, to += 4) {
            // Loads one pixel at a time, so nothing past the last of the count is read.
            __m128i const bytes = _mm_cvtsi32_si128(static_cast<int>(pixelWord(from + i)));
            __m128i const words = _mm_unpacklo_epi16(_mm_unpacklo_epi8(bytes, zero), zero);
            _mm_storeu_pd(to, _mm_cvtepi32_pd(words));
            _mm_storeu_pd(to + 2, _mm_cvtepi32_pd(_mm_unpackhi_epi64(words, words)));
        }
    }

private:
    static __m128d addTo(
        __m128d sum, __m128d p00, __m128d p10, __m128d p01, __m128d p11, __m128d a, __m128d b, __m128d c, __m128d d)
    {
        __m128d const upper = _mm_add_pd(_mm_mul_pd(p00, a), _mm_mul_pd(p10, b));
        __m128d const lower = _mm_add_pd(_mm_mul_pd(p01, a), _mm_mul_pd(p11, b));
        __m128d const s = _mm_add_pd(_mm_mul_pd(upper, c), _mm_mul_pd(lower, d));
        // The running sum is cut to float precision after each sample, so the order of the
        // samples, and of the operations above, can change the result's bits.
        return _mm_cvtps_pd(_mm_cvtpd_ps(_mm_add_pd(sum, s)));
    }
};

} // namespace
} // namespace gi::sampler
