// The DDS container: loading keeps the file's bytes unchanged as the image's raw DDS data
// and reads the size and the alpha flag from the header; the decompressing copy decodes
// the top-level image of the first surface into a second image, through the one table of
// layouts below.
#include <algorithm>
#include <limits>
#include <utility>

#include "G_Image.h"
#include "G_ImageException.h"
#include "codecs/bc7.h"
#include "codecs/block_grid.h"
#include "codecs/byte_reader.h"
#include "codecs/dds.h"
#include "codecs/dds_header.h"
#include "codecs/dxt.h"
#include "codecs/pixel_masks.h"
#include "image/image_memory.h"

namespace {

char const* const kNotDds = "Not a valid DDS file";
char const* const kTruncated = "Truncated DDS file";

[[noreturn]] void raiseNotDds()
{
    G_ImageLoaderException_DDSDecode(kNotDds).raise();
}

[[noreturn]] void raiseTruncated()
{
    G_ImageLoaderException_DDSDecode(kTruncated).raise();
}

// The header record, copied field by field from the 124 bytes after the magic.
gi::DdsHeader readHeader(gi::ByteReader& reader)
{
    gi::DdsHeader header;
    header.size = reader.u32le();
    header.flags = reader.u32le();
    header.height = reader.u32le();
    header.width = reader.u32le();
    header.pitchOrLinearSize = reader.u32le();
    header.depth = reader.u32le();
    header.mipMapCount = reader.u32le();
    for (std::uint32_t& word : header.reserved1)
        word = reader.u32le();
    header.pixelFormat.size = reader.u32le();
    header.pixelFormat.flags = reader.u32le();
    header.pixelFormat.fourCC = reader.u32le();
    header.pixelFormat.rgbBitCount = reader.u32le();
    header.pixelFormat.redMask = reader.u32le();
    header.pixelFormat.greenMask = reader.u32le();
    header.pixelFormat.blueMask = reader.u32le();
    header.pixelFormat.alphaMask = reader.u32le();
    for (std::uint32_t& word : header.caps)
        word = reader.u32le();
    header.reserved2 = reader.u32le();
    return header;
}

// Width and height are kept as the header gives them, as int, even when they are beyond
// int (the value then wraps). Loading allocates nothing for them; decompression refuses
// such a size before allocating.
int headerDimension(std::uint32_t value)
{
    return static_cast<int>(value);
}

// ---- the layouts ----

using BlockDecoder = void (*)(gi::DdsHeader const&, unsigned char const*, std::size_t, G_Color*);

// What a file's top-level image is made of and how it is decoded: blocks of blockSize bytes
// with their decoder, or pixels described by masks. A layout without either stays opaque
// black.
struct Layout {
    std::size_t blockSize;
    BlockDecoder decodeBlocks;
    gi::PixelMasks masks;
    bool alpha;
};

enum class Key { FourCC, Dx10 };

struct LayoutRow {
    Key key;
    std::uint32_t code;
    Layout layout;
};

constexpr gi::PixelMasks kNoMasks = {0, 0, 0, 0, 0, false};
constexpr gi::PixelMasks kRgba8 = {32, 0x000000FFu, 0x0000FF00u, 0x00FF0000u, 0xFF000000u, false};
constexpr gi::PixelMasks kBgra8 = {32, 0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0xFF000000u, false};
constexpr gi::PixelMasks kBgrx8 = {32, 0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0, false};

constexpr Layout blocks(std::size_t size, BlockDecoder decoder, bool alpha)
{
    return {size, decoder, kNoMasks, alpha};
}

constexpr Layout pixels(gi::PixelMasks masks)
{
    return {0, nullptr, masks, masks.alpha != 0};
}

// Every layout decoded by FourCC, and by the format code of the extended header when the
// FourCC is "DX10". DXT2 and DXT4 are the blocks of DXT3 and DXT5 with colours premultiplied
// by alpha, which are kept as stored. The sRGB and typeless forms of a format hold the same
// bytes as its plain form and are decoded alike, without a colour-space conversion. Files
// with FourCC 0 are uncompressed and described by their own masks (layoutOfMasks). Anything
// else, floats, BC6H, video and palette layouts among them, stays opaque black.
constexpr LayoutRow kLayouts[] = {
    {Key::FourCC, gi::kFourCC_DXT1, blocks(gi::kDxt1BlockSize, gi::decompressDXT1, false)},
    {Key::FourCC, gi::kFourCC_DXT2, blocks(gi::kDxt3BlockSize, gi::decompressDXT3, true)},
    {Key::FourCC, gi::kFourCC_DXT3, blocks(gi::kDxt3BlockSize, gi::decompressDXT3, true)},
    {Key::FourCC, gi::kFourCC_DXT4, blocks(gi::kDxt5BlockSize, gi::decompressDXT5, true)},
    {Key::FourCC, gi::kFourCC_DXT5, blocks(gi::kDxt5BlockSize, gi::decompressDXT5, true)},
    {Key::FourCC, gi::kFourCC_ATI1, blocks(gi::kBc4BlockSize, gi::decompressDxtLayout<gi::DxtLayout::Bc4>, false)},
    {Key::FourCC, gi::kFourCC_BC4U, blocks(gi::kBc4BlockSize, gi::decompressDxtLayout<gi::DxtLayout::Bc4>, false)},
    {Key::FourCC, gi::kFourCC_BC4S,
        blocks(gi::kBc4BlockSize, gi::decompressDxtLayout<gi::DxtLayout::Bc4Signed>, false)},
    {Key::FourCC, gi::kFourCC_ATI2, blocks(gi::kBc5BlockSize, gi::decompressDxtLayout<gi::DxtLayout::Bc5>, false)},
    {Key::FourCC, gi::kFourCC_BC5U, blocks(gi::kBc5BlockSize, gi::decompressDxtLayout<gi::DxtLayout::Bc5>, false)},
    {Key::FourCC, gi::kFourCC_BC5S,
        blocks(gi::kBc5BlockSize, gi::decompressDxtLayout<gi::DxtLayout::Bc5Signed>, false)},
    {Key::Dx10, gi::kDxgiBc1Typeless, blocks(gi::kDxt1BlockSize, gi::decompressDXT1, false)},
    {Key::Dx10, gi::kDxgiBc1Unorm, blocks(gi::kDxt1BlockSize, gi::decompressDXT1, false)},
    {Key::Dx10, gi::kDxgiBc1UnormSrgb, blocks(gi::kDxt1BlockSize, gi::decompressDXT1, false)},
    {Key::Dx10, gi::kDxgiBc2Typeless, blocks(gi::kDxt3BlockSize, gi::decompressDXT3, true)},
    {Key::Dx10, gi::kDxgiBc2Unorm, blocks(gi::kDxt3BlockSize, gi::decompressDXT3, true)},
    {Key::Dx10, gi::kDxgiBc2UnormSrgb, blocks(gi::kDxt3BlockSize, gi::decompressDXT3, true)},
    {Key::Dx10, gi::kDxgiBc3Typeless, blocks(gi::kDxt5BlockSize, gi::decompressDXT5, true)},
    {Key::Dx10, gi::kDxgiBc3Unorm, blocks(gi::kDxt5BlockSize, gi::decompressDXT5, true)},
    {Key::Dx10, gi::kDxgiBc3UnormSrgb, blocks(gi::kDxt5BlockSize, gi::decompressDXT5, true)},
    {Key::Dx10, gi::kDxgiBc4Typeless, blocks(gi::kBc4BlockSize, gi::decompressDxtLayout<gi::DxtLayout::Bc4>, false)},
    {Key::Dx10, gi::kDxgiBc4Unorm, blocks(gi::kBc4BlockSize, gi::decompressDxtLayout<gi::DxtLayout::Bc4>, false)},
    {Key::Dx10, gi::kDxgiBc4Snorm, blocks(gi::kBc4BlockSize, gi::decompressDxtLayout<gi::DxtLayout::Bc4Signed>, false)},
    {Key::Dx10, gi::kDxgiBc5Typeless, blocks(gi::kBc5BlockSize, gi::decompressDxtLayout<gi::DxtLayout::Bc5>, false)},
    {Key::Dx10, gi::kDxgiBc5Unorm, blocks(gi::kBc5BlockSize, gi::decompressDxtLayout<gi::DxtLayout::Bc5>, false)},
    {Key::Dx10, gi::kDxgiBc5Snorm, blocks(gi::kBc5BlockSize, gi::decompressDxtLayout<gi::DxtLayout::Bc5Signed>, false)},
    {Key::Dx10, gi::kDxgiBc7Typeless, blocks(gi::kBc7BlockSize, gi::decompressBC7, true)},
    {Key::Dx10, gi::kDxgiBc7Unorm, blocks(gi::kBc7BlockSize, gi::decompressBC7, true)},
    {Key::Dx10, gi::kDxgiBc7UnormSrgb, blocks(gi::kBc7BlockSize, gi::decompressBC7, true)},
    {Key::Dx10, gi::kDxgiR8G8B8A8Typeless, pixels(kRgba8)},
    {Key::Dx10, gi::kDxgiR8G8B8A8Unorm, pixels(kRgba8)},
    {Key::Dx10, gi::kDxgiR8G8B8A8UnormSrgb, pixels(kRgba8)},
    {Key::Dx10, gi::kDxgiB8G8R8A8Typeless, pixels(kBgra8)},
    {Key::Dx10, gi::kDxgiB8G8R8A8Unorm, pixels(kBgra8)},
    {Key::Dx10, gi::kDxgiB8G8R8A8UnormSrgb, pixels(kBgra8)},
    {Key::Dx10, gi::kDxgiB8G8R8X8Typeless, pixels(kBgrx8)},
    {Key::Dx10, gi::kDxgiB8G8R8X8Unorm, pixels(kBgrx8)},
    {Key::Dx10, gi::kDxgiB8G8R8X8UnormSrgb, pixels(kBgrx8)},
};

constexpr Layout kBlack = {0, nullptr, kNoMasks, false};

Layout findLayout(Key key, std::uint32_t code)
{
    for (LayoutRow const& row : kLayouts)
        if (row.key == key && row.code == code)
            return row.layout;
    return kBlack;
}

// An uncompressed file's layout, from its pixel-format flags and masks: RGB masks, or a
// luminance mask (the red one) for grey, or alpha alone, each with an alpha mask when the
// flags say the pixels have alpha. Palettes, video (YUV) and signed (bump) layouts stay black.
Layout layoutOfMasks(gi::DdsHeader::PixelFormat const& format)
{
    std::uint32_t const flags = format.flags;
    if ((flags
            & (gi::kDdpfPaletteIndexed4 | gi::kDdpfPaletteIndexedTo8 | gi::kDdpfPaletteIndexed8 | gi::kDdpfYuv
                | gi::kDdpfBumpDuDv))
        != 0)
        return kBlack;
    gi::PixelMasks masks = {format.rgbBitCount, 0, 0, 0, 0, false};
    if ((flags & gi::kDdpfRgb) != 0) {
        masks.red = format.redMask;
        masks.green = format.greenMask;
        masks.blue = format.blueMask;
    } else if ((flags & gi::kDdpfLuminance) != 0) {
        masks.red = format.redMask;
        masks.luminance = true;
    } else if ((flags & gi::kDdpfAlpha) == 0) {
        return kBlack;
    }
    if ((flags & (gi::kDdpfAlphaPixels | gi::kDdpfAlpha)) != 0)
        masks.alpha = format.alphaMask;
    if (!gi::pixelMasksReadable(masks))
        return kBlack;
    // A mask wider than the pixel is cut to it, so an alpha mask wholly outside gives no alpha.
    std::uint32_t const inPixel = masks.bitCount < 32 ? (std::uint32_t(1) << masks.bitCount) - 1 : ~std::uint32_t(0);
    masks.red &= inPixel;
    masks.green &= inPixel;
    masks.blue &= inPixel;
    masks.alpha &= inPixel;
    return pixels(masks);
}

// The bytes from one row of uncompressed pixels to the next. Writers that align rows say so
// in the pitch field, but others leave it 0 or put the size of the whole image there, so the
// field is taken only when it is plausible: at least a packed row, and with every row at that
// pitch inside the data. Otherwise the rows are packed.
std::uint64_t rowPitch(gi::DdsHeader const& header, std::uint64_t packedRow, std::size_t available)
{
    std::uint64_t const pitch = header.pitchOrLinearSize;
    if (header.height == 0 || pitch <= packedRow)
        return packedRow;
    std::uint64_t const needed = pitch * (header.height - 1u) + packedRow;
    return needed <= available ? pitch : packedRow;
}

} // namespace

