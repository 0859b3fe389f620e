// Uncompressed TGA: the reader of types 1 (colour-mapped), 2 (true-colour) and 3
// (black-and-white), and the writer of 24-bit top-down true-colour files.
#include <cassert>
#include <cstdint>
#include <cstring>

#include "G_Image.h"
#include "G_ImageException.h"
#include "R_STR.h"
#include "codecs/byte_reader.h"
#include "image/image_memory.h"

namespace {

// The reader's detail texts.
char const kTruncatedFile[] = "Truncated file";
char const kUnsupportedFormat[] = "Unsupported format";
char const kUnsupportedColorMapDepth[] = "Unsupported color depth in TGA_UNCOMPRESSEDCOLORMAP";
char const kUnsupportedTrueColorDepth[] = "Unsupported color depth in TGA_UNCOMPRESSEDRGB";
char const kUnsupportedGreyDepth[] = "Unsupported color depth in TGA_UNCOMPRESSEDBW";
char const kColorMapOriginFormat[] = "colorMapOrigin in %d";
char const kColorMapEntrySizeFormat[] = "colormapEntrySize %d";
// The writer's detail text.
char const kTooLargeForHeader[] = "Width or height beyond 65535";

enum ImageType : unsigned { kColorMapped = 1, kTrueColor = 2, kBlackAndWhite = 3 };

constexpr std::size_t kHeaderSize = 18;
// Bit 5 of the image descriptor: the first stored row is the top row.
constexpr unsigned kTopDown = 0x20;
// The largest width and height a TGA header can hold.
constexpr int kMaxDimension = 0xFFFF;

[[noreturn]] void raiseDecode(char const* detail)
{
    G_ImageLoaderException_TGADecode(detail).raise();
}

void raiseTruncated()
{
    raiseDecode(kTruncatedFile);
}

// The unsupported-type and unsupported-depth text for a header, or null when the reader
// can decode it.
char const* unsupportedText(unsigned type, unsigned bytesPerPixel)
{
    switch (type) {
    case kColorMapped:
        return bytesPerPixel == 1 ? nullptr : kUnsupportedColorMapDepth;
    case kTrueColor:
        return (bytesPerPixel == 3 || bytesPerPixel == 4) ? nullptr : kUnsupportedTrueColorDepth;
    case kBlackAndWhite:
        return bytesPerPixel == 1 ? nullptr : kUnsupportedGreyDepth;
    default:
        return kUnsupportedFormat;
    }
}

// Row converters. Each writes all four bytes of every pixel, so the pixel array needs no
// fill beforehand. The byte loops keep the memory order blue, green, red, alpha on any
// host; on little-endian hosts (every target of the library) the 24-bit rows, the bulk of
// real files, move eight pixels at a time as 64-bit words, which is what keeps loading and
// saving near the speed of a plain copy.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr bool kWordPath = true;
#else
constexpr bool kWordPath = false;
#endif

std::uint64_t loadWord(unsigned char const* p)
{
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    return word;
}

void storeWord(unsigned char* p, std::uint64_t word)
{
    std::memcpy(p, &word, 8);
}

constexpr std::uint64_t kAlphaPair = 0xFF000000FF000000u;
constexpr std::uint64_t kLow24 = 0xFFFFFFu;

void expandBgr(unsigned char const* source, unsigned char* destination, int count)
{
    int i = 0;
    if (kWordPath) {
        // Three stored words hold eight pixels of three bytes; each written word holds two
        // pixels of four.
        for (; i + 8 <= count; i += 8) {
            std::uint64_t q0 = loadWord(source);
            std::uint64_t q1 = loadWord(source + 8);
            std::uint64_t q2 = loadWord(source + 16);
            std::uint64_t p0 = q0 & kLow24;
            std::uint64_t p1 = (q0 >> 24) & kLow24;
            std::uint64_t p2 = (q0 >> 48) | ((q1 & 0xFFu) << 16);
            std::uint64_t p3 = (q1 >> 8) & kLow24;
            std::uint64_t p4 = (q1 >> 32) & kLow24;
            std::uint64_t p5 = (q1 >> 56) | ((q2 & 0xFFFFu) << 8);
            std::uint64_t p6 = (q2 >> 16) & kLow24;
            std::uint64_t p7 = q2 >> 40;
            storeWord(destination, p0 | (p1 << 32) | kAlphaPair);
            storeWord(destination + 8, p2 | (p3 << 32) | kAlphaPair);
            storeWord(destination + 16, p4 | (p5 << 32) | kAlphaPair);
            storeWord(destination + 24, p6 | (p7 << 32) | kAlphaPair);
            source += 24;
            destination += 32;
        }
    }
    for (; i < count; ++i) {
        destination[0] = source[0];
        destination[1] = source[1];
        destination[2] = source[2];
        destination[3] = 0xFF;
        source += 3;
        destination += 4;
    }
}

void expandGrey(unsigned char const* source, unsigned char* destination, int count)
{
    for (int i = 0; i < count; ++i) {
        unsigned char grey = source[i];
        destination[0] = grey;
        destination[1] = grey;
        destination[2] = grey;
        destination[3] = 0xFF;
        destination += 4;
    }
}

void lookUp(unsigned char const* source, G_Color* destination, int count, G_Color const* table)
{
    for (int i = 0; i < count; ++i)
        destination[i] = table[source[i]];
}

void packBgr(G_Color const* pixels, unsigned char* destination, std::size_t count)
{
    unsigned char const* source = reinterpret_cast<unsigned char const*>(pixels);
    std::size_t i = 0;
    if (kWordPath) {
        // Four words of two pixels each give three words of stored bytes, alpha dropped.
        for (; i + 8 <= count; i += 8) {
            std::uint64_t q0 = loadWord(source);
            std::uint64_t q1 = loadWord(source + 8);
            std::uint64_t q2 = loadWord(source + 16);
            std::uint64_t q3 = loadWord(source + 24);
            std::uint64_t p0 = q0 & kLow24, p1 = (q0 >> 32) & kLow24;
            std::uint64_t p2 = q1 & kLow24, p3 = (q1 >> 32) & kLow24;
            std::uint64_t p4 = q2 & kLow24, p5 = (q2 >> 32) & kLow24;
            std::uint64_t p6 = q3 & kLow24, p7 = (q3 >> 32) & kLow24;
            storeWord(destination, p0 | (p1 << 24) | (p2 << 48));
            storeWord(destination + 8, (p2 >> 16) | (p3 << 8) | (p4 << 32) | (p5 << 56));
            storeWord(destination + 16, (p5 >> 8) | (p6 << 16) | (p7 << 40));
            source += 32;
            destination += 24;
        }
    }
    for (; i < count; ++i) {
        destination[0] = source[0];
        destination[1] = source[1];
        destination[2] = source[2];
        source += 4;
        destination += 3;
    }
}

} // namespace

