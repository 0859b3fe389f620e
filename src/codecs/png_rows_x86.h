// The x86 forms of the PNG row work that more than one instruction set has: unfiltering
// with Paeth, and the writer's filter choice, which both need |v| of 16-bit lanes, one
// instruction in SSSE3 and two in SSE2. Included by png_rows_sse2.cpp and
// png_rows_ssse3.cpp alone, each of which compiles its own copy for its own instruction set
// (everything here has internal linkage) and gives Abs, its form of |v|.
//
// Average and Paeth depend on the pixel just decoded through a non-linear step, so they go a
// pixel at a time, the channels side by side (libpng's own SSE2 forms work so too). The
// writer's filters read only the unfiltered rows and run 16 bytes at a time.
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstring>

namespace gi {
namespace png {
namespace {

// One pixel of 3 or 4 bytes, read and written with plain loads and stores of whole
// registers' worth: a pixel read through a block on the stack would wait for the stores that
// filled the block, on the path from one pixel to the next.
template <unsigned Bpp> inline __m128i loadPixel(unsigned char const* p)
{
    unsigned v = p[0] | (p[1] << 8) | (p[2] << 16);
    if (Bpp == 4)
        v |= static_cast<unsigned>(p[3]) << 24;
    return _mm_cvtsi32_si128(static_cast<int>(v));
}

template <unsigned Bpp> inline void storePixel(unsigned char* p, __m128i v)
{
    unsigned const x = static_cast<unsigned>(_mm_cvtsi128_si32(v));
    p[0] = static_cast<unsigned char>(x);
    p[1] = static_cast<unsigned char>(x >> 8);
    p[2] = static_cast<unsigned char>(x >> 16);
    if (Bpp == 4)
        p[3] = static_cast<unsigned char>(x >> 24);
}

inline void store4(unsigned char* p, __m128i v)
{
    int const x = _mm_cvtsi128_si32(v);
    std::memcpy(p, &x, 4);
}

// The first Bpp bytes of v, the others cleared.
template <unsigned Bpp> inline __m128i firstPixel(__m128i v)
{
    __m128i const mask
        = Bpp == 4 ? _mm_setr_epi32(-1, 0, 0, 0) : _mm_setr_epi8(-1, -1, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    return _mm_and_si128(v, mask);
}

// Writes the 4 x Bpp bytes of a step of four pixels.
template <unsigned Bpp> inline void storeStep(unsigned char* p, __m128i v)
{
    if (Bpp == 4) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
    } else {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
        store4(p + 8, _mm_srli_si128(v, 8));
    }
}

// floor((a + b) / 2) per byte: the rounded-up mean less the bit it rounded.
inline __m128i floorAverage(__m128i a, __m128i b)
{
    __m128i const roundedBit = _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi8(1));
    return _mm_sub_epi8(_mm_avg_epu8(a, b), roundedBit);
}

inline __m128i select(__m128i mask, __m128i yes, __m128i no)
{
    return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}

// The predictor in 16-bit lanes: p = a + b - c, and the neighbour nearest to p, the left one
// on a tie, then the upper one. pa = |p - a| = |b - c|, pb = |a - c|, pc = |a + b - 2c|.
template <typename Abs> inline __m128i paeth16(__m128i a, __m128i b, __m128i c)
{
    __m128i const bc = _mm_sub_epi16(b, c);
    __m128i const ac = _mm_sub_epi16(a, c);
    __m128i const pa = Abs::abs16(bc);
    __m128i const pb = Abs::abs16(ac);
    __m128i const pc = Abs::abs16(_mm_add_epi16(bc, ac));
    __m128i const smallest = _mm_min_epi16(pc, _mm_min_epi16(pa, pb));
    return select(_mm_cmpeq_epi16(pa, smallest), a, select(_mm_cmpeq_epi16(pb, smallest), b, c));
}

// One row of Paeth unfiltering, four pixels a step and then one at a time, holding the last
// pixel decoded (a) and the one above it (c). The pixels are in 16-bit lanes; both halves
// of each lane of a sum are below 256, so the byte sum leaves the upper byte zero.
template <unsigned Bpp, typename Abs> struct PaethRow {
    static constexpr std::size_t kStep = 4 * Bpp;
    __m128i a = _mm_setzero_si128();
    __m128i c = _mm_setzero_si128();

    // The steps a row of bytes has: each reads 16 bytes.
    static std::size_t steps(std::size_t bytes) { return bytes >= 16 ? (bytes - 16) / kStep + 1 : 0; }

    void step(unsigned char* row, unsigned char const* previous, std::size_t i)
    {
        __m128i const zero = _mm_setzero_si128();
        __m128i const x = _mm_loadu_si128(reinterpret_cast<__m128i const*>(row + i));
        __m128i const b = _mm_loadu_si128(reinterpret_cast<__m128i const*>(previous + i));
        __m128i const b0 = _mm_unpacklo_epi8(b, zero);
        __m128i const b1 = _mm_unpacklo_epi8(_mm_srli_si128(b, Bpp), zero);
        __m128i const b2 = _mm_unpacklo_epi8(_mm_srli_si128(b, 2 * Bpp), zero);
        __m128i const b3 = _mm_unpacklo_epi8(_mm_srli_si128(b, 3 * Bpp), zero);
        a = _mm_add_epi8(_mm_unpacklo_epi8(x, zero), paeth16<Abs>(a, b0, c));
        __m128i out = firstPixel<Bpp>(_mm_packus_epi16(a, a));
        a = _mm_add_epi8(_mm_unpacklo_epi8(_mm_srli_si128(x, Bpp), zero), paeth16<Abs>(a, b1, b0));
        out = _mm_or_si128(out, _mm_slli_si128(firstPixel<Bpp>(_mm_packus_epi16(a, a)), Bpp));
        a = _mm_add_epi8(_mm_unpacklo_epi8(_mm_srli_si128(x, 2 * Bpp), zero), paeth16<Abs>(a, b2, b1));
        out = _mm_or_si128(out, _mm_slli_si128(firstPixel<Bpp>(_mm_packus_epi16(a, a)), 2 * Bpp));
        a = _mm_add_epi8(_mm_unpacklo_epi8(_mm_srli_si128(x, 3 * Bpp), zero), paeth16<Abs>(a, b3, b2));
        out = _mm_or_si128(out, _mm_slli_si128(firstPixel<Bpp>(_mm_packus_epi16(a, a)), 3 * Bpp));
        storeStep<Bpp>(row + i, out);
        c = b3;
    }

    void finish(unsigned char* row, unsigned char const* previous, std::size_t i, std::size_t bytes)
    {
        __m128i const zero = _mm_setzero_si128();
        for (; i + Bpp <= bytes; i += Bpp) {
            __m128i const b = _mm_unpacklo_epi8(loadPixel<Bpp>(previous + i), zero);
            a = _mm_add_epi8(_mm_unpacklo_epi8(loadPixel<Bpp>(row + i), zero), paeth16<Abs>(a, b, c));
            storePixel<Bpp>(row + i, _mm_packus_epi16(a, a));
            c = b;
        }
    }
};

template <unsigned Bpp, typename Abs>
void unfilterPaeth(unsigned char* row, unsigned char const* previous, std::size_t bytes)
{
    PaethRow<Bpp, Abs> r;
    std::size_t const steps = r.steps(bytes);
    for (std::size_t s = 0; s < steps; ++s)
        r.step(row, previous, s * r.kStep);
    r.finish(row, previous, steps * r.kStep, bytes);
}

// Two rows at once, the second some steps behind the first, whose pixels it reads: each
// pixel of a row waits for the one left of it, so one row alone leaves most of the processor
// idle, while the two rows' work is independent and runs side by side. The second row reads
// 16 bytes of the first where the first's stores are long done: a load that overlaps part of
// a store still under way waits for it.
template <unsigned Bpp, typename Abs>
void unfilterPaethPair(unsigned char* first, unsigned char* second, unsigned char const* previous, std::size_t bytes)
{
    constexpr std::size_t kLag = Bpp == 4 ? 1 : 3;
    PaethRow<Bpp, Abs> r0, r1;
    std::size_t const steps = r0.steps(bytes);
    for (std::size_t s = 0; s < steps; ++s) {
        r0.step(first, previous, s * r0.kStep);
        if (s >= kLag)
            r1.step(second, first, (s - kLag) * r1.kStep);
    }
    r0.finish(first, previous, steps * r0.kStep, bytes);
    for (std::size_t s = steps > kLag ? steps - kLag : 0; s < steps; ++s)
        r1.step(second, first, s * r1.kStep);
    r1.finish(second, first, steps * r1.kStep, bytes);
}

// ---- the writer's filter choice ----

// The sum of the residuals as signed bytes: each byte r counts as min(r, 256 - r).
inline __m128i magnitudes(__m128i r)
{
    __m128i const m = _mm_min_epu8(r, _mm_sub_epi8(_mm_setzero_si128(), r));
    return _mm_sad_epu8(m, _mm_setzero_si128());
}

template <typename Abs> inline __m128i paethBytes(__m128i a, __m128i b, __m128i c)
{
    __m128i const zero = _mm_setzero_si128();
    __m128i const low
        = paeth16<Abs>(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero), _mm_unpacklo_epi8(c, zero));
    __m128i const high
        = paeth16<Abs>(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero), _mm_unpackhi_epi8(c, zero));
    return _mm_packus_epi16(low, high);
}

