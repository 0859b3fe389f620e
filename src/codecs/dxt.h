// The block decoders of the DXT family of the DDS codec: DXT1 (BC1), DXT3 (BC2, DXT2),
// DXT5 (BC3, DXT4), and the one- and two-channel layouts that grew out of the DXT5 alpha
// block, BC4 (ATI1) and BC5 (ATI2), unsigned and signed.
//
// Pixels are handled as little-endian 32-bit words, 0xAARRGGBB, the in-memory layout of
// G_Color: a table entry is one such word and every pixel is written with one 4-byte store.
#pragma once

#include <cstddef>
#include <cstdint>

#include "G_Color.h"
#include "codecs/block_grid.h"
#include "codecs/dds_header.h"

namespace gi {

constexpr std::size_t kDxt1BlockSize = 8;
constexpr std::size_t kDxt3BlockSize = 16;
constexpr std::size_t kDxt5BlockSize = 16;
constexpr std::size_t kBc4BlockSize = 8;
constexpr std::size_t kBc5BlockSize = 16;

// Each decodes the top-level image of header.width x header.height pixels from the blocks
// at `blocks` into `pixels` (row stride the width). The `size` bytes at `blocks` hold the
// whole grid (blockDataSize in codecs/block_grid.h); the container makes sure of that before
// it allocates the pixels. Pixels of the edge blocks that fall outside the image are not
// written.
//
// DXT1 keeps both colour modes, the three-colour one with its transparent yellow. DXT3 and
// DXT5 colour blocks always hold four colours: their alpha comes from the alpha block, and
// their writers order the endpoints freely.
void decompressDXT1(DdsHeader const& header, unsigned char const* blocks, std::size_t size, G_Color* pixels);
void decompressDXT3(DdsHeader const& header, unsigned char const* blocks, std::size_t size, G_Color* pixels);
void decompressDXT5(DdsHeader const& header, unsigned char const* blocks, std::size_t size, G_Color* pixels);

// The layouts by name. BC4 gives grey pixels and BC5 red and green with blue 0; both opaque.
enum class DxtLayout { Dxt1, Dxt3, Dxt5, Bc4, Bc4Signed, Bc5, Bc5Signed };
std::size_t dxtBlockSize(DxtLayout layout);

// As the decoders above, for any layout and on the named path. DXT1, DXT3 and DXT5 have an
// SSSE3 path; BC4 and BC5, rarer and with fewer channels, have the portable one only.
void decompressDXT(BlockPath path, DxtLayout layout, DdsHeader const& header, unsigned char const* blocks,
    std::size_t size, G_Color* pixels);

// The decoder of a layout on the best path, in the form of the three above.
template <DxtLayout layout>
void decompressDxtLayout(DdsHeader const& header, unsigned char const* blocks, std::size_t size, G_Color* pixels)
{
    decompressDXT(BlockPath::Automatic, layout, header, blocks, size, pixels);
}

} // namespace gi