namespace {

// The header of a DDS file after its magic, read once for the load. A negative size reads as
// no bytes, so it fails the magic test too. Data that passes the magic test but ends inside
// the header has no size to give; it is refused as truncated rather than read past its end.
gi::DdsHeader readFileHeader(void const* data, int size)
{
    gi::ByteReader magicReader(data, size, raiseNotDds);
    unsigned char const* magic = magicReader.bytes(gi::kDdsMagicSize);
    if (magic[0] != 'D' || magic[1] != 'D' || magic[2] != 'S' || magic[3] != ' ')
        raiseNotDds();
    gi::ByteReader reader(data, size, raiseTruncated);
    reader.skip(gi::kDdsMagicSize);
    return readHeader(reader);
}

// A loaded DDS file: its bytes as raw DDS data, with the size and the alpha flag of its
// header.
gi::DecodedImage heldFile(gi::CountedBlock<char> file, int size, gi::DdsHeader const& header)
{
    gi::DecodedImage image;
    image.raw = std::move(file);
    image.rawSize = static_cast<unsigned int>(size);
    image.width = headerDimension(header.width);
    image.height = headerDimension(header.height);
    image.alpha = header.pixelFormat.rgbBitCount != 0;
    return image;
}

} // namespace

gi::DecodedImage gi::decodeDDS(char const* data, int size)
{
    // The header is tested on the caller's bytes, so a refused buffer costs no allocation.
    gi::DdsHeader const header = readFileHeader(data, size);
    gi::CountedBlock<char> copy(G_Image::allocateMemory(size));
    R_Memory::copy(copy.get(), data, static_cast<unsigned int>(size));
    return heldFile(std::move(copy), size, header);
}

