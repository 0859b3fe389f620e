// BMP: the reader of Windows and OS/2 bitmap files (every info header in use, 1 to 32 bits
// a pixel, uncompressed, run-length coded, bit fields, and JPEG or PNG streams handed to
// the caller) and the writer of 24-bit and, for images with alpha, 32-bit files.
#include "codecs/bmp.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

#include "G_Image.h"
#include "G_ImageException.h"
#include "codecs/bgr_rows.h"
#include "codecs/byte_reader.h"
#include "codecs/pixel_masks.h"
#include "image/image_memory.h"

namespace {

// The reader's detail texts.
char const kNotBmp[] = "Not a BMP file";
char const kTruncated[] = "Truncated file";
char const kUnsupportedHeader[] = "Unsupported header size";
char const kBadWidth[] = "Width of 0 or less";
char const kBadHeight[] = "Height of 0";
char const kUnsupportedBitCount[] = "Unsupported bit count";
char const k64Bit[] = "64-bit pixels are not supported";
char const kUnsupportedCompression[] = "Unsupported compression";
char const kMismatch[] = "Bit count and compression do not go together";
char const kOs2Huffman[] = "OS/2 Huffman compression is not supported";
char const kOs2Rle24[] = "OS/2 24-bit run-length compression is not supported";
char const kBitFieldsPastData[] = "Bit fields run past the data";
char const kColorTablePastData[] = "Color table runs past the data";
char const kRowsPastData[] = "Pixel rows run past the data";
char const kOffsetPastData[] = "Pixel data begins past the end of the file";

[[noreturn]] void raiseDecode(char const* detail)
{
    G_ImageLoaderException_BMPDecode(detail).raise();
}

void raiseTruncated()
{
    raiseDecode(kTruncated);
}

constexpr std::size_t kFileHeaderSize = 14;
// Info headers by size: OS/2 1.x (12), OS/2 2.x in its short and full forms (16, 64), and
// Windows' BITMAPINFOHEADER (40), its V2 and V3 forms with the colour masks and the alpha
// mask inside (52, 56), V4 (108) and V5 (124).
constexpr std::uint32_t kCoreHeader = 12;
constexpr std::uint32_t kInfoHeader = 40;
constexpr std::uint32_t kV4Header = 108;
constexpr std::uint32_t kMasksInHeader = 52;
constexpr std::uint32_t kAlphaMaskInHeader = 56;

bool isListedHeader(std::uint32_t size)
{
    return size == 12 || size == 16 || size == 40 || size == 52 || size == 56 || size == 64 || size == 108
        || size == 124;
}

bool isOs2Header(std::uint32_t size)
{
    return size == 12 || size == 16 || size == 64;
}

enum Compression : std::uint32_t {
    kRgb = 0,
    kRle8 = 1,
    kRle4 = 2,
    kBitFields = 3, // OS/2: Huffman 1D
    kJpeg = 4, // OS/2: 24-bit run-length
    kPng = 5,
    kAlphaBitFields = 6,
};

// How the pixel data is coded.
enum class Coding { Rows, Rle8, Rle4, Stream };

// The fields of the file header and the info header that the reader uses.
struct Header {
    std::uint32_t pixelOffset = 0;
    std::uint32_t size = 0;
    std::int64_t width = 0;
    std::int64_t height = 0; // negative: rows from the top down
    unsigned bitCount = 0;
    std::uint32_t compression = kRgb;
    std::uint32_t imageSize = 0;
    std::uint32_t colorsUsed = 0;
    // Red, green, blue and alpha masks, where the header holds them.
    std::uint32_t masks[4] = {};
};

Header readHeader(gi::ByteReader& in)
{
    Header h;
    in.skip(2 + 4 + 4); // signature, file size, two reserved words
    h.pixelOffset = in.u32le();
    h.size = in.u32le();
    if (!isListedHeader(h.size))
        raiseDecode(kUnsupportedHeader);
    std::size_t const headerStart = in.position() - 4;
    if (h.size == kCoreHeader) {
        // OS/2 1.x: unsigned 16-bit sizes, so always bottom-up.
        h.width = in.u16le();
        h.height = in.u16le();
        in.skip(2); // planes
        h.bitCount = in.u16le();
        return h;
    }
    // The sizes are signed in every later header.
    h.width = static_cast<std::int32_t>(in.u32le());
    h.height = static_cast<std::int32_t>(in.u32le());
    in.skip(2); // planes: writers are not consistent about it, and it changes nothing here
    h.bitCount = in.u16le();
    // An OS/2 2.x header of 16 bytes ends here; its other fields are 0.
    if (h.size >= kInfoHeader) {
        h.compression = in.u32le();
        h.imageSize = in.u32le();
        in.skip(8); // resolution
        h.colorsUsed = in.u32le();
        in.skip(4); // important colours
    }
    if (!isOs2Header(h.size) && h.size >= kMasksInHeader) {
        for (int i = 0; i < 3; ++i)
            h.masks[i] = in.u32le();
        if (h.size >= kAlphaMaskInHeader)
            h.masks[3] = in.u32le();
    }
    // The rest (OS/2 2.x rendering fields, V4 colour space, V5 intent and ICC profile) does
    // not change the pixels as this reader gives them.
    in.seek(headerStart + h.size);
    return h;
}

// The coding of a header's compression and bit count, or the text that refuses them.
char const* codingOf(Header const& h, Coding& coding)
{
    bool const os2 = isOs2Header(h.size);
    unsigned const bits = h.bitCount;
    bool const masked = bits == 16 || bits == 24 || bits == 32;
    switch (h.compression) {
    case kRgb:
        coding = Coding::Rows;
        if (bits == 64)
            return k64Bit;
        return (bits == 1 || bits == 2 || bits == 4 || bits == 8 || masked) ? nullptr : kUnsupportedBitCount;
    case kRle8:
        coding = Coding::Rle8;
        return bits == 8 ? nullptr : kMismatch;
    case kRle4:
        coding = Coding::Rle4;
        return bits == 4 ? nullptr : kMismatch;
    case kBitFields:
        if (os2)
            return kOs2Huffman;
        coding = Coding::Rows;
        // Bit fields are meant for 16 and 32 bits; 24 costs nothing more and some writers
        // use it.
        return masked ? nullptr : kMismatch;
    case kJpeg:
        if (os2)
            return kOs2Rle24;
        coding = Coding::Stream;
        return nullptr;
    case kPng:
        coding = Coding::Stream;
        return os2 ? kUnsupportedCompression : nullptr;
    case kAlphaBitFields:
        coding = Coding::Rows;
        if (os2)
            return kUnsupportedCompression;
        return masked ? nullptr : kMismatch;
    default:
        return kUnsupportedCompression;
    }
}

// The masks of 16-, 24- and 32-bit rows. Without bit fields the layout is fixed (5-5-5, or
// blue, green, red bytes) and the fourth byte of a 32-bit pixel is not alpha; an alpha mask
// in a V3 or later header still gives alpha. Masks are cut to the pixel's bits, so a mask
// that lies outside them reads as none.
gi::PixelMasks masksOf(Header const& h, std::uint32_t const (&fields)[4])
{
    gi::PixelMasks m{};
    m.bitCount = h.bitCount;
    m.luminance = false;
    if (h.compression == kBitFields || h.compression == kAlphaBitFields) {
        m.red = fields[0];
        m.green = fields[1];
        m.blue = fields[2];
    } else if (h.bitCount == 16) {
        m.red = 0x7C00u;
        m.green = 0x03E0u;
        m.blue = 0x001Fu;
    } else {
        m.red = 0xFF0000u;
        m.green = 0x00FF00u;
        m.blue = 0x0000FFu;
    }
    m.alpha = fields[3];
    std::uint32_t const bits = h.bitCount >= 32 ? 0xFFFFFFFFu : (1u << h.bitCount) - 1u;
    m.red &= bits;
    m.green &= bits;
    m.blue &= bits;
    m.alpha &= bits;
    return m;
}

// The colour table of 1- to 8-bit files: entries of blue, green, red (and a fourth byte
// that is not alpha), as many as the header says, or all that the bit count can index.
// Indices past the table give opaque black, the value every entry starts with.
void readColorTable(gi::ByteReader& in, Header const& h, G_Color (&table)[256])
{
    std::uint32_t const indexable = 1u << h.bitCount;
    std::uint32_t const entries = (h.colorsUsed == 0 || h.colorsUsed > indexable) ? indexable : h.colorsUsed;
    std::size_t const entryBytes = h.size == kCoreHeader ? 3 : 4;
    if (!in.has(entries * entryBytes))
        raiseDecode(kColorTablePastData);
    unsigned char const* p = in.bytes(entries * entryBytes);
    for (std::uint32_t i = 0; i < entries; ++i, p += entryBytes)
        table[i].set(p[2], p[1], p[0], 255);
}

// Where the file's rows go: rows are stored bottom-up unless the height is negative.
struct Rows {
    G_Color* pixels;
    std::size_t width;
    std::size_t height;
    bool topDown;

