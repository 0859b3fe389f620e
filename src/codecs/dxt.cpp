// DXT1, DXT3 and DXT5 block decoding: integer arithmetic only, every interpolated value
// dropping the remainder of its division. BC4 and BC5 follow, which round to nearest.
//
// Two paths give byte-identical DXT pixels. The portable one is plain C++ and follows the
// block rules step by step. The SSSE3 one, chosen at run time, builds the colour and alpha
// tables in vector registers and writes each pixel row of a block with one byte shuffle of
// the colour table; its divisions by 3, 5 and 7 are multiplications by fixed-point
// reciprocals that are exact over the whole range the tables can reach (the tests check
// every value).
//
// Both paths make one pass over the blocks and, for DXT3 and DXT5, put the alpha into the
// colour word before the pixel is stored, so each pixel is stored once: the result of
// writing the colours first and replacing their alpha after.
#include "codecs/dxt.h"

#include "codecs/block_grid.h"
#include "codecs/pixel_words.h"

#include <cstring>

namespace gi {

namespace {

constexpr std::uint32_t kRgbMask = 0x00FFFFFFu;
// Entry 3 of a three-colour table: blue 0, green 255, red 255, alpha 0.
constexpr std::uint32_t kTransparentYellow = 0x00FFFF00u;

// ---- the block rules, portable ----

// The low bits of each channel stay zero: 31 becomes 248 and 63 becomes 252.
inline std::uint32_t expand565(std::uint32_t c)
{
    return packBgra((c & 31u) * 8u, ((c >> 5) & 63u) * 4u, (c >> 11) * 8u, 255u);
}

inline std::uint32_t channel(std::uint32_t word, int shift)
{
    return (word >> shift) & 0xFFu;
}

// DXT1 blocks choose their mode by the order of the endpoints; the colour blocks of DXT3
// and DXT5 always hold four colours.
enum class ColorModes { ByEndpoints, FourColors };

template <ColorModes modes> inline void colorTable(unsigned char const* block, std::uint32_t table[4])
{
    std::uint32_t c0 = le16(block);
    std::uint32_t c1 = le16(block + 2);
    std::uint32_t e0 = expand565(c0);
    std::uint32_t e1 = expand565(c1);
    table[0] = e0;
    table[1] = e1;
    std::uint32_t b0 = channel(e0, 0), g0 = channel(e0, 8), r0 = channel(e0, 16);
    std::uint32_t b1 = channel(e1, 0), g1 = channel(e1, 8), r1 = channel(e1, 16);
    // The packed values decide the mode, not the expanded ones.
    if (modes == ColorModes::FourColors || c0 > c1) {
        table[2] = packBgra((2 * b0 + b1) / 3, (2 * g0 + g1) / 3, (2 * r0 + r1) / 3, 255u);
        table[3] = packBgra((b0 + 2 * b1) / 3, (g0 + 2 * g1) / 3, (r0 + 2 * r1) / 3, 255u);
    } else {
        table[2] = packBgra((b0 + b1) / 2, (g0 + g1) / 2, (r0 + r1) / 2, 255u);
        table[3] = kTransparentYellow;
    }
}

inline void alphaTable(std::uint32_t a0, std::uint32_t a1, std::uint32_t table[8])
{
    table[0] = a0;
    table[1] = a1;
    if (a0 > a1) {
        for (std::uint32_t i = 1; i <= 6; ++i)
            table[i + 1] = ((7 - i) * a0 + i * a1) / 7;
    } else {
        for (std::uint32_t i = 1; i <= 4; ++i)
            table[i + 1] = ((5 - i) * a0 + i * a1) / 5;
        table[6] = 0;
        table[7] = 255;
    }
}

// The colour table and the indices of a colour block: its 16 pixel words before any alpha.
template <ColorModes modes> struct ColorWords {
    std::uint32_t table[4];
    std::uint32_t indices;

    explicit ColorWords(unsigned char const* colorBlock)
    {
        colorTable<modes>(colorBlock, table);
        indices = le32(colorBlock + 4);
    }
    // Pixel i = 4y + x takes the bits 2i and 2i + 1, as row y's index byte gives bits 2x, 2x + 1.
    std::uint32_t pixel(int i) const { return table[(indices >> (2 * i)) & 3u]; }
};

struct PortableDxt1 : BlockRow<PortableDxt1> {
    static constexpr std::size_t kBlockSize = kDxt1BlockSize;
    static void block(unsigned char const* block, G_Color* out, std::ptrdiff_t stride)
    {
        ColorWords<ColorModes::ByEndpoints> colors(block);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                storePixel(out + y * stride + x, colors.pixel(4 * y + x));
    }
};

struct PortableDxt3 : BlockRow<PortableDxt3> {
    static constexpr std::size_t kBlockSize = kDxt3BlockSize;
    static void block(unsigned char const* block, G_Color* out, std::ptrdiff_t stride)
    {
        ColorWords<ColorModes::FourColors> colors(block + 8);
        std::uint64_t alphas
            = static_cast<std::uint64_t>(le32(block)) | (static_cast<std::uint64_t>(le32(block + 4)) << 32);
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 4; ++x) {
                int i = 4 * y + x;
                std::uint32_t n = static_cast<std::uint32_t>(alphas >> (4 * i)) & 15u;
                storePixel(out + y * stride + x, (colors.pixel(i) & kRgbMask) | ((n * 17u) << 24));
            }
        }
    }
};

