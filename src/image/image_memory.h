// The checked size arithmetic and the counted allocations, for the library's own units.
#pragma once

#include <cstddef>
#include <cstdint>

#include "G_Color.h"
#include "G_Image.h"

namespace gi {

// The pixel count of width x height when width, height and their product each fit the
// signed 32-bit count of a pixel array and its bytes fit the address range; false otherwise. Every allocation size of
// the library is worked out through here, so that no product is ever wrapped into a short block.
bool pixelCount(std::uint64_t width, std::uint64_t height, int& count);

// The same, raising R_MemoryException_Allocation when the size does not fit. Nothing is
// counted then: no allocation was tried.
int checkedPixelCount(std::uint64_t width, std::uint64_t height);

// The same for the pixel array of a load, a decompression, a bitmap import or a scaled
// construction, which is also held to the process-wide pixel limit (G_Image::setPixelLimit):
// a count above it raises R_MemoryException_Allocation too. Each of those paths calls this
// from the header, before it allocates anything.
int limitedPixelCount(std::uint64_t width, std::uint64_t height);

// A counted pixel array whose pixels are left unset, for readers that write every pixel
// anyway. Given back with G_Image::releaseMemory like every other block.
G_Color* allocateImageDataUnfilled(int count);

// R_Memory::copy of a block of any size: the support library counts in unsigned int, which
// the bytes of a large pixel array can exceed on a 64-bit host, so such a block is copied in
// pieces.
void copyBytes(void* destination, void const* source, std::size_t bytes);
// R_Memory::set of a block of any size, in pieces for the same reason.
void setBytes(void* destination, char value, std::size_t bytes);

// Owns a block from the counted allocations until it is handed on with release(); on every
// other way out, an error included, the block goes back through the counted release.
template <typename T> class CountedBlock {
public:
    CountedBlock() = default;
    explicit CountedBlock(T* block)
        : m_block(block)
    {
    }
    ~CountedBlock() { G_Image::releaseMemory(m_block); }
    CountedBlock(CountedBlock const&) = delete;
    CountedBlock& operator=(CountedBlock const&) = delete;
    // A block changes hands whole: readers return it inside their result.
    CountedBlock(CountedBlock&& other) noexcept
        : m_block(other.release())
    {
    }
    CountedBlock& operator=(CountedBlock&& other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }

    T* get() const { return m_block; }
    T& operator[](std::size_t i) const { return m_block[i]; }
    // Gives back the block held so far and holds the new one.
    void reset(T* block)
    {
        G_Image::releaseMemory(m_block);
        m_block = block;
    }
    T* release()
    {
        T* block = m_block;
        m_block = nullptr;
        return block;
    }

private:
    T* m_block = nullptr;
};

// The frame of a construct operation that fills the image: the image is emptied and marked
// constructed, then filled; when filling raises, everything taken so far is given back, the
// image ends not constructed, and the same error passes on.
template <typename Fill> void constructOrReset(G_Image& image, Fill&& fill)
{
    image.construct();
    try {
        fill();
    } catch (...) {
        image.destruct();
        throw;
    }
}

// Opaque black, the value of every pixel of a new array, as a 32-bit little-endian word.
constexpr std::uint32_t kOpaqueBlack = 0xFF000000u;

} // namespace gi