void G_Image::loadTGA(char* data, int size)
{
    assert(m_pImageData == nullptr && m_pDdsFormatData == nullptr);
    // Every byte is read through the bounded reader; running out of data raises the
    // short-file text.
    gi::ByteReader in(data, size, raiseTruncated);

    unsigned idLength = in.u8();
    in.skip(1); // colour-map type: the image type alone says whether a map is used
    unsigned type = in.u8();
    unsigned colorMapFirst = in.u16le();
    unsigned colorMapLength = in.u16le();
    unsigned colorMapEntryBits = in.u8();
    in.skip(4); // x and y origin
    unsigned width = in.u16le();
    unsigned height = in.u16le();
    unsigned bytesPerPixel = in.u8() / 8u;
    unsigned descriptor = in.u8();

    if (type == kColorMapped) {
        if (colorMapFirst != 0)
            raiseDecode(R_STR(kColorMapOriginFormat, static_cast<int>(colorMapFirst)));
        if (colorMapEntryBits != 24 && colorMapEntryBits != 32)
            raiseDecode(R_STR(kColorMapEntrySizeFormat, static_cast<int>(colorMapEntryBits)));
    }
    // Types and depths we cannot decode are refused from the header alone, before anything
    // is allocated or the rest of the file is looked at: a tiny file of an unsupported kind
    // must not ask for a pixel array of its stated size, and it gets its "Unsupported" text
    // whatever its length.
    if (char const* unsupported = unsupportedText(type, bytesPerPixel))
        raiseDecode(unsupported);

    in.skip(idLength);

    // Width and height are at most 65535 and a pixel at most 4 bytes, so no byte count
    // below can overflow 64 bits. The colour map and every row must be in the data before
    // anything is allocated, so a short file is refused without asking for a pixel array of
    // its stated size. A pixel count beyond the array's int count needs more bytes than any
    // buffer of int length holds, so it is always refused here as well.
    std::size_t const entryBytes = colorMapEntryBits / 8u;
    std::uint64_t const mapBytes = type == kColorMapped
        ? static_cast<std::uint64_t>(colorMapLength) * entryBytes
        : (static_cast<std::uint64_t>(colorMapLength) * colorMapEntryBits) / 8u;
    std::uint64_t const rowBytes = static_cast<std::uint64_t>(width) * bytesPerPixel;
    if (mapBytes + rowBytes * height > in.remaining())
        raiseTruncated();
    int const count = gi::limitedPixelCount(width, height);

    // Byte indices reach 256 entries. Entries beyond the file's colour map (a short or an
    // empty map) are opaque black, the value every new pixel has, so such an index is
    // decoded as a pixel the file did not colour rather than refused, and nothing outside
    // the map is ever read.
    G_Color palette[256];
    if (type == kColorMapped) {
        gi::CountedBlock<G_Color> colorMap(allocateImageData(static_cast<int>(colorMapLength)));
        for (unsigned i = 0; i < colorMapLength; ++i) {
            unsigned char const* entry = in.bytes(entryBytes);
            // The fourth byte of a 32-bit entry is not an alpha the reader keeps.
            colorMap[i].m_uBlue = entry[0];
            colorMap[i].m_uGreen = entry[1];
            colorMap[i].m_uRed = entry[2];
        }
        for (unsigned i = 0; i < colorMapLength && i < 256; ++i)
            palette[i] = colorMap[i];
    } else {
        in.skip(static_cast<std::size_t>(mapBytes));
    }

    // Every pixel is written below, so the opaque-black fill is not needed.
    gi::CountedBlock<G_Color> pixels(gi::allocateImageDataUnfilled(count));

    int const w = static_cast<int>(width);
    int const h = static_cast<int>(height);
    bool const topDown = (descriptor & kTopDown) != 0;
    for (int row = 0; row < h; ++row) {
        int imageRow = topDown ? row : h - 1 - row;
        G_Color* target = pixels.get() + static_cast<std::ptrdiff_t>(imageRow) * w;
        unsigned char const* stored = in.bytes(static_cast<std::size_t>(rowBytes));
        unsigned char* targetBytes = reinterpret_cast<unsigned char*>(target);
        switch (type) {
        case kColorMapped:
            lookUp(stored, target, w, palette);
            break;
        case kTrueColor:
            if (bytesPerPixel == 4)
                std::memcpy(targetBytes, stored, static_cast<std::size_t>(rowBytes));
            else
                expandBgr(stored, targetBytes, w);
            break;
        default:
            expandGrey(stored, targetBytes, w);
            break;
        }
    }

    m_pImageData = pixels.release();
    m_iWidth = w;
    m_iHeight = h;
}