struct PortableDxt5 : BlockRow<PortableDxt5> {
    static constexpr std::size_t kBlockSize = kDxt5BlockSize;
    static void block(unsigned char const* block, G_Color* out, std::ptrdiff_t stride)
    {
        ColorWords<ColorModes::FourColors> colors(block + 8);
        std::uint32_t alphas[8];
        alphaTable(block[0], block[1], alphas);
        std::uint64_t indices = le48(block + 2);
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 4; ++x) {
                int i = 4 * y + x;
                std::uint32_t alpha = alphas[(indices >> (3 * i)) & 7u];
                storePixel(out + y * stride + x, (colors.pixel(i) & kRgbMask) | (alpha << 24));
            }
        }
    }
};

// ---- BC4 and BC5, portable ----

// A BC4 block is laid out as a DXT5 alpha block: two endpoints, then sixteen 3-bit indices
// into a table of eight values. Its values are meant as fractions of the channel's range
// (unsigned, or signed from -1 to 1) interpolated exactly, and the interpolated fraction is
// made a byte by rounding to nearest. In integers: a table entry is the weighted sum
// N = w0 e0 + w1 e1 of the endpoints over the divisor d = w0 + w1 (7 in the eight-value
// mode, 5 in the six-value one, 1 for the endpoints themselves), and
//   unsigned: byte = (2N + d) / (2d), the nearest integer to N / d;
//   signed:   the endpoints e are -127 to 127 (-128 counts as -127, both mean -1), the
//             value N / d is mapped from -127..127 onto 0..255 by (v + 127) x 255 / 254
//             and rounded to nearest, halves up: byte = ((N + 127d) x 510 + 254d) / (508d).
//             -1 gives 0, 0 gives 128 and 1 gives 255.
// Neither mapping meets a half in the unsigned case, nor in the signed one except at the
// signed 0, since d is odd. In the six-value mode the last two entries are the ends of the
// range: 0 and 255.
template <bool isSigned> struct Bc4Channel {
    std::uint32_t table[8];
    std::uint64_t indices;

    static std::uint32_t byteOf(int sum, int divisor)
    {
        if (isSigned)
            return static_cast<std::uint32_t>(((sum + 127 * divisor) * 510 + 254 * divisor) / (508 * divisor));
        return static_cast<std::uint32_t>((2 * sum + divisor) / (2 * divisor));
    }

    static int endpoint(unsigned char byte)
    {
        if (!isSigned)
            return byte;
        int value = byte < 128 ? byte : byte - 256;
        return value < -127 ? -127 : value;
    }

    explicit Bc4Channel(unsigned char const* block)
    {
        int const e0 = endpoint(block[0]);
        int const e1 = endpoint(block[1]);
        table[0] = byteOf(e0, 1);
        table[1] = byteOf(e1, 1);
        if (e0 > e1) {
            for (int i = 1; i <= 6; ++i)
                table[i + 1] = byteOf((7 - i) * e0 + i * e1, 7);
        } else {
            for (int i = 1; i <= 4; ++i)
                table[i + 1] = byteOf((5 - i) * e0 + i * e1, 5);
            table[6] = 0;
            table[7] = 255;
        }
        indices = le48(block + 2);
    }
    std::uint32_t value(int i) const { return table[(indices >> (3 * i)) & 7u]; }
};

template <bool isSigned> struct PortableBc4 : BlockRow<PortableBc4<isSigned>> {
    static constexpr std::size_t kBlockSize = kBc4BlockSize;
    static void block(unsigned char const* block, G_Color* out, std::ptrdiff_t stride)
    {
        Bc4Channel<isSigned> grey(block);
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 4; ++x) {
                std::uint32_t v = grey.value(4 * y + x);
                storePixel(out + y * stride + x, packBgra(v, v, v, 255u));
            }
        }
    }
};

