// Building PNG files in tests: chunks with their CRC, zlib streams, the rows of an image of
// any colour type and depth at the file's own sample values, the filters and the passes of
// Adam7, all written out plainly from the format's rules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <libdeflate.h>

namespace png_files {

using Bytes = std::vector<unsigned char>;

inline void put32(Bytes& out, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<unsigned char>(v >> shift));
}

// A chunk: length, type, payload and the CRC of type and payload; crcChange is added to the
// CRC, so that a test can make it wrong.
inline Bytes chunk(char const* type, Bytes const& payload, std::uint32_t crcChange = 0)
{
    Bytes out;
    put32(out, static_cast<std::uint32_t>(payload.size()));
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), payload.begin(), payload.end());
    // libdeflate_crc32 takes a null buffer as a call for the initial value.
    std::uint32_t crc = libdeflate_crc32(0, type, 4);
    if (!payload.empty())
        crc = libdeflate_crc32(crc, payload.data(), payload.size());
    put32(out, crc + crcChange);
    return out;
}

struct Header {
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    unsigned depth = 8;
    unsigned colorType = 2;
    unsigned compression = 0;
    unsigned filter = 0;
    unsigned interlace = 0;
};

inline Bytes ihdrPayload(Header const& h)
{
    Bytes p;
    put32(p, h.width);
    put32(p, h.height);
    p.push_back(static_cast<unsigned char>(h.depth));
    p.push_back(static_cast<unsigned char>(h.colorType));
    p.push_back(static_cast<unsigned char>(h.compression));
    p.push_back(static_cast<unsigned char>(h.filter));
    p.push_back(static_cast<unsigned char>(h.interlace));
    return p;
}

inline Bytes signature()
{
    return {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
}

// The signature and the chunks, in order.
inline Bytes file(std::vector<Bytes> const& chunks)
{
    Bytes out = signature();
    for (Bytes const& c : chunks)
        out.insert(out.end(), c.begin(), c.end());
    return out;
}

inline Bytes zlib(Bytes const& data, int level = 6)
{
    libdeflate_compressor* c = libdeflate_alloc_compressor(level);
    Bytes out(libdeflate_zlib_compress_bound(c, data.size()));
    out.resize(libdeflate_zlib_compress(c, data.data(), data.size(), out.data(), out.size()));
    libdeflate_free_compressor(c);
    return out;
}

// A zlib stream of stored blocks of at most 65535 bytes (uncompressed, so that a test knows
// where each byte of the data lies in it).
inline Bytes storedZlib(Bytes const& data)
{
    Bytes out{0x78, 0x01}; // deflate, 32 KB window, no dictionary; 0x7801 is a multiple of 31
    std::size_t i = 0;
    do {
        std::size_t const n = data.size() - i < 65535 ? data.size() - i : 65535;
        bool const last = i + n == data.size();
        out.push_back(last ? 1 : 0); // BFINAL, BTYPE 00
        out.push_back(static_cast<unsigned char>(n));
        out.push_back(static_cast<unsigned char>(n >> 8));
        out.push_back(static_cast<unsigned char>(~n));
        out.push_back(static_cast<unsigned char>(~n >> 8));
        out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(i),
            data.begin() + static_cast<std::ptrdiff_t>(i + n));
        i += n;
    } while (i < data.size());
    put32(out, libdeflate_adler32(1, data.data(), data.size()));
    return out;
}

inline unsigned channels(unsigned colorType)
{
    switch (colorType) {
    case 0:
    case 3:
        return 1;
    case 4:
        return 2;
    case 2:
        return 3;
    default:
        return 4;
    }
}

// An image at the file's own sample values: channels(colorType) samples a pixel, row 0 first.
struct Image {
    Header header;
    std::vector<std::uint16_t> samples;
    std::uint16_t sample(std::uint32_t x, std::uint32_t y, unsigned c) const
    {
        return samples[(static_cast<std::size_t>(y) * header.width + x) * channels(header.colorType) + c];
    }
};

inline std::size_t rowBytes(Header const& h, std::uint32_t width)
{
    return (static_cast<std::size_t>(width) * channels(h.colorType) * h.depth + 7) / 8;
}

inline unsigned bytesPerPixel(Header const& h)
{
    unsigned const bits = channels(h.colorType) * h.depth;
    return bits < 8 ? 1 : bits / 8;
}

