// The checked size arithmetic and the counted allocations, for the library's own units.
#pragma once

#include <cstddef>
#include <cstdint>

#include "G_Color.h"

namespace gi {

// The pixel count of width x height when width, height and their product each fit the
// signed 32-bit count of a pixel array and its bytes fit the address range; false otherwise. Every allocation size of
// the library is worked out through here, so that no product is ever wrapped into a short block.
bool pixelCount(std::uint64_t width, std::uint64_t height, int& count);

// The same, raising R_MemoryException_Allocation when the size does not fit. Nothing is
// counted then: no allocation was tried.
int checkedPixelCount(std::uint64_t width, std::uint64_t height);

// A counted pixel array whose pixels are left unset, for readers that write every pixel
// anyway. Given back with G_Image::releaseMemory like every other block.
G_Color* allocateImageDataUnfilled(int count);

// R_Memory::copy of a block of any size: the support library counts in unsigned int, which
// the bytes of a large pixel array can exceed on a 64-bit host, so such a block is copied in
// pieces.
void copyBytes(void* destination, void const* source, std::size_t bytes);
// R_Memory::set of a block of any size, in pieces for the same reason.
void setBytes(void* destination, char value, std::size_t bytes);

// Opaque black, the value of every pixel of a new array, as a 32-bit little-endian word.
constexpr std::uint32_t kOpaqueBlack = 0xFF000000u;

} // namespace gi