// The red block comes first, then the green one.
template <bool isSigned> struct PortableBc5 : BlockRow<PortableBc5<isSigned>> {
    static constexpr std::size_t kBlockSize = kBc5BlockSize;
    static void block(unsigned char const* block, G_Color* out, std::ptrdiff_t stride)
    {
        Bc4Channel<isSigned> red(block);
        Bc4Channel<isSigned> green(block + 8);
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 4; ++x) {
                int i = 4 * y + x;
                storePixel(out + y * stride + x, packBgra(0u, green.value(i), red.value(i), 255u));
            }
        }
    }
};

// ---- the SSSE3 path ----

#if GI_BLOCK_X86

// Shuffle masks, built at compile time.
struct alignas(16) ShuffleMask {
    unsigned char bytes[16];
};

// For every index byte of a pixel row, the mask that picks its four pixels out of a colour
// table held in one register: pixel x takes the four bytes of entry (byte >> 2x) AND 3.
struct RowShuffles {
    ShuffleMask masks[256];
};

constexpr RowShuffles makeRowShuffles()
{
    RowShuffles result{};
    for (int b = 0; b < 256; ++b)
        for (int x = 0; x < 4; ++x)
            for (int k = 0; k < 4; ++k)
                result.masks[b].bytes[4 * x + k] = static_cast<unsigned char>(4 * ((b >> (2 * x)) & 3) + k);
    return result;
}

alignas(16) constexpr RowShuffles kRowShuffles = makeRowShuffles();

// Puts the alphas of pixel row y (bytes 4y to 4y + 3 of a register of 16 pixel alphas)
// into the alpha bytes of four pixel words; every other byte becomes 0.
struct AlphaPlacement {
    ShuffleMask rows[4];
};

constexpr AlphaPlacement makeAlphaPlacement()
{
    AlphaPlacement result{};
    for (int y = 0; y < 4; ++y)
        for (int k = 0; k < 16; ++k)
            result.rows[y].bytes[k] = static_cast<unsigned char>((k % 4 == 3) ? 4 * y + k / 4 : 0x80);
    return result;
}

alignas(16) constexpr AlphaPlacement kAlphaPlacement = makeAlphaPlacement();

// For each of the 16 pixels of a DXT5 alpha block, the two bytes of the block that hold its
// 3-bit index, as one 16-bit lane: pixel i's index begins at bit 3i of bytes 2 to 7. The
// byte past the block is never needed (the last index lies wholly in byte 7) and is
// replaced by zero.
struct IndexWindows {
    ShuffleMask halves[2];
    std::int16_t shifts[2][8];
};

constexpr IndexWindows makeIndexWindows()
{
    IndexWindows result{};
    for (int i = 0; i < 16; ++i) {
        int bit = 3 * i;
        int low = 2 + bit / 8;
        int high = low + 1;
        ShuffleMask& mask = result.halves[i / 8];
        mask.bytes[2 * (i % 8)] = static_cast<unsigned char>(low);
        mask.bytes[2 * (i % 8) + 1] = static_cast<unsigned char>(high <= 7 ? high : 0x80);
        // Multiplying by 2^(13 - s) moves the index from bit s of the lane to its top three
        // bits, where a shift right by 13 takes it.
        result.shifts[i / 8][i % 8] = static_cast<std::int16_t>(1 << (13 - bit % 8));
    }
    return result;
}

alignas(16) constexpr IndexWindows kIndexWindows = makeIndexWindows();

GI_SSSE3 inline __m128i loadMask(ShuffleMask const& mask)
{
    return _mm_load_si128(reinterpret_cast<__m128i const*>(mask.bytes));
}

GI_SSSE3 inline __m128i select(__m128i mask, __m128i ifSet, __m128i ifClear)
{
    return _mm_or_si128(_mm_and_si128(mask, ifSet), _mm_andnot_si128(mask, ifClear));
}

