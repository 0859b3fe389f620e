// The portable forms of the PNG row work, and the choice of forms at run time.
#include "codecs/png_rows.h"

#include <cstring>

#include "image/cpu_features.h"

namespace gi {
namespace png {

namespace {

// ---- unfiltering ----

template <unsigned Bpp> void unfilterSub(unsigned char* row, unsigned char const*, std::size_t bytes)
{
    // The loop must run forwards: row[i - Bpp] has to be restored already when it is added. The
    // first pixel has no left neighbour and stays as stored. With Bpp 1, the bytes 10, 5, 250
    // become 10, 15, 9, the last sum of 265 wrapping at 256.
    for (std::size_t i = Bpp; i < bytes; ++i)
        row[i] = static_cast<unsigned char>(row[i] + row[i - Bpp]);
}

void unfilterUp(unsigned char* row, unsigned char const* previous, std::size_t bytes)
{
    // The sum is formed as int and the cast keeps it modulo 256, so 200 + 100 gives 44, which
    // undoes the writer's wrapped subtraction.
    for (std::size_t i = 0; i < bytes; ++i)
        row[i] = static_cast<unsigned char>(row[i] + previous[i]);
}

template <unsigned Bpp> void unfilterAverage(unsigned char* row, unsigned char const* previous, std::size_t bytes)
{
    // The first pixel averages with a left neighbour of zero, hence half the upper byte. The
    // minimum keeps a row shorter than one pixel within its bytes.
    std::size_t const first = bytes < Bpp ? bytes : Bpp;
    for (std::size_t i = 0; i < first; ++i)
        row[i] = static_cast<unsigned char>(row[i] + (previous[i] >> 1));
    // The neighbours are added as ints, so the carry survives the halving: 255 and 254 average to
    // 254, where a byte sum would give 126.
    for (std::size_t i = Bpp; i < bytes; ++i)
        row[i] = static_cast<unsigned char>(row[i] + ((row[i - Bpp] + previous[i]) >> 1));
}

// The predictor of the standard, its ties broken towards the left, then the upper neighbour.
inline unsigned paethPredictor(unsigned a, unsigned b, unsigned c)
{
    // The estimate a + b - c can lie between -255 and 510, so it and the distances from it need
    // signed arithmetic.
    int const p = static_cast<int>(a + b) - static_cast<int>(c);
    int const pa = p > static_cast<int>(a) ? p - static_cast<int>(a) : static_cast<int>(a) - p;
    int const pb = p > static_cast<int>(b) ? p - static_cast<int>(b) : static_cast<int>(b) - p;
    int const pc = p > static_cast<int>(c) ? p - static_cast<int>(c) : static_cast<int>(c) - p;
    // The order of these comparisons is part of the format. For a = 30, b = 0, c = 20 the estimate
    // is 10 and the distances are 20, 10 and 10, so b wins its tie with c.
    if (pa <= pb && pa <= pc)
        return a;
    return pb <= pc ? b : c;
}

template <unsigned Bpp> void unfilterPaeth(unsigned char* row, unsigned char const* previous, std::size_t bytes)
{
    // Left of the first pixel both neighbours are zero, so the predictor is the upper one.
    std::size_t const first = bytes < Bpp ? bytes : Bpp;
    for (std::size_t i = 0; i < first; ++i)
        row[i] = static_cast<unsigned char>(row[i] + previous[i]);
    // Of the three neighbours, the left one was restored earlier in this loop; the two above come
    // from a row that must already be unfiltered.
    for (std::size_t i = Bpp; i < bytes; ++i)
        row[i] = static_cast<unsigned char>(row[i] + paethPredictor(row[i - Bpp], previous[i], previous[i - Bpp]));
}

// ---- conversion ----

// Samples of 16 bits become 8 as round(v x 255 / 65535), which is exactly (v + 128) / 257:
// v / 257 is never half-way between two integers.
inline unsigned char reduce16(unsigned char const* sample)
{
    unsigned const v = (static_cast<unsigned>(sample[0]) << 8) | sample[1];
    // The sum stays in range at the top: 65535 gives 65663 / 257 = 255. At the low end 128 still
    // gives 0 and 129 gives 1.
    return static_cast<unsigned char>((v + 128u) / 257u);
}

inline unsigned sample16(unsigned char const* sample)
{
    // Key comparisons use the full 16 bits, because different samples can share a reduced value:
    // 4660 and 4661 both become 18.
    return (static_cast<unsigned>(sample[0]) << 8) | sample[1];
}

// Pixels are written byte by byte in their memory order: blue, green, red, alpha.
inline void put(G_Color* out, unsigned char r, unsigned char g, unsigned char b, unsigned char a)
{
    // Access through unsigned char is allowed for an object of any type, but the order written
    // here must match the layout of G_Color.
    unsigned char* o = reinterpret_cast<unsigned char*>(out);
    o[0] = b;
    o[1] = g;
    o[2] = r;
    o[3] = a;
}

void convertPacked(unsigned char const* row, G_Color* out, std::size_t count, Conversion const& conversion)
{
    G_Color const* table = conversion.table;
    unsigned const depth = conversion.bitDepth;
    // A sample of 8 bits is the table index itself, and with 256 entries no byte can index past
    // the table.
    if (depth == 8) {
        for (std::size_t i = 0; i < count; ++i)
            out[i] = table[row[i]];
        return;
    }
    // The first sample of a byte is in its highest bits.
    unsigned const perByte = 8u / depth;
    unsigned const mask = (1u << depth) - 1u;
    std::size_t i = 0;
    // Whole bytes only. At depth 2 the byte 0xB4 is shifted by 6, 4, 2 and 0 and yields the
    // samples 2, 3, 1, 0.
    for (; i + perByte <= count; i += perByte) {
        unsigned const byte = *row++;
        for (unsigned k = 0; k < perByte; ++k)
            out[i + k] = table[(byte >> (8u - depth * (k + 1u))) & mask];
    }
    // A width that is no multiple of perByte ends inside a byte. Ten pixels of depth 1 take two
    // samples from the top of the second byte; its other bits are ignored. Without a remainder no
    // further byte is read.
    if (i < count) {
        unsigned const byte = *row;
        for (unsigned k = 0; i < count; ++i, ++k)
            out[i] = table[(byte >> (8u - depth * (k + 1u))) & mask];
    }
}

void convertGrey16(unsigned char const* row, G_Color* out, std::size_t count, Conversion const& conversion)
{
    for (std::size_t i = 0; i < count; ++i, row += 2) {
        unsigned char const g = reduce16(row);
        // The key is compared with the stored sample, not with g, so grey levels that merely round
        // to the same byte stay opaque.
        bool const clear = conversion.keyed && sample16(row) == conversion.key[0];
        put(out + i, g, g, g, clear ? 0 : 255);
    }
}

void convertGreyAlpha8(unsigned char const* row, G_Color* out, std::size_t count, Conversion const&)
{
    for (std::size_t i = 0; i < count; ++i, row += 2)
        put(out + i, row[0], row[0], row[0], row[1]);
}

void convertGreyAlpha16(unsigned char const* row, G_Color* out, std::size_t count, Conversion const&)
{
    for (std::size_t i = 0; i < count; ++i, row += 4) {
        unsigned char const g = reduce16(row);
        put(out + i, g, g, g, reduce16(row + 2));
    }
}

void convertRgb8(unsigned char const* row, G_Color* out, std::size_t count, Conversion const&)
{
    // The key is not consulted here; RGB rows with a transparent colour need the Rgb8Keyed form.
    for (std::size_t i = 0; i < count; ++i, row += 3)
        put(out + i, row[0], row[1], row[2], 255);
}

void convertRgb8Keyed(unsigned char const* row, G_Color* out, std::size_t count, Conversion const& conversion)
{
    for (std::size_t i = 0; i < count; ++i, row += 3) {
        // The layout alone says that a key applies, so conversion.keyed is not tested. A key entry
        // above 255 matches no pixel.
        bool const clear = row[0] == conversion.key[0] && row[1] == conversion.key[1] && row[2] == conversion.key[2];
        put(out + i, row[0], row[1], row[2], clear ? 0 : 255);
    }
}

void convertRgb16(unsigned char const* row, G_Color* out, std::size_t count, Conversion const& conversion)
{
    for (std::size_t i = 0; i < count; ++i, row += 6) {
        // Three samples must match at full depth before the pixel turns clear.
        bool const clear = conversion.keyed && sample16(row) == conversion.key[0]
            && sample16(row + 2) == conversion.key[1] && sample16(row + 4) == conversion.key[2];
        put(out + i, reduce16(row), reduce16(row + 2), reduce16(row + 4), clear ? 0 : 255);
    }
}

void convertRgba8(unsigned char const* row, G_Color* out, std::size_t count, Conversion const&)
{
    for (std::size_t i = 0; i < count; ++i, row += 4)
        put(out + i, row[0], row[1], row[2], row[3]);
}

void convertRgba16(unsigned char const* row, G_Color* out, std::size_t count, Conversion const&)
{
    for (std::size_t i = 0; i < count; ++i, row += 8)
        put(out + i, reduce16(row), reduce16(row + 2), reduce16(row + 4), reduce16(row + 6));
}

// ---- the writer ----

void packRgb(G_Color const* pixels, unsigned char* row, std::size_t count)
{
    // Alpha is dropped without blending, so a transparent pixel keeps its stored colour.
    for (std::size_t i = 0; i < count; ++i, row += 3) {
        row[0] = pixels[i].m_uRed;
        row[1] = pixels[i].m_uGreen;
        row[2] = pixels[i].m_uBlue;
    }
}

void packRgba(G_Color const* pixels, unsigned char* row, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i, row += 4) {
        row[0] = pixels[i].m_uRed;
        row[1] = pixels[i].m_uGreen;
        row[2] = pixels[i].m_uBlue;
        row[3] = pixels[i].m_uAlpha;
    }
}

// A residual counted as a signed byte, as libpng's filter choice counts it.
inline unsigned magnitude(unsigned char residual)
{
    // Residuals wrap, so 255 stands for -1 and counts 1, while 128 counts the largest value, 128.
    return residual < 128 ? residual : 256u - residual;
}

template <unsigned Bpp>
void filterRow(unsigned char const* row, unsigned char const* previous, std::size_t bytes, unsigned char* out,
    unsigned char* scratch)
{
    // Scratch is split into four candidate rows in the order of filter types 1 to 4; the copy at
    // the end relies on that order.
    std::size_t const stride = bytes + 16;
    unsigned char* const sub = scratch;
    unsigned char* const up = scratch + stride;
    unsigned char* const average = scratch + 2 * stride;
    unsigned char* const paeth = scratch + 3 * stride;
    // At up to 128 per byte, a 32-bit sum could overflow from 33,554,432 bytes on.
    unsigned long long sums[5] = {0, 0, 0, 0, 0};
    for (std::size_t i = 0; i < bytes; ++i) {
        // The bytes before the row's start are zeros (see FilterRow).
        unsigned const x = row[i];
        // The index is signed because it is negative for the first pixel: with Bpp 3 and i = 0 it
        // is -3, inside the zero bytes before the row.
        unsigned const a = row[static_cast<std::ptrdiff_t>(i) - static_cast<std::ptrdiff_t>(Bpp)];
        unsigned const b = previous[i];
        unsigned const c = previous[static_cast<std::ptrdiff_t>(i) - static_cast<std::ptrdiff_t>(Bpp)];
        // The predictions use the original bytes, which the decoder will have restored by then;
        // row itself is never changed.
        sub[i] = static_cast<unsigned char>(x - a);
        up[i] = static_cast<unsigned char>(x - b);
        average[i] = static_cast<unsigned char>(x - ((a + b) >> 1));
        paeth[i] = static_cast<unsigned char>(x - paethPredictor(a, b, c));
        sums[0] += magnitude(static_cast<unsigned char>(x));
        sums[1] += magnitude(sub[i]);
        sums[2] += magnitude(up[i]);
        sums[3] += magnitude(average[i]);
        sums[4] += magnitude(paeth[i]);
    }
    unsigned best = 0;
    for (unsigned f = 1; f < 5; ++f) {
        // Strictly less keeps the lower type on a tie: sums of 900, 400, 400, 500, 400 choose type
        // 1.
        if (sums[f] < sums[best])
            best = f;
    }
    out[0] = static_cast<unsigned char>(best);
    // Type 0 has no scratch row and copies the input; type 4 copies from scratch + 3 * stride.
    std::memcpy(out + 1, best == 0 ? row : scratch + (best - 1) * stride, bytes);
}

} // namespace

void setPortableRowKernels(RowKernels& k)
{
    // Clearing the table leaves null the pixel sizes that do not occur and the whole of paethPair,
    // which has no portable form. It also wipes vector forms, so this function must run before the
    // other setters.
    k = RowKernels{};
    k.sub[1] = unfilterSub<1>;
    k.sub[2] = unfilterSub<2>;
    k.sub[3] = unfilterSub<3>;
    k.sub[4] = unfilterSub<4>;
    k.sub[6] = unfilterSub<6>;
    k.sub[8] = unfilterSub<8>;
    k.up = unfilterUp;
    k.average[1] = unfilterAverage<1>;
    k.average[2] = unfilterAverage<2>;
    k.average[3] = unfilterAverage<3>;
    k.average[4] = unfilterAverage<4>;
    k.average[6] = unfilterAverage<6>;
    k.average[8] = unfilterAverage<8>;
    k.paeth[1] = unfilterPaeth<1>;
    k.paeth[2] = unfilterPaeth<2>;
    k.paeth[3] = unfilterPaeth<3>;
    k.paeth[4] = unfilterPaeth<4>;
    k.paeth[6] = unfilterPaeth<6>;
    k.paeth[8] = unfilterPaeth<8>;
    k.convert[static_cast<unsigned>(Samples::Packed)] = convertPacked;
    k.convert[static_cast<unsigned>(Samples::Grey16)] = convertGrey16;
    k.convert[static_cast<unsigned>(Samples::GreyAlpha8)] = convertGreyAlpha8;
    k.convert[static_cast<unsigned>(Samples::GreyAlpha16)] = convertGreyAlpha16;
    k.convert[static_cast<unsigned>(Samples::Rgb8)] = convertRgb8;
    k.convert[static_cast<unsigned>(Samples::Rgb8Keyed)] = convertRgb8Keyed;
    k.convert[static_cast<unsigned>(Samples::Rgb16)] = convertRgb16;
    k.convert[static_cast<unsigned>(Samples::Rgba8)] = convertRgba8;
    k.convert[static_cast<unsigned>(Samples::Rgba16)] = convertRgba16;
    k.packRgb = packRgb;
    k.packRgba = packRgba;
    k.filterRgb = filterRow<3>;
    k.filterRgba = filterRow<4>;
}

bool rowPathAvailable(RowPath path)
{
    switch (path) {
    case RowPath::Automatic:
    case RowPath::Portable:
        return true;
    case RowPath::Sse2:
        // Where GI_PNG_X86 is 0 the answer is false without asking the processor.
        return GI_PNG_X86 && cpuHas(CpuFeature::Sse2);
    case RowPath::Ssse3:
        // Both sets are required because rowKernels lays the SSSE3 forms over the SSE2 ones.
        return GI_PNG_X86 && cpuHas(CpuFeature::Sse2) && cpuHas(CpuFeature::Ssse3);
    }
    return false;
}

RowKernels rowKernels(RowPath path)
{
    RowKernels k;
    setPortableRowKernels(k);
#if GI_PNG_X86
    bool const automatic = path == RowPath::Automatic;
    // The Ssse3 path takes these forms too, since its own unit has none for Sub, Up and Average.
    if ((automatic || path == RowPath::Sse2 || path == RowPath::Ssse3) && rowPathAvailable(RowPath::Sse2))
        setSse2RowKernels(k);
    // This must follow the SSE2 step: both fill the Paeth and filter entries, and the later one
    // stays.
    if ((automatic || path == RowPath::Ssse3) && rowPathAvailable(RowPath::Ssse3))
        setSsse3RowKernels(k);
#else
    (void)path;
#endif
    return k;
}

} // namespace png
} // namespace gi
