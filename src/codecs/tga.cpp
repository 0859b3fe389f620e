// TGA: the reader of colour-mapped, true-colour and black-and-white images, uncompressed
// (types 1, 2, 3) or run-length coded (types 9, 10, 11), and the writer of 24-bit top-down
// true-colour files.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "G_Image.h"
#include "G_ImageException.h"
#include "codecs/bgr_rows.h"
#include "codecs/byte_reader.h"
#include "codecs/tga.h"
#include "image/image_memory.h"

namespace {

// The reader's detail texts.
char const kTruncatedFile[] = "Truncated file";
char const kUnsupportedFormat[] = "Unsupported format";
char const kUnsupportedColorMapDepth[] = "Unsupported color depth in TGA_UNCOMPRESSEDCOLORMAP";
char const kUnsupportedTrueColorDepth[] = "Unsupported color depth in TGA_UNCOMPRESSEDRGB";
char const kUnsupportedGreyDepth[] = "Unsupported color depth in TGA_UNCOMPRESSEDBW";
char const kColorMapEntrySizeFormat[] = "colormapEntrySize %d";
// The writer's detail text.
char const kTooLargeForHeader[] = "Width or height beyond 65535";

enum ImageType : unsigned { kColorMapped = 1, kTrueColor = 2, kBlackAndWhite = 3 };
// Types 9, 10 and 11 are the run-length coded forms of types 1, 2 and 3.
constexpr unsigned kRunLengthOffset = 8;

constexpr std::size_t kHeaderSize = 18;
// Image descriptor bits: the number of alpha bits per pixel, the first stored column is the
// rightmost (bit 4), the first stored row is the top row (bit 5).
constexpr unsigned kAlphaBits = 0x0F;
constexpr unsigned kRightToLeft = 0x10;
constexpr unsigned kTopDown = 0x20;
// A run-length packet holds at most 128 pixels.
constexpr unsigned kLongestPacket = 128;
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

// How the stored pixels of an image become G_Color values.
enum class Stored {
    Index, // one byte, an index into the colour map
    Bgr, // blue, green, red
    Bgra, // blue, green, red, alpha
    Rgb555, // 16-bit little-endian 5-5-5, the top bit not used
    Rgb555Alpha, // the same, the top bit set for an opaque pixel, clear for a transparent one
    Grey, // one grey byte
    GreyAlpha, // a grey byte, then an alpha byte
};

struct Layout {
    Stored stored;
    unsigned bytesPerPixel;
};

// The pixel layout of an image type (1, 2 or 3) and depth, or the text that refuses them.
char const* pixelLayout(unsigned type, unsigned depth, unsigned descriptor, Layout& layout)
{
    // Depths count in whole bytes, rounded down (24 to 31 bits are three bytes, 8 to 15 one),
    // except a true-colour depth of 15, which the format uses for 5-5-5 pixels of two bytes
    // without an alpha bit.
    unsigned const bytes = depth / 8u;
    switch (type) {
    case kColorMapped:
        layout = {Stored::Index, 1};
        return bytes == 1 ? nullptr : kUnsupportedColorMapDepth;
    case kTrueColor:
        if (depth == 15 || bytes == 2) {
            // The top bit is alpha only where the descriptor says the pixel has one alpha bit;
            // writers that give none leave it at any value.
            bool alphaBit = depth != 15 && (descriptor & kAlphaBits) == 1;
            layout = {alphaBit ? Stored::Rgb555Alpha : Stored::Rgb555, 2};
            return nullptr;
        }
        layout = {bytes == 4 ? Stored::Bgra : Stored::Bgr, bytes};
        return (bytes == 3 || bytes == 4) ? nullptr : kUnsupportedTrueColorDepth;
    case kBlackAndWhite:
        // Grey with alpha is two bytes a pixel with eight alpha bits; other 16-bit grey
        // files say nothing of what their second byte means, and stay refused.
        if (depth == 16 && (descriptor & kAlphaBits) == 8) {
            layout = {Stored::GreyAlpha, 2};
            return nullptr;
        }
        layout = {Stored::Grey, 1};
        return bytes == 1 ? nullptr : kUnsupportedGreyDepth;
    default:
        return kUnsupportedFormat;
    }
}

bool isColorMapEntrySize(unsigned bits)
{
    return bits == 15 || bits == 16 || bits == 24 || bits == 32;
}

// Row converters. Each writes all four bytes of every pixel, so the pixel array needs no
// fill beforehand; 24-bit rows, the bulk of real files, go through the shared word-at-a-time
// converters (codecs/bgr_rows.h).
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

void expandGreyAlpha(unsigned char const* source, unsigned char* destination, int count)
{
    for (int i = 0; i < count; ++i) {
        unsigned char grey = source[2 * i];
        destination[0] = grey;
        destination[1] = grey;
        destination[2] = grey;
        destination[3] = source[2 * i + 1];
        destination += 4;
    }
}

// Five-bit channels are widened as v * 255 / 31, rounded down like every scaling of the
// library: 0 and 31 become 0 and 255 and every value lands below the exact one by less than
// a level. It is also what ImageMagick and stb_image make of these files, so pictures
// compare equal with theirs; bit replication, (v << 3) | (v >> 2), the other common
// choice, is one level higher for 15 of the 32 values.
struct FiveBitScale {
    unsigned char level[32];
    constexpr FiveBitScale()
        : level()
    {
        for (unsigned v = 0; v < 32; ++v)
            level[v] = static_cast<unsigned char>(v * 255u / 31u);
    }
};
constexpr FiveBitScale kFiveBit;

G_Color widen555(unsigned char const* stored, bool alphaBit)
{
    unsigned const v = stored[0] | (stored[1] << 8);
    G_Color c;
    c.m_uBlue = kFiveBit.level[v & 31u];
    c.m_uGreen = kFiveBit.level[(v >> 5) & 31u];
    c.m_uRed = kFiveBit.level[(v >> 10) & 31u];
    c.m_uAlpha = (!alphaBit || (v & 0x8000u) != 0) ? 0xFF : 0x00;
    return c;
}

void expand555(unsigned char const* source, G_Color* destination, int count, bool alphaBit)
{
    for (int i = 0; i < count; ++i)
        destination[i] = widen555(source + 2 * i, alphaBit);
}

void lookUp(unsigned char const* source, G_Color* destination, int count, G_Color const* table)
{
    for (int i = 0; i < count; ++i)
        destination[i] = table[source[i]];
}

// Converts count stored pixels. Every byte of every pixel is written, so the pixel array
// needs no fill beforehand.
void convert(Stored stored, unsigned char const* source, G_Color* destination, int count, G_Color const* palette)
{
    unsigned char* bytes = reinterpret_cast<unsigned char*>(destination);
    switch (stored) {
    case Stored::Index:
        lookUp(source, destination, count, palette);
        break;
    case Stored::Bgr:
        gi::expandBgr(source, destination, static_cast<std::size_t>(count));
        break;
    case Stored::Bgra:
        std::memcpy(bytes, source, static_cast<std::size_t>(count) * 4);
        break;
    case Stored::Rgb555:
    case Stored::Rgb555Alpha:
        expand555(source, destination, count, stored == Stored::Rgb555Alpha);
        break;
    case Stored::Grey:
        expandGrey(source, bytes, count);
        break;
    case Stored::GreyAlpha:
        expandGreyAlpha(source, bytes, count);
        break;
    }
}

// The fewest bytes that can hold count pixels in run-length packets: runs of 128, each a
// packet header and one pixel.
std::uint64_t fewestRunLengthBytes(std::uint64_t count, unsigned bytesPerPixel)
{
    return (count + kLongestPacket - 1) / kLongestPacket * (1u + bytesPerPixel);
}

// Where the stored rows go: row by row in file order, each row's pixels left to right as
// stored; rows of right-to-left files are turned round once they are complete.
class RowPlacer {
public:
    RowPlacer(G_Color* pixels, int width, int height, unsigned descriptor)
        : m_pixels(pixels)
        , m_width(width)
        , m_height(height)
        , m_topDown((descriptor & kTopDown) != 0)
        , m_rightToLeft((descriptor & kRightToLeft) != 0)
    {
    }
    G_Color* row(int stored) const
    {
        int imageRow = m_topDown ? stored : m_height - 1 - stored;
        return m_pixels + static_cast<std::ptrdiff_t>(imageRow) * m_width;
    }
    void finish(G_Color* row) const
    {
        if (m_rightToLeft)
            std::reverse(row, row + m_width);
    }

private:
    G_Color* m_pixels;
    int m_width;
    int m_height;
    bool m_topDown;
    bool m_rightToLeft;
};

void decodeRows(gi::ByteReader& in, Layout layout, G_Color const* palette, RowPlacer const& rows, int width, int height)
{
    std::size_t const rowBytes = static_cast<std::size_t>(width) * layout.bytesPerPixel;
    for (int y = 0; y < height; ++y) {
        G_Color* target = rows.row(y);
        convert(layout.stored, in.bytes(rowBytes), target, width, palette);
        rows.finish(target);
    }
}

// Packets run on from one row into the next, as the format allows. A packet that would run
// past the last pixel of the image is refused as a short file, like data that ends early:
// either way the file does not hold the image its header describes, and nothing is read or
// written beyond the packet's pixels that the image has room for.
void decodePackets(
    gi::ByteReader& in, Layout layout, G_Color const* palette, RowPlacer const& rows, int width, int height)
{
    std::uint64_t left = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    int packet = 0; // pixels of the current packet still to place
    bool run = false;
    G_Color value;
    for (int y = 0; y < height; ++y) {
        G_Color* target = rows.row(y);
        int x = 0;
        while (x < width) {
            if (packet == 0) {
                unsigned header = in.u8();
                packet = static_cast<int>(header & 0x7Fu) + 1;
                if (static_cast<std::uint64_t>(packet) > left)
                    raiseTruncated();
                run = (header & 0x80u) != 0;
                if (run)
                    convert(layout.stored, in.bytes(layout.bytesPerPixel), &value, 1, palette);
            }
            int n = std::min(packet, width - x);
            if (run)
                std::fill_n(target + x, n, value);
            else
                convert(layout.stored, in.bytes(static_cast<std::size_t>(n) * layout.bytesPerPixel), target + x, n,
                    palette);
            x += n;
            packet -= n;
            left -= static_cast<std::uint64_t>(n);
        }
        rows.finish(target);
    }
}

} // namespace