// The colour table as four pixel words in one register, entries 0 to 3 from low to high.
template <ColorModes modes> GI_SSSE3 inline __m128i colorTableSsse3(unsigned char const* block)
{
    std::uint32_t c0 = le16(block);
    std::uint32_t c1 = le16(block + 2);
    __m128i const zero = _mm_setzero_si128();
    // Sixteen-bit lanes: blue, green, red, alpha of endpoint 0, then of endpoint 1.
    __m128i ends = _mm_unpacklo_epi8(_mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(expand565(c0))),
                                         _mm_cvtsi32_si128(static_cast<int>(expand565(c1)))),
        zero);
    __m128i swapped = _mm_shuffle_epi32(ends, _MM_SHUFFLE(1, 0, 3, 2));
    __m128i sum = _mm_add_epi16(ends, swapped);
    // (2 e0 + e1) / 3 and (e0 + 2 e1) / 3: x * 21846 / 65536 is x / 3 for every x up to 765.
    __m128i thirds = _mm_mulhi_epu16(_mm_add_epi16(sum, ends), _mm_set1_epi16(21846));
    // (e0 + e1) / 2, then the transparent yellow (lanes 0, 255, 255, 0).
    __m128i halves = _mm_unpacklo_epi64(_mm_srli_epi16(sum, 1), _mm_setr_epi16(0, 255, 255, 0, 0, 0, 0, 0));
    __m128i fourColors = _mm_set1_epi32(-static_cast<int>(modes == ColorModes::FourColors || c0 > c1));
    return _mm_packus_epi16(ends, select(fourColors, thirds, halves));
}

// The DXT5 alpha table in bytes 0 to 7 (and again in 8 to 15).
GI_SSSE3 inline __m128i alphaTableSsse3(unsigned char const* block)
{
    int a0 = block[0];
    int a1 = block[1];
    __m128i first = _mm_set1_epi16(static_cast<short>(a0));
    __m128i second = _mm_set1_epi16(static_cast<short>(a1));
    // Entries 0 and 1 are weighted by the divisor too, so that one division serves all
    // eight. x * 9363 / 65536 is x / 7 up to 1785, x * 13108 / 65536 is x / 5 up to 1275.
    __m128i eight = _mm_mulhi_epu16(_mm_add_epi16(_mm_mullo_epi16(first, _mm_setr_epi16(7, 0, 6, 5, 4, 3, 2, 1)),
                                        _mm_mullo_epi16(second, _mm_setr_epi16(0, 7, 1, 2, 3, 4, 5, 6))),
        _mm_set1_epi16(9363));
    __m128i six = _mm_mulhi_epu16(_mm_add_epi16(_mm_mullo_epi16(first, _mm_setr_epi16(5, 0, 4, 3, 2, 1, 0, 0)),
                                      _mm_mullo_epi16(second, _mm_setr_epi16(0, 5, 1, 2, 3, 4, 0, 0))),
        _mm_set1_epi16(13108));
    six = _mm_or_si128(six, _mm_setr_epi16(0, 0, 0, 0, 0, 0, 0, 255));
    __m128i table = select(_mm_set1_epi16(static_cast<short>(-(a0 > a1))), eight, six);
    return _mm_packus_epi16(table, table);
}

// The 16 alpha bytes of a DXT5 block in pixel order.
GI_SSSE3 inline __m128i interpolatedAlphasSsse3(unsigned char const* block)
{
    __m128i bytes = _mm_loadl_epi64(reinterpret_cast<__m128i const*>(block));
    __m128i low = _mm_srli_epi16(_mm_mullo_epi16(_mm_shuffle_epi8(bytes, loadMask(kIndexWindows.halves[0])),
                                     _mm_load_si128(reinterpret_cast<__m128i const*>(kIndexWindows.shifts[0]))),
        13);
    __m128i high = _mm_srli_epi16(_mm_mullo_epi16(_mm_shuffle_epi8(bytes, loadMask(kIndexWindows.halves[1])),
                                      _mm_load_si128(reinterpret_cast<__m128i const*>(kIndexWindows.shifts[1]))),
        13);
    return _mm_shuffle_epi8(alphaTableSsse3(block), _mm_packus_epi16(low, high));
}

// The 16 alpha bytes of a DXT3 block in pixel order: each 4-bit value n becomes n * 17.
GI_SSSE3 inline __m128i explicitAlphasSsse3(unsigned char const* block)
{
    __m128i bytes = _mm_loadl_epi64(reinterpret_cast<__m128i const*>(block));
    __m128i const nibble = _mm_set1_epi8(0x0F);
    // Pixel 2k is the low half of byte k and pixel 2k + 1 its high half.
    __m128i n = _mm_unpacklo_epi8(_mm_and_si128(bytes, nibble), _mm_and_si128(_mm_srli_epi16(bytes, 4), nibble));
    return _mm_or_si128(n, _mm_slli_epi16(n, 4));
}

