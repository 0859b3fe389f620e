// The BC7 block decoder of the DDS codec: 16-byte blocks in eight modes, with one to three
// subsets chosen from fixed partition tables, p-bits, channel rotation and two index sets.
#pragma once

#include <cstddef>

#include "G_Color.h"
#include "codecs/block_grid.h"
#include "codecs/dds_header.h"

namespace gi {

constexpr std::size_t kBc7BlockSize = 16;

// Decodes the top-level image of header.width x header.height pixels from the blocks at
// `blocks` into `pixels` (row stride the width). The `size` bytes at `blocks` hold the whole
// grid (blockDataSize in codecs/block_grid.h). A block of the reserved mode (no mode bit in
// its first byte) gives transparent black pixels.
void decompressBC7(DdsHeader const& header, unsigned char const* blocks, std::size_t size, G_Color* pixels);
// The same on the named path.
void decompressBC7(
    BlockPath path, DdsHeader const& header, unsigned char const* blocks, std::size_t size, G_Color* pixels);

} // namespace gi
