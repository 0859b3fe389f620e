#include <algorithm>
#include <atomic>
#include <limits>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>

#include <cstdint>
#endif

#include "G_Image.h"
#include "G_ImageException.h"
#include "image_memory.h"

namespace gi {

bool pixelCount(std::uint64_t width, std::uint64_t height, int& count)
{
    constexpr std::uint64_t kMaxCount = static_cast<std::uint64_t>(std::numeric_limits<int>::max());
    constexpr std::uint64_t kMaxBytes = static_cast<std::uint64_t>(std::numeric_limits<std::size_t>::max());
    // Width and height are stored as int, so each must fit one, even when the other is 0.
    if (width > kMaxCount || height > kMaxCount)
        return false;
    // Divide before multiplying, so that the test itself cannot overflow.
    if (width != 0 && height > kMaxCount / width)
        return false;
    std::uint64_t n = width * height;
    if (n > kMaxCount || n > kMaxBytes / sizeof(G_Color))
        return false;
    count = static_cast<int>(n);
    return true;
}

int checkedPixelCount(std::uint64_t width, std::uint64_t height)
{
    int count = 0;
    if (!pixelCount(width, height, count))
        R_MemoryException_Allocation().raise();
    return count;
}

namespace {

// Read by every load on any thread. A host sets it at start-up, before loading; it is atomic
// so that a change while threads load is seen whole by each of them.
std::atomic<int> pixelLimit{std::numeric_limits<int>::max()};

} // namespace

int limitedPixelCount(std::uint64_t width, std::uint64_t height)
{
    int count = checkedPixelCount(width, height);
    if (count > pixelLimit.load(std::memory_order_relaxed))
        R_MemoryException_Allocation().raise();
    return count;
}

// The largest piece handed to the support library at once: a round size below its count's
// limit.
constexpr std::size_t kPiece = std::size_t{1} << 30;

void copyBytes(void* destination, void const* source, std::size_t bytes)
{
    auto* to = static_cast<unsigned char*>(destination);
    auto const* from = static_cast<unsigned char const*>(source);
    while (bytes > 0) {
        std::size_t piece = bytes < kPiece ? bytes : kPiece;
        R_Memory::copy(to, from, static_cast<unsigned int>(piece));
        to += piece;
        from += piece;
        bytes -= piece;
    }
}

void setBytes(void* destination, char value, std::size_t bytes)
{
    auto* to = static_cast<unsigned char*>(destination);
    while (bytes > 0) {
        std::size_t piece = bytes < kPiece ? bytes : kPiece;
        R_Memory::set(to, value, static_cast<unsigned int>(piece));
        to += piece;
        bytes -= piece;
    }
}

namespace {

void countBlock(int& counter)
{
    // The counters are the support library's plain ints (R_Memory.h); every thread adds to
    // them atomically, so that none of its additions is lost.
    __atomic_fetch_add(&counter, 1, __ATOMIC_RELAXED);
}

void* countedBlock(std::size_t bytes)
{
    void* block = ::operator new[](bytes, std::nothrow);
    countBlock(R_Memory::sm_iNewCount);
    if (block == nullptr)
        R_MemoryException_Allocation().raise();
    return block;
}

// A fresh block for a large image costs more in page faults than in writing its
// pixels: one fault per 4 KB page, 16384 for a 4096 x 4096 image. Where the kernel offers
// transparent huge pages on request, the block's whole 2 MB pages are asked to be huge,
// which cuts the faults five hundredfold (pixel arrays, file buffers and saved files alike). Only advice: where it is
// refused nothing changes.
void adviseLargeBlock(void* block, std::size_t bytes)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::size_t kHugePage = std::size_t{2} << 20;
    if (bytes < 2 * kHugePage)
        return;
    std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(block);
    std::uintptr_t first = (begin + kHugePage - 1) & ~static_cast<std::uintptr_t>(kHugePage - 1);
    std::uintptr_t last = (begin + bytes) & ~static_cast<std::uintptr_t>(kHugePage - 1);
    if (last > first)
        madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
    (void)block;
    (void)bytes;
#endif
}

} // namespace

G_Color* allocateImageDataUnfilled(int count)
{
    // A count no block can hold is an allocation that could not be had: counted, then raised.
    if (count < 0 || static_cast<std::uint64_t>(count) > std::numeric_limits<std::size_t>::max() / sizeof(G_Color)) {
        countBlock(R_Memory::sm_iNewCount);
        R_MemoryException_Allocation().raise();
    }
    std::size_t bytes = static_cast<std::size_t>(count) * sizeof(G_Color);
    void* block = countedBlock(bytes);
    adviseLargeBlock(block, bytes);
    return static_cast<G_Color*>(block);
}

} // namespace gi

G_Color* G_Image::allocateImageData(int count)
{
    G_Color* pixels = gi::allocateImageDataUnfilled(count);
    std::fill_n(pixels, count, G_Color());
    return pixels;
}

char* G_Image::allocateMemory(int count)
{
    // A negative count is an allocation that could not be had: counted, then raised.
    if (count < 0) {
        gi::countBlock(R_Memory::sm_iNewCount);
        R_MemoryException_Allocation().raise();
    }
    void* block = gi::countedBlock(static_cast<std::size_t>(count));
    gi::adviseLargeBlock(block, static_cast<std::size_t>(count));
    return static_cast<char*>(block);
}

void G_Image::setPixelLimit(int limit)
{
    gi::pixelLimit.store(limit < 0 ? 0 : limit, std::memory_order_relaxed);
}

int G_Image::getPixelLimit()
{
    return gi::pixelLimit.load(std::memory_order_relaxed);
}

void G_Image::releaseMemory(void* block)
{
    if (block == nullptr)
        return;
    ::operator delete[](block);
    gi::countBlock(R_Memory::sm_iDeleteCount);
}
