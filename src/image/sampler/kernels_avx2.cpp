// The AVX2 path of the sampler's kernels, in a unit of its own compiled for AVX2 (see
// kernels.h): the lanes of SSE2 (lanes_sse2.h) with the four doubles of a lane in one
// register, and the four channels of a pixel's sums in one register.
//
// Relies on lanes_sse2.h, sweep.h and exact.h. Without AVX2 (another processor, or the build
// of the portable twins alone) the unit holds no kernels, and its table is null.
// A class exported from a Windows DLL has every inline member emitted by each unit that sees
// it, and this unit must emit none built for its instruction set (see kernels.h): it sees the
// public classes as the library's internal static form does, without the export.
#ifndef GIMAGE_STATIC
#define GIMAGE_STATIC
#endif

#include "image/sampler/kernels.h"

#if defined(__AVX2__) && !defined(GIMAGE_PORTABLE)

#include <cstdint>
#include <cstring>
#include <immintrin.h>

#include "image/sampler/exact.h"
#include "image/sampler/lanes_sse2.h"
#include "image/sampler/sweep.h"

namespace gi::sampler {
namespace {

// The lanes of the AVX2 path: SSE2's, with the four doubles of a lane set in one register.
// Each operation is the same IEEE operation on each lane as SSE2's pair of halves.
struct Avx2Lanes : Sse2Lanes {
    struct D {
        __m256d v;
    };
    // SSE2's operations on floats and ints, and those on doubles redone for one register.
    using Sse2Lanes::add;
    using Sse2Lanes::equal;
    using Sse2Lanes::lanes;
    using Sse2Lanes::mul;
    using Sse2Lanes::splat;
    using Sse2Lanes::store;
    using Sse2Lanes::sub;

    static D splat(double x) { return {_mm256_set1_pd(x)}; }
    static D lanes(double a, double b, double c, double d) { return {_mm256_setr_pd(a, b, c, d)}; }
    static I equal(D x, D y)
    {
        __m256d const m = _mm256_cmp_pd(x.v, y.v, _CMP_EQ_OQ);
        return _mm_castps_si128(_mm_shuffle_ps(_mm_castpd_ps(_mm256_castpd256_pd128(m)),
            _mm_castpd_ps(_mm256_extractf128_pd(m, 1)), _MM_SHUFFLE(2, 0, 2, 0)));
    }
    static D add(D x, D y) { return {_mm256_add_pd(x.v, y.v)}; }
    static D sub(D x, D y) { return {_mm256_sub_pd(x.v, y.v)}; }
    static D mul(D x, D y) { return {_mm256_mul_pd(x.v, y.v)}; }
    static D widen(F x) { return {_mm256_cvtps_pd(x)}; }
    static D widen(I x) { return {_mm256_cvtepi32_pd(x)}; }
    static F narrow(D x) { return _mm256_cvtpd_ps(x.v); }
    static D masked(D x, I mask) { return {_mm256_and_pd(x.v, _mm256_castsi256_pd(_mm256_cvtepi32_epi64(mask)))}; }
    static void store(double* to, D x) { _mm256_storeu_pd(to, x.v); }
    static void storeWeights(double* a, double* b, F fraction, I mask)
    {
        D const f = widen(fraction);
        store(a, masked(sub(splat(1.0), f), mask));
        store(b, masked(f, mask));
    }
};

// AVX2: the four channels of a pixel in one register. No fused multiply-adds: every product
// and sum is rounded on its own, as the blend rule has it.
struct Avx2Ops {
    using Lanes = Avx2Lanes;
    struct Sum {
        __m256d v;
    };

    static void clear(Sum& sum) { sum.v = _mm256_setzero_pd(); }
    static void load(Sum& sum, double const* from) { sum.v = _mm256_loadu_pd(from); }
    static void store(double* to, Sum const& sum) { _mm256_storeu_pd(to, sum.v); }

    static void add(Sum& sum, double const* p, double const* q, double a, double b, double c, double d)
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

    static void addScaled(Sum& sum, Sum const& x, double c)
    {
        sum.v = _mm256_add_pd(sum.v, _mm256_mul_pd(x.v, _mm256_set1_pd(c)));
    }
    static void fromWhole(Sum& sum, std::int32_t const* whole, double scale)
    {
        sum.v = _mm256_mul_pd(
            _mm256_cvtepi32_pd(_mm_loadu_si128(reinterpret_cast<__m128i const*>(whole))), _mm256_set1_pd(scale));
    }

    static void storeMean(Sum const& sum, double factor, G_Color* out)
    {
        __m256d const mean = _mm256_cvtps_pd(_mm256_cvtpd_ps(_mm256_mul_pd(sum.v, _mm256_set1_pd(factor))));
        if (_mm256_movemask_pd(_mm256_cmp_pd(mean, _mm256_set1_pd(2147483648.0), _CMP_LT_OQ)) != 15) {
            double scalar[4];
            store(scalar, sum);
            storeMeanScalar(scalar, factor, out);
            return;
        }
        __m128i const bytes = _mm_and_si128(_mm256_cvttpd_epi32(mean), _mm_set1_epi32(0xFF));
        __m128i const packed = _mm_packus_epi16(_mm_packs_epi32(bytes, bytes), bytes);
        std::uint32_t const word = static_cast<std::uint32_t>(_mm_cvtsi128_si32(packed));
        std::memcpy(static_cast<void*>(out), &word, sizeof word);
    }

    static void convert(G_Color const* from, int count, double* to)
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

Kernels const kTable = {Avx2Ops::convert, accumulateWith<Avx2Ops>, exactWith<Avx2Ops>, sweepWith<Avx2Ops>};

} // namespace

Kernels const* const kAvx2Kernels = &kTable;

} // namespace gi::sampler

#else

namespace gi::sampler {

Kernels const* const kAvx2Kernels = nullptr;

} // namespace gi::sampler

#endif
