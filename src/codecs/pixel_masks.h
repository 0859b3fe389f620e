// Uncompressed pixels described by bit masks, as DDS and BMP files store them: 8, 16, 24 or
// 32 bits a pixel, little-endian, each channel the bits under its mask.
#pragma once

#include <cstddef>
#include <cstdint>

#include "G_Color.h"

namespace gi {

struct PixelMasks {
    std::uint32_t bitCount; // 8, 16, 24 or 32
    std::uint32_t red; // the grey of luminance layouts
    std::uint32_t green;
    std::uint32_t blue;
    std::uint32_t alpha;
    bool luminance;
    // The channels whose bits are two's-complement numbers from -1 to 1 (bump maps and the
    // signed DX10 formats): kSignedRed and the others below, combined.
    std::uint8_t signedChannels = 0;
    // Each mask lies within the pixel's bitCount bits.
};

constexpr std::uint8_t kSignedRed = 1;
constexpr std::uint8_t kSignedGreen = 2;
constexpr std::uint8_t kSignedBlue = 4;
constexpr std::uint8_t kSignedAlpha = 8;

// Whether the masks describe pixels that the decoder reads: a bit count of 8, 16, 24 or 32.
bool pixelMasksReadable(PixelMasks const& masks);

std::size_t pixelMasksBytesPerPixel(PixelMasks const& masks);

// Decodes height rows of width pixels, row y beginning pitch x y bytes into `data`, into
// `pixels` (row stride the width). The `size` bytes at `data` hold every row: at least
// pitch x (height - 1) bytes and one packed row. Each channel is scaled from its mask to 8
// bits exactly; a channel without a mask is 0, alpha without one 255, and luminance gives
// grey. A signed channel's value, -1 to 1, is mapped onto 0 to 255 (0 gives 128).
void decodeMaskedPixels(PixelMasks const& masks, std::uint32_t width, std::uint32_t height, unsigned char const* data,
    std::size_t pitch, std::size_t size, G_Color* pixels);

// The same with row y written at firstRow + y x rowStride pixels, so that rows stored from
// the bottom up (BMP) are placed with a negative stride.
void decodeMaskedRows(PixelMasks const& masks, std::uint32_t width, std::uint32_t height, unsigned char const* data,
    std::size_t pitch, std::size_t size, G_Color* firstRow, std::ptrdiff_t rowStride);

} // namespace gi
