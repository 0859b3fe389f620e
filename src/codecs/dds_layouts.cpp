// The table of DDS layouts and the decoders of each way of storing pixels.
#include "codecs/dds_layouts.h"

#include "codecs/bc7.h"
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

constexpr PixelMasks kNoMasks = {0, 0, 0, 0, 0, false};
constexpr PixelMasks kRgba8 = {32, 0x000000FFu, 0x0000FF00u, 0x00FF0000u, 0xFF000000u, false};
constexpr PixelMasks kBgra8 = {32, 0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0xFF000000u, false};
constexpr PixelMasks kBgrx8 = {32, 0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0, false};

// Blocks of `size` bytes, each decoded by `decoder`.
template <BlockDecoder decoder> constexpr DdsLayout blocks(std::size_t size, bool alpha)
{
    return {DdsLayout::Storage::Blocks, size, decodeBlocks<decoder>, kNoMasks, alpha};
}

// Pixels whose bits the masks describe; they have alpha when they have an alpha mask.
constexpr DdsLayout pixels(PixelMasks masks)
{
    return {DdsLayout::Storage::Pixels, masks.bitCount / 8, decodeMasked, masks, masks.alpha != 0};
}

constexpr DdsLayout kBlack = {DdsLayout::Storage::None, 0, nullptr, kNoMasks, false};

enum class Key { FourCC, Dx10 };

struct LayoutRow {
    Key key;
    std::uint32_t code;
    DdsLayout layout;
};

// Every layout decoded by FourCC, and by the format code of the extended header when the
// FourCC is "DX10". DXT2 and DXT4 are the blocks of DXT3 and DXT5 with colours premultiplied
// by alpha, which are kept as stored. The sRGB and typeless forms of a format hold the same
// bytes as its plain form and are decoded alike, without a colour-space conversion. Files
// with FourCC 0 are uncompressed and described by their own masks (layoutOfMasks). Anything
// else, floats, BC6H, video and palette layouts among them, stays opaque black.
constexpr LayoutRow kLayouts[] = {
    {Key::FourCC, kFourCC_DXT1, blocks<decompressDXT1>(kDxt1BlockSize, false)},
    {Key::FourCC, kFourCC_DXT2, blocks<decompressDXT3>(kDxt3BlockSize, true)},
    {Key::FourCC, kFourCC_DXT3, blocks<decompressDXT3>(kDxt3BlockSize, true)},
    {Key::FourCC, kFourCC_DXT4, blocks<decompressDXT5>(kDxt5BlockSize, true)},
    {Key::FourCC, kFourCC_DXT5, blocks<decompressDXT5>(kDxt5BlockSize, true)},
    {Key::FourCC, kFourCC_ATI1, blocks<decompressDxtLayout<DxtLayout::Bc4>>(kBc4BlockSize, false)},
    {Key::FourCC, kFourCC_BC4U, blocks<decompressDxtLayout<DxtLayout::Bc4>>(kBc4BlockSize, false)},
    {Key::FourCC, kFourCC_BC4S, blocks<decompressDxtLayout<DxtLayout::Bc4Signed>>(kBc4BlockSize, false)},
    {Key::FourCC, kFourCC_ATI2, blocks<decompressDxtLayout<DxtLayout::Bc5>>(kBc5BlockSize, false)},
    {Key::FourCC, kFourCC_BC5U, blocks<decompressDxtLayout<DxtLayout::Bc5>>(kBc5BlockSize, false)},
    {Key::FourCC, kFourCC_BC5S, blocks<decompressDxtLayout<DxtLayout::Bc5Signed>>(kBc5BlockSize, false)},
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
    {Key::Dx10, kDxgiBc7Typeless, blocks<decompressBC7>(kBc7BlockSize, true)},
    {Key::Dx10, kDxgiBc7Unorm, blocks<decompressBC7>(kBc7BlockSize, true)},
    {Key::Dx10, kDxgiBc7UnormSrgb, blocks<decompressBC7>(kBc7BlockSize, true)},
    {Key::Dx10, kDxgiR8G8B8A8Typeless, pixels(kRgba8)},
    {Key::Dx10, kDxgiR8G8B8A8Unorm, pixels(kRgba8)},
    {Key::Dx10, kDxgiR8G8B8A8UnormSrgb, pixels(kRgba8)},
    {Key::Dx10, kDxgiB8G8R8A8Typeless, pixels(kBgra8)},
    {Key::Dx10, kDxgiB8G8R8A8Unorm, pixels(kBgra8)},
    {Key::Dx10, kDxgiB8G8R8A8UnormSrgb, pixels(kBgra8)},
    {Key::Dx10, kDxgiB8G8R8X8Typeless, pixels(kBgrx8)},
    {Key::Dx10, kDxgiB8G8R8X8Unorm, pixels(kBgrx8)},
    {Key::Dx10, kDxgiB8G8R8X8UnormSrgb, pixels(kBgrx8)},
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
// the pixels have alpha. Palettes, video (YUV) and signed (bump) layouts stay black.
DdsLayout layoutOfMasks(DdsHeader::PixelFormat const& format)
{
    std::uint32_t const flags = format.flags;
    if ((flags & (kDdpfPaletteIndexed4 | kDdpfPaletteIndexedTo8 | kDdpfPaletteIndexed8 | kDdpfYuv | kDdpfBumpDuDv))
        != 0)
        return kBlack;
    PixelMasks masks = {format.rgbBitCount, 0, 0, 0, 0, false};
    // Some writers set the RGB flag beside the luminance one, with the grey mask in the red
    // field and no green or blue mask; every reader shows such files grey, so the luminance
    // flag wins.
    if ((flags & kDdpfLuminance) != 0) {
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

} // namespace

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
