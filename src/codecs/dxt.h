// The DDS header record and the DXT1, DXT3 and DXT5 block decoders of the DDS codec.
//
// Pixels are handled as little-endian 32-bit words, 0xAARRGGBB, the in-memory layout of
// G_Color: a table entry is one such word and every pixel is written with one 4-byte store.
#pragma once

#include <cstddef>
#include <cstdint>

#include "G_Color.h"

namespace gi {

// The 124 bytes that follow the magic of a DDS file, field by field, each a 32-bit
// little-endian number.
struct DdsHeader {
    std::uint32_t size;
    std::uint32_t flags;
    std::uint32_t height;
    std::uint32_t width;
    std::uint32_t pitchOrLinearSize;
    std::uint32_t depth;
    std::uint32_t mipMapCount;
    std::uint32_t reserved1[11];
    struct PixelFormat {
        std::uint32_t size;
        std::uint32_t flags;
        std::uint32_t fourCC;
        std::uint32_t rgbBitCount;
        std::uint32_t redMask;
        std::uint32_t greenMask;
        std::uint32_t blueMask;
        std::uint32_t alphaMask;
    } pixelFormat;
    std::uint32_t caps[4];
    std::uint32_t reserved2;
};

constexpr std::size_t kDdsMagicSize = 4;
constexpr std::size_t kDdsHeaderSize = 124;
// Where the blocks of the top-level image begin.
constexpr std::size_t kDdsDataOffset = kDdsMagicSize + kDdsHeaderSize;

constexpr std::size_t kDxt1BlockSize = 8;
constexpr std::size_t kDxt3BlockSize = 16;
constexpr std::size_t kDxt5BlockSize = 16;

// The bytes of block data that a width x height image of blocks of blockSize bytes holds:
// ceil(width / 4) x ceil(height / 4) blocks, the blocks at the right and bottom edges only
// partly inside the image. A size beyond 64 bits gives the largest 64-bit value.
std::uint64_t dxtDataSize(std::uint32_t width, std::uint32_t height, std::size_t blockSize);

// ---- the block steps ----

// The four entries of the colour table of a colour block (8 bytes).
void buildColorTable(unsigned char const* colorBlock, std::uint32_t table[4]);
// Writes the 16 pixels of a colour block from its index bytes and its colour table; stride
// is the row length of the pixel array in pixels.
void writeColorBlock(
    unsigned char const* colorBlock, std::uint32_t const table[4], G_Color* topLeft, std::ptrdiff_t stride);
// Replaces the alpha of the 16 pixels from a DXT3 alpha block (8 bytes).
void mergeExplicitAlpha(unsigned char const* alphaBlock, G_Color* topLeft, std::ptrdiff_t stride);
// The eight entries of the alpha table of a DXT5 alpha block that begins with a0 and a1.
void buildAlphaTable(std::uint8_t a0, std::uint8_t a1, std::uint8_t table[8]);
// Replaces the alpha of the 16 pixels from a DXT5 alpha block (8 bytes).
void mergeInterpolatedAlpha(unsigned char const* alphaBlock, G_Color* topLeft, std::ptrdiff_t stride);

// ---- the decoders ----

// Each decodes the top-level image of header.width x header.height pixels from the blocks
// at `blocks` into `pixels` (row stride the width). At most `available` bytes are read:
// whole blocks past them are not decoded and their pixels are left as they were. Pixels of
// the edge blocks that fall outside the image are not written.
void decompressDXT1(DdsHeader const& header, unsigned char const* blocks, std::size_t available, G_Color* pixels);
void decompressDXT3(DdsHeader const& header, unsigned char const* blocks, std::size_t available, G_Color* pixels);
void decompressDXT5(DdsHeader const& header, unsigned char const* blocks, std::size_t available, G_Color* pixels);

// The decoders choose at run time between a portable path and, where the processor has
// SSSE3, a vector path with the same results. Tests and benchmarks name the path.
enum class DxtPath { Automatic, Portable, Ssse3 };
bool dxtPathAvailable(DxtPath path);
// As the decoders above, on the named path; a path that is not available falls back to
// the portable one.
void decompressDXT(DxtPath path, std::uint32_t fourCC, DdsHeader const& header, unsigned char const* blocks,
    std::size_t available, G_Color* pixels);

// The FourCC values as 32-bit little-endian numbers.
constexpr std::uint32_t makeFourCC(char a, char b, char c, char d)
{
    return static_cast<std::uint32_t>(static_cast<unsigned char>(a))
        | (static_cast<std::uint32_t>(static_cast<unsigned char>(b)) << 8)
        | (static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << 16)
        | (static_cast<std::uint32_t>(static_cast<unsigned char>(d)) << 24);
}
constexpr std::uint32_t kFourCC_DXT1 = makeFourCC('D', 'X', 'T', '1');
constexpr std::uint32_t kFourCC_DXT3 = makeFourCC('D', 'X', 'T', '3');
constexpr std::uint32_t kFourCC_DXT5 = makeFourCC('D', 'X', 'T', '5');

} // namespace gi