inline unsigned long long total(__m128i sums)
{
    unsigned long long halves[2];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(halves), sums);
    return halves[0] + halves[1];
}

template <unsigned Bpp, typename Abs>
void filterRow(unsigned char const* row, unsigned char const* previous, std::size_t bytes, unsigned char* out,
    unsigned char* scratch)
{
    std::size_t const stride = bytes + 16;
    unsigned char* const candidates[4] = {scratch, scratch + stride, scratch + 2 * stride, scratch + 3 * stride};
    __m128i sums[5]
        = {_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128()};
    // The last step reads up to 15 bytes past the row, which the rows' padding holds, and
    // counts only the bytes of the row; the candidates have room for the bytes it writes.
    for (std::size_t i = 0; i < bytes; i += 16) {
        __m128i const x = _mm_loadu_si128(reinterpret_cast<__m128i const*>(row + i));
        __m128i const a = _mm_loadu_si128(reinterpret_cast<__m128i const*>(row + i - Bpp));
        __m128i const b = _mm_loadu_si128(reinterpret_cast<__m128i const*>(previous + i));
        __m128i const c = _mm_loadu_si128(reinterpret_cast<__m128i const*>(previous + i - Bpp));
        __m128i residuals[5] = {x, _mm_sub_epi8(x, a), _mm_sub_epi8(x, b), _mm_sub_epi8(x, floorAverage(a, b)),
            _mm_sub_epi8(x, paethBytes<Abs>(a, b, c))};
        if (bytes - i < 16) {
            // Bytes past the row count as zero residuals.
            alignas(16) unsigned char keep[16];
            for (std::size_t k = 0; k < 16; ++k)
                keep[k] = k < bytes - i ? 0xFF : 0x00;
            __m128i const mask = _mm_load_si128(reinterpret_cast<__m128i const*>(keep));
            for (__m128i& r : residuals)
                r = _mm_and_si128(r, mask);
        }
        for (int f = 0; f < 5; ++f)
            sums[f] = _mm_add_epi64(sums[f], magnitudes(residuals[f]));
        for (int f = 0; f < 4; ++f)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(candidates[f] + i), residuals[f + 1]);
    }
    unsigned best = 0;
    unsigned long long smallest = total(sums[0]);
    for (unsigned f = 1; f < 5; ++f) {
        unsigned long long const sum = total(sums[f]);
        if (sum < smallest) {
            smallest = sum;
            best = f;
        }
    }
    out[0] = static_cast<unsigned char>(best);
    std::memcpy(out + 1, best == 0 ? row : candidates[best - 1], bytes);
}

} // namespace
} // namespace png
} // namespace gi
