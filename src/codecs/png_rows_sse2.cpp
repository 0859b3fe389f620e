// The SSE2 forms of the PNG row work: unfiltering of 3- and 4-byte pixels (8-bit RGB and
// RGBA, the bulk of real files) and the writer's filter choice. This unit alone is compiled
// for SSE2; it uses nothing of the C++ library, so that no shared inline function is
// compiled for SSE2 here and taken for other units by the linker.
//
// Sub and Up need no pixel at a time: Up is one addition per byte, and Sub is a running sum
// of pixels, formed for four pixels at once by shifted additions. Average, Paeth and the
// writer's filters are in png_rows_x86.h.
#include "codecs/png_rows.h"

#include <emmintrin.h>

#include <cstring>

#include "codecs/png_rows_x86.h"

namespace gi {
namespace png {

namespace {

struct Sse2Abs {
    static __m128i abs16(__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v)); }
};

// Bytes past the last whole 16-byte block, each added to the byte bpp before it.
void subTail(unsigned char* row, std::size_t from, std::size_t bytes, unsigned bpp)
{
    for (std::size_t i = from; i < bytes; ++i) {
        if (i >= bpp)
            row[i] = static_cast<unsigned char>(row[i] + row[i - bpp]);
    }
}

void unfilterSub4(unsigned char* row, unsigned char const*, std::size_t bytes)
{
    __m128i carry = _mm_setzero_si128();
    std::size_t i = 0;
    for (; i + 16 <= bytes; i += 16) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<__m128i const*>(row + i));
        x = _mm_add_epi8(x, _mm_slli_si128(x, 4));
        x = _mm_add_epi8(x, _mm_slli_si128(x, 8));
        x = _mm_add_epi8(x, carry);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i), x);
        carry = _mm_shuffle_epi32(x, 0xFF);
    }
    subTail(row, i, bytes, 4);
}

void unfilterSub3(unsigned char* row, unsigned char const*, std::size_t bytes)
{
    // Four pixels (12 bytes) a step, from 16 bytes read; the last 4 are not written.
    __m128i const low3 = _mm_setr_epi8(-1, -1, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    __m128i carry = _mm_setzero_si128();
    std::size_t i = 0;
    for (; i + 16 <= bytes; i += 12) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<__m128i const*>(row + i));
        x = _mm_add_epi8(x, _mm_slli_si128(x, 3));
        x = _mm_add_epi8(x, _mm_slli_si128(x, 6));
        x = _mm_add_epi8(x, carry);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(row + i), x);
        store4(row + i + 8, _mm_srli_si128(x, 8));
        // The step's last pixel, in every pixel position of the next step.
        carry = _mm_and_si128(_mm_srli_si128(x, 9), low3);
        carry = _mm_or_si128(carry, _mm_slli_si128(carry, 3));
        carry = _mm_or_si128(carry, _mm_slli_si128(carry, 6));
    }
    subTail(row, i, bytes, 3);
}

void unfilterUp(unsigned char* row, unsigned char const* previous, std::size_t bytes)
{
    std::size_t i = 0;
    for (; i + 16 <= bytes; i += 16) {
        __m128i const x = _mm_loadu_si128(reinterpret_cast<__m128i const*>(row + i));
        __m128i const b = _mm_loadu_si128(reinterpret_cast<__m128i const*>(previous + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i), _mm_add_epi8(x, b));
    }
    for (; i < bytes; ++i)
        row[i] = static_cast<unsigned char>(row[i] + previous[i]);
}

// Average and Paeth go four pixels a step: the step's bytes of the row and of the row above
// are read with one load each before the pixels are worked out one after the other in
// registers, and the four results are written with one store, which keeps the loads of a
// step clear of the stores of the step before. The pixels after the last whole step of 16
// bytes read go one at a time.
template <unsigned Bpp> void unfilterAverage(unsigned char* row, unsigned char const* previous, std::size_t bytes)
{
    __m128i a = _mm_setzero_si128();
    std::size_t i = 0;
    for (; i + 16 <= bytes; i += 4 * Bpp) {
        __m128i const x = _mm_loadu_si128(reinterpret_cast<__m128i const*>(row + i));
        __m128i const b = _mm_loadu_si128(reinterpret_cast<__m128i const*>(previous + i));
        a = _mm_add_epi8(x, floorAverage(a, b));
        __m128i out = firstPixel<Bpp>(a);
        a = _mm_add_epi8(_mm_srli_si128(x, Bpp), floorAverage(a, _mm_srli_si128(b, Bpp)));
        out = _mm_or_si128(out, _mm_slli_si128(firstPixel<Bpp>(a), Bpp));
        a = _mm_add_epi8(_mm_srli_si128(x, 2 * Bpp), floorAverage(a, _mm_srli_si128(b, 2 * Bpp)));
        out = _mm_or_si128(out, _mm_slli_si128(firstPixel<Bpp>(a), 2 * Bpp));
        a = _mm_add_epi8(_mm_srli_si128(x, 3 * Bpp), floorAverage(a, _mm_srli_si128(b, 3 * Bpp)));
        out = _mm_or_si128(out, _mm_slli_si128(firstPixel<Bpp>(a), 3 * Bpp));
        storeStep<Bpp>(row + i, out);
    }
    for (; i + Bpp <= bytes; i += Bpp) {
        a = _mm_add_epi8(loadPixel<Bpp>(row + i), floorAverage(a, loadPixel<Bpp>(previous + i)));
        storePixel<Bpp>(row + i, a);
    }
}

} // namespace

void setSse2RowKernels(RowKernels& k)
{
    k.sub[3] = unfilterSub3;
    k.sub[4] = unfilterSub4;
    k.up = unfilterUp;
    k.average[3] = unfilterAverage<3>;
    k.average[4] = unfilterAverage<4>;
    k.paeth[3] = unfilterPaeth<3, Sse2Abs>;
    k.paeth[4] = unfilterPaeth<4, Sse2Abs>;
    k.paethPair[3] = unfilterPaethPair<3, Sse2Abs>;
    k.paethPair[4] = unfilterPaethPair<4, Sse2Abs>;
    k.filterRgb = filterRow<3, Sse2Abs>;
    k.filterRgba = filterRow<4, Sse2Abs>;
}

} // namespace png
} // namespace gi