    G_Color* row(std::size_t stored) const { return pixels + (topDown ? stored : height - 1 - stored) * width; }
    G_Color* first() const { return row(0); }
    std::ptrdiff_t stride() const
    {
        return topDown ? static_cast<std::ptrdiff_t>(width) : -static_cast<std::ptrdiff_t>(width);
    }
};

template <unsigned bits>
void lookUpPacked(unsigned char const* source, G_Color* destination, std::size_t count, G_Color const* table)
{
    constexpr unsigned perByte = 8 / bits;
    constexpr unsigned mask = (1u << bits) - 1u;
    for (std::size_t x = 0; x < count; ++x) {
        unsigned const shift = 8 - bits - static_cast<unsigned>(x % perByte) * bits;
        destination[x] = table[(source[x / perByte] >> shift) & mask];
    }
}

void lookUpBytes(unsigned char const* source, G_Color* destination, std::size_t count, G_Color const* table)
{
    for (std::size_t x = 0; x < count; ++x)
        destination[x] = table[source[x]];
}

bool standardColorMasks(gi::PixelMasks const& m)
{
    return m.red == 0xFF0000u && m.green == 0x00FF00u && m.blue == 0x0000FFu;
}

// Uncompressed rows, each padded to four bytes. Every pixel is written.
void decodeRows(unsigned char const* data, std::size_t pitch, Header const& h, gi::PixelMasks const& masks,
    G_Color const* table, Rows const& rows, std::size_t size)
{
    std::size_t const width = rows.width;
    if (h.bitCount >= 16) {
        bool const plain = standardColorMasks(masks);
        if (plain && h.bitCount == 24 && masks.alpha == 0) {
            for (std::size_t r = 0; r < rows.height; ++r)
                gi::expandBgr(data + r * pitch, rows.row(r), width);
            return;
        }
        if (plain && h.bitCount == 32 && (masks.alpha == 0 || masks.alpha == 0xFF000000u)) {
            for (std::size_t r = 0; r < rows.height; ++r) {
                if (masks.alpha == 0)
                    gi::copyBgrOpaque(data + r * pitch, rows.row(r), width);
                else
                    std::memcpy(static_cast<void*>(rows.row(r)), data + r * pitch, width * 4);
            }
            return;
        }
        gi::decodeMaskedRows(masks, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(rows.height), data,
            pitch, size, rows.first(), rows.stride());
        return;
    }
    for (std::size_t r = 0; r < rows.height; ++r) {
        unsigned char const* source = data + r * pitch;
        G_Color* destination = rows.row(r);
        switch (h.bitCount) {
        case 1:
            lookUpPacked<1>(source, destination, width, table);
            break;
        case 2:
            lookUpPacked<2>(source, destination, width, table);
            break;
        case 4:
            lookUpPacked<4>(source, destination, width, table);
            break;
        default:
            lookUpBytes(source, destination, width, table);
            break;
        }
    }
}

// Run-length data, RLE8 or RLE4, written in stored order. Positions only move forward (runs
// and pixels to the right, line ends and jumps down and right), so the pixels the data
// leaves out are filled with transparent black as the position passes them, and what is
// left after the last code, the end-of-bitmap code or the end of the data, at the end.
// Pixels beyond the end of a line are dropped, as runs stop at the edge of their line.
class RunLengthRows {
public:
    RunLengthRows(Rows const& rows)
        : m_rows(rows)
        , m_total(static_cast<std::uint64_t>(rows.width) * rows.height)
    {
    }