gi::DecodedImage gi::decodeTGA(char const* data, int size)
{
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
    unsigned depth = in.u8();
    unsigned descriptor = in.u8();

    // Types and depths we cannot decode are refused from the header alone, before anything
    // is allocated or the rest of the file is looked at: a tiny file of an unsupported kind
    // must not ask for a pixel array of its stated size, and it gets its "Unsupported" text
    // whatever its length. The run-length types keep the one text they always had, whatever
    // their fault; the uncompressed ones keep their own texts.
    bool const runLength = type > kRunLengthOffset && type <= kRunLengthOffset + kBlackAndWhite;
    unsigned const baseType = runLength ? type - kRunLengthOffset : type;
    if (baseType == kColorMapped && !isColorMapEntrySize(colorMapEntryBits)) {
        if (runLength)
            raiseDecode(kUnsupportedFormat);
        // Formatted in this call's own buffer, which no other thread writes.
        char detail[32];
        std::snprintf(detail, sizeof detail, kColorMapEntrySizeFormat, static_cast<int>(colorMapEntryBits));
        raiseDecode(detail);
    }
    Layout layout;
    if (char const* unsupported = pixelLayout(baseType, depth, descriptor, layout))
        raiseDecode(runLength ? kUnsupportedFormat : unsupported);

    in.skip(idLength);

    // Width and height are at most 65535 and a pixel at most 4 bytes, so no byte count
    // below can overflow 64 bits. The colour map and the pixel data must be in the file
    // before anything is allocated, so a short file is refused without asking for a pixel
    // array of its stated size: uncompressed rows need all their bytes, run-length data at
    // least its densest coding. A pixel count beyond the array's int count needs more bytes
    // than any buffer of int length holds, so it is always refused here as well.
    std::size_t const entryBytes = (colorMapEntryBits + 7u) / 8u;
    std::uint64_t const mapBytes = baseType == kColorMapped
        ? static_cast<std::uint64_t>(colorMapLength) * entryBytes
        : (static_cast<std::uint64_t>(colorMapLength) * colorMapEntryBits) / 8u;
    std::uint64_t const pixelCount = static_cast<std::uint64_t>(width) * height;
    std::uint64_t const pixelBytes
        = runLength ? fewestRunLengthBytes(pixelCount, layout.bytesPerPixel) : pixelCount * layout.bytesPerPixel;
    if (mapBytes + pixelBytes > in.remaining())
        raiseTruncated();
    int const count = gi::limitedPixelCount(width, height);

    // Byte indices reach 256 entries; the map covers those from its first entry index on.
    // Indices below it or beyond its end (a short or an empty map) are opaque black, the
    // value every new pixel has, so such an index is decoded as a pixel the file did not
    // colour rather than refused, and nothing outside the map is ever read. Map entries are
    // colours only: the fourth byte of a 32-bit entry and the top bit of a 16-bit one are not
    // an alpha the reader keeps.
    G_Color palette[256];
    if (baseType == kColorMapped) {
        gi::CountedBlock<G_Color> colorMap(G_Image::allocateImageData(static_cast<int>(colorMapLength)));
        for (unsigned i = 0; i < colorMapLength; ++i) {
            unsigned char const* entry = in.bytes(entryBytes);
            if (entryBytes == 2) {
                colorMap[i] = widen555(entry, false);
            } else {
                colorMap[i].m_uBlue = entry[0];
                colorMap[i].m_uGreen = entry[1];
                colorMap[i].m_uRed = entry[2];
            }
        }
        for (unsigned i = colorMapFirst; i < colorMapFirst + colorMapLength && i < 256; ++i)
            palette[i] = colorMap[i - colorMapFirst];
    } else {
        in.skip(static_cast<std::size_t>(mapBytes));
    }

    // Every pixel is written below, so the opaque-black fill is not needed.
    gi::DecodedImage image;
    image.pixels.reset(gi::allocateImageDataUnfilled(count));
    image.width = static_cast<int>(width);
    image.height = static_cast<int>(height);
    // Only grey with alpha says outright that its alpha bytes mean something; 32-bit and
    // 16-bit colour files leave the flag false, as they always have.
    image.alpha = layout.stored == Stored::GreyAlpha;
    RowPlacer const rows(image.pixels.get(), image.width, image.height, descriptor);
    if (runLength)
        decodePackets(in, layout, palette, rows, image.width, image.height);
    else
        decodeRows(in, layout, palette, rows, image.width, image.height);
    return image;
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
    gi::packBgr(m_pImageData, out + kHeaderSize, static_cast<std::size_t>(count));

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
