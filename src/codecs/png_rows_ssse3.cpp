// The SSSE3 forms of the PNG row work: the byte shuffles that turn 8-bit RGB, RGBA and
// grey+alpha rows into blue, green, red, alpha pixels, the writer's packing of pixels into
// RGB and RGBA rows, and the forms of png_rows_x86.h with SSSE3's |v|. This unit alone is compiled for SSSE3 and uses
// nothing of the C++ library (see png_rows_sse2.cpp).
//
// Each form runs whole steps of 16 bytes read within the row; the pixels after the last
// whole step go through the same step on a copy of the rest of the row in a local block, so
// that nothing past either row is read or written.
#include "codecs/png_rows.h"

#include <emmintrin.h>
#include <tmmintrin.h>

#include <cstring>

#include "codecs/png_rows_x86.h"

namespace gi {
namespace png {

namespace {

struct Ssse3Abs {
    static __m128i abs16(__m128i v) { return _mm_abs_epi16(v); }
};

__m128i loadu(unsigned char const* p)
{
    return _mm_loadu_si128(reinterpret_cast<__m128i const*>(p));
}

void storeu(void* p, __m128i v)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// A step: In bytes of input become Out bytes of output, for Pixels pixels. run() takes the
// steps and the rest, which it handles on copies.
template <typename Step> void run(unsigned char const* in, unsigned char* out, std::size_t pixels)
{
    std::size_t i = 0;
    for (; i + Step::kPixels <= pixels; i += Step::kPixels)
        Step::step(in + i * Step::kIn, out + i * Step::kOut);
    if (i == pixels)
        return;
    std::size_t const rest = pixels - i;
    alignas(16) unsigned char source[Step::kPixels * Step::kIn] = {};
    alignas(16) unsigned char target[Step::kPixels * Step::kOut];
    std::memcpy(source, in + i * Step::kIn, rest * Step::kIn);
    Step::step(source, target);
    std::memcpy(out + i * Step::kOut, target, rest * Step::kOut);
}

// Every step of the conversions reads its input from within the pixels it converts.

// 16 RGB pixels (48 bytes) become 64 bytes of pixels with alpha 255.
struct RgbToPixels {
    static constexpr std::size_t kPixels = 16, kIn = 3, kOut = 4;
    static void step(unsigned char const* in, unsigned char* out)
    {
        __m128i const order = _mm_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1);
        // The last four pixels are read from bytes 32 to 47, where they begin at byte 4.
        __m128i const lastOrder = _mm_setr_epi8(6, 5, 4, -1, 9, 8, 7, -1, 12, 11, 10, -1, 15, 14, 13, -1);
        __m128i const opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
        storeu(out, _mm_or_si128(_mm_shuffle_epi8(loadu(in), order), opaque));
        storeu(out + 16, _mm_or_si128(_mm_shuffle_epi8(loadu(in + 12), order), opaque));
        storeu(out + 32, _mm_or_si128(_mm_shuffle_epi8(loadu(in + 24), order), opaque));
        storeu(out + 48, _mm_or_si128(_mm_shuffle_epi8(loadu(in + 32), lastOrder), opaque));
    }
};

// 8 RGBA pixels: red and blue change places.
struct RgbaToPixels {
    static constexpr std::size_t kPixels = 8, kIn = 4, kOut = 4;
    static void step(unsigned char const* in, unsigned char* out)
    {
        __m128i const order = _mm_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
        storeu(out, _mm_shuffle_epi8(loadu(in), order));
        storeu(out + 16, _mm_shuffle_epi8(loadu(in + 16), order));
    }
};

// 8 grey+alpha pixels: the grey level in blue, green and red.
struct GreyAlphaToPixels {
    static constexpr std::size_t kPixels = 8, kIn = 2, kOut = 4;
    static void step(unsigned char const* in, unsigned char* out)
    {
        __m128i const low = _mm_setr_epi8(0, 0, 0, 1, 2, 2, 2, 3, 4, 4, 4, 5, 6, 6, 6, 7);
        __m128i const high = _mm_setr_epi8(8, 8, 8, 9, 10, 10, 10, 11, 12, 12, 12, 13, 14, 14, 14, 15);
        __m128i const x = loadu(in);
        storeu(out, _mm_shuffle_epi8(x, low));
        storeu(out + 16, _mm_shuffle_epi8(x, high));
    }
};

// 16 pixels become 48 bytes of red, green, blue, written as three whole blocks.
struct PixelsToRgb {
    static constexpr std::size_t kPixels = 16, kIn = 4, kOut = 3;
    static void step(unsigned char const* in, unsigned char* out)
    {
        __m128i const order = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
        __m128i const p0 = _mm_shuffle_epi8(loadu(in), order);
        __m128i const p1 = _mm_shuffle_epi8(loadu(in + 16), order);
        __m128i const p2 = _mm_shuffle_epi8(loadu(in + 32), order);
        __m128i const p3 = _mm_shuffle_epi8(loadu(in + 48), order);
        // 12 bytes of each block of four pixels, joined into 16-byte blocks.
        storeu(out, _mm_or_si128(p0, _mm_slli_si128(p1, 12)));
        storeu(out + 16, _mm_or_si128(_mm_srli_si128(p1, 4), _mm_slli_si128(p2, 8)));
        storeu(out + 32, _mm_or_si128(_mm_srli_si128(p2, 8), _mm_slli_si128(p3, 4)));
    }
};

struct PixelsToRgba {
    static constexpr std::size_t kPixels = 8, kIn = 4, kOut = 4;
    static void step(unsigned char const* in, unsigned char* out) { RgbaToPixels::step(in, out); }
};

void convertRgb8(unsigned char const* row, G_Color* out, std::size_t count, Conversion const&)
{
    run<RgbToPixels>(row, reinterpret_cast<unsigned char*>(out), count);
}

void convertRgba8(unsigned char const* row, G_Color* out, std::size_t count, Conversion const&)
{
    run<RgbaToPixels>(row, reinterpret_cast<unsigned char*>(out), count);
}

void convertGreyAlpha8(unsigned char const* row, G_Color* out, std::size_t count, Conversion const&)
{
    run<GreyAlphaToPixels>(row, reinterpret_cast<unsigned char*>(out), count);
}

void packRgb(G_Color const* pixels, unsigned char* row, std::size_t count)
{
    run<PixelsToRgb>(reinterpret_cast<unsigned char const*>(pixels), row, count);
}

void packRgba(G_Color const* pixels, unsigned char* row, std::size_t count)
{
    run<PixelsToRgba>(reinterpret_cast<unsigned char const*>(pixels), row, count);
}

} // namespace

void setSsse3RowKernels(RowKernels& k)
{
    k.convert[static_cast<unsigned>(Samples::Rgb8)] = convertRgb8;
    k.convert[static_cast<unsigned>(Samples::Rgba8)] = convertRgba8;
    k.convert[static_cast<unsigned>(Samples::GreyAlpha8)] = convertGreyAlpha8;
    k.packRgb = packRgb;
    k.packRgba = packRgba;
    k.paeth[3] = unfilterPaeth<3, Ssse3Abs>;
    k.paeth[4] = unfilterPaeth<4, Ssse3Abs>;
    k.paethPair[3] = unfilterPaethPair<3, Ssse3Abs>;
    k.paethPair[4] = unfilterPaethPair<4, Ssse3Abs>;
    k.filterRgb = filterRow<3, Ssse3Abs>;
    k.filterRgba = filterRow<4, Ssse3Abs>;
}

} // namespace png
} // namespace gi