    bool done() const { return m_y >= m_rows.height; }

    // n pixels from the current position, given by colorAt(i) for i from 0; the position
    // moves past all n even where the line cuts them short.
    template <typename ColorAt> void put(std::size_t n, ColorAt&& colorAt)
    {
        if (done())
            return;
        std::size_t const width = m_rows.width;
        std::size_t const kept = m_x < width ? std::min(n, width - m_x) : 0;
        if (kept > 0) {
            fillTo(m_y * width + m_x);
            G_Color* target = m_rows.row(m_y) + m_x;
            for (std::size_t i = 0; i < kept; ++i)
                target[i] = colorAt(i);
            m_filled += kept;
        }
        m_x = std::min(width, m_x + n);
    }

    void endOfLine()
    {
        m_x = 0;
        ++m_y;
    }

    void jump(unsigned dx, unsigned dy)
    {
        m_x = std::min(m_rows.width, m_x + dx);
        m_y += dy;
    }

    // Fills everything not yet written; whether anything was left out.
    bool finish()
    {
        fillTo(m_total);
        return m_leftOut;
    }

private:
    // Transparent black up to the linear position target (rows in stored order).
    void fillTo(std::uint64_t target)
    {
        std::size_t const width = m_rows.width;
        while (m_filled < target) {
            std::size_t const y = static_cast<std::size_t>(m_filled / width);
            std::size_t const x = static_cast<std::size_t>(m_filled % width);
            std::size_t const n = static_cast<std::size_t>(std::min<std::uint64_t>(width - x, target - m_filled));
            std::memset(static_cast<void*>(m_rows.row(y) + x), 0, n * sizeof(G_Color));
            m_filled += n;
            m_leftOut = true;
        }
    }