gi::DecodedImage gi::decodeDDS(gi::CountedBlock<char> file, int size)
{
    gi::DdsHeader const header = readFileHeader(file.get(), size);
    return heldFile(std::move(file), size, header);
}

gi::DecodedImage gi::decompressDDS(void const* raw, unsigned int size)
{
    // A source that holds no DDS file (never loaded from one, or holding pixels) has no
    // header to read; it is refused like a buffer without the magic, so that the caller
    // learns that nothing was decoded. The image stays constructed and empty.
    if (raw == nullptr)
        raiseNotDds();
    // The loaders take int sizes, so the raw data never exceeds int; the bound keeps the
    // reader within the data whatever the size says.
    unsigned int const rawSize = std::min(size, static_cast<unsigned int>(std::numeric_limits<int>::max()));
    // Raw data shorter than the header, which no loader keeps but an image may be given, is
    // refused as truncated: there is no size to decode.
    gi::ByteReader reader(raw, static_cast<int>(rawSize), raiseTruncated);
    reader.skip(gi::kDdsMagicSize);
    gi::DdsHeader header = readHeader(reader);

    // The FourCC chooses the layout, or the extended header's format code when the FourCC
    // is "DX10"; that header follows the plain one, and the image data follows it. A file
    // without a FourCC is described by its masks.
    std::uint32_t const fourCC = header.pixelFormat.fourCC;
    Layout layout = kBlack;
    if (fourCC == gi::kFourCC_DX10) {
        std::uint32_t const format = reader.u32le();
        reader.skip(gi::kDdsDx10HeaderSize - 4);
        layout = findLayout(Key::Dx10, format);
    } else if (fourCC != 0) {
        layout = findLayout(Key::FourCC, fourCC);
    } else {
        layout = layoutOfMasks(header.pixelFormat);
    }

    // Every refusal comes before anything is allocated, so the image stays constructed and
    // empty. A size whose pixels do not fit, or beyond the pixel limit, raises the
    // allocation error; a layout that stays black still asks for its pixels.
    int count = gi::limitedPixelCount(header.width, header.height);
    // Data shorter than the top-level image is refused rather than decoded in part: a
    // 128-byte file could otherwise claim 40000 x 40000 pixels and have gigabytes allocated
    // and filled from nothing. A decoded image is never larger than eight times its data, so
    // what a file can make us allocate for it stays bounded by its length.
    std::size_t const available = reader.remaining();
    std::uint64_t needed = 0;
    std::uint64_t pitch = 0;
    if (layout.decodeBlocks != nullptr) {
        needed = gi::blockDataSize(header.width, header.height, layout.blockSize);
    } else if (layout.masks.bitCount != 0 && count != 0) {
        std::uint64_t const packedRow = std::uint64_t(header.width) * gi::pixelMasksBytesPerPixel(layout.masks);
        pitch = rowPitch(header, packedRow, available);
        needed = pitch * (header.height - 1u) + packedRow;
    }
    if (needed > available)
        raiseTruncated();
    unsigned char const* data = reader.bytes(static_cast<std::size_t>(needed));

    gi::DecodedImage image;
    image.alpha = layout.alpha;
    image.width = static_cast<int>(header.width);
    image.height = static_cast<int>(header.height);
    if (layout.decodeBlocks == nullptr && layout.masks.bitCount == 0) {
        image.pixels.reset(G_Image::allocateImageData(count));
        return image;
    }
    // The decoders write every pixel, so the opaque-black fill would be wasted.
    image.pixels.reset(gi::allocateImageDataUnfilled(count));
    if (layout.decodeBlocks != nullptr)
        layout.decodeBlocks(header, data, static_cast<std::size_t>(needed), image.pixels.get());
    else
        gi::decodeMaskedPixels(layout.masks, header.width, header.height, data, static_cast<std::size_t>(pitch),
            static_cast<std::size_t>(needed), image.pixels.get());
    return image;
}
