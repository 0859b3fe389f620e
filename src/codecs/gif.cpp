// GIF: the first image of a GIF87a or GIF89a file, placed on the logical screen, with its
// transparency. Animations give their first frame; later images and every extension but
// the graphic control extension before the first image are skipped.
#include "codecs/gif.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

#include "G_Image.h"
#include "G_ImageException.h"
#include "codecs/byte_reader.h"
#include "image/image_memory.h"

namespace {

// The reader's detail texts.
char const kNotGif[] = "Not a GIF file";
char const kTruncated[] = "Truncated file";
char const kNoImage[] = "No image before the trailer";
char const kUnknownBlock[] = "Unknown block";
char const kZeroSize[] = "Image of zero width or height";
char const kBadCodeSize[] = "LZW code size outside 2 to 11";
char const kBadCode[] = "LZW code past the table's next entry";

[[noreturn]] void raiseDecode(char const* detail)
{
    G_ImageLoaderException_GIFDecode(detail).raise();
}

void raiseTruncated()
{
    raiseDecode(kTruncated);
}

constexpr unsigned kExtension = 0x21;
constexpr unsigned kImageDescriptor = 0x2C;
constexpr unsigned kTrailer = 0x3B;
constexpr unsigned kGraphicControl = 0xF9;

constexpr unsigned kHasColorTable = 0x80;
constexpr unsigned kInterlaced = 0x40;
constexpr unsigned kTableSizeBits = 0x07;
constexpr unsigned kHasTransparency = 0x01;

constexpr unsigned kMinCodeSize = 2;
constexpr unsigned kMaxCodeSize = 11;
constexpr unsigned kMaxCodeBits = 12;
constexpr unsigned kTableSize = 1u << kMaxCodeBits;

// Each copy of a string moves eight indices at a time, so the index buffer has room for
// that much beyond its end.
constexpr std::size_t kCopyChunk = 8;

// A colour table of 2^(n+1) entries of red, green, blue into colours, which start opaque
// black: an index with no entry stays so.
void readColorTable(gi::ByteReader& in, unsigned packed, G_Color (&colors)[256])
{
    std::size_t const entries = std::size_t{2} << (packed & kTableSizeBits);
    unsigned char const* p = in.bytes(entries * 3);
    for (std::size_t i = 0; i < entries; ++i, p += 3)
        colors[i].set(p[0], p[1], p[2], 255);
}

void skipSubBlocks(gi::ByteReader& in)
{
    while (unsigned length = in.u8())
        in.skip(length);
}

// The image data's sub-blocks, joined. Data that ends inside them ends the image data there:
// what is missing is decoded as pixels the image leaves unset.
struct JoinedData {
    gi::CountedBlock<unsigned char> bytes;
    std::size_t size = 0;
};

JoinedData joinSubBlocks(unsigned char const* data, std::size_t size)
{
    std::size_t total = 0;
    for (std::size_t at = 0; at < size;) {
        std::size_t const length = data[at++];
        if (length == 0)
            break;
        std::size_t const n = std::min(length, size - at);
        total += n;
        at += n;
    }
    JoinedData joined;
    // The bit reader loads eight bytes at a time, so the block has eight more, zero.
    joined.bytes.reset(reinterpret_cast<unsigned char*>(G_Image::allocateMemory(static_cast<int>(total + 8))));
    unsigned char* out = joined.bytes.get();
    for (std::size_t at = 0; at < size;) {
        std::size_t const length = data[at++];
        if (length == 0)
            break;
        std::size_t const n = std::min(length, size - at);
        std::memcpy(out, data + at, n);
        out += n;
        at += n;
    }
    std::memset(out, 0, 8);
    joined.size = total;
    return joined;
}

// Codes of up to 12 bits, least significant bit first.
class BitReader {
public:
    BitReader(unsigned char const* data, std::size_t size)
        : m_data(data)
        , m_bitsLeft(static_cast<std::uint64_t>(size) * 8)
    {
    }

    // False once the data holds fewer than width bits.
    bool read(unsigned width, unsigned& code)
    {
        if (m_bitsLeft < width)
            return false;
        if (m_count < width) {
            // Eight bytes are readable at any position within the data: the buffer has
            // eight more.
            std::uint64_t word;
            std::memcpy(&word, m_data + m_position, 8);
            word = littleEndian(word);
            m_buffer |= word << m_count;
            m_position += (63 - m_count) >> 3;
            m_count |= 56;
        }
        code = static_cast<unsigned>(m_buffer & ((1u << width) - 1u));
        m_buffer >>= width;
        m_count -= width;
        m_bitsLeft -= width;
        return true;
    }

private:
    static std::uint64_t littleEndian(std::uint64_t word)
    {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        return __builtin_bswap64(word);
#else
        return word;
#endif
    }