    Rows m_rows;
    std::uint64_t m_total;
    std::uint64_t m_filled = 0; // linear position up to which every pixel is set
    std::size_t m_x = 0;
    std::size_t m_y = 0;
    bool m_leftOut = false;
};

// The codes: a count n > 0 and a value, n pixels of it (RLE4: of its two indices in turn);
// or 0 and then 0 (end of line), 1 (end of bitmap), 2 and two bytes (a jump right and
// down), or n >= 3 and n pixels given one by one, padded to a 16-bit boundary. Data that ends
// early ends the bitmap.
template <bool fourBits>
bool decodeRunLength(unsigned char const* data, std::size_t size, G_Color const* table, Rows const& rows)
{
    RunLengthRows out(rows);
    std::size_t at = 0;
    while (!out.done() && size - at >= 2) {
        unsigned const count = data[at];
        unsigned const value = data[at + 1];
        at += 2;
        if (count > 0) {
            if (fourBits) {
                G_Color const pair[2] = {table[value >> 4], table[value & 0x0Fu]};
                out.put(count, [&](std::size_t i) { return pair[i & 1]; });
            } else {
                G_Color const color = table[value];
                out.put(count, [&](std::size_t) { return color; });
            }
            continue;
        }
        if (value == 0) {
            out.endOfLine();
        } else if (value == 1) {
            break;
        } else if (value == 2) {
            if (size - at < 2)
                break;
            out.jump(data[at], data[at + 1]);
            at += 2;
        } else {
            std::size_t const bytes = fourBits ? (value + 1) / 2 : value;
            std::size_t const available = std::min(bytes, size - at);
            std::size_t const pixels = fourBits ? std::min<std::size_t>(value, available * 2) : available;
            unsigned char const* p = data + at;
            if (fourBits)
                out.put(pixels, [&](std::size_t i) { return table[(p[i / 2] >> ((i & 1) ? 0 : 4)) & 0x0Fu]; });
            else
                out.put(pixels, [&](std::size_t i) { return table[p[i]]; });
            if (available < bytes)
                break;
            at += bytes + (bytes & 1);
            at = std::min(at, size);
        }
    }
    return out.finish();
}

} // namespace

