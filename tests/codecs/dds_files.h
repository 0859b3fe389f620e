// DDS files built field by field for the tests of the container and its layouts.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "G_Image.h"
#include "G_ImageException.h"
#include "codecs/block_paths.h"
#include "codecs/dds_header.h"
#include "common/counters.h"

using Bytes = std::vector<unsigned char>;

inline std::string const kNotDds = "Failed to decode DDS image: \"Not a valid DDS file\"";
inline std::string const kTruncated = "Failed to decode DDS image: \"Truncated DDS file\"";

inline void put32(Bytes& bytes, std::size_t offset, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[offset + std::size_t(i)] = static_cast<unsigned char>(value >> (8 * i));
}

struct DdsFields {
    std::uint32_t fourCC = gi::kFourCC_DXT1;
    std::uint32_t width = 4;
    std::uint32_t height = 4;
    std::uint32_t rgbBitCount = 0;
    std::uint32_t alphaMask = 0;
    std::uint32_t mipMapCount = 0;
    // The pixel-format flags; by default FOURCC with a FourCC, RGB and ALPHAPIXELS without.
    std::uint32_t formatFlags = ~0u;
    // The colour masks of uncompressed files; by default those of 8-bit BGR.
    std::uint32_t redMask = 0x00FF0000;
    std::uint32_t greenMask = 0x0000FF00;
    std::uint32_t blueMask = 0x000000FF;
    // The pitch or linear size field; by default the length of the surface.
    std::uint32_t pitch = ~0u;
    // The format code of the extended header, written when the FourCC is "DX10".
    std::uint32_t dxgiFormat = 0;
};

// A DDS file: the magic, the 124-byte header, the extended header if any, then the surface.
inline Bytes ddsFile(DdsFields const& f, Bytes const& surface)
{
    Bytes file(128, 0);
    std::memcpy(file.data(), "DDS ", 4); // magic
    put32(file, 4, 124); // header size
    put32(file, 8, 0x1007 | (f.mipMapCount ? 0x20000u : 0)); // caps, height, width, pixel format (+ mipmaps)
    put32(file, 12, f.height);
    put32(file, 16, f.width);
    put32(file, 20, f.pitch != ~0u ? f.pitch : std::uint32_t(surface.size())); // pitch or linear size
    put32(file, 28, f.mipMapCount);
    put32(file, 76, 32); // pixel format size
    put32(file, 80, f.formatFlags != ~0u ? f.formatFlags : f.fourCC != 0 ? 0x4u : 0x41u);
    put32(file, 84, f.fourCC);
    put32(file, 88, f.rgbBitCount);
    if (f.fourCC == 0) {
        put32(file, 92, f.redMask);
        put32(file, 96, f.greenMask);
        put32(file, 100, f.blueMask);
    }
    put32(file, 104, f.alphaMask);
    put32(file, 108, 0x1000 | (f.mipMapCount ? 0x400008u : 0)); // texture (+ complex, mipmap)
    if (f.fourCC == gi::kFourCC_DX10) {
        file.resize(148, 0);
        put32(file, 128, f.dxgiFormat);
        put32(file, 132, 3); // a 2D texture
        put32(file, 140, 1); // array size
    }
    file.insert(file.end(), surface.begin(), surface.end());
    return file;
}

// A raw DDS image loaded from a buffer.
inline void loadBuffer(G_Image& image, Bytes const& file)
{
    Bytes copy = file;
    image.construct(G_Image::DDS, reinterpret_cast<char*>(copy.data()), int(copy.size()));
}

inline std::uint32_t field(Bytes const& file, std::size_t offset)
{
    return file[offset] | file[offset + 1] << 8 | file[offset + 2] << 16 | std::uint32_t(file[offset + 3]) << 24;
}

// A little-endian number of `bytes` bytes appended to a surface.
inline void append(Bytes& surface, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        surface.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

inline std::uint32_t argb(unsigned a, unsigned r, unsigned g, unsigned b)
{
    return a << 24 | r << 16 | g << 8 | b;
}

// What the decompressing copy made of a file: the alpha flag and the pixels as 0xAARRGGBB,
// or the decode error's message.
struct DdsDecode {
    bool alpha = false;
    std::vector<std::uint32_t> pixels;
    std::string error;
    bool operator==(DdsDecode const& o) const { return alpha == o.alpha && pixels == o.pixels && error == o.error; }
};

inline DdsDecode decodeDds(Bytes const& file)
{
    DdsDecode result;
    G_Image loaded;
    loadBuffer(loaded, file);
    try {
        G_Image image(loaded, true);
        result.alpha = image.containsAlphaChannel();
        for (int i = 0; i < image.width() * image.height(); ++i)
            result.pixels.push_back(word(image[i]));
    } catch (G_ImageLoaderException_DDSDecode* error) {
        result.error = error->getErrorMessage();
    }
    return result;
}

// A file of the format code of the extended header (or, with `fourCC`, of that FourCC) with
// the given size and surface.
inline Bytes layoutFile(std::uint32_t fourCC, std::uint32_t dxgiFormat, std::uint32_t width, std::uint32_t height,
    Bytes const& surface, std::uint32_t pitch = ~0u)
{
    DdsFields fields;
    fields.fourCC = fourCC;
    fields.dxgiFormat = dxgiFormat;
    fields.width = width;
    fields.height = height;
    fields.pitch = pitch;
    return ddsFile(fields, surface);
}

inline Bytes readSampleFile(std::string const& name)
{
    std::string path = std::string(GIMAGE_SOURCE_DIR "/samples/") + name;
    Bytes bytes;
    if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
        unsigned char buffer[4096];
        std::size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
            bytes.insert(bytes.end(), buffer, buffer + got);
        std::fclose(file);
    }
    return bytes;
}

