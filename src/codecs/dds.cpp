// The DDS container: loading keeps the file's bytes unchanged as the image's raw DDS data
// and reads the size and the alpha flag from the header; the decompressing copy decodes
// the top-level image of the first surface into a second image, through the table of
// layouts (codecs/dds_layouts.cpp).
#include <algorithm>
#include <limits>
#include <utility>

#include "G_Image.h"
#include "G_ImageException.h"
#include "codecs/byte_reader.h"
#include "codecs/dds.h"
#include "codecs/dds_header.h"
#include "codecs/dds_layouts.h"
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
    std::uint32_t dxgiFormat = 0;
    if (header.pixelFormat.fourCC == gi::kFourCC_DX10) {
        dxgiFormat = reader.u32le();
        reader.skip(gi::kDdsDx10HeaderSize - 4);
    }
    gi::DdsLayout const layout = gi::ddsLayoutOf(header, dxgiFormat);

    // Every refusal comes before anything is allocated, so the image stays constructed and
    // empty. A size whose pixels do not fit, or beyond the pixel limit, raises the
    // allocation error; a layout that stays black still asks for its pixels.
    int count = gi::limitedPixelCount(header.width, header.height);
    // Data shorter than the top-level image is refused rather than decoded in part: a
    // 128-byte file could otherwise claim 40000 x 40000 pixels and have gigabytes allocated
    // and filled from nothing. A decoded image is never larger than 32 times its data (one
    // bit a pixel), so what a file can make us allocate for it stays bounded by its length.
    std::size_t const available = reader.remaining();
    gi::DdsSurfaceSize const surfaceSize = gi::ddsSurfaceSize(layout, header, available);
    if (surfaceSize.bytes > available)
        raiseTruncated();
    std::size_t const needed = static_cast<std::size_t>(surfaceSize.bytes);
    gi::DdsSurface const surface = {header, reader.bytes(needed), needed, static_cast<std::size_t>(surfaceSize.pitch)};

    gi::DecodedImage image;
    image.alpha = layout.alpha;
    image.width = static_cast<int>(header.width);
    image.height = static_cast<int>(header.height);
    if (layout.storage == gi::DdsLayout::Storage::None) {
        image.pixels.reset(G_Image::allocateImageData(count));
        return image;
    }
    // The decoders write every pixel, so the opaque-black fill would be wasted.
    image.pixels.reset(gi::allocateImageDataUnfilled(count));
    layout.decode(layout, surface, image.pixels.get());
    return image;
}