// The stored bytes of the pixels x0, x0 + dx, ... of row y: samples big-endian, those of
// fewer than 8 bits packed from the highest bit down.
inline Bytes packRow(Image const& image, std::uint32_t y, std::uint32_t x0, std::uint32_t dx)
{
    Header const& h = image.header;
    Bytes row;
    unsigned bitsUsed = 0;
    for (std::uint32_t x = x0; x < h.width; x += dx) {
        for (unsigned c = 0; c < channels(h.colorType); ++c) {
            std::uint16_t const v = image.sample(x, y, c);
            if (h.depth == 16) {
                row.push_back(static_cast<unsigned char>(v >> 8));
                row.push_back(static_cast<unsigned char>(v));
            } else if (h.depth == 8) {
                row.push_back(static_cast<unsigned char>(v));
            } else {
                if (bitsUsed == 0)
                    row.push_back(0);
                bitsUsed += h.depth;
                row.back() = static_cast<unsigned char>(row.back() | (v << (8 - bitsUsed)));
                if (bitsUsed == 8)
                    bitsUsed = 0;
            }
        }
    }
    return row;
}

inline unsigned paeth(unsigned a, unsigned b, unsigned c)
{
    int const p = static_cast<int>(a + b) - static_cast<int>(c);
    int const pa = p > static_cast<int>(a) ? p - static_cast<int>(a) : static_cast<int>(a) - p;
    int const pb = p > static_cast<int>(b) ? p - static_cast<int>(b) : static_cast<int>(b) - p;
    int const pc = p > static_cast<int>(c) ? p - static_cast<int>(c) : static_cast<int>(c) - p;
    if (pa <= pb && pa <= pc)
        return a;
    return pb <= pc ? b : c;
}

// The filter-type byte and the filtered bytes of row against the row above (empty above the
// first row), as the standard defines each filter.
inline Bytes filterRow(Bytes const& row, Bytes const& above, unsigned type, unsigned bpp)
{
    Bytes out{static_cast<unsigned char>(type)};
    for (std::size_t i = 0; i < row.size(); ++i) {
        unsigned const a = i >= bpp ? row[i - bpp] : 0;
        unsigned const b = above.empty() ? 0 : above[i];
        unsigned const c = i >= bpp && !above.empty() ? above[i - bpp] : 0;
        unsigned predictor = 0;
        switch (type) {
        case 1:
            predictor = a;
            break;
        case 2:
            predictor = b;
            break;
        case 3:
            predictor = (a + b) / 2;
            break;
        case 4:
            predictor = paeth(a, b, c);
            break;
        default:
            break;
        }
        out.push_back(static_cast<unsigned char>(row[i] - predictor));
    }
    return out;
}

struct Pass {
    std::uint32_t x0, y0, dx, dy;
};
inline std::vector<Pass> passes(bool interlaced)
{
    if (!interlaced)
        return {{0, 0, 1, 1}};
    return {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
}

// The filtered data of the whole image, every pass's rows in turn, row n of all the rows
// written taking filter filterOf(n).
template <typename FilterOf> Bytes filteredData(Image const& image, FilterOf filterOf)
{
    Header const& h = image.header;
    Bytes out;
    unsigned n = 0;
    for (Pass const& p : passes(h.interlace == 1)) {
        if (p.x0 >= h.width || p.y0 >= h.height)
            continue;
        Bytes above;
        for (std::uint32_t y = p.y0; y < h.height; y += p.dy) {
            Bytes const row = packRow(image, y, p.x0, p.dx);
            Bytes const filtered = filterRow(row, above, filterOf(n++), bytesPerPixel(h));
            out.insert(out.end(), filtered.begin(), filtered.end());
            above = row;
        }
    }
    return out;
}

inline Bytes filteredData(Image const& image)
{
    return filteredData(image, [](unsigned) { return 0u; });
}

// A whole file: IHDR, the chunks given, the image data in one IDAT, IEND.
inline Bytes fileOf(Header const& h, Bytes const& stream, std::vector<Bytes> const& before = {})
{
    std::vector<Bytes> chunks{chunk("IHDR", ihdrPayload(h))};
    chunks.insert(chunks.end(), before.begin(), before.end());
    chunks.push_back(chunk("IDAT", stream));
    chunks.push_back(chunk("IEND", {}));
    return file(chunks);
}

} // namespace png_files