namespace gi {

DecodedImage decodeBMP(char const* data, int size, DecodeBmpStream decodeStream)
{
    ByteReader in(data, size, raiseTruncated);
    if (in.size() < 2 || data[0] != 'B' || data[1] != 'M')
        raiseDecode(kNotBmp);
    Header const h = readHeader(in);

    if (h.width <= 0)
        raiseDecode(kBadWidth);
    if (h.height == 0)
        raiseDecode(kBadHeight);
    Coding coding = Coding::Rows;
    if (char const* refused = codingOf(h, coding))
        raiseDecode(refused);
    bool const topDown = h.height < 0;
    std::uint64_t const width = static_cast<std::uint64_t>(h.width);
    std::uint64_t const height = static_cast<std::uint64_t>(topDown ? -h.height : h.height);
    // The size goes through the pixel limit before anything else is worked out from it; a
    // stream's own reader tests the size it finds as well.
    int const count = limitedPixelCount(width, height);

    // Bit fields after a 40-byte header: three masks, four with alpha.
    std::uint32_t fields[4] = {h.masks[0], h.masks[1], h.masks[2], h.masks[3]};
    if (h.size == kInfoHeader && (h.compression == kBitFields || h.compression == kAlphaBitFields)) {
        std::size_t const n = h.compression == kAlphaBitFields ? 4 : 3;
        if (!in.has(n * 4))
            raiseDecode(kBitFieldsPastData);
        for (std::size_t i = 0; i < n; ++i)
            fields[i] = in.u32le();
    }
    G_Color table[256];
    if (coding != Coding::Stream && h.bitCount <= 8)
        readColorTable(in, h, table);

    std::size_t const available = in.size() >= h.pixelOffset ? in.size() - h.pixelOffset : 0;
    unsigned char const* pixelData = reinterpret_cast<unsigned char const*>(data) + h.pixelOffset;

    if (coding == Coding::Stream) {
        if (h.pixelOffset > in.size())
            raiseDecode(kOffsetPastData);
        // The header's image size bounds the stream where it fits the file; otherwise the
        // stream runs to the end, and its reader tells whether it is whole.
        std::size_t const length = (h.imageSize != 0 && h.imageSize <= available) ? h.imageSize : available;
        return decodeStream(h.compression == kJpeg ? BmpStream::Jpeg : BmpStream::Png,
            reinterpret_cast<char const*>(pixelData), static_cast<int>(length));
    }

    DecodedImage decoded;
    if (coding == Coding::Rows) {
        // Every row but the last must be whole with its padding; the last needs only its
        // pixels, as some writers leave its padding out.
        std::uint64_t const pitch = (width * h.bitCount + 31) / 32 * 4;
        std::uint64_t const packedRow = (width * h.bitCount + 7) / 8;
        std::uint64_t const needed = pitch * (height - 1) + packedRow;
        if (h.pixelOffset > in.size() || needed > available)
            raiseDecode(kRowsPastData);
        PixelMasks const masks = masksOf(h, fields);
        decoded.pixels.reset(allocateImageDataUnfilled(count));
        Rows const rows{
            decoded.pixels.get(), static_cast<std::size_t>(width), static_cast<std::size_t>(height), topDown};
        decodeRows(pixelData, static_cast<std::size_t>(pitch), h, masks, table, rows, available);
        decoded.alpha = h.bitCount >= 16 && masks.alpha != 0;
    } else {
        if (h.pixelOffset > in.size())
            raiseDecode(kOffsetPastData);
        decoded.pixels.reset(allocateImageDataUnfilled(count));
        Rows const rows{
            decoded.pixels.get(), static_cast<std::size_t>(width), static_cast<std::size_t>(height), topDown};
        // Pixels that the data leaves out are transparent, so then the image has alpha.
        decoded.alpha = coding == Coding::Rle4 ? decodeRunLength<true>(pixelData, available, table, rows)
                                               : decodeRunLength<false>(pixelData, available, table, rows);
    }
    decoded.width = static_cast<int>(width);
    decoded.height = static_cast<int>(height);
    return decoded;
}

namespace {

void put16(unsigned char*& p, std::uint32_t value)
{
    p[0] = static_cast<unsigned char>(value);
    p[1] = static_cast<unsigned char>(value >> 8);
    p += 2;
}

void put32(unsigned char*& p, std::uint32_t value)
{
    put16(p, value & 0xFFFFu);
    put16(p, value >> 16);
}

// 72 dots an inch, as most writers give.
constexpr std::uint32_t kPixelsPerMetre = 2835;
// The V4 header's colour space: sRGB.
constexpr std::uint32_t kSrgb = 0x73524742u;

} // namespace

char* encodeBMP(G_Color const* pixels, int width, int height, bool alpha, int& size)
{
    size = 0;
    if (pixels == nullptr || width <= 0 || height <= 0)
        return nullptr;
    // Rows of 24 bits are padded to four bytes; rows of 32 bits need no padding. A file
    // beyond what a buffer length holds cannot be had, as memory that is not there.
    std::uint32_t const headerSize = alpha ? kV4Header : kInfoHeader;
    std::uint64_t const rowBytes = static_cast<std::uint64_t>(width) * (alpha ? 4 : 3);
    std::uint64_t const pitch = (rowBytes + 3) / 4 * 4;
    std::uint64_t const imageBytes = pitch * static_cast<std::uint64_t>(height);
    std::uint64_t const offset = kFileHeaderSize + headerSize;
    std::uint64_t const total = offset + imageBytes;
    if (total > static_cast<std::uint64_t>(std::numeric_limits<int>::max()))
        R_MemoryException_Allocation().raise();

    CountedBlock<char> buffer(G_Image::allocateMemory(static_cast<int>(total)));
    unsigned char* p = reinterpret_cast<unsigned char*>(buffer.get());
    *p++ = 'B';
    *p++ = 'M';
    put32(p, static_cast<std::uint32_t>(total));
    put32(p, 0); // reserved
    put32(p, static_cast<std::uint32_t>(offset));
    put32(p, headerSize);
    put32(p, static_cast<std::uint32_t>(width));
    put32(p, static_cast<std::uint32_t>(height)); // positive: bottom-up
    put16(p, 1); // planes
    put16(p, alpha ? 32 : 24);
    put32(p, alpha ? kBitFields : kRgb);
    put32(p, static_cast<std::uint32_t>(imageBytes));
    put32(p, kPixelsPerMetre);
    put32(p, kPixelsPerMetre);
    put32(p, 0); // colours used
    put32(p, 0); // important colours
    if (alpha) {
        put32(p, 0x00FF0000u);
        put32(p, 0x0000FF00u);
        put32(p, 0x000000FFu);
        put32(p, 0xFF000000u);
        put32(p, kSrgb);
        // Colour-space end points and gamma, unused for sRGB.
        std::memset(p, 0, kV4Header - kInfoHeader - 20);
        p += kV4Header - kInfoHeader - 20;
    }
    std::size_t const w = static_cast<std::size_t>(width);
    std::size_t const padding = static_cast<std::size_t>(pitch - rowBytes);
    for (std::size_t y = static_cast<std::size_t>(height); y-- > 0;) {
        G_Color const* row = pixels + y * w;
        if (alpha) {
            std::memcpy(p, static_cast<void const*>(row), w * 4);
            p += w * 4;
        } else {
            gi::packBgr(row, p, w);
            p += w * 3;
            std::memset(p, 0, padding);
            p += padding;
        }
    }
    size = static_cast<int>(total);
    return buffer.release();
}

} // namespace gi

char* G_Image::saveBufferBMP(int& size) const
{
    return gi::encodeBMP(m_pImageData, m_iWidth, m_iHeight, m_bAlphaChannel, size);
}
