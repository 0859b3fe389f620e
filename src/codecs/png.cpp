// PNG: the reader of every colour type and bit depth, interlaced or not, and the writer of
// 8-bit RGB and RGBA files.
//
// The reader holds the whole file, as every reader of the library does, and so does its work
// in whole buffers: a walk over the chunks through the bounded reader checks them and finds
// the header, the palette, the transparency and the image data; the image data, one zlib
// stream across the IDAT chunks, is inflated by libdeflate in one call into a buffer of
// exactly the size the header implies; then each row is unfiltered in place and converted
// into the pixel array while it is still in the cache. Nothing is allocated before the
// header's size has passed the pixel limit and the compressed data is large enough to fill
// that size, so a small file cannot ask for a large block.
//
// The writer filters every row with the filter libpng's default choice would take, into one
// buffer, and deflates that buffer with libdeflate in one call.
#include "codecs/png.h"

#include <cassert>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>

#include <libdeflate.h>

#include "G_Image.h"
#include "G_ImageException.h"
#include "codecs/byte_reader.h"
#include "image/image_memory.h"

namespace {

// The reader's detail texts.
char const kNotPng[] = "Not a PNG file";
char const kTruncatedFile[] = "Truncated file";
char const kHeaderNotFirst[] = "IHDR missing or not first";
char const kInvalidHeader[] = "Invalid IHDR";
char const kInvalidSize[] = "Invalid image size";
char const kInvalidColorType[] = "Invalid color type or bit depth";
char const kUnknownMethod[] = "Unknown compression, filter or interlace method";
char const kUnknownCriticalChunk[] = "Unknown critical chunk";
char const kCriticalChunkCrc[] = "CRC error in a critical chunk";
char const kNoPalette[] = "Palette image without PLTE";
char const kNoImageData[] = "No IDAT";
char const kDamagedImageData[] = "Damaged image data";
char const kImageDataEndsEarly[] = "Image data ends early";
char const kUnknownFilter[] = "Unknown filter type";

unsigned char const kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

enum ColorType : unsigned { kGrey = 0, kRgb = 2, kPalette = 3, kGreyAlpha = 4, kRgba = 6 };

// No deflate code is shorter than one bit, and a match, whose length and distance codes take
// two bits at least, gives at most 258 bytes: one byte of compressed data gives at most
// 8 x 258 / 2 = 1032 bytes. Image data shorter than its size over that cannot fill the image.
constexpr std::uint64_t kMostInflatedPerByte = 1032;

// How far past the image a stream that holds more than the image may be inflated (see
// inflateImage): one stored block, the longest piece libdeflate writes whole or not at all.
constexpr std::size_t kOverflowRoom = 65536;

[[noreturn]] void raiseDecode(char const* detail)
{
    G_ImageLoaderException_PNGDecode(detail).raise();
}

void raiseTruncated()
{
    raiseDecode(kTruncatedFile);
}

std::uint32_t be32(unsigned char const* p)
{
    return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16)
        | (static_cast<std::uint32_t>(p[2]) << 8) | static_cast<std::uint32_t>(p[3]);
}

