// The table of DDS layouts and the decoders of each way of storing pixels.
#include "codecs/dds_layouts.h"

#include <cstring>
#include <limits>

#include "codecs/bc7.h"
#include "codecs/block_grid.h"
#include "codecs/dds_pixels.h"
#include "codecs/dds_video.h"
#include "codecs/dxt.h"

namespace gi {

namespace {

using BlockDecoder = void (*)(DdsHeader const&, unsigned char const*, std::size_t, G_Color*);

template <BlockDecoder decoder> void decodeBlocks(DdsLayout const&, DdsSurface const& surface, G_Color* pixels)
{
    decoder(surface.header, surface.data, surface.size, pixels);
}

void decodeMasked(DdsLayout const& layout, DdsSurface const& surface, G_Color* pixels)
{
    decodeMaskedPixels(
        layout.masks, surface.header.width, surface.header.height, surface.data, surface.pitch, surface.size, pixels);
}

// RXGB: DXT5 blocks whose alpha block holds red, for normal maps that want red at the
// precision of alpha. The colour block's red is not used; the result is opaque.
void decodeRxgb(DdsHeader const& header, unsigned char const* blocks, std::size_t size, G_Color* pixels)
{
    decompressDXT5(header, blocks, size, pixels);
    std::size_t const count = std::size_t(header.width) * header.height;
    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t word;
        std::memcpy(&word, static_cast<void const*>(pixels + i), sizeof word);
        word = (word & 0x0000FFFFu) | ((word >> 8) & 0x00FF0000u) | 0xFF000000u;
        std::memcpy(static_cast<void*>(pixels + i), &word, sizeof word);
    }
}

constexpr PixelMasks kNoMasks = {0, 0, 0, 0, 0, false};

constexpr PixelMasks masks(std::uint32_t bitCount, std::uint32_t red, std::uint32_t green, std::uint32_t blue,
    std::uint32_t alpha, std::uint8_t signedChannels = 0)
{
    return {bitCount, red, green, blue, alpha, false, signedChannels};
}

constexpr std::uint8_t kSignedColour = kSignedRed | kSignedGreen | kSignedBlue;
constexpr std::uint8_t kAllSigned = kSignedColour | kSignedAlpha;

constexpr PixelMasks kRgba8 = masks(32, 0x000000FFu, 0x0000FF00u, 0x00FF0000u, 0xFF000000u);
constexpr PixelMasks kRgba8Signed = masks(32, 0x000000FFu, 0x0000FF00u, 0x00FF0000u, 0xFF000000u, kAllSigned);
constexpr PixelMasks kBgra8 = masks(32, 0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0xFF000000u);
constexpr PixelMasks kBgrx8 = masks(32, 0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0);
constexpr PixelMasks kRgb10A2 = masks(32, 0x000003FFu, 0x000FFC00u, 0x3FF00000u, 0xC0000000u);
constexpr PixelMasks kRg16 = masks(32, 0x0000FFFFu, 0xFFFF0000u, 0, 0);
constexpr PixelMasks kRg16Signed = masks(32, 0x0000FFFFu, 0xFFFF0000u, 0, 0, kSignedColour);
constexpr PixelMasks kR32 = masks(32, 0xFFFFFFFFu, 0, 0, 0);
constexpr PixelMasks kR32Signed = masks(32, 0xFFFFFFFFu, 0, 0, 0, kSignedRed);
constexpr PixelMasks kRg8 = masks(16, 0x00FFu, 0xFF00u, 0, 0);
constexpr PixelMasks kRg8Signed = masks(16, 0x00FFu, 0xFF00u, 0, 0, kSignedColour);
constexpr PixelMasks kR16 = masks(16, 0xFFFFu, 0, 0, 0);
constexpr PixelMasks kR16Signed = masks(16, 0xFFFFu, 0, 0, 0, kSignedRed);
constexpr PixelMasks kB5G6R5 = masks(16, 0xF800u, 0x07E0u, 0x001Fu, 0);
constexpr PixelMasks kB5G5R5A1 = masks(16, 0x7C00u, 0x03E0u, 0x001Fu, 0x8000u);
constexpr PixelMasks kB4G4R4A4 = masks(16, 0x0F00u, 0x00F0u, 0x000Fu, 0xF000u);
constexpr PixelMasks kA4B4G4R4 = masks(16, 0xF000u, 0x0F00u, 0x00F0u, 0x000Fu);
constexpr PixelMasks kR8 = masks(8, 0xFFu, 0, 0, 0);
constexpr PixelMasks kR8Signed = masks(8, 0xFFu, 0, 0, 0, kSignedRed);
constexpr PixelMasks kA8 = masks(8, 0, 0, 0, 0xFFu);
// The bump maps of Direct3D 9 named by number: U, V, W and Q (or luminance) from the lowest
// bits up, each signed but luminance and the two bits of alpha of A2W10V10U10.
constexpr PixelMasks kV8U8 = masks(16, 0x00FFu, 0xFF00u, 0, 0, kSignedColour);
constexpr PixelMasks kL6V5U5 = masks(16, 0x001Fu, 0x03E0u, 0xFC00u, 0, kSignedRed | kSignedGreen);
constexpr PixelMasks kX8L8V8U8 = masks(32, 0x000000FFu, 0x0000FF00u, 0x00FF0000u, 0, kSignedRed | kSignedGreen);
constexpr PixelMasks kQ8W8V8U8 = kRgba8Signed;
constexpr PixelMasks kV16U16 = kRg16Signed;
constexpr PixelMasks kA2W10V10U10 = masks(32, 0x000003FFu, 0x000FFC00u, 0x3FF00000u, 0xC0000000u, kSignedColour);

constexpr DdsLayout kBlack = {DdsLayout::Storage::None, 0, 0, 0, nullptr, kNoMasks, 0, false};

// Blocks of 4 x 4 pixels and `size` bytes, each decoded by `decoder`.
template <BlockDecoder decoder> constexpr DdsLayout blocks(std::size_t size, bool alpha)
{
    return {DdsLayout::Storage::Blocks, size, 4, 4, decodeBlocks<decoder>, kNoMasks, 0, alpha};
}

// Pixels whose bits the masks describe; they have alpha when they have an alpha mask.
constexpr DdsLayout pixels(PixelMasks m)
{
    return {DdsLayout::Storage::Rows, m.bitCount / 8, 1, 1, decodeMasked, m, 0, m.alpha != 0};
}

// Pixels of the layouts of codecs/dds_pixels.h.
DdsLayout channels(DdsPixels layout, bool alpha)
{
    std::uint32_t const perUnit = layout == DdsPixels::R1 ? 8 : 1;
    return {DdsLayout::Storage::Rows, ddsPixelsUnitSize(layout), perUnit, 1, decodeDdsPixels, kNoMasks,
        static_cast<unsigned>(layout), alpha};
}

// Video layouts (codecs/dds_video.h): units of `size` bytes for `perUnit` pixels side by
// side, or planes of samples of `size` bytes with a chroma pair for each perUnit x rows
// pixels.
constexpr DdsLayout video(DdsVideo layout, std::size_t size, std::uint32_t perUnit, bool alpha)
{
    return {DdsLayout::Storage::Rows, size, perUnit, 1, decodeDdsVideo, kNoMasks, static_cast<unsigned>(layout), alpha};
}

constexpr DdsLayout planes(DdsVideo layout, std::size_t sampleSize, std::uint32_t columns, std::uint32_t rows)
{
    return {DdsLayout::Storage::Planes, sampleSize, columns, rows, decodeDdsVideo, kNoMasks,
        static_cast<unsigned>(layout), false};
}

enum class Key { FourCC, Dx10 };

struct LayoutRow {
    Key key;
    std::uint32_t code;
    DdsLayout layout;
};

// Every layout decoded by FourCC, and by the format code of the extended header when the
// FourCC is "DX10". DXT2 and DXT4 are the blocks of DXT3 and DXT5 with colours premultiplied
// by alpha, which are kept as stored. The sRGB and typeless forms of a format hold the same
// bytes as its plain form and are decoded alike, without a colour-space conversion; the
// typeless forms of 32-bit channels, which have no normalised form, as floats. The integer
// formats (UINT, SINT) are read as the normalised formats of the same bits, so that a
// picture stored in them shows. Files with FourCC 0 are uncompressed and described by their
// own masks (layoutOfMasks). Anything else stays opaque black: palettes (a DDS file holds no
// palette), depth and stencil formats and the typeless forms that hold them, whose bits are
// no colour, and codes the table does not know.
LayoutRow const kLayouts[] = {
    {Key::FourCC, kFourCC_DXT1, blocks<decompressDXT1>(kDxt1BlockSize, false)},
    {Key::FourCC, kFourCC_DXT2, blocks<decompressDXT3>(kDxt3BlockSize, true)},
    {Key::FourCC, kFourCC_DXT3, blocks<decompressDXT3>(kDxt3BlockSize, true)},
    {Key::FourCC, kFourCC_DXT4, blocks<decompressDXT5>(kDxt5BlockSize, true)},
    {Key::FourCC, kFourCC_DXT5, blocks<decompressDXT5>(kDxt5BlockSize, true)},
    {Key::FourCC, kFourCC_RXGB, blocks<decodeRxgb>(kDxt5BlockSize, false)},
    {Key::FourCC, kFourCC_ATI1, blocks<decompressDxtLayout<DxtLayout::Bc4>>(kBc4BlockSize, false)},
    {Key::FourCC, kFourCC_BC4U, blocks<decompressDxtLayout<DxtLayout::Bc4>>(kBc4BlockSize, false)},
    {Key::FourCC, kFourCC_BC4S, blocks<decompressDxtLayout<DxtLayout::Bc4Signed>>(kBc4BlockSize, false)},
    {Key::FourCC, kFourCC_ATI2, blocks<decompressDxtLayout<DxtLayout::Bc5>>(kBc5BlockSize, false)},
    {Key::FourCC, kFourCC_BC5U, blocks<decompressDxtLayout<DxtLayout::Bc5>>(kBc5BlockSize, false)},
    {Key::FourCC, kFourCC_BC5S, blocks<decompressDxtLayout<DxtLayout::Bc5Signed>>(kBc5BlockSize, false)},
    {Key::FourCC, kFourCC_YUY2, video(DdsVideo::Yuy2, 4, 2, false)},
    {Key::FourCC, kFourCC_UYVY, video(DdsVideo::Uyvy, 4, 2, false)},
    {Key::FourCC, kFourCC_RGBG, video(DdsVideo::R8G8B8G8, 4, 2, false)},
    {Key::FourCC, kFourCC_GRGB, video(DdsVideo::G8R8G8B8, 4, 2, false)},
    {Key::FourCC, kD3dA16B16G16R16, channels(DdsPixels::Rgba16Unorm, true)},
    {Key::FourCC, kD3dQ16W16V16U16, channels(DdsPixels::Rgba16Snorm, true)},
    {Key::FourCC, kD3dR16F, channels(DdsPixels::R16Float, false)},
    {Key::FourCC, kD3dG16R16F, channels(DdsPixels::Rg16Float, false)},
    {Key::FourCC, kD3dA16B16G16R16F, channels(DdsPixels::Rgba16Float, true)},
    {Key::FourCC, kD3dR32F, channels(DdsPixels::R32Float, false)},
    {Key::FourCC, kD3dG32R32F, channels(DdsPixels::Rg32Float, false)},
    {Key::FourCC, kD3dA32B32G32R32F, channels(DdsPixels::Rgba32Float, true)},
    {Key::FourCC, kD3dCxV8U8, channels(DdsPixels::CxV8U8, false)},
    {Key::FourCC, kD3dV8U8, pixels(kV8U8)},
    {Key::FourCC, kD3dL6V5U5, pixels(kL6V5U5)},
    {Key::FourCC, kD3dX8L8V8U8, pixels(kX8L8V8U8)},
    {Key::FourCC, kD3dQ8W8V8U8, pixels(kQ8W8V8U8)},
    {Key::FourCC, kD3dV16U16, pixels(kV16U16)},
    {Key::FourCC, kD3dA2W10V10U10, pixels(kA2W10V10U10)},

    {Key::Dx10, kDxgiR32G32B32A32Typeless, channels(DdsPixels::Rgba32Float, true)},
    {Key::Dx10, kDxgiR32G32B32A32Float, channels(DdsPixels::Rgba32Float, true)},
    {Key::Dx10, kDxgiR32G32B32A32Uint, channels(DdsPixels::Rgba32Unorm, true)},
    {Key::Dx10, kDxgiR32G32B32A32Sint, channels(DdsPixels::Rgba32Snorm, true)},
    {Key::Dx10, kDxgiR32G32B32Typeless, channels(DdsPixels::Rgb32Float, false)},
    {Key::Dx10, kDxgiR32G32B32Float, channels(DdsPixels::Rgb32Float, false)},
    {Key::Dx10, kDxgiR32G32B32Uint, channels(DdsPixels::Rgb32Unorm, false)},
    {Key::Dx10, kDxgiR32G32B32Sint, channels(DdsPixels::Rgb32Snorm, false)},
    {Key::Dx10, kDxgiR16G16B16A16Typeless, channels(DdsPixels::Rgba16Unorm, true)},
    {Key::Dx10, kDxgiR16G16B16A16Float, channels(DdsPixels::Rgba16Float, true)},
    {Key::Dx10, kDxgiR16G16B16A16Unorm, channels(DdsPixels::Rgba16Unorm, true)},
    {Key::Dx10, kDxgiR16G16B16A16Uint, channels(DdsPixels::Rgba16Unorm, true)},
    {Key::Dx10, kDxgiR16G16B16A16Snorm, channels(DdsPixels::Rgba16Snorm, true)},
    {Key::Dx10, kDxgiR16G16B16A16Sint, channels(DdsPixels::Rgba16Snorm, true)},
    {Key::Dx10, kDxgiR32G32Typeless, channels(DdsPixels::Rg32Float, false)},
    {Key::Dx10, kDxgiR32G32Float, channels(DdsPixels::Rg32Float, false)},
    {Key::Dx10, kDxgiR32G32Uint, channels(DdsPixels::Rg32Unorm, false)},
    {Key::Dx10, kDxgiR32G32Sint, channels(DdsPixels::Rg32Snorm, false)},
    {Key::Dx10, kDxgiR10G10B10A2Typeless, pixels(kRgb10A2)},
    {Key::Dx10, kDxgiR10G10B10A2Unorm, pixels(kRgb10A2)},
    {Key::Dx10, kDxgiR10G10B10A2Uint, pixels(kRgb10A2)},
    {Key::Dx10, kDxgiR11G11B10Float, channels(DdsPixels::R11G11B10Float, false)},
    {Key::Dx10, kDxgiR8G8B8A8Typeless, pixels(kRgba8)},
    {Key::Dx10, kDxgiR8G8B8A8Unorm, pixels(kRgba8)},
    {Key::Dx10, kDxgiR8G8B8A8UnormSrgb, pixels(kRgba8)},
    {Key::Dx10, kDxgiR8G8B8A8Uint, pixels(kRgba8)},
    {Key::Dx10, kDxgiR8G8B8A8Snorm, pixels(kRgba8Signed)},
    {Key::Dx10, kDxgiR8G8B8A8Sint, pixels(kRgba8Signed)},
    {Key::Dx10, kDxgiR16G16Typeless, pixels(kRg16)},
    {Key::Dx10, kDxgiR16G16Float, channels(DdsPixels::Rg16Float, false)},
    {Key::Dx10, kDxgiR16G16Unorm, pixels(kRg16)},
    {Key::Dx10, kDxgiR16G16Uint, pixels(kRg16)},
    {Key::Dx10, kDxgiR16G16Snorm, pixels(kRg16Signed)},
    {Key::Dx10, kDxgiR16G16Sint, pixels(kRg16Signed)},
    {Key::Dx10, kDxgiR32Typeless, channels(DdsPixels::R32Float, false)},
    {Key::Dx10, kDxgiR32Float, channels(DdsPixels::R32Float, false)},
    {Key::Dx10, kDxgiR32Uint, pixels(kR32)},
    {Key::Dx10, kDxgiR32Sint, pixels(kR32Signed)},
    {Key::Dx10, kDxgiR8G8Typeless, pixels(kRg8)},
    {Key::Dx10, kDxgiR8G8Unorm, pixels(kRg8)},
    {Key::Dx10, kDxgiR8G8Uint, pixels(kRg8)},
    {Key::Dx10, kDxgiR8G8Snorm, pixels(kRg8Signed)},
    {Key::Dx10, kDxgiR8G8Sint, pixels(kRg8Signed)},
    {Key::Dx10, kDxgiR16Typeless, pixels(kR16)},
    {Key::Dx10, kDxgiR16Float, channels(DdsPixels::R16Float, false)},
    {Key::Dx10, kDxgiR16Unorm, pixels(kR16)},
    {Key::Dx10, kDxgiR16Uint, pixels(kR16)},
    {Key::Dx10, kDxgiR16Snorm, pixels(kR16Signed)},
    {Key::Dx10, kDxgiR16Sint, pixels(kR16Signed)},
    {Key::Dx10, kDxgiR8Typeless, pixels(kR8)},
    {Key::Dx10, kDxgiR8Unorm, pixels(kR8)},
    {Key::Dx10, kDxgiR8Uint, pixels(kR8)},
    {Key::Dx10, kDxgiR8Snorm, pixels(kR8Signed)},
    {Key::Dx10, kDxgiR8Sint, pixels(kR8Signed)},
    {Key::Dx10, kDxgiA8Unorm, pixels(kA8)},
    {Key::Dx10, kDxgiR1Unorm, channels(DdsPixels::R1, false)},
    {Key::Dx10, kDxgiR9G9B9E5SharedExp, channels(DdsPixels::R9G9B9E5SharedExp, false)},
    {Key::Dx10, kDxgiR8G8B8G8Unorm, video(DdsVideo::R8G8B8G8, 4, 2, false)},
    {Key::Dx10, kDxgiG8R8G8B8Unorm, video(DdsVideo::G8R8G8B8, 4, 2, false)},
    {Key::Dx10, kDxgiBc1Typeless, blocks<decompressDXT1>(kDxt1BlockSize, false)},
    {Key::Dx10, kDxgiBc1Unorm, blocks<decompressDXT1>(kDxt1BlockSize, false)},
    {Key::Dx10, kDxgiBc1UnormSrgb, blocks<decompressDXT1>(kDxt1BlockSize, false)},
    {Key::Dx10, kDxgiBc2Typeless, blocks<decompressDXT3>(kDxt3BlockSize, true)},
    {Key::Dx10, kDxgiBc2Unorm, blocks<decompressDXT3>(kDxt3BlockSize, true)},
    {Key::Dx10, kDxgiBc2UnormSrgb, blocks<decompressDXT3>(kDxt3BlockSize, true)},
    {Key::Dx10, kDxgiBc3Typeless, blocks<decompressDXT5>(kDxt5BlockSize, true)},
    {Key::Dx10, kDxgiBc3Unorm, blocks<decompressDXT5>(kDxt5BlockSize, true)},
    {Key::Dx10, kDxgiBc3UnormSrgb, blocks<decompressDXT5>(kDxt5BlockSize, true)},
    {Key::Dx10, kDxgiBc4Typeless, blocks<decompressDxtLayout<DxtLayout::Bc4>>(kBc4BlockSize, false)},
    {Key::Dx10, kDxgiBc4Unorm, blocks<decompressDxtLayout<DxtLayout::Bc4>>(kBc4BlockSize, false)},
    {Key::Dx10, kDxgiBc4Snorm, blocks<decompressDxtLayout<DxtLayout::Bc4Signed>>(kBc4BlockSize, false)},
    {Key::Dx10, kDxgiBc5Typeless, blocks<decompressDxtLayout<DxtLayout::Bc5>>(kBc5BlockSize, false)},
    {Key::Dx10, kDxgiBc5Unorm, blocks<decompressDxtLayout<DxtLayout::Bc5>>(kBc5BlockSize, false)},
    {Key::Dx10, kDxgiBc5Snorm, blocks<decompressDxtLayout<DxtLayout::Bc5Signed>>(kBc5BlockSize, false)},
    {Key::Dx10, kDxgiB5G6R5Unorm, pixels(kB5G6R5)},
    {Key::Dx10, kDxgiB5G5R5A1Unorm, pixels(kB5G5R5A1)},
    {Key::Dx10, kDxgiB8G8R8A8Unorm, pixels(kBgra8)},
    {Key::Dx10, kDxgiB8G8R8X8Unorm, pixels(kBgrx8)},
    {Key::Dx10, kDxgiR10G10B10XrBiasA2Unorm, channels(DdsPixels::R10G10B10XrBiasA2, true)},
    {Key::Dx10, kDxgiB8G8R8A8Typeless, pixels(kBgra8)},
    {Key::Dx10, kDxgiB8G8R8A8UnormSrgb, pixels(kBgra8)},
    {Key::Dx10, kDxgiB8G8R8X8Typeless, pixels(kBgrx8)},
    {Key::Dx10, kDxgiB8G8R8X8UnormSrgb, pixels(kBgrx8)},
    {Key::Dx10, kDxgiBc7Typeless, blocks<decompressBC7>(kBc7BlockSize, true)},
    {Key::Dx10, kDxgiBc7Unorm, blocks<decompressBC7>(kBc7BlockSize, true)},
    {Key::Dx10, kDxgiBc7UnormSrgb, blocks<decompressBC7>(kBc7BlockSize, true)},
    {Key::Dx10, kDxgiAyuv, video(DdsVideo::Ayuv, 4, 1, true)},
    {Key::Dx10, kDxgiY410, video(DdsVideo::Y410, 4, 1, true)},
    {Key::Dx10, kDxgiY416, video(DdsVideo::Y416, 8, 1, true)},
    {Key::Dx10, kDxgiNv12, planes(DdsVideo::Nv12, 1, 2, 2)},
    {Key::Dx10, kDxgiP010, planes(DdsVideo::P016, 2, 2, 2)},
    {Key::Dx10, kDxgiP016, planes(DdsVideo::P016, 2, 2, 2)},
    {Key::Dx10, kDxgiOpaque420, planes(DdsVideo::Nv12, 1, 2, 2)},
    {Key::Dx10, kDxgiYuy2, video(DdsVideo::Yuy2, 4, 2, false)},
    {Key::Dx10, kDxgiY210, video(DdsVideo::Y210, 8, 2, false)},
    {Key::Dx10, kDxgiY216, video(DdsVideo::Y210, 8, 2, false)},
    {Key::Dx10, kDxgiNv11, planes(DdsVideo::Nv11, 1, 4, 1)},
    {Key::Dx10, kDxgiB4G4R4A4Unorm, pixels(kB4G4R4A4)},
    {Key::Dx10, kDxgiA4B4G4R4Unorm, pixels(kA4B4G4R4)},
};

DdsLayout findLayout(Key key, std::uint32_t code)
{
    for (LayoutRow const& row : kLayouts)
        if (row.key == key && row.code == code)
            return row.layout;
    return kBlack;
}

// An uncompressed file's layout, from its pixel-format flags and masks: a luminance mask (the
// red one) for grey, or RGB masks, or alpha alone, each with an alpha mask when the flags say
// the pixels have alpha; or the signed masks of a bump map. Palettes and video (YUV) masks
// stay black.
DdsLayout layoutOfMasks(DdsHeader::PixelFormat const& format)
{
    std::uint32_t const flags = format.flags;
    if ((flags & (kDdpfPaletteIndexed4 | kDdpfPaletteIndexedTo8 | kDdpfPaletteIndexed8 | kDdpfYuv)) != 0)
        return kBlack;
    PixelMasks masks = {format.rgbBitCount, 0, 0, 0, 0, false};
    if ((flags & (kDdpfBumpDuDv | kDdpfBumpLuminance)) != 0) {
        // Bump maps: U, V and W in the colour masks, signed; with the luminance flag the third
        // is an unsigned luminance. Their writers give a fourth channel (Q, or the two bits of
        // alpha of A2W10V10U10) without the alpha-pixels flag, so a bump map's alpha mask is
        // read as it stands; it is signed but for a two-bit alpha.
        masks.red = format.redMask;
        masks.green = format.greenMask;
        masks.blue = format.blueMask;
        masks.alpha = format.alphaMask;
        bool const luminance = (flags & kDdpfBumpDuDv) == 0;
        masks.signedChannels = luminance ? kSignedRed | kSignedGreen : kSignedColour;
        std::uint32_t alphaBits = 0;
        for (std::uint32_t m = format.alphaMask; m != 0; m &= m - 1)
            ++alphaBits;
        if (!luminance && alphaBits > 2)
            masks.signedChannels |= kSignedAlpha;
    } else if ((flags & kDdpfLuminance) != 0) {
        // Some writers set the RGB flag beside the luminance one, with the grey mask in the red
        // field and no green or blue mask; every reader shows such files grey, so the
        // luminance flag wins.
        masks.red = format.redMask;
        masks.luminance = true;
    } else if ((flags & kDdpfRgb) != 0) {
        masks.red = format.redMask;
        masks.green = format.greenMask;
        masks.blue = format.blueMask;
    } else if ((flags & kDdpfAlpha) == 0) {
        return kBlack;
    }
    if ((flags & (kDdpfAlphaPixels | kDdpfAlpha)) != 0)
        masks.alpha = format.alphaMask;
    if (!pixelMasksReadable(masks))
        return kBlack;
    // Some writers store the mask of an 8-bit luminance or alpha pixel in the top byte of the
    // field (0xFF000000), where an 8-bit pixel has no bits. Such a mask can mean nothing but
    // the pixel's 8 bits, so it is taken as them; an alpha mask only where no colour mask
    // holds those bits already (an alpha-only pixel), since grey and alpha cannot share them.
    // Masks above the bits of wider pixels are not guessed at: they are cut to the pixel
    // below and select nothing.
    if (masks.bitCount == 8) {
        auto const above = [](std::uint32_t mask) { return mask > 0xFFu && (mask & 0xFFu) == 0; };
        if (masks.luminance && above(masks.red))
            masks.red = 0xFFu;
        if (above(masks.alpha) && ((masks.red | masks.green | masks.blue) & 0xFFu) == 0)
            masks.alpha = 0xFFu;
    }
    // A mask wider than the pixel is cut to it, so an alpha mask wholly outside gives no alpha.
    std::uint32_t const inPixel = masks.bitCount < 32 ? (std::uint32_t(1) << masks.bitCount) - 1 : ~std::uint32_t(0);
    masks.red &= inPixel;
    masks.green &= inPixel;
    masks.blue &= inPixel;
    masks.alpha &= inPixel;
    return pixels(masks);
}

constexpr std::uint64_t kTooLarge = std::numeric_limits<std::uint64_t>::max();

// a x b, or kTooLarge when that does not fit 64 bits.
std::uint64_t product(std::uint64_t a, std::uint64_t b)
{
    return a != 0 && b > kTooLarge / a ? kTooLarge : a * b;
}

std::uint64_t sum(std::uint64_t a, std::uint64_t b)
{
    return b > kTooLarge - a ? kTooLarge : a + b;
}

std::uint64_t unitsFor(std::uint64_t pixels, std::uint32_t perUnit)
{
    return (pixels + perUnit - 1) / perUnit;
}

// The bytes of `rows` rows `pitch` apart whose last row has `lastRow` bytes.
std::uint64_t rowsBytes(std::uint64_t pitch, std::uint64_t rows, std::uint64_t lastRow)
{
    return sum(product(pitch, rows - 1), lastRow);
}

// Writers that align rows say so in the pitch field, but others leave it 0 or put the size
// of the whole image there, so the field is taken only when it is plausible: at least a
// packed row, and with every row at that pitch inside the data. Otherwise the rows are packed.
std::uint64_t plausiblePitch(
    std::uint32_t field, std::uint64_t packedRow, std::uint64_t rows, std::uint64_t lastRow, std::size_t available)
{
    std::uint64_t const pitch = field;
    if (pitch <= packedRow || rowsBytes(pitch, rows, lastRow) > available)
        return packedRow;
    return pitch;
}

} // namespace

