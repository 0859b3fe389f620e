// PCX reader: versions 0 to 5, run-length coded or uncompressed; 1, 2 or 4 bits per pixel
// in one plane and 1 bit in two to four planes (EGA) with the header's 16-colour palette,
// 8 bits in one plane with the 256-colour palette in the last 768 bytes of the file, and 8
// bits in three planes (red, green, blue) or four (with alpha).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "G_Image.h"
#include "G_ImageException.h"
#include "codecs/byte_reader.h"
#include "codecs/pcx.h"
#include "image/image_memory.h"

namespace {

char const kHeaderError[] = "Header error";
char const kNotRunLength[] = "Only run-length encoded files can be loaded";
char const kNot256Colors[] = "Only 256 color paletted files can be loaded";
char const kBadWidth[] = "Image width <= 0";
char const kBadHeight[] = "Image height <= 0";
char const kBadRowSize[] = "Image rowsize < width";
char const kTruncated[] = "Truncated file";

constexpr std::size_t kHeaderSize = 128;
constexpr std::size_t kPaletteSize = 768;
constexpr std::size_t kHeaderPaletteSize = 48;
constexpr unsigned kLongestRun = 63;
constexpr std::size_t kShortRun = 16;
constexpr unsigned kLatestVersion = 5;
// Version 3 files carry no palette of their own: they use the display's default one.
constexpr unsigned kVersionWithoutPalette = 3;

[[noreturn]] void refuse(char const* detail)
{
    G_ImageLoaderException_PCXDecode(detail).raise();
}

[[noreturn]] void refuseTruncated()
{
    refuse(kTruncated);
}

// How the decoded bytes of a scan line (its planes one after the other, each bytes-per-line
// long) become pixels.
enum class Layout {
    Packed, // one plane of 1, 2 or 4-bit indices, the leftmost pixel in the high bits
    Planar, // 1 bit in each of two to four planes, plane p giving bit p of the index
    Indexed, // one plane of 8-bit indices into the palette at the end of the file
    Rgb, // three 8-bit planes: red, green, blue
    Rgba, // four 8-bit planes: red, green, blue, alpha
};

// The layout of a bits-per-pixel and plane count, false for those the reader does not
// decode.
bool chooseLayout(unsigned bits, unsigned planes, Layout& layout)
{
    if (bits == 8) {
        layout = planes == 1 ? Layout::Indexed : planes == 3 ? Layout::Rgb : Layout::Rgba;
        return planes == 1 || planes == 3 || planes == 4;
    }
    if (planes == 1 && (bits == 1 || bits == 2 || bits == 4)) {
        layout = Layout::Packed;
        return true;
    }
    layout = Layout::Planar;
    return bits == 1 && planes >= 2 && planes <= 4;
}

// The standard 16-colour EGA palette, red, green, blue.
constexpr unsigned char kDefaultPalette[kHeaderPaletteSize] = {
    0, 0, 0, 0, 0, 170, 0, 170, 0, 0, 170, 170, 170, 0, 0, 170, 0, 170, 170, 85, 0, 170, 170, 170, //
    85, 85, 85, 85, 85, 255, 85, 255, 85, 85, 255, 255, 255, 85, 85, 255, 85, 255, 255, 255, 85, 255, 255, 255, //
};

// The colours of a file of fewer than 256. One bit in one plane is monochrome, black and
// white, whatever the header palette holds: that is what writers mean by it and how other
// readers show it (some writers leave that palette black). Otherwise the header's 16
// entries are used, except in version 3 files and where the palette is all zero, which
// writers leave for the display's default: those get the standard EGA colours.
void smallPalette(Layout layout, unsigned bits, unsigned version, unsigned char const* header, G_Color* colors)
{
    if (layout == Layout::Packed && bits == 1) {
        colors[0] = G_Color(0, 0, 0, 255);
        colors[1] = G_Color(255, 255, 255, 255);
        return;
    }
    bool empty = std::all_of(header, header + kHeaderPaletteSize, [](unsigned char b) { return b == 0; });
    unsigned char const* palette = (version == kVersionWithoutPalette || empty) ? kDefaultPalette : header;
    for (std::size_t i = 0; i < 16; ++i)
        colors[i] = G_Color(palette[3 * i], palette[3 * i + 1], palette[3 * i + 2], 255);
}

// The fewest encoded bytes that can decode to one line of the given length. A run pair
// gives at most 63 bytes for two, a literal one byte for one, and a run of count 0 only
// makes the data longer; so the shortest coding is whole runs of 63, then a literal for a
// remainder of 1 or one more run for a longer remainder.
std::uint64_t fewestEncodedBytes(std::uint64_t lineLength)
{
    std::uint64_t runs = lineLength / kLongestRun;
    std::uint64_t rest = lineLength % kLongestRun;
    return 2 * runs + (rest == 0 ? 0 : rest == 1 ? 1 : 2);
}

// Run-length decoding. A run whose count reaches past the end of the line (all its planes)
// is cut at the end of the line and the rest of it dropped: the line never grows beyond its
// array, and the next line starts afresh with the next encoded byte, as every line does.
// Cutting keeps files from writers that let runs cross lines readable.
//
// The decoders work on a copy of the reader, so that its position stays in a register
// while bytes are stored, and hand the position back at the end of the line.

// Decodes the part of a line from position to its length, dropping the bytes.
void skipLine(gi::ByteReader& in, std::size_t position, std::size_t length)
{
    while (position < length) {
        std::uint8_t code = in.u8();
        if (code >= 0xC0) {
            in.skip(1);
            position += std::min<std::size_t>(code & 0x3Fu, length - position);
        } else {
            ++position;
        }
    }
}

// Whether none of eight bytes is a run marker: none has both top bits set.
bool allLiterals(unsigned char const* bytes)
{
    std::uint64_t word;
    std::memcpy(&word, bytes, 8);
    return (word & (word << 1) & 0x8080808080808080u) == 0;
}

// The next eight bytes when they are all literals and the line has room for them; null
// otherwise, and the reader does not move.
unsigned char const* eightLiterals(gi::ByteReader& in, std::size_t room)
{
    if (room < 8 || !in.has(8))
        return nullptr;
    gi::ByteReader ahead = in;
    unsigned char const* bytes = ahead.bytes(8);
    if (!allLiterals(bytes))
        return nullptr;
    in = ahead;
    return bytes;
}

// Decodes one scan line into line. Photographs code mostly as literals: where eight
// follow, they are taken at once, without a test per byte. Short runs, the common ones,
// store a fixed number of bytes; those past the run are in the line and are written again by
// the codes that follow.
void decodeLine(gi::ByteReader& reader, unsigned char* line, std::size_t length)
{
    gi::ByteReader in = reader;
    std::size_t stored = 0;
    while (stored < length) {
        std::uint8_t code = in.u8();
        if (code < 0xC0) {
            line[stored++] = code;
            while (unsigned char const* literals = eightLiterals(in, length - stored)) {
                std::memcpy(line + stored, literals, 8);
                stored += 8;
            }
            continue;
        }
        std::size_t count = std::min<std::size_t>(code & 0x3Fu, length - stored);
        std::uint8_t value = in.u8();
        if (count <= kShortRun && length - stored >= kShortRun)
            std::memset(line + stored, value, kShortRun);
        else
            std::memset(line + stored, value, count);
        stored += count;
    }
    reader = in;
}

// The 32-bit word whose bytes in memory are those of the colour.
std::uint32_t wordOf(G_Color const& color)
{
    std::uint32_t word;
    std::memcpy(&word, &color, 4);
    return word;
}

// Pixels are written as whole 32-bit words, looked up in a palette of words: copied as
// G_Color values, each was put together from its bytes and passed through memory, which cost
// a third of the decode.
void storePixel(G_Color* pixel, std::uint32_t word)
{
    std::memcpy(reinterpret_cast<unsigned char*>(pixel), &word, 4);
}

// Decodes one line of 8-bit indices straight into its pixel row, as decodeLine does: the
// first width bytes of the line become pixels through the palette, the rest of the line is
// decoded and dropped.
void decodeIndexedLine(
    gi::ByteReader& reader, G_Color* row, std::size_t width, std::size_t length, std::uint32_t const* colors)
{
    gi::ByteReader in = reader;
    std::size_t x = 0;
    // The part of the last run that goes on past the pixels, into the line's padding.
    std::size_t beyond = 0;
    while (x < width) {
        std::uint8_t code = in.u8();
        if (code < 0xC0) {
            storePixel(row + x++, colors[code]);
            while (unsigned char const* literals = eightLiterals(in, width - x)) {
                for (std::size_t i = 0; i < 8; ++i)
                    storePixel(row + x + i, colors[literals[i]]);
                x += 8;
            }
            continue;
        }
        std::size_t count = code & 0x3Fu;
        std::uint32_t value = colors[in.u8()];
        std::size_t n = std::min(count, width - x);
        if (n <= kShortRun && width - x >= kShortRun) {
            for (std::size_t i = 0; i < kShortRun; ++i)
                storePixel(row + x + i, value);
        } else {
            for (std::size_t i = 0; i < n; ++i)
                storePixel(row + x + i, value);
        }
        x += n;
        beyond = count - n;
    }
    skipLine(in, width + std::min(beyond, length - width), length);
    reader = in;
}

// Pixel conversions of one decoded line.

void convertPacked(unsigned char const* line, unsigned bits, G_Color* row, std::size_t width, G_Color const* colors)
{
    unsigned const mask = (1u << bits) - 1;
    for (std::size_t x = 0; x < width; ++x) {
        std::size_t bit = x * bits;
        unsigned shift = 8u - bits - static_cast<unsigned>(bit % 8);
        row[x] = colors[(line[bit / 8] >> shift) & mask];
    }
}

void convertPlanar(unsigned char const* line, std::size_t bytesPerLine, unsigned planes, G_Color* row,
    std::size_t width, G_Color const* colors)
{
    for (std::size_t x = 0; x < width; ++x) {
        unsigned shift = 7u - static_cast<unsigned>(x % 8);
        unsigned index = 0;
        for (unsigned p = 0; p < planes; ++p)
            index |= ((line[p * bytesPerLine + x / 8] >> shift) & 1u) << p;
        row[x] = colors[index];
    }
}

void convertIndexed(unsigned char const* line, G_Color* row, std::size_t width, std::uint32_t const* colors)
{
    for (std::size_t x = 0; x < width; ++x)
        storePixel(row + x, colors[line[x]]);
}

// The shift of each channel within a pixel read as a 32-bit word: blue, green, red, alpha
// in memory.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
constexpr unsigned kBlueShift = 24, kGreenShift = 16, kRedShift = 8, kAlphaShift = 0;
#else
constexpr unsigned kBlueShift = 0, kGreenShift = 8, kRedShift = 16, kAlphaShift = 24;
#endif

std::uint32_t pixelWord(unsigned blue, unsigned green, unsigned red, unsigned alpha)
{
    return static_cast<std::uint32_t>(
        blue << kBlueShift | green << kGreenShift | red << kRedShift | alpha << kAlphaShift);
}

// Pixels without a fourth plane are opaque. The pixels are put together as words, which the
// compiler turns into vector instructions; byte by byte they would cost as much as decoding.
void convertRgb(unsigned char const* line, std::size_t bytesPerLine, bool alphaPlane, G_Color* row, std::size_t width)
{
    unsigned char const* red = line;
    unsigned char const* green = line + bytesPerLine;
    unsigned char const* blue = line + 2 * bytesPerLine;
    unsigned char const* alpha = line + 3 * bytesPerLine;
    if (alphaPlane) {
        for (std::size_t x = 0; x < width; ++x)
            storePixel(row + x, pixelWord(blue[x], green[x], red[x], alpha[x]));
    } else {
        for (std::size_t x = 0; x < width; ++x)
            storePixel(row + x, pixelWord(blue[x], green[x], red[x], 0xFF));
    }
}

} // namespace