char* G_Image::saveBufferTGA(int& size) const
{
    if (m_pImageData == nullptr || m_iWidth <= 0 || m_iHeight <= 0)
        return nullptr;
    // The header holds 16-bit sizes. Storing the low 16 bits would write a file that reads
    // back as another image, so larger images are refused. No decode error or format error
    // fits a writer, so the writer has its own error class.
    if (m_iWidth > kMaxDimension || m_iHeight > kMaxDimension)
        G_ImageException_TGAEncode(kTooLargeForHeader).raise();

    int count = gi::checkedPixelCount(static_cast<unsigned>(m_iWidth), static_cast<unsigned>(m_iHeight));
    // The buffer's length is an int; a file beyond that cannot be handed out, so it is
    // refused like any allocation that cannot be had, rather than wrapped.
    if (count > (0x7FFFFFFF - static_cast<int>(kHeaderSize)) / 3)
        R_MemoryException_Allocation().raise();
    int const fileSize = count * 3 + static_cast<int>(kHeaderSize);

    char* buffer = allocateMemory(fileSize);
    unsigned char* out = reinterpret_cast<unsigned char*>(buffer);
    packBgr(m_pImageData, out + kHeaderSize, static_cast<std::size_t>(count));

    unsigned char const header[kHeaderSize] = {
        0, // no image ID
        0, // no colour map
        kTrueColor, 0, 0, // colour-map first entry
        0, 0, // colour-map length
        0, // colour-map entry size
        0, 0, // x origin
        0, 0, // y origin
        static_cast<unsigned char>(m_iWidth & 0xFF), static_cast<unsigned char>((m_iWidth >> 8) & 0xFF),
        static_cast<unsigned char>(m_iHeight & 0xFF), static_cast<unsigned char>((m_iHeight >> 8) & 0xFF),
        24, // bits per pixel
        kTopDown, // first row at the top, no alpha bits
    };
    R_Memory::copy(out, header, static_cast<unsigned>(kHeaderSize));
    size = fileSize;
    return buffer;
}