DdsSurfaceSize ddsSurfaceSize(DdsLayout const& layout, DdsHeader const& header, std::size_t available)
{
    std::uint64_t const width = header.width;
    std::uint64_t const height = header.height;
    if (width == 0 || height == 0)
        return {0, 0};
    switch (layout.storage) {
    case DdsLayout::Storage::None:
        return {0, 0};
    case DdsLayout::Storage::Blocks:
        return {
            product(product(unitsFor(width, layout.unitWidth), unitsFor(height, layout.unitHeight)), layout.unitSize),
            0};
    case DdsLayout::Storage::Rows: {
        std::uint64_t const packed = product(unitsFor(width, layout.unitWidth), layout.unitSize);
        std::uint64_t const pitch = plausiblePitch(header.pitchOrLinearSize, packed, height, packed, available);
        return {rowsBytes(pitch, height, packed), pitch};
    }
    case DdsLayout::Storage::Planes: {
        // The luma rows are as long as their chroma covers (an even width for 4:2:0, a
        // multiple of 4 for 4:1:1), and the chroma rows as far apart as theirs.
        std::uint64_t const pairs = unitsFor(width, layout.unitWidth);
        std::uint64_t const luma = product(product(pairs, layout.unitWidth), layout.unitSize);
        std::uint64_t const chroma = product(pairs, 2 * layout.unitSize);
        std::uint64_t const rows = sum(height, unitsFor(height, layout.unitHeight));
        std::uint64_t const pitch = plausiblePitch(header.pitchOrLinearSize, luma, rows, chroma, available);
        return {rowsBytes(pitch, rows, chroma), pitch};
    }
    }
    return {0, 0};
}

DdsLayout ddsLayoutOf(DdsHeader const& header, std::uint32_t dxgiFormat)
{
    std::uint32_t const fourCC = header.pixelFormat.fourCC;
    if (fourCC == kFourCC_DX10)
        return findLayout(Key::Dx10, dxgiFormat);
    if (fourCC != 0)
        return findLayout(Key::FourCC, fourCC);
    return layoutOfMasks(header.pixelFormat);
}

} // namespace gi
