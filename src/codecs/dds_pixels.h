// Uncompressed DDS pixels that masks do not describe: channels of floats, half floats, 16 and
// 32 bits, the packed float formats, the biased 10-bit one, one bit a pixel and the bump map
// whose third channel is reconstructed. Masks (codecs/pixel_masks.h) take every layout of 8,
// 16, 24 or 32 bits whose channels are plain or signed integers.
#pragma once

#include <cstdint>

#include "G_Color.h"
#include "codecs/dds_layouts.h"

namespace gi {

// The layouts, named after the formats of the extended header; the integer formats (UINT,
// SINT) hold the same bits as the normalised ones (UNORM, SNORM) and are read as those.
enum class DdsPixels : unsigned {
    Rgba32Float,
    Rgb32Float,
    Rg32Float,
    R32Float,
    Rgba32Unorm,
    Rgb32Unorm,
    Rg32Unorm,
    Rgba32Snorm,
    Rgb32Snorm,
    Rg32Snorm,
    Rgba16Float,
    Rg16Float,
    R16Float,
    Rgba16Unorm,
    Rgba16Snorm,
    R11G11B10Float,
    R9G9B9E5SharedExp,
    R10G10B10XrBiasA2,
    R1,
    CxV8U8,
};

// The bytes of one pixel, or for R1 of eight.
std::size_t ddsPixelsUnitSize(DdsPixels layout);

// Decodes the rows of the layout named by layout.variant.
void decodeDdsPixels(DdsLayout const& layout, DdsSurface const& surface, G_Color* pixels);

// The byte of a value of 0 to 1: clamped to that range (NaN gives 0) and rounded to nearest,
// halves up.
std::uint32_t ddsUnitByte(double value);

// The byte of a half float by the same rule.
std::uint32_t ddsHalfByte(std::uint16_t half);

} // namespace gi