GI_SSSE3 inline void storeRow(G_Color* out, __m128i row)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), row);
}

struct Ssse3Dxt1 : Ssse3BlockRow<Ssse3Dxt1> {
    static constexpr std::size_t kBlockSize = kDxt1BlockSize;
    GI_SSSE3 static void block(unsigned char const* block, G_Color* out, std::ptrdiff_t stride)
    {
        __m128i table = colorTableSsse3<ColorModes::ByEndpoints>(block);
        for (int y = 0; y < 4; ++y)
            storeRow(out + y * stride, _mm_shuffle_epi8(table, loadMask(kRowShuffles.masks[block[4 + y]])));
    }
};

template <__m128i (*alphas)(unsigned char const*)> struct Ssse3WithAlpha : Ssse3BlockRow<Ssse3WithAlpha<alphas>> {
    static constexpr std::size_t kBlockSize = 16;
    GI_SSSE3 static void block(unsigned char const* block, G_Color* out, std::ptrdiff_t stride)
    {
        __m128i rgb = _mm_and_si128(
            colorTableSsse3<ColorModes::FourColors>(block + 8), _mm_set1_epi32(static_cast<int>(kRgbMask)));
        __m128i alpha = alphas(block);
        for (int y = 0; y < 4; ++y)
            storeRow(out + y * stride,
                _mm_or_si128(_mm_shuffle_epi8(rgb, loadMask(kRowShuffles.masks[block[12 + y]])),
                    _mm_shuffle_epi8(alpha, loadMask(kAlphaPlacement.rows[y]))));
    }
};

using Ssse3Dxt3 = Ssse3WithAlpha<explicitAlphasSsse3>;
using Ssse3Dxt5 = Ssse3WithAlpha<interpolatedAlphasSsse3>;

#endif

} // namespace

std::size_t dxtBlockSize(DxtLayout layout)
{
    switch (layout) {
    case DxtLayout::Dxt1:
        return kDxt1BlockSize;
    case DxtLayout::Dxt3:
        return kDxt3BlockSize;
    case DxtLayout::Dxt5:
        return kDxt5BlockSize;
    case DxtLayout::Bc4:
    case DxtLayout::Bc4Signed:
        return kBc4BlockSize;
    case DxtLayout::Bc5:
    case DxtLayout::Bc5Signed:
        return kBc5BlockSize;
    }
    return 0;
}

void decompressDXT(BlockPath path, DxtLayout layout, DdsHeader const& header, unsigned char const* blocks,
    std::size_t size, G_Color* pixels)
{
    switch (layout) {
    case DxtLayout::Dxt1:
        walkGridOnPath<GI_BLOCK_KERNELS(PortableDxt1, Ssse3Dxt1)>(
            path, header.width, header.height, blocks, size, pixels);
        return;
    case DxtLayout::Dxt3:
        walkGridOnPath<GI_BLOCK_KERNELS(PortableDxt3, Ssse3Dxt3)>(
            path, header.width, header.height, blocks, size, pixels);
        return;
    case DxtLayout::Dxt5:
        walkGridOnPath<GI_BLOCK_KERNELS(PortableDxt5, Ssse3Dxt5)>(
            path, header.width, header.height, blocks, size, pixels);
        return;
    case DxtLayout::Bc4:
        walkGrid<PortableBc4<false>>(header.width, header.height, blocks, size, pixels);
        return;
    case DxtLayout::Bc4Signed:
        walkGrid<PortableBc4<true>>(header.width, header.height, blocks, size, pixels);
        return;
    case DxtLayout::Bc5:
        walkGrid<PortableBc5<false>>(header.width, header.height, blocks, size, pixels);
        return;
    case DxtLayout::Bc5Signed:
        walkGrid<PortableBc5<true>>(header.width, header.height, blocks, size, pixels);
        return;
    }
}

void decompressDXT1(DdsHeader const& header, unsigned char const* blocks, std::size_t size, G_Color* pixels)
{
    decompressDXT(BlockPath::Automatic, DxtLayout::Dxt1, header, blocks, size, pixels);
}

void decompressDXT3(DdsHeader const& header, unsigned char const* blocks, std::size_t size, G_Color* pixels)
{
    decompressDXT(BlockPath::Automatic, DxtLayout::Dxt3, header, blocks, size, pixels);
}

void decompressDXT5(DdsHeader const& header, unsigned char const* blocks, std::size_t size, G_Color* pixels)
{
    decompressDXT(BlockPath::Automatic, DxtLayout::Dxt5, header, blocks, size, pixels);
}

} // namespace gi