    unsigned char const* m_data;
    std::uint64_t m_bitsLeft;
    std::size_t m_position = 0;
    std::uint64_t m_buffer = 0;
    unsigned m_count = 0;
};

// Decodes LZW codes into out, at most count indices, and returns how many it wrote. Every
// string of the table is a run of indices already written (a code's string is its
// predecessor's followed by the first index of the next string, and that next string is
// written right after the predecessor), so the table holds each string's place and length
// in the output, and decoding a code is one forward copy. Data that ends before the
// end-of-information code ends the image there; a code past the table's next entry is
// refused.
template <typename Index> std::size_t decodeLzw(BitReader& bits, unsigned codeSize, Index* out, std::size_t count)
{
    unsigned const clear = 1u << codeSize;
    unsigned const end = clear + 1;
    std::uint32_t offsets[kTableSize];
    std::uint16_t lengths[kTableSize];

    unsigned width = codeSize + 1;
    unsigned next = clear + 2;
    bool havePrevious = false;
    std::size_t previousOffset = 0;
    std::size_t previousLength = 0;
    std::size_t at = 0;
    unsigned code = 0;
    while (at < count && bits.read(width, code)) {
        if (code == clear) {
            width = codeSize + 1;
            next = clear + 2;
            havePrevious = false;
            continue;
        }
        if (code == end)
            break;
        std::size_t length;
        std::size_t const room = count - at;
        if (code < clear) {
            out[at] = static_cast<Index>(code);
            length = 1;
        } else if (code < next) {
            length = lengths[code];
            Index const* source = out + offsets[code];
            std::size_t const n = std::min(length, room);
            for (std::size_t i = 0; i < n; i += kCopyChunk)
                std::memmove(out + at + i, source + i, kCopyChunk * sizeof(Index));
        } else if (code == next && havePrevious) {
            // The string not yet in the table: the previous one and its own first index.
            length = previousLength + 1;
            Index const* source = out + previousOffset;
            std::size_t const n = std::min(previousLength, room);
            for (std::size_t i = 0; i < n; i += kCopyChunk)
                std::memmove(out + at + i, source + i, kCopyChunk * sizeof(Index));
            if (previousLength < room)
                out[at + previousLength] = source[0];
        } else {
            raiseDecode(kBadCode);
        }
        // Once the table is full it stays as it is until the next clear code.
        if (havePrevious && next < kTableSize) {
            offsets[next] = static_cast<std::uint32_t>(previousOffset);
            lengths[next] = static_cast<std::uint16_t>(previousLength + 1);
            ++next;
            if (next == (1u << width) && width < kMaxCodeBits)
                ++width;
        }
        havePrevious = true;
        previousOffset = at;
        previousLength = length;
        at += std::min(length, room);
    }
    return at;
}

// The image's rows in the order they are stored: in order, or interlaced in four passes
// (every eighth row from 0, every eighth from 4, every fourth from 2, every second from 1).
class StoredRows {
public:
    StoredRows(std::size_t height, bool interlaced)
        : m_height(height)
        , m_interlaced(interlaced)
    {
        if (interlaced)
            skipEmptyPasses();
    }

    // The image row of the next stored row.
    std::size_t next()
    {
        std::size_t const row = m_row;
        if (!m_interlaced) {
            ++m_row;
            return row;
        }
        m_row += kSteps[m_pass];
        skipEmptyPasses();
        return row;
    }

private:
    void skipEmptyPasses()
    {
        while (m_pass < 4 && m_row >= m_height) {
            ++m_pass;
            m_row = m_pass < 4 ? kStarts[m_pass] : 0;
        }
    }

    static constexpr std::size_t kStarts[4] = {0, 4, 2, 1};
    static constexpr std::size_t kSteps[4] = {8, 8, 4, 2};
    std::size_t m_height;
    bool m_interlaced;
    std::size_t m_pass = 0;
    std::size_t m_row = 0;
};

constexpr std::size_t StoredRows::kStarts[4];
constexpr std::size_t StoredRows::kSteps[4];

struct Frame {
    std::size_t left, top, width, height;
    bool interlaced;
    unsigned codeSize;
};

// Decodes the image data into the screen's pixels, which the caller has set to transparent
// black where the image does not cover them; returns whether the data set every pixel of the
// image.
template <typename Index>
bool decodeImage(unsigned char const* data, std::size_t size, Frame const& frame, G_Color const (&colors)[256],
    G_Color* screen, std::size_t screenWidth)
{
    JoinedData joined = joinSubBlocks(data, size);
    std::size_t const count = frame.width * frame.height;
    std::uint64_t const bytes = (static_cast<std::uint64_t>(count) + kCopyChunk) * sizeof(Index);
    if (bytes > static_cast<std::uint64_t>(std::numeric_limits<int>::max()))
        R_MemoryException_Allocation().raise();
    gi::CountedBlock<char> block(G_Image::allocateMemory(static_cast<int>(bytes)));
    Index* indices = reinterpret_cast<Index*>(block.get());
    BitReader bits(joined.bytes.get(), joined.size);
    std::size_t const decoded = decodeLzw(bits, frame.codeSize, indices, count);

    G_Color const transparentBlack(0, 0, 0, 0);
    StoredRows rows(frame.height, frame.interlaced);
    for (std::size_t k = 0; k < frame.height; ++k) {
        G_Color* target = screen + (frame.top + rows.next()) * screenWidth + frame.left;
        Index const* source = indices + k * frame.width;
        std::size_t const set = std::min(frame.width, decoded > k * frame.width ? decoded - k * frame.width : 0);
        for (std::size_t x = 0; x < set; ++x) {
            unsigned const index = source[x];
            target[x] = (sizeof(Index) == 1 || index < 256) ? colors[index & 0xFFu] : G_Color();
        }
        std::fill(target + set, target + frame.width, transparentBlack);
    }
    return decoded == count;
}

} // namespace

