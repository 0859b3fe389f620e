// Uncompressed DDS pixels beyond masks.
//
// Every channel becomes a byte by one of three rules, each exact in integers or in doubles:
//   unsigned n bits, v of max = 2^n - 1: the nearest byte to v x 255 / max, as masks do;
//   signed n bits: -1..1 onto 0..255, as masks and the signed BC4 and BC5 blocks do;
//   floats: clamped to 0..1 (NaN gives 0) and rounded to nearest, halves up; no tone
//   mapping and no colour-space conversion.
// A layout's missing channels are colour 0 and alpha 255, as for masks.
#include "codecs/dds_pixels.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "codecs/block_grid.h"
#include "codecs/pixel_words.h"

namespace gi {

namespace {

// 2^exponent as a double, exactly, for the exponents of half floats and shared exponents.
double powerOfTwo(int exponent)
{
    double value = 1.0;
    for (; exponent > 0; --exponent)
        value = value * 2.0;
    for (; exponent < 0; ++exponent)
        value = value * 0.5;
    return value;
}

// The value of a float of the given exponent and mantissa widths without a sign bit, as
// half floats (5 and 10 bits, the sign apart) and the packed 11- and 10-bit floats are:
// exponent 0 is subnormal, the largest exponent infinity (mantissa 0) or NaN.
double smallFloat(std::uint32_t exponent, std::uint32_t mantissa, int mantissaBits, std::uint32_t largest)
{
    int const bias = static_cast<int>(largest >> 1);
    if (exponent == largest)
        return mantissa == 0 ? std::numeric_limits<double>::infinity() : std::numeric_limits<double>::quiet_NaN();
    double const fraction = static_cast<double>(mantissa) * powerOfTwo(-mantissaBits);
    if (exponent == 0)
        return fraction * powerOfTwo(1 - bias);
    return (1.0 + fraction) * powerOfTwo(static_cast<int>(exponent) - bias);
}

// The byte of every half float, made once: 64 KB that the half-float layouts and the packed
// floats (whose 11- and 10-bit forms are half floats with fewer mantissa bits) look up.
struct HalfBytes {
    std::uint8_t byte[65536];
    HalfBytes()
    {
        for (std::uint32_t h = 0; h < 65536; ++h) {
            double const magnitude = smallFloat((h >> 10) & 31u, h & 1023u, 10, 31);
            byte[h] = static_cast<std::uint8_t>(ddsUnitByte((h & 0x8000u) != 0 ? -magnitude : magnitude));
        }
    }
};

HalfBytes const& halfBytes()
{
    static HalfBytes const table;
    return table;
}

inline std::uint32_t floatByte(unsigned char const* p)
{
    std::uint32_t const bits = le32(p);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return ddsUnitByte(static_cast<double>(value));
}

inline std::uint32_t unorm32Byte(std::uint32_t v)
{
    std::uint64_t const max = 0xFFFFFFFFu;
    return static_cast<std::uint32_t>((510 * std::uint64_t(v) + max) / (2 * max));
}

inline std::uint32_t snormByte(std::int64_t value, std::int64_t most)
{
    if (value < -most)
        value = -most;
    return static_cast<std::uint32_t>(((value + most) * 510 + 2 * most) / (4 * most));
}

inline std::uint32_t snorm32Byte(std::uint32_t bits)
{
    std::int64_t const value = bits >= 0x80000000u ? std::int64_t(bits) - 0x100000000 : std::int64_t(bits);
    return snormByte(value, 0x7FFFFFFF);
}

inline std::uint32_t unorm16Byte(std::uint32_t v)
{
    return (510 * v + 65535) / 131070;
}

inline std::uint32_t snorm16Byte(std::uint32_t bits)
{
    std::int64_t const value = bits >= 0x8000u ? std::int64_t(bits) - 0x10000 : std::int64_t(bits);
    return snormByte(value, 0x7FFF);
}

inline std::uint32_t snorm8Byte(std::uint32_t bits)
{
    std::int64_t const value = bits >= 0x80u ? std::int64_t(bits) - 0x100 : std::int64_t(bits);
    return snormByte(value, 0x7F);
}

// Channels of one kind, 1 to 4 of them: red, green, blue, alpha in that order.
enum class Sample { Float32, Unorm32, Snorm32, Half, Unorm16, Snorm16 };

template <Sample sample> struct SampleOf;
template <> struct SampleOf<Sample::Float32> {
    static constexpr std::size_t kBytes = 4;
    static std::uint32_t byte(unsigned char const* p, HalfBytes const&) { return floatByte(p); }
};
template <> struct SampleOf<Sample::Unorm32> {
    static constexpr std::size_t kBytes = 4;
    static std::uint32_t byte(unsigned char const* p, HalfBytes const&) { return unorm32Byte(le32(p)); }
};
template <> struct SampleOf<Sample::Snorm32> {
    static constexpr std::size_t kBytes = 4;
    static std::uint32_t byte(unsigned char const* p, HalfBytes const&) { return snorm32Byte(le32(p)); }
};
template <> struct SampleOf<Sample::Half> {
    static constexpr std::size_t kBytes = 2;
    static std::uint32_t byte(unsigned char const* p, HalfBytes const& halves) { return halves.byte[le16(p)]; }
};
template <> struct SampleOf<Sample::Unorm16> {
    static constexpr std::size_t kBytes = 2;
    static std::uint32_t byte(unsigned char const* p, HalfBytes const&) { return unorm16Byte(le16(p)); }
};
template <> struct SampleOf<Sample::Snorm16> {
    static constexpr std::size_t kBytes = 2;
    static std::uint32_t byte(unsigned char const* p, HalfBytes const&) { return snorm16Byte(le16(p)); }
};

template <Sample sample, int channels> struct Channels {
    using Of = SampleOf<sample>;
    static constexpr std::size_t kBytes = channels * Of::kBytes;
    static std::uint32_t pixel(unsigned char const* p, HalfBytes const& halves)
    {
        std::uint32_t const r = Of::byte(p, halves);
        std::uint32_t const g = channels > 1 ? Of::byte(p + Of::kBytes, halves) : 0;
        std::uint32_t const b = channels > 2 ? Of::byte(p + 2 * Of::kBytes, halves) : 0;
        std::uint32_t const a = channels > 3 ? Of::byte(p + 3 * Of::kBytes, halves) : 255;
        return packBgra(b, g, r, a);
    }
};

// Red in bits 0 to 10 and green in 11 to 21 (5 exponent bits over 6 of mantissa), blue in 22
// to 31 (5 over 5): floats without a sign, which are the upper bits of half floats.
struct R11G11B10 {
    static constexpr std::size_t kBytes = 4;
    static std::uint32_t pixel(unsigned char const* p, HalfBytes const& halves)
    {
        std::uint32_t const v = le32(p);
        std::uint32_t const r = halves.byte[(v & 0x7FFu) << 4];
        std::uint32_t const g = halves.byte[((v >> 11) & 0x7FFu) << 4];
        std::uint32_t const b = halves.byte[((v >> 22) & 0x3FFu) << 5];
        return packBgra(b, g, r, 255);
    }
};

// Three 9-bit mantissas in bits 0 to 26 and their shared exponent in 27 to 31: each channel
// is mantissa x 2^(exponent - 24), with no implied leading one.
struct R9G9B9E5 {
    static constexpr std::size_t kBytes = 4;
    static std::uint32_t pixel(unsigned char const* p, HalfBytes const&)
    {
        std::uint32_t const v = le32(p);
        double const scale = powerOfTwo(static_cast<int>(v >> 27) - 24);
        std::uint32_t const r = ddsUnitByte(static_cast<double>(v & 0x1FFu) * scale);
        std::uint32_t const g = ddsUnitByte(static_cast<double>((v >> 9) & 0x1FFu) * scale);
        std::uint32_t const b = ddsUnitByte(static_cast<double>((v >> 18) & 0x1FFu) * scale);
        return packBgra(b, g, r, 255);
    }
};

// Three 10-bit channels of the extended range, (v - 384) / 510 from -0.75 to 1.25, and two
// bits of alpha. Clamped to 0..1 and rounded, the byte is (v - 384) / 2 rounded halves up.
struct XrBias {
    static constexpr std::size_t kBytes = 4;
    static std::uint32_t channel(std::uint32_t v)
    {
        if (v < 384)
            return 0;
        if (v >= 894)
            return 255;
        return (v - 383) >> 1;
    }
    static std::uint32_t pixel(unsigned char const* p, HalfBytes const&)
    {
        std::uint32_t const v = le32(p);
        return packBgra(channel((v >> 20) & 0x3FFu), channel((v >> 10) & 0x3FFu), channel(v & 0x3FFu), (v >> 30) * 85);
    }
};

// The bump map of two signed bytes, U and V, whose third component C is what makes the
// vector one long: C = sqrt(1 - u^2 - v^2) with u and v from -1 to 1, 0 where that is
// negative. Red and green are U and V, blue C, each mapped from -1..1 onto 0..255, so a flat
// normal (0, 0, 1) is (128, 128, 255) as in other normal maps. With u = U / 127 and
// v = V / 127, C = sqrt(127^2 - U^2 - V^2) / 127, and its byte is the nearest to
// (C + 1) x 127.5; the square root is the one rounded step, the same everywhere.
struct CxV8U8 {
    static constexpr std::size_t kBytes = 2;
    static std::uint32_t component(std::uint32_t bits)
    {
        int const value = bits >= 0x80u ? static_cast<int>(bits) - 256 : static_cast<int>(bits);
        return static_cast<std::uint32_t>(value < -127 ? -127 : value);
    }
    static std::uint32_t pixel(unsigned char const* p, HalfBytes const&)
    {
        int const u = static_cast<int>(component(p[0]));
        int const v = static_cast<int>(component(p[1]));
        int const rest = 127 * 127 - u * u - v * v;
        double const c = rest > 0 ? std::sqrt(static_cast<double>(rest)) / 127.0 : 0.0;
        std::uint32_t const blue = static_cast<std::uint32_t>((c + 1.0) * 127.5 + 0.5);
        return packBgra(blue, snorm8Byte(p[1]), snorm8Byte(p[0]), 255);
    }
};

template <typename Format> void decodeRows(DdsSurface const& surface, G_Color* pixels)
{
    HalfBytes const& halves = halfBytes();
    forEachDdsRow(
        surface, pixels, [&halves](unsigned char const* stored, G_Color* out, std::size_t width, std::size_t) {
            for (std::size_t x = 0; x < width; ++x)
                storePixel(out + x, Format::pixel(stored + x * Format::kBytes, halves));
        });
}

// One bit a pixel, eight pixels a byte, the first pixel in the top bit: red 255 for a set
// bit, 0 for a clear one.
void decodeR1(DdsSurface const& surface, G_Color* pixels)
{
    forEachDdsRow(surface, pixels, [](unsigned char const* stored, G_Color* out, std::size_t width, std::size_t) {
        for (std::size_t x = 0; x < width; ++x) {
            bool const set = ((stored[x / 8] >> (7 - x % 8)) & 1u) != 0;
            storePixel(out + x, packBgra(0, 0, set ? 255u : 0u, 255));
        }
    });
}

struct LayoutEntry {
    std::size_t unitSize;
    void (*decode)(DdsSurface const&, G_Color*);
};

template <typename Format> constexpr LayoutEntry entry()
{
    return {Format::kBytes, decodeRows<Format>};
}

// In the order of DdsPixels.
constexpr LayoutEntry kEntries[] = {
    entry<Channels<Sample::Float32, 4>>(),
    entry<Channels<Sample::Float32, 3>>(),
    entry<Channels<Sample::Float32, 2>>(),
    entry<Channels<Sample::Float32, 1>>(),
    entry<Channels<Sample::Unorm32, 4>>(),
    entry<Channels<Sample::Unorm32, 3>>(),
    entry<Channels<Sample::Unorm32, 2>>(),
    entry<Channels<Sample::Snorm32, 4>>(),
    entry<Channels<Sample::Snorm32, 3>>(),
    entry<Channels<Sample::Snorm32, 2>>(),
    entry<Channels<Sample::Half, 4>>(),
    entry<Channels<Sample::Half, 2>>(),
    entry<Channels<Sample::Half, 1>>(),
    entry<Channels<Sample::Unorm16, 4>>(),
    entry<Channels<Sample::Snorm16, 4>>(),
    entry<R11G11B10>(),
    entry<R9G9B9E5>(),
    entry<XrBias>(),
    {1, decodeR1},
    entry<CxV8U8>(),
};

static_assert(sizeof kEntries / sizeof kEntries[0] == static_cast<std::size_t>(DdsPixels::CxV8U8) + 1,
    "one entry for each layout");

} // namespace

std::uint32_t ddsUnitByte(double value)
{
    if (!(value > 0.0))
        return 0;
    if (value >= 1.0)
        return 255;
    // value x 255 is exact in a double (a float's 24 bits times 8), and so is the half added.
    return static_cast<std::uint32_t>(value * 255.0 + 0.5);
}

std::uint32_t ddsHalfByte(std::uint16_t half)
{
    return halfBytes().byte[half];
}

std::size_t ddsPixelsUnitSize(DdsPixels layout)
{
    return kEntries[static_cast<unsigned>(layout)].unitSize;
}

void decodeDdsPixels(DdsLayout const& layout, DdsSurface const& surface, G_Color* pixels)
{
    kEntries[layout.variant].decode(surface, pixels);
}

} // namespace gi