// What a sample made from another one must show: which of the source's channels it keeps.
enum class SampleView {
    All, // every channel
    Colour, // red, green and blue; alpha 255
    Red, // red alone
    RedGreen, // red and green, blue 0
    Alpha, // black with the source's alpha
    Grey, // the source's green as grey
    Bit, // red 255 where the source's green is at least 128, else 0
};

inline std::uint32_t viewOf(SampleView view, std::uint32_t source)
{
    std::uint32_t const r = source >> 16 & 0xFF, g = source >> 8 & 0xFF, b = source & 0xFF, a = source >> 24;
    switch (view) {
    case SampleView::All:
        return source;
    case SampleView::Colour:
        return argb(255, r, g, b);
    case SampleView::Red:
        return argb(255, r, 0, 0);
    case SampleView::RedGreen:
        return argb(255, r, g, 0);
    case SampleView::Alpha:
        return argb(a, 0, 0, 0);
    case SampleView::Grey:
        return argb(255, g, g, g);
    case SampleView::Bit:
        return argb(255, g >= 128 ? 255 : 0, 0, 0);
    }
    return source;
}

// The largest difference of any channel between two decodes of the same size, and the mean
// difference over every channel.
struct SampleDifference {
    unsigned largest = 0;
    double mean = 0;
};

inline SampleDifference differenceOf(std::vector<std::uint32_t> const& a, std::vector<std::uint32_t> const& b)
{
    SampleDifference d;
    double total = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        for (int shift = 0; shift < 32; shift += 8) {
            int const x = static_cast<int>(a[i] >> shift & 0xFF), y = static_cast<int>(b[i] >> shift & 0xFF);
            unsigned const diff = static_cast<unsigned>(x > y ? x - y : y - x);
            d.largest = diff > d.largest ? diff : d.largest;
            total += diff;
        }
    }
    d.mean = a.empty() ? 0 : total / double(4 * a.size());
    return d;
}

struct MadeSample {
    char const* file;
    char const* source; // the ImageMagick file whose pixels it holds
    SampleView view;
    unsigned largest; // the largest channel difference the layout's precision allows
    double mean; // and the mean one
};

// Each sample decodes to its source's pixels, as far as its layout keeps them.
inline void expectMadeSamples(std::vector<MadeSample> const& samples)
{
    for (MadeSample const& s : samples) {
        SCOPED_TRACE(s.file);
        DdsDecode const decoded = decodeDds(readSampleFile(s.file));
        DdsDecode const source = decodeDds(readSampleFile(s.source));
        ASSERT_EQ(decoded.error, "");
        ASSERT_EQ(decoded.pixels.size(), source.pixels.size());
        std::vector<std::uint32_t> expected;
        for (std::uint32_t p : source.pixels)
            expected.push_back(viewOf(s.view, p));
        SampleDifference const d = differenceOf(decoded.pixels, expected);
        EXPECT_LE(d.largest, s.largest);
        EXPECT_LE(d.mean, s.mean);
    }
}

// A layout's decode of a small surface, with the pixels and the alpha flag it must give.
struct LayoutCase {
    char const* what;
    std::uint32_t fourCC;
    std::uint32_t dxgiFormat;
    std::uint32_t width, height;
    Bytes surface;
    std::vector<std::uint32_t> expected; // 0xAARRGGBB
    bool alpha;
    std::uint32_t pitch = ~0u; // the pitch field; by default the surface's length
};

inline void expectLayouts(std::vector<LayoutCase> const& cases)
{
    for (LayoutCase const& k : cases) {
        SCOPED_TRACE(k.what);
        CounterCheck counters;
        DdsDecode const decoded = decodeDds(layoutFile(k.fourCC, k.dxgiFormat, k.width, k.height, k.surface, k.pitch));
        EXPECT_EQ(decoded.error, "");
        EXPECT_EQ(decoded.alpha, k.alpha);
        EXPECT_EQ(decoded.pixels, k.expected);
        EXPECT_TRUE(counters.balanced());
    }
}