void putBe32(unsigned char* p, std::uint32_t v)
{
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

std::uint32_t chunkCrc(unsigned char const* type, unsigned char const* payload, std::size_t length)
{
    // libdeflate_crc32 takes a null buffer as a call for the initial value.
    std::uint32_t const crc = libdeflate_crc32(0, type, 4);
    return length != 0 ? libdeflate_crc32(crc, payload, length) : crc;
}

bool isType(unsigned char const* type, char const* name)
{
    return std::memcmp(type, name, 4) == 0;
}

struct Chunk {
    unsigned char const* type;
    unsigned char const* payload;
    std::size_t length;
    std::uint32_t crc;
};

// The next chunk: its length, type, payload and CRC, all of which must be in the file.
Chunk nextChunk(gi::ByteReader& in)
{
    Chunk chunk;
    // The length field may claim up to 4 GB; the payload is asked for on its own, so that no
    // sum of sizes can wrap.
    chunk.length = be32(in.bytes(4));
    chunk.type = in.bytes(4);
    chunk.payload = in.bytes(chunk.length);
    chunk.crc = be32(in.bytes(4));
    return chunk;
}

struct Header {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    unsigned depth = 0;
    unsigned colorType = 0;
    bool interlaced = false;
    unsigned channels = 0;
};

unsigned channelsOf(unsigned colorType)
{
    switch (colorType) {
    case kGrey:
    case kPalette:
        return 1;
    case kGreyAlpha:
        return 2;
    case kRgb:
        return 3;
    case kRgba:
        return 4;
    }
    return 0;
}

bool allowedDepth(unsigned colorType, unsigned depth)
{
    switch (colorType) {
    case kGrey:
        return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case kPalette:
        return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case kRgb:
    case kGreyAlpha:
    case kRgba:
        return depth == 8 || depth == 16;
    }
    return false;
}

Header readHeader(Chunk const& chunk)
{
    if (chunk.length != 13)
        raiseDecode(kInvalidHeader);
    unsigned char const* p = chunk.payload;
    Header h;
    h.width = be32(p);
    h.height = be32(p + 4);
    h.depth = p[8];
    h.colorType = p[9];
    unsigned const compression = p[10];
    unsigned const filter = p[11];
    unsigned const interlace = p[12];
    if (h.width == 0 || h.height == 0 || h.width > 0x7FFFFFFFu || h.height > 0x7FFFFFFFu)
        raiseDecode(kInvalidSize);
    if (!allowedDepth(h.colorType, h.depth))
        raiseDecode(kInvalidColorType);
    if (compression != 0 || filter != 0 || interlace > 1)
        raiseDecode(kUnknownMethod);
    h.interlaced = interlace == 1;
    h.channels = channelsOf(h.colorType);
    return h;
}

// What the walk over the chunks found. Pointers point into the file.
struct Contents {
    Header header;
    unsigned char const* palette = nullptr;
    std::size_t paletteLength = 0;
    unsigned char const* transparency = nullptr;
    std::size_t transparencyLength = 0;
    std::size_t dataChunks = 0;
    std::size_t dataBytes = 0;
    // The first IDAT chunk's payload, and where its chunk begins in the file.
    unsigned char const* firstData = nullptr;
    std::size_t firstDataOffset = 0;
};

// Walks the chunks from the signature to IEND (or to the end of the file, where one without
// IEND ends), checking what the format requires of each and keeping what the decode needs.
//
// Choices where files break the standard's rules: the first PLTE and the first intact tRNS
// are taken wherever they stand before IEND, and the image data is every IDAT chunk before
// IEND in file order, whether or not other chunks come between, as stb_image takes it; a
// second IHDR is passed over. None of these can make a decode read or allocate more, and
// each lets a file load that a careless writer meant to be read. Ancillary chunks are not
// looked at, so their CRC is checked only for tRNS, the one the reader uses, which is passed
// over when its CRC is wrong.
Contents walkChunks(unsigned char const* data, int size)
{
    gi::ByteReader in(data, size, raiseTruncated);
    // An empty file may come without any buffer.
    if (in.remaining() == 0)
        raiseTruncated();
    std::size_t const signatureBytes = in.remaining() < sizeof kSignature ? in.remaining() : sizeof kSignature;
    if (std::memcmp(in.bytes(signatureBytes), kSignature, signatureBytes) != 0)
        raiseDecode(kNotPng);
    if (signatureBytes < sizeof kSignature)
        raiseTruncated();

    Contents contents;
    bool first = true;
    while (in.remaining() > 0) {
        std::size_t const offset = in.position();
        Chunk const chunk = nextChunk(in);
        bool const critical = (chunk.type[0] & 0x20) == 0;
        bool const known = isType(chunk.type, "IHDR") || isType(chunk.type, "PLTE") || isType(chunk.type, "IDAT")
            || isType(chunk.type, "IEND");
        if (first && !isType(chunk.type, "IHDR"))
            raiseDecode(kHeaderNotFirst);
        if (critical && !known)
            raiseDecode(kUnknownCriticalChunk);
        if (critical && chunkCrc(chunk.type, chunk.payload, chunk.length) != chunk.crc)
            raiseDecode(kCriticalChunkCrc);
        if (first) {
            contents.header = readHeader(chunk);
            first = false;
        } else if (isType(chunk.type, "IEND")) {
            break;
        } else if (isType(chunk.type, "IDAT")) {
            if (contents.dataChunks == 0) {
                contents.firstData = chunk.payload;
                contents.firstDataOffset = offset;
            }
            ++contents.dataChunks;
            // The chunks lie in the file, so their sum cannot pass its size.
            contents.dataBytes += chunk.length;
        } else if (isType(chunk.type, "PLTE")) {
            if (contents.palette == nullptr) {
                contents.palette = chunk.payload;
                contents.paletteLength = chunk.length;
            }
        } else if (isType(chunk.type, "tRNS")) {
            if (contents.transparency == nullptr && chunkCrc(chunk.type, chunk.payload, chunk.length) == chunk.crc) {
                contents.transparency = chunk.payload;
                contents.transparencyLength = chunk.length;
            }
        }
    }
    if (first)
        raiseDecode(kHeaderNotFirst);
    if (contents.header.colorType == kPalette && contents.palette == nullptr)
        raiseDecode(kNoPalette);
    if (contents.dataChunks == 0)
        raiseDecode(kNoImageData);
    return contents;
}

// Copies the payloads of every IDAT chunk from the first one on into one buffer: the walk
// has checked every chunk up to IEND already.
void gatherImageData(unsigned char const* data, int size, Contents const& contents, unsigned char* out)
{
    gi::ByteReader in(data, size, raiseTruncated);
    in.seek(contents.firstDataOffset);
    std::size_t copied = 0;
    while (copied < contents.dataBytes) {
        Chunk const chunk = nextChunk(in);
        if (isType(chunk.type, "IDAT")) {
            gi::copyBytes(out + copied, chunk.payload, chunk.length);
            copied += chunk.length;
        }
    }
}

// The bytes of one stored row of width pixels, its filter-type byte left out.
std::uint64_t rowBytes(Header const& h, std::uint64_t width)
{
    return (width * h.channels * h.depth + 7u) / 8u;
}

// The passes of Adam7: first column and row, and the steps between them. A file that is not
// interlaced has one pass over every pixel.
struct Pass {
    unsigned x0, y0, dx, dy;
};
Pass const kAdam7[7]
    = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
Pass const kWhole[1] = {{0, 0, 1, 1}};

// The pixels of a pass across a length of the image.
std::uint32_t passLength(std::uint32_t length, unsigned start, unsigned step)
{
    return length > start ? (length - start + step - 1) / step : 0;
}

// The bytes of the filtered image: every pass's rows, each with its filter-type byte. A
// pass without pixels has no rows at all.
std::uint64_t filteredBytes(Header const& h)
{
    Pass const* passes = h.interlaced ? kAdam7 : kWhole;
    int const count = h.interlaced ? 7 : 1;
    std::uint64_t total = 0;
    for (int p = 0; p < count; ++p) {
        std::uint64_t const w = passLength(h.width, passes[p].x0, passes[p].dx);
        std::uint64_t const rows = passLength(h.height, passes[p].y0, passes[p].dy);
        if (w != 0 && rows != 0)
            total += rows * (1 + rowBytes(h, w));
    }
    return total;
}

struct DecompressorFree {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};
struct CompressorFree {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

// Inflates the zlib stream into the first bytes of out, which has room for bytes plus
// kOverflowRoom.
//
// The stream is first inflated into exactly bytes: when it holds exactly the image, that is
// the only pass, and its Adler-32 is checked. A stream that holds more than the image (extra
// rows some writers leave, which readers ignore) stops libdeflate with its output full,
// before the stream's end, where no checksum can be checked; it is inflated once more with
// kOverflowRoom to spare, which is enough for libdeflate to have written all of the image
// before it stops again, and the rest is ignored. So no stream is ever inflated past the
// image by more than that room.
void inflateImage(unsigned char const* stream, std::size_t streamBytes, unsigned char* out, std::size_t bytes)
{
    std::unique_ptr<libdeflate_decompressor, DecompressorFree> const d(libdeflate_alloc_decompressor());
    if (!d)
        R_MemoryException_Allocation().raise();
    std::size_t produced = 0;
    libdeflate_result result = libdeflate_zlib_decompress(d.get(), stream, streamBytes, out, bytes, &produced);
    if (result == LIBDEFLATE_INSUFFICIENT_SPACE) {
        result = libdeflate_zlib_decompress(d.get(), stream, streamBytes, out, bytes + kOverflowRoom, &produced);
        if (result == LIBDEFLATE_INSUFFICIENT_SPACE)
            return;
    }
    if (result != LIBDEFLATE_SUCCESS)
        raiseDecode(kDamagedImageData);
    if (produced < bytes)
        raiseDecode(kImageDataEndsEarly);
}

// The conversion of rows to pixels, with the table of Packed rows, from the header, the
// palette and the transparency chunk. Sets alpha as the image's alpha flag.
gi::png::Conversion conversionFor(Contents const& c, G_Color (&table)[256], bool& alpha)
{
    using gi::png::Samples;
    Header const& h = c.header;
    gi::png::Conversion conversion{};
    conversion.table = table;
    conversion.bitDepth = h.depth;
    unsigned char const* trns = c.transparency;
    std::size_t const trnsLength = c.transparency != nullptr ? c.transparencyLength : 0;
    alpha = h.colorType == kGreyAlpha || h.colorType == kRgba;
    // A tRNS chunk of the wrong length for a grey or RGB image holds no colour; it is passed
    // over as libpng does, and the image has no alpha then.
    switch (h.colorType) {
    case kPalette: {
        // Entries past the palette (its length need not be a multiple of three, and it may
        // hold more than the indices reach) stay opaque black, the colour of an index past
        // the palette; tRNS entries past the palette do not apply.
        std::size_t const entries = c.paletteLength / 3 < 256 ? c.paletteLength / 3 : 256;
        for (std::size_t i = 0; i < entries; ++i) {
            table[i].m_uRed = c.palette[3 * i];
            table[i].m_uGreen = c.palette[3 * i + 1];
            table[i].m_uBlue = c.palette[3 * i + 2];
            table[i].m_uAlpha = (trns != nullptr && i < trnsLength) ? trns[i] : 255;
        }
        alpha = trns != nullptr;
        conversion.samples = Samples::Packed;
        return conversion;
    }
    case kGrey: {
        bool const keyed = trns != nullptr && trnsLength == 2;
        unsigned const key = keyed ? (static_cast<unsigned>(trns[0]) << 8) | trns[1] : 0;
        alpha = keyed;
        if (h.depth == 16) {
            conversion.samples = Samples::Grey16;
            conversion.keyed = keyed;
            conversion.key[0] = static_cast<std::uint16_t>(key);
            return conversion;
        }
        // Fewer bits than 8 are scaled exactly: v x 255 / max is a whole number for every depth.
        unsigned const levels = 1u << h.depth;
        for (unsigned v = 0; v < levels; ++v) {
            unsigned char const g = static_cast<unsigned char>(v * 255u / (levels - 1u));
            table[v].m_uRed = table[v].m_uGreen = table[v].m_uBlue = g;
            table[v].m_uAlpha = keyed && v == key ? 0 : 255;
        }
        conversion.samples = Samples::Packed;
        return conversion;
    }
    case kRgb: {
        bool const keyed = trns != nullptr && trnsLength == 6;
        alpha = keyed;
        conversion.keyed = keyed;
        for (int i = 0; keyed && i < 3; ++i)
            conversion.key[i] = static_cast<std::uint16_t>((trns[2 * i] << 8) | trns[2 * i + 1]);
        conversion.samples = h.depth == 16 ? Samples::Rgb16 : keyed ? Samples::Rgb8Keyed : Samples::Rgb8;
        return conversion;
    }
    case kGreyAlpha:
        conversion.samples = h.depth == 16 ? Samples::GreyAlpha16 : Samples::GreyAlpha8;
        return conversion;
    default:
        conversion.samples = h.depth == 16 ? Samples::Rgba16 : Samples::Rgba8;
        return conversion;
    }
}

// Unfilters every row of every pass in place and converts it into the pixel array. A row is
// converted once the next row is unfiltered: in place (see decodePNG), its pixels may then
// overwrite it.
void decodeRows(Header const& h, unsigned char* filtered, gi::png::Conversion const& conversion,
    gi::png::RowKernels const& k, G_Color* pixels)
{
    using gi::png::Unfilter;
    unsigned const bitsPerPixel = h.channels * h.depth;
    unsigned const bpp = bitsPerPixel < 8 ? 1u : bitsPerPixel / 8u;
    Unfilter const unfilters[5] = {nullptr, k.sub[bpp], k.up, k.average[bpp], k.paeth[bpp]};
    gi::png::UnfilterPair const paethPair = k.paethPair[bpp];
    gi::png::Convert const convert = k.convert[static_cast<unsigned>(conversion.samples)];

    // The row above the first row of each pass reads as zeros; the widest pass is the whole
    // width. The sizes fit, as the filtered image they are part of was allocated.
    std::size_t const widest = static_cast<std::size_t>(rowBytes(h, h.width));
    gi::CountedBlock<char> zeros(G_Image::allocateMemory(static_cast<int>(widest)));
    gi::setBytes(zeros.get(), 0, widest);
    // Pixels of a pass's row before they are spread over the image.
    gi::CountedBlock<G_Color> passRow;
    if (h.interlaced)
        passRow.reset(gi::allocateImageDataUnfilled(static_cast<int>(h.width)));

    Pass const* passes = h.interlaced ? kAdam7 : kWhole;
    int const passCount = h.interlaced ? 7 : 1;
    std::size_t const imageWidth = h.width;
    unsigned char* p = filtered;
    for (int pass = 0; pass < passCount; ++pass) {
        Pass const& s = passes[pass];
        std::size_t const w = passLength(h.width, s.x0, s.dx);
        std::size_t const rows = passLength(h.height, s.y0, s.dy);
        if (w == 0 || rows == 0)
            continue;
        std::size_t const bytes = static_cast<std::size_t>(rowBytes(h, w));
        auto emit = [&](unsigned char const* row, std::size_t j) {
            std::size_t const y = s.y0 + j * s.dy;
            if (!h.interlaced) {
                convert(row, pixels + y * imageWidth, w, conversion);
                return;
            }
            convert(row, passRow.get(), w, conversion);
            G_Color* target = pixels + y * imageWidth + s.x0;
            for (std::size_t i = 0; i < w; ++i)
                target[i * s.dx] = passRow[i];
        };
        unsigned char const* previous = reinterpret_cast<unsigned char const*>(zeros.get());
        for (std::size_t j = 0; j < rows;) {
            unsigned const type = p[0];
            unsigned char* row = p + 1;
            if (type > 4)
                raiseDecode(kUnknownFilter);
            if (type == 4 && paethPair != nullptr && j + 1 < rows && p[1 + bytes] == 4) {
                unsigned char* next = row + bytes + 1;
                paethPair(row, next, previous, bytes);
                if (j > 0)
                    emit(previous, j - 1);
                emit(row, j);
                previous = next;
                p += 2 * (1 + bytes);
                j += 2;
                continue;
            }
            if (type != 0)
                unfilters[type](row, previous, bytes);
            if (j > 0)
                emit(previous, j - 1);
            previous = row;
            p += 1 + bytes;
            ++j;
        }
        emit(previous, rows - 1);
    }
}

} // namespace

namespace gi {

DecodedImage decodePNG(char const* data, int size)
{
    return decodePNGOnPath(data, size, png::RowPath::Automatic);
}

DecodedImage decodePNGOnPath(char const* data, int size, png::RowPath path)
{
    unsigned char const* bytes = reinterpret_cast<unsigned char const*>(data);
    Contents const contents = walkChunks(bytes, size);
    Header const& h = contents.header;

    int const count = limitedPixelCount(h.width, h.height);
    std::uint64_t const filtered = filteredBytes(h);
    if (filtered > static_cast<std::uint64_t>(contents.dataBytes) * kMostInflatedPerByte)
        raiseDecode(kImageDataEndsEarly);
    // Blocks are counted in int; a filtered image beyond that cannot be had.
    if (filtered > static_cast<std::uint64_t>(INT_MAX) - kOverflowRoom)
        R_MemoryException_Allocation().raise();

    G_Color table[256];
    DecodedImage decoded;
    png::Conversion const conversion = conversionFor(contents, table, decoded.alpha);

    // One IDAT chunk is inflated where it lies; several are gathered first, since libdeflate
    // takes the whole stream at once.
    CountedBlock<char> gathered;
    unsigned char const* stream = contents.firstData;
    if (contents.dataChunks > 1) {
        gathered.reset(G_Image::allocateMemory(static_cast<int>(contents.dataBytes)));
        gatherImageData(bytes, size, contents, reinterpret_cast<unsigned char*>(gathered.get()));
        stream = reinterpret_cast<unsigned char const*>(gathered.get());
    }

    // A file that is not interlaced and whose rows are no longer than the pixels they become
    // (every layout of up to 8 bits a sample) is inflated into the end of the pixel array
    // itself, which then holds a little more than the pixels: each row is converted into the
    // front after the next row is unfiltered, and placing the rows from base on keeps every
    // row's pixels clear of the rows still to be read. A separate buffer would be as large
    // again, and its fresh pages cost about as much as the rest of the decode. Pixels of
    // rows 0 to y - 1 end at 4 x width x y bytes; row y - 1 begins at base + (y - 1) x
    // (rowBytes + 1); the difference is linear in y, so it is enough that it holds for the
    // first and the last row.
    std::uint64_t const stored = rowBytes(h, h.width);
    std::uint64_t const pixelRow = 4 * static_cast<std::uint64_t>(h.width);
    unsigned char* filteredRows = nullptr;
    CountedBlock<char> separate;
    if (!h.interlaced && stored <= pixelRow) {
        std::uint64_t const pixelEnd = pixelRow * h.height;
        std::uint64_t const lastRow = (h.height - 1) * (stored + 1);
        std::uint64_t const last = pixelEnd > lastRow ? pixelEnd - lastRow : 0;
        std::uint64_t const base = last > pixelRow ? last : pixelRow;
        std::uint64_t const blockPixels = (base + filtered + kOverflowRoom + 3) / 4;
        if (blockPixels > static_cast<std::uint64_t>(INT_MAX))
            R_MemoryException_Allocation().raise();
        decoded.pixels.reset(allocateImageDataUnfilled(static_cast<int>(blockPixels)));
        filteredRows = reinterpret_cast<unsigned char*>(decoded.pixels.get()) + base;
    } else {
        separate.reset(G_Image::allocateMemory(static_cast<int>(filtered + kOverflowRoom)));
        filteredRows = reinterpret_cast<unsigned char*>(separate.get());
    }
    inflateImage(stream, contents.dataBytes, filteredRows, static_cast<std::size_t>(filtered));
    gathered.reset(nullptr);

    // Every pixel is written by one pass or another.
    if (!decoded.pixels.get())
        decoded.pixels.reset(allocateImageDataUnfilled(count));
    decodeRows(h, filteredRows, conversion, png::rowKernels(path), decoded.pixels.get());
    decoded.width = static_cast<int>(h.width);
    decoded.height = static_cast<int>(h.height);
    return decoded;
}

char* encodePNG(G_Color const* pixels, int width, int height, bool alpha, int& size, int level, png::RowPath path)
{
    if (pixels == nullptr || width <= 0 || height <= 0)
        return nullptr;
    png::RowKernels const k = png::rowKernels(path);
    std::size_t const channels = alpha ? 4 : 3;
    std::uint64_t const rowLength = static_cast<std::uint64_t>(width) * channels;
    std::uint64_t const filteredLength = static_cast<std::uint64_t>(height) * (rowLength + 1);
    // Each row is packed between 16 bytes of padding on either side (see png::FilterRow):
    // the filters read zeros left of the first pixel, and the packing writes the row's bytes
    // alone, so the zeros stay. Two rows alternate as the current and the previous one; the
    // previous row of the first row is all zeros.
    constexpr std::size_t kPad = 16;
    if (filteredLength > static_cast<std::uint64_t>(INT_MAX) || 4 * (rowLength + kPad) > INT_MAX)
        R_MemoryException_Allocation().raise();
    std::size_t const row = static_cast<std::size_t>(rowLength);
    std::size_t const rowBlockLength = 2 * (row + kPad) + kPad;
    CountedBlock<char> filteredBlock(G_Image::allocateMemory(static_cast<int>(filteredLength)));
    CountedBlock<char> rowBlock(G_Image::allocateMemory(static_cast<int>(rowBlockLength)));
    CountedBlock<char> scratch(G_Image::allocateMemory(static_cast<int>(4 * (row + kPad))));
    unsigned char* const filtered = reinterpret_cast<unsigned char*>(filteredBlock.get());
    unsigned char* current = reinterpret_cast<unsigned char*>(rowBlock.get()) + kPad;
    unsigned char* previous = current + row + kPad;
    setBytes(rowBlock.get(), 0, rowBlockLength);
    png::Pack const pack = alpha ? k.packRgba : k.packRgb;
    png::FilterRow const filter = alpha ? k.filterRgba : k.filterRgb;
    for (int y = 0; y < height; ++y) {
        pack(pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(width), current,
            static_cast<std::size_t>(width));
        filter(current, previous, row, filtered + static_cast<std::size_t>(y) * (row + 1),
            reinterpret_cast<unsigned char*>(scratch.get()));
        unsigned char* swap = previous;
        previous = current;
        current = swap;
    }
    rowBlock.reset(nullptr);
    scratch.reset(nullptr);

    std::unique_ptr<libdeflate_compressor, CompressorFree> const c(libdeflate_alloc_compressor(level));
    if (!c)
        R_MemoryException_Allocation().raise();
    std::size_t const bound = libdeflate_zlib_compress_bound(c.get(), static_cast<std::size_t>(filteredLength));
    if (bound > static_cast<std::size_t>(INT_MAX))
        R_MemoryException_Allocation().raise();
    CountedBlock<char> compressedBlock(G_Image::allocateMemory(static_cast<int>(bound)));
    std::size_t const compressed = libdeflate_zlib_compress(
        c.get(), filtered, static_cast<std::size_t>(filteredLength), compressedBlock.get(), bound);
    // The bound is what libdeflate promises to fit.
    assert(compressed != 0);
    filteredBlock.reset(nullptr);

    // Signature, IHDR (12 + 13), one IDAT (12 + data), IEND (12).
    std::uint64_t const fileLength = 8 + 25 + 12 + static_cast<std::uint64_t>(compressed) + 12;
    if (fileLength > static_cast<std::uint64_t>(INT_MAX))
        R_MemoryException_Allocation().raise();
    char* file = G_Image::allocateMemory(static_cast<int>(fileLength));
    unsigned char* out = reinterpret_cast<unsigned char*>(file);
    std::memcpy(out, kSignature, 8);
    unsigned char* chunk = out + 8;
    putBe32(chunk, 13);
    std::memcpy(chunk + 4, "IHDR", 4);
    putBe32(chunk + 8, static_cast<std::uint32_t>(width));
    putBe32(chunk + 12, static_cast<std::uint32_t>(height));
    chunk[16] = 8; // bits per sample
    chunk[17] = static_cast<unsigned char>(alpha ? kRgba : kRgb);
    chunk[18] = 0; // deflate
    chunk[19] = 0; // adaptive filtering
    chunk[20] = 0; // not interlaced
    putBe32(chunk + 21, chunkCrc(chunk + 4, chunk + 8, 13));
    chunk += 25;
    putBe32(chunk, static_cast<std::uint32_t>(compressed));
    std::memcpy(chunk + 4, "IDAT", 4);
    copyBytes(chunk + 8, compressedBlock.get(), compressed);
    putBe32(chunk + 8 + compressed, chunkCrc(chunk + 4, chunk + 8, compressed));
    chunk += 12 + compressed;
    putBe32(chunk, 0);
    std::memcpy(chunk + 4, "IEND", 4);
    putBe32(chunk + 8, chunkCrc(chunk + 4, chunk + 8, 0));
    size = static_cast<int>(fileLength);
    return file;
}

} // namespace gi

char* G_Image::saveBufferPNG(int& size) const
{
    return gi::encodePNG(m_pImageData, m_iWidth, m_iHeight, m_bAlphaChannel, size);
}
