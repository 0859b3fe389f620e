// The DDS container: loading keeps the file's bytes unchanged as the image's raw DDS data
// and reads the size and the alpha flag from the header; the decompressing copy decodes
// the top-level image of DXT1, DXT3 and DXT5 files into a second image.
#include <algorithm>
#include <limits>

#include "G_Image.h"
#include "G_ImageException.h"
#include "codecs/byte_reader.h"
#include "codecs/dxt.h"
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

void G_Image::loadDDS(char* data, int size)
{
    // A negative size reads as no bytes, so it fails the magic test too.
    gi::ByteReader magicReader(data, size, raiseNotDds);
    unsigned char const* magic = magicReader.bytes(gi::kDdsMagicSize);
    if (magic[0] != 'D' || magic[1] != 'D' || magic[2] != 'S' || magic[3] != ' ')
        raiseNotDds();

    // A buffer that passes the magic test but ends inside the header has no size to give;
    // it is refused as truncated before anything is allocated, rather than read past its
    // end.
    gi::ByteReader reader(data, size, raiseTruncated);
    reader.skip(gi::kDdsMagicSize);
    gi::DdsHeader header = readHeader(reader);

    gi::CountedBlock<char> copy(allocateMemory(size));
    R_Memory::copy(copy.get(), data, static_cast<unsigned int>(size));
    m_pDdsFormatData = copy.release();
    m_uDdsFormatSize = static_cast<unsigned int>(size);
    m_iWidth = headerDimension(header.width);
    m_iHeight = headerDimension(header.height);
    m_bAlphaChannel = header.pixelFormat.rgbBitCount != 0;
}

void G_Image::loadDDS(R_MemoryFile& file, int size)
{
    // The memory file is taken as it is, DDS or not; decompression looks at it.
    gi::CountedBlock<char> buffer(allocateMemory(size));
    file.read(buffer.get(), size);
    m_pDdsFormatData = buffer.release();
    m_uDdsFormatSize = static_cast<unsigned int>(size);
}

G_Image::G_Image(G_Image const& source, bool decompress)
{
    initializeMembers();
    construct(source, decompress);
}

void G_Image::construct(G_Image const& source, bool decompress)
{
    if (!decompress) {
        construct(source);
        return;
    }
    if (&source == this)
        return;
    destruct();
    m_bConstructed = true;
    decompressDDS(source);
}

void G_Image::decompressDDS(G_Image const& source)
{
    // A source that holds no DDS file (never loaded from one, or holding pixels) has no
    // header to read; it is refused like a buffer without the magic, so that the caller
    // learns that nothing was decoded. The image stays constructed and empty.
    if (source.m_pDdsFormatData == nullptr)
        raiseNotDds();

    // The loaders take int sizes, so the raw data never exceeds int; the bound keeps the
    // reader within the data whatever the size says.
    // (The image's members are packed, so the size is read into a local before use.)
    unsigned int const sourceSize = source.m_uDdsFormatSize;
    unsigned int const rawSize = std::min(sourceSize, static_cast<unsigned int>(std::numeric_limits<int>::max()));
    // Raw data shorter than the header (through the memory-file loader) is refused as
    // truncated: there is no size to decode.
    gi::ByteReader reader(source.m_pDdsFormatData, static_cast<int>(rawSize), raiseTruncated);
    reader.skip(gi::kDdsMagicSize);
    gi::DdsHeader header = readHeader(reader);

    // The FourCC alone chooses the decoder; the pixel format flags play no part.
    using Decoder = void (*)(gi::DdsHeader const&, unsigned char const*, std::size_t, G_Color*);
    std::uint32_t fourCC = header.pixelFormat.fourCC;
    Decoder decoder = nullptr;
    std::size_t blockSize = 0;
    if (fourCC == gi::kFourCC_DXT1) {
        decoder = gi::decompressDXT1;
        blockSize = gi::kDxt1BlockSize;
    } else if (fourCC == gi::kFourCC_DXT3) {
        decoder = gi::decompressDXT3;
        blockSize = gi::kDxt3BlockSize;
    } else if (fourCC == gi::kFourCC_DXT5) {
        decoder = gi::decompressDXT5;
        blockSize = gi::kDxt5BlockSize;
    }

    // Both refusals come before anything is set or allocated, so the image stays
    // constructed and empty. A size whose pixels do not fit raises the allocation error.
    int count = gi::limitedPixelCount(header.width, header.height);
    // Block data shorter than the grid calls for is refused rather than decoded in part:
    // a 128-byte file could otherwise claim 40000 x 40000 pixels and have gigabytes
    // allocated and filled from nothing. A compressed image is never larger than eight
    // times its data, so what a file can make us allocate stays bounded by its length.
    std::uint64_t dataSize = gi::dxtDataSize(header.width, header.height, blockSize);
    unsigned char const* blocks = nullptr;
    if (decoder != nullptr) {
        if (dataSize > reader.remaining())
            raiseTruncated();
        blocks = reader.bytes(static_cast<std::size_t>(dataSize));
    }

    m_bAlphaChannel = fourCC == gi::kFourCC_DXT3 || fourCC == gi::kFourCC_DXT5;
    m_iWidth = static_cast<int>(header.width);
    m_iHeight = static_cast<int>(header.height);
    if (decoder == nullptr) {
        // Formats without a decoder, uncompressed ones among them, give opaque black
        // pixels of the header's size.
        m_pImageData = allocateImageData(count);
        return;
    }
    // The grid covers every pixel and all of it is present, so every pixel is written and
    // the opaque-black fill would be wasted.
    m_pImageData = gi::allocateImageDataUnfilled(count);
    decoder(header, blocks, static_cast<std::size_t>(dataSize), m_pImageData);
}
