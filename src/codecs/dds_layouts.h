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
// anything); for pixels in rows, row y begins pitch x y bytes in.
struct DdsSurface {
    DdsHeader const& header;
    unsigned char const* data;
    std::size_t size;
    std::size_t pitch;
};

struct DdsLayout {
    // How the image is stored: in the 4 x 4 blocks of codecs/block_grid.h, in rows of
    // pixels, or in a way without a decoder, which leaves the image opaque black.
    enum class Storage { None, Blocks, Pixels };
    Storage storage;
    // The bytes of a block, or of a pixel.
    std::size_t unitSize;
    // Writes every pixel of the image (header.width x header.height, row stride the width).
    void (*decode)(DdsLayout const& layout, DdsSurface const& surface, G_Color* pixels);
    // For pixels described by masks: the masks.
    PixelMasks masks;
    // Whether the decoded pixels' alpha carries meaning.
    bool alpha;
};

// The layout of a file's top-level image: by its FourCC; by `dxgiFormat`, the format code of
// the extended header, when the FourCC is "DX10"; by its masks when the FourCC is 0.
// Anything without a decoder gives a layout of Storage::None.
DdsLayout ddsLayoutOf(DdsHeader const& header, std::uint32_t dxgiFormat);

} // namespace gi
