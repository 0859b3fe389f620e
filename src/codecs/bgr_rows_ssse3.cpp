// Rows of blue, green, red pixels with SSSE3's byte shuffle: 16 pixels a step, three
// 16-byte blocks of stored bytes for four of image pixels. Each function is compiled for
// SSSE3 alone, so that the rest of the library runs on any x86 processor; bgr_rows.cpp calls
// them only where the processor has it.
#include "codecs/bgr_rows_ssse3.h"

#if GI_BGR_ROWS_X86

#include <emmintrin.h>
#include <tmmintrin.h>

#define GI_SSSE3 __attribute__((target("ssse3")))

namespace gi {

GI_SSSE3 std::size_t expandBgrSsse3(unsigned char const* source, unsigned char* destination, std::size_t count)
{
    // Four stored pixels, the low 12 bytes of a block, spread to four bytes each; the
    // shuffle's -1 entries give 0, where alpha 255 is put.
    __m128i const spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    __m128i const alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    std::size_t const whole = count / 16 * 16;
    for (std::size_t i = 0; i < whole; i += 16) {
        __m128i const q0 = _mm_loadu_si128(reinterpret_cast<__m128i const*>(source));
        __m128i const q1 = _mm_loadu_si128(reinterpret_cast<__m128i const*>(source + 16));
        __m128i const q2 = _mm_loadu_si128(reinterpret_cast<__m128i const*>(source + 32));
        // Stored bytes 0, 12, 24 and 36 begin the four groups of four pixels.
        __m128i const p0 = _mm_shuffle_epi8(q0, spread);
        __m128i const p1 = _mm_shuffle_epi8(_mm_alignr_epi8(q1, q0, 12), spread);
        __m128i const p2 = _mm_shuffle_epi8(_mm_alignr_epi8(q2, q1, 8), spread);
        __m128i const p3 = _mm_shuffle_epi8(_mm_srli_si128(q2, 4), spread);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination), _mm_or_si128(p0, alpha));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + 16), _mm_or_si128(p1, alpha));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + 32), _mm_or_si128(p2, alpha));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + 48), _mm_or_si128(p3, alpha));
        source += 48;
        destination += 64;
    }
    return whole;
}

GI_SSSE3 std::size_t packBgrSsse3(unsigned char const* source, unsigned char* destination, std::size_t count)
{
    // Four image pixels to their first three bytes, in the low 12 bytes of a block.
    __m128i const drop = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    std::size_t const whole = count / 16 * 16;
    for (std::size_t i = 0; i < whole; i += 16) {
        __m128i const p0 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<__m128i const*>(source)), drop);
        __m128i const p1 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<__m128i const*>(source + 16)), drop);
        __m128i const p2 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<__m128i const*>(source + 32)), drop);
        __m128i const p3 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<__m128i const*>(source + 48)), drop);
        // 12 + 4, 8 + 8 and 4 + 12 bytes of consecutive groups fill the three stored blocks.
        __m128i const q0 = _mm_or_si128(p0, _mm_slli_si128(p1, 12));
        __m128i const q1 = _mm_or_si128(_mm_srli_si128(p1, 4), _mm_slli_si128(p2, 8));
        __m128i const q2 = _mm_or_si128(_mm_srli_si128(p2, 8), _mm_slli_si128(p3, 4));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination), q0);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + 16), q1);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + 32), q2);
        source += 64;
        destination += 48;
    }
    return whole;
}

} // namespace gi

#endif
