// Uncompressed pixels described by bit masks.
#include "codecs/pixel_masks.h"

#include <cassert>
#include <cstring>

namespace gi {

namespace {

// One channel: the bits under its mask, brought down to bit 0, scaled from 0..max to
// 0..255 with rounding to nearest, where max is the mask brought down, so that a full mask
// gives 255 (a 5-bit 31 becomes 255, a 16-bit 65535 too). In integers the nearest byte to
// v x 255 / max is (510 v + max) / (2 max); max is odd (its lowest bit is the mask's lowest),
// so no value falls on a half. A mask with holes has the holes read as 0 and the same scale.
//
// A signed channel of n bits (n the width of its mask, holes included) holds -M - 1 to M,
// M = 2^(n-1) - 1, where -M - 1 counts as -M (both mean -1), and v is mapped from -M..M
// onto 0..255 by (v + M) x 255 / (2M), rounded to nearest with halves up:
// byte = ((v + M) x 510 + 2M) / (4M). -1 gives 0, 0 gives 128 and 1 gives 255; for 8 bits
// this is the mapping of the signed BC4 and BC5 blocks. A one-bit channel has no signed
// reading and is read as unsigned.
class Channel {
public:
    Channel(std::uint32_t mask, std::uint32_t missing, bool isSigned)
        : m_missing(missing)
    {
        m_mask = mask;
        if (mask == 0)
            return;
        while (((mask >> m_shift) & 1u) == 0)
            ++m_shift;
        m_max = mask >> m_shift;
        m_signed = isSigned && m_max > 1;
        if (m_signed) {
            std::uint32_t bits = 0;
            while (bits < 32 && (m_max >> bits) != 0)
                ++bits;
            m_signBit = std::uint64_t(1) << (bits - 1);
        }
        m_table = m_max <= 255;
        if (m_table)
            for (std::uint32_t v = 0; v <= m_max; ++v)
                m_bytes[v] = static_cast<std::uint8_t>(scale(v));
    }

    std::uint32_t value(std::uint32_t pixel) const
    {
        if (m_mask == 0)
            return m_missing;
        std::uint32_t v = (pixel & m_mask) >> m_shift;
        return m_table ? m_bytes[v] : scale(v);
    }

private:
    std::uint32_t scale(std::uint32_t v) const
    {
        if (m_signed) {
            std::int64_t const most = static_cast<std::int64_t>(m_signBit) - 1;
            std::int64_t value
                = (v & m_signBit) != 0 ? std::int64_t(v) - 2 * static_cast<std::int64_t>(m_signBit) : std::int64_t(v);
            if (value < -most)
                value = -most;
            return static_cast<std::uint32_t>(((value + most) * 510 + 2 * most) / (4 * most));
        }
        std::uint64_t const max = m_max;
        return static_cast<std::uint32_t>((510 * std::uint64_t(v) + max) / (2 * max));
    }

    std::uint32_t m_missing;
    std::uint32_t m_mask = 0;
    std::uint32_t m_shift = 0;
    std::uint32_t m_max = 0;
    bool m_signed = false;
    std::uint64_t m_signBit = 0;
    bool m_table = false;
    std::uint8_t m_bytes[256] = {};
};

inline std::uint32_t readPixel(unsigned char const* p, std::size_t bytes)
{
    std::uint32_t value = 0;
    for (std::size_t i = bytes; i-- > 0;)
        value = (value << 8) | p[i];
    return value;
}

template <std::size_t bytes>
void decodeRows(Channel const& red, Channel const& green, Channel const& blue, Channel const& alpha, bool luminance,
    std::size_t width, std::size_t height, unsigned char const* data, std::size_t pitch, G_Color* firstRow,
    std::ptrdiff_t rowStride)
{
    for (std::size_t y = 0; y < height; ++y) {
        unsigned char const* row = data + y * pitch;
        G_Color* out = firstRow + static_cast<std::ptrdiff_t>(y) * rowStride;
        for (std::size_t x = 0; x < width; ++x) {
            std::uint32_t const pixel = readPixel(row + x * bytes, bytes);
            std::uint32_t const r = red.value(pixel);
            std::uint32_t const g = luminance ? r : green.value(pixel);
            std::uint32_t const b = luminance ? r : blue.value(pixel);
            std::uint32_t const word = b | (g << 8) | (r << 16) | (alpha.value(pixel) << 24);
            std::memcpy(static_cast<void*>(out + x), &word, sizeof word);
        }
    }
}

} // namespace

bool pixelMasksReadable(PixelMasks const& masks)
{
    return masks.bitCount == 8 || masks.bitCount == 16 || masks.bitCount == 24 || masks.bitCount == 32;
}

std::size_t pixelMasksBytesPerPixel(PixelMasks const& masks)
{
    return masks.bitCount / 8;
}

void decodeMaskedPixels(PixelMasks const& masks, std::uint32_t width, std::uint32_t height, unsigned char const* data,
    std::size_t pitch, std::size_t size, G_Color* pixels)
{
    decodeMaskedRows(masks, width, height, data, pitch, size, pixels, static_cast<std::ptrdiff_t>(width));
}

void decodeMaskedRows(PixelMasks const& masks, std::uint32_t width, std::uint32_t height, unsigned char const* data,
    std::size_t pitch, std::size_t size, G_Color* firstRow, std::ptrdiff_t rowStride)
{
    assert(pixelMasksReadable(masks));
    std::size_t const bytes = pixelMasksBytesPerPixel(masks);
    assert(height == 0 || width == 0 || (pitch >= width * bytes && (height - 1) * pitch + width * bytes <= size));
    (void)size;
    Channel const red(masks.red, 0, (masks.signedChannels & kSignedRed) != 0);
    Channel const green(masks.green, 0, (masks.signedChannels & kSignedGreen) != 0);
    Channel const blue(masks.blue, 0, (masks.signedChannels & kSignedBlue) != 0);
    Channel const alpha(masks.alpha, 255, (masks.signedChannels & kSignedAlpha) != 0);
    switch (bytes) {
    case 1:
        decodeRows<1>(red, green, blue, alpha, masks.luminance, width, height, data, pitch, firstRow, rowStride);
        return;
    case 2:
        decodeRows<2>(red, green, blue, alpha, masks.luminance, width, height, data, pitch, firstRow, rowStride);
        return;
    case 3:
        decodeRows<3>(red, green, blue, alpha, masks.luminance, width, height, data, pitch, firstRow, rowStride);
        return;
    default:
        decodeRows<4>(red, green, blue, alpha, masks.luminance, width, height, data, pitch, firstRow, rowStride);
        return;
    }
}

} // namespace gi