namespace gi {

DecodedImage decodeGIF(char const* data, int size)
{
    ByteReader in(data, size, raiseTruncated);
    if (!in.has(6) || std::memcmp(data, "GIF", 3) != 0
        || (std::memcmp(data + 3, "87a", 3) != 0 && std::memcmp(data + 3, "89a", 3) != 0))
        raiseDecode(kNotGif);
    in.skip(6);
    std::size_t const screenWidth = in.u16le();
    std::size_t const screenHeight = in.u16le();
    unsigned const screenFlags = in.u8();
    // The background colour and the aspect ratio: browsers show the uncovered screen as
    // transparent whatever the background index says, and so does this reader.
    in.skip(2);
    G_Color globalColors[256];
    if (screenFlags & kHasColorTable)
        readColorTable(in, screenFlags, globalColors);

    // Up to the first image: extensions are skipped through their sub-blocks, and the last
    // graphic control extension gives the transparency index.
    int transparent = -1;
    for (;;) {
        unsigned const block = in.u8();
        if (block == kImageDescriptor)
            break;
        if (block == kTrailer)
            raiseDecode(kNoImage);
        if (block != kExtension)
            raiseDecode(kUnknownBlock);
        unsigned const label = in.u8();
        if (label == kGraphicControl) {
            unsigned const length = in.u8();
            if (length == 0)
                continue;
            unsigned char const* fields = in.bytes(length);
            if (length >= 4)
                transparent = (fields[0] & kHasTransparency) ? fields[3] : -1;
        }
        skipSubBlocks(in);
    }

    Frame frame;
    frame.left = in.u16le();
    frame.top = in.u16le();
    frame.width = in.u16le();
    frame.height = in.u16le();
    unsigned const imageFlags = in.u8();
    frame.interlaced = (imageFlags & kInterlaced) != 0;
    G_Color colors[256];
    if (imageFlags & kHasColorTable)
        readColorTable(in, imageFlags, colors);
    else
        std::copy(globalColors, globalColors + 256, colors);
    frame.codeSize = in.u8();
    if (frame.width == 0 || frame.height == 0)
        raiseDecode(kZeroSize);
    if (frame.codeSize < kMinCodeSize || frame.codeSize > kMaxCodeSize)
        raiseDecode(kBadCodeSize);
    if (transparent >= 0)
        colors[transparent] = G_Color(0, 0, 0, 0);

    // The screen is at least as large as the first image where it lies, so that an image
    // larger than the screen is not cut.
    std::size_t const width = std::max(screenWidth, frame.left + frame.width);
    std::size_t const height = std::max(screenHeight, frame.top + frame.height);
    int const pixelCount = limitedPixelCount(width, height);

    DecodedImage decoded;
    decoded.pixels.reset(allocateImageDataUnfilled(pixelCount));
    bool const covers = frame.left == 0 && frame.top == 0 && frame.width == width && frame.height == height;
    if (!covers)
        std::memset(static_cast<void*>(decoded.pixels.get()), 0, static_cast<std::size_t>(pixelCount) * 4);
    unsigned char const* imageData = reinterpret_cast<unsigned char const*>(data) + in.position();
    std::size_t const imageSize = in.remaining();
    bool const whole = frame.codeSize <= 8
        ? decodeImage<std::uint8_t>(imageData, imageSize, frame, colors, decoded.pixels.get(), width)
        : decodeImage<std::uint16_t>(imageData, imageSize, frame, colors, decoded.pixels.get(), width);
    decoded.width = static_cast<int>(width);
    decoded.height = static_cast<int>(height);
    // The alpha bytes carry meaning when the image can show through: a transparency index,
    // used or not, a screen the image does not cover, or data that ends early.
    decoded.alpha = transparent >= 0 || !covers || !whole;
    return decoded;
}

} // namespace gi
