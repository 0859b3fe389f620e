// The grid of 4 x 4 blocks that every block-compressed DDS layout shares: how many bytes a
// top-level image of blocks takes, and the walk that decodes them into the pixel array.
#pragma once

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include "G_Color.h"
#include "image/cpu_features.h"

// The block decoders store pixels as little-endian 32-bit words.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "The block decoders store pixels as little-endian 32-bit words"
#endif

// The vector kernels are compiled for x86 only, and not at all in the portable build; each
// is a function compiled for SSSE3 alone, so that the rest of the library runs anywhere.
#if !defined(GIMAGE_PORTABLE) && (defined(__x86_64__) || defined(__i386__))
#define GI_BLOCK_X86 1
#include <emmintrin.h>
#include <tmmintrin.h>
#define GI_SSSE3 __attribute__((target("ssse3")))
#else
#define GI_BLOCK_X86 0
#endif

namespace gi {

inline void storePixel(G_Color* pixel, std::uint32_t word)
{
    std::memcpy(static_cast<void*>(pixel), &word, sizeof word);
}

// The block decoders choose at run time between a portable path and, where the processor
// has SSSE3, a vector path with the same results. Tests and benchmarks name the path; a
// path that is not available falls back to the portable one.
enum class BlockPath { Automatic, Portable, Ssse3 };

// Whether the vector path runs here: compiled in, offered by the processor and not switched
// off (setVectorPaths).
inline bool blockVectorPath()
{
#if GI_BLOCK_X86
    return cpuHas(CpuFeature::Ssse3);
#else
    return false;
#endif
}

inline bool blockPathAvailable(BlockPath path)
{
    return path != BlockPath::Ssse3 || blockVectorPath();
}

// The bytes of block data that a width x height image of blocks of blockSize bytes holds:
// ceil(width / 4) x ceil(height / 4) blocks, the blocks at the right and bottom edges only
// partly inside the image. A size beyond 64 bits gives the largest 64-bit value.
inline std::uint64_t blockDataSize(std::uint32_t width, std::uint32_t height, std::size_t blockSize)
{
    std::uint64_t columns = (static_cast<std::uint64_t>(width) + 3) / 4;
    std::uint64_t rows = (static_cast<std::uint64_t>(height) + 3) / 4;
    // 2^30 x 2^30 blocks of 16 bytes would be 2^64; a size that large is given as the
    // largest value, which no data reaches.
    std::uint64_t blocks = columns * rows;
    if (blockSize != 0 && blocks > std::numeric_limits<std::uint64_t>::max() / blockSize)
        return std::numeric_limits<std::uint64_t>::max();
    return blocks * blockSize;
}

// A kernel's row of whole blocks as a plain loop over its block step, for kernels that need
// no row loop of their own.
template <typename Kernel> struct BlockRow {
    static void row(unsigned char const* blocks, std::size_t count, G_Color* out, std::ptrdiff_t stride)
    {
        for (std::size_t i = 0; i < count; ++i)
            Kernel::block(blocks + i * Kernel::kBlockSize, out + 4 * i, stride);
    }
};

#if GI_BLOCK_X86
// The same loop compiled for SSSE3, so that a vector kernel's block step is inlined into it.
template <typename Kernel> struct Ssse3BlockRow {
    GI_SSSE3 static void row(unsigned char const* blocks, std::size_t count, G_Color* out, std::ptrdiff_t stride)
    {
        for (std::size_t i = 0; i < count; ++i)
            Kernel::block(blocks + i * Kernel::kBlockSize, out + 4 * i, stride);
    }
};
#endif

// Decodes the grid of a width x height image. The grid is ceil(width / 4) x ceil(height / 4)
// blocks, as DDS writers store it: a width or height that is not a multiple of 4 ends in
// blocks that reach past the image, and only their pixels inside it are written. Whole
// blocks go straight into the pixel array; an edge block is decoded into a 4 x 4 scratch
// block first and the part inside copied out. The loop over the whole blocks of a block row
// is the kernel's own, so that a vector kernel runs it compiled for its instruction set
// while the walk stays portable.
//
// The caller has made sure that the data holds the whole grid (the container refuses
// shorter data before it allocates the pixels), so nothing here counts bytes.
template <typename Kernel>
void walkGrid(
    std::uint32_t width32, std::uint32_t height32, unsigned char const* blocks, std::size_t size, G_Color* pixels)
{
    assert(blockDataSize(width32, height32, Kernel::kBlockSize) <= size);
    (void)size;
    std::size_t const width = width32;
    std::size_t const height = height32;
    if (width == 0 || height == 0)
        return;
    std::size_t const columns = (width + 3) / 4;
    std::size_t const rows = (height + 3) / 4;
    std::size_t const wholeColumns = width / 4;
    std::ptrdiff_t const stride = static_cast<std::ptrdiff_t>(width);

    unsigned char const* block = blocks;
    for (std::size_t by = 0; by < rows; ++by) {
        G_Color* rowStart = pixels + 4 * by * width;
        std::size_t pixelRows = std::min<std::size_t>(4, height - 4 * by);
        std::size_t whole = pixelRows == 4 ? wholeColumns : 0;
        Kernel::row(block, whole, rowStart, stride);
        block += whole * Kernel::kBlockSize;
        for (std::size_t bx = whole; bx < columns; ++bx, block += Kernel::kBlockSize) {
            G_Color scratch[16];
            Kernel::block(block, scratch, 4);
            std::size_t pixelColumns = std::min<std::size_t>(4, width - 4 * bx);
            for (std::size_t y = 0; y < pixelRows; ++y)
                std::memcpy(
                    static_cast<void*>(rowStart + y * width + 4 * bx), scratch + 4 * y, pixelColumns * sizeof(G_Color));
        }
    }
}

// Decodes the grid with the vector kernel where the path allows it and the processor has
// it, else with the portable one. Name the kernels with GI_BLOCK_KERNELS(portable, vector),
// which leaves the vector kernel out where it is not compiled.
#if GI_BLOCK_X86
#define GI_BLOCK_KERNELS(portable, vector) portable, vector
template <typename Portable, typename Vector>
void walkGridOnPath(BlockPath path, std::uint32_t width, std::uint32_t height, unsigned char const* blocks,
    std::size_t size, G_Color* pixels)
{
    if (path != BlockPath::Portable && blockVectorPath())
        walkGrid<Vector>(width, height, blocks, size, pixels);
    else
        walkGrid<Portable>(width, height, blocks, size, pixels);
}
#else
#define GI_BLOCK_KERNELS(portable, vector) portable
template <typename Portable>
void walkGridOnPath(BlockPath, std::uint32_t width, std::uint32_t height, unsigned char const* blocks, std::size_t size,
    G_Color* pixels)
{
    walkGrid<Portable>(width, height, blocks, size, pixels);
}
#endif

} // namespace gi