void gi::decodePCX(char const* data, int size, gi::DecodedImage& result)
{
    // The header is read field by field, in the order its tests need them; a file that
    // ends inside the header is refused as truncated at the first field it lacks.
    gi::ByteReader header(data, size, refuseTruncated);
    std::uint8_t manufacturer = header.u8();
    if (manufacturer != 10)
        refuse(kHeaderError);
    std::uint8_t version = header.u8();
    std::uint8_t encoding = header.u8();
    if (encoding > 1)
        refuse(kNotRunLength);
    bool const runLength = encoding == 1;
    std::uint8_t bitsPerPixel = header.u8();
    std::uint16_t xMinimum = header.u16le();
    std::uint16_t yMinimum = header.u16le();
    std::uint16_t xMaximum = header.u16le();
    std::uint16_t yMaximum = header.u16le();
    header.skip(2 + 2); // resolutions
    unsigned char const* headerPalette = header.bytes(kHeaderPaletteSize);
    header.skip(1); // reserved
    std::uint8_t planes = header.u8();
    // What is still refused keeps the text it always had.
    Layout layout;
    if (!chooseLayout(bitsPerPixel, planes, layout) || version > kLatestVersion)
        refuse(kNot256Colors);
    std::uint16_t bytesPerLine = header.u16le();

    // Signed, so that a maximum below its minimum gives a size of 0 or less.
    // The reader stores each size in the result before it tests it, so a refused size stays
    // readable in the image until the caller resets it; the pixel array alone is handed
    // over at the end.
    int width = static_cast<int>(xMaximum) - static_cast<int>(xMinimum) + 1;
    result.width = width;
    if (width <= 0)
        refuse(kBadWidth);
    int height = static_cast<int>(yMaximum) - static_cast<int>(yMinimum) + 1;
    result.height = height;
    if (height <= 0)
        refuse(kBadHeight);
    // Each plane of a line must hold the width's pixels, rounded up to whole bytes.
    if (bytesPerLine < (static_cast<std::uint64_t>(width) * bitsPerPixel + 7) / 8)
        refuse(kBadRowSize);

    // The 256-colour palette takes the last 768 bytes whatever comes before it, so such a
    // file must hold at least the header and the palette, and its encoded data is bounded by
    // the start of the palette: data that would run into it is palette bytes read as pixels,
    // a broken file. The palette marker in front of the palette is left to the data area,
    // since writers that leave it out put data there. Other files end with their data.
    std::size_t length = header.size();
    bool const endPalette = layout == Layout::Indexed;
    if (endPalette && length < kHeaderSize + kPaletteSize)
        refuseTruncated();
    std::size_t encodedLength = length - kHeaderSize - (endPalette ? kPaletteSize : 0);

    // Refuse before allocating when even the densest coding of every line cannot fit the
    // data, so that a small file cannot ask for a pixel array of gigabytes.
    std::size_t const lineLength = static_cast<std::size_t>(planes) * bytesPerLine;
    std::uint64_t const lineBytes = runLength ? fewestEncodedBytes(lineLength) : lineLength;
    if (lineBytes * static_cast<std::uint64_t>(height) > encodedLength)
        refuseTruncated();
    int count = gi::limitedPixelCount(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height));

    G_Color colors[256];
    if (endPalette) {
        header.seek(length - kPaletteSize);
        unsigned char const* palette = header.bytes(kPaletteSize);
        for (std::size_t i = 0; i < 256; ++i)
            colors[i] = G_Color(palette[3 * i], palette[3 * i + 1], palette[3 * i + 2], 255);
    } else if (layout == Layout::Packed || layout == Layout::Planar) {
        smallPalette(layout, bitsPerPixel, version, headerPalette, colors);
    }
    std::uint32_t words[256];
    std::transform(colors, colors + 256, words, wordOf);

    // Run-length lines of 8-bit indices are decoded straight into the pixels; every other
    // line is decoded into a scan-line array first, or read where it stands when the file
    // is not compressed.
    gi::CountedBlock<char> scanLine;
    if (runLength && layout != Layout::Indexed)
        scanLine.reset(G_Image::allocateMemory(static_cast<int>(lineLength)));
    // Every pixel is written from the decoded lines below, so the array is not filled first.
    gi::CountedBlock<G_Color> pixels(gi::allocateImageDataUnfilled(count));

    // The encoded length is below the whole file's, which fits an int.
    gi::ByteReader encoded(data + kHeaderSize, static_cast<int>(encodedLength), refuseTruncated);
    std::size_t const rowLength = static_cast<std::size_t>(width);
    for (std::size_t y = 0; y < static_cast<std::size_t>(height); ++y) {
        G_Color* row = pixels.get() + y * rowLength;
        if (runLength && layout == Layout::Indexed) {
            decodeIndexedLine(encoded, row, rowLength, lineLength, words);
            continue;
        }
        unsigned char const* line;
        if (runLength) {
            decodeLine(encoded, reinterpret_cast<unsigned char*>(scanLine.get()), lineLength);
            line = reinterpret_cast<unsigned char const*>(scanLine.get());
        } else {
            line = encoded.bytes(lineLength);
        }
        switch (layout) {
        case Layout::Packed:
            convertPacked(line, bitsPerPixel, row, rowLength, colors);
            break;
        case Layout::Planar:
            convertPlanar(line, bytesPerLine, planes, row, rowLength, colors);
            break;
        case Layout::Indexed:
            convertIndexed(line, row, rowLength, words);
            break;
        case Layout::Rgb:
        case Layout::Rgba:
            convertRgb(line, bytesPerLine, layout == Layout::Rgba, row, rowLength);
            break;
        }
    }
    result.pixels = std::move(pixels);
}
