// The layouts of a DDS file's top-level image: how each FourCC, format code of the extended
// header or set of masks stores its pixels, and the decoder that reads them. A new layout is
// one row of the table in dds_layouts.cpp, and a new way of storing pixels one decoder of
// the form of DdsLayout::decode.
#pragma once

#include <cstddef>
#include <cstdint>

#include "G_Color.h"
#include "codecs/dds_header.h"
#include "codecs/pixel_masks.h"

namespace gi {

// The bytes of a top-level image as the container hands them to a decoder: `size` bytes at
// `data`, which hold the whole image (the container refuses shorter data before it allocates
// anything); for pixels in rows, row y begins pitch x y bytes in, and for planes the second
// plane begins pitch x height bytes in, its rows pitch bytes apart too.
struct DdsSurface {
    DdsHeader const& header;
    unsigned char const* data;
    std::size_t size;
    std::size_t pitch;
};

// Calls row(stored, out, width, y) for each pixel row y of the surface: stored is the row's
// first byte (of its luma plane, for planes), out its first pixel.
template <typename Row> void forEachDdsRow(DdsSurface const& surface, G_Color* pixels, Row row)
{
    std::size_t const width = surface.header.width;
    std::size_t const height = surface.header.height;
    for (std::size_t y = 0; y < height; ++y)
        row(surface.data + y * surface.pitch, pixels + y * width, width, y);
}

struct DdsLayout {
    // How the image is stored: in blocks of unitWidth x unitHeight pixels (the 4 x 4 blocks of
    // codecs/block_grid.h, or ASTC's larger ones); in rows of units, each unitWidth pixels
    // side by side (one pixel, a pair of pixels that share their chroma, or eight one-bit
    // pixels); in two planes, a row of luma samples for each pixel row and then a row of
    // interleaved chroma pairs for every unitHeight pixel rows, one pair for every unitWidth
    // pixels; or in a way without a decoder, which leaves the image opaque black.
    enum class Storage { None, Blocks, Rows, Planes };
    Storage storage;
    // The bytes of a block, of a unit of a row, or of one sample of a plane.
    std::size_t unitSize;
    std::uint32_t unitWidth;
    std::uint32_t unitHeight;
    // Writes every pixel of the image (header.width x header.height, row stride the width).
    void (*decode)(DdsLayout const& layout, DdsSurface const& surface, G_Color* pixels);
    // For pixels described by masks: the masks.
    PixelMasks masks;
    // For decoders that read several layouts: which one this is.
    unsigned variant;
    // Whether the decoded pixels' alpha carries meaning.
    bool alpha;
};

// The layout of a file's top-level image: by its FourCC; by `dxgiFormat`, the format code of
// the extended header, when the FourCC is "DX10"; by its masks when the FourCC is 0.
// Anything without a decoder gives a layout of Storage::None.
DdsLayout ddsLayoutOf(DdsHeader const& header, std::uint32_t dxgiFormat);

// The bytes the top-level image of the layout takes, and the pitch its decoder reads its rows
// with, given the bytes that follow the headers. Rows and planes follow the header's pitch
// field where it is plausible (at least a packed row, and every row at that pitch inside the
// data) and are packed otherwise. A size beyond 64 bits gives the largest 64-bit value,
// which no data reaches; a layout without a decoder takes nothing.
struct DdsSurfaceSize {
    std::uint64_t bytes;
    std::uint64_t pitch;
};
DdsSurfaceSize ddsSurfaceSize(DdsLayout const& layout, DdsHeader const& header, std::size_t available);

} // namespace gi
