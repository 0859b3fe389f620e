// A host with a heap of its own, as a host built against another C run time than the
// library's (any debug build) has: its global operator new and delete take blocks from a
// private arena, each marked, and a delete of a block without the mark (one made by another
// heap) stops the program. Images made with new by this host come from the library's heap
// and go back to it, so this heap never sees them; the host's own blocks stay in its heap.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "G_Image.h"
#include "R_Memory.h"
#include "common/check.h"

namespace {

std::uint32_t const kMark = 0x48656170; // "Heap"
std::size_t const kHeader = 16;

alignas(16) unsigned char arena[1 << 20];
std::size_t used = 0;
int allocations = 0;
int releases = 0;

void* allocate(std::size_t size)
{
    std::size_t const rounded = (size + kHeader + 15) / 16 * 16;
    if (rounded > sizeof arena - used)
        return nullptr;
    unsigned char* block = arena + used;
    used += rounded;
    std::memcpy(block, &kMark, sizeof kMark);
    ++allocations;
    return block + kHeader;
}

void release(void* pointer)
{
    if (pointer == nullptr)
        return;
    unsigned char* block = static_cast<unsigned char*>(pointer) - kHeader;
    std::uint32_t mark = 0;
    if (block >= arena && block < arena + sizeof arena)
        std::memcpy(&mark, block, sizeof mark);
    if (mark != kMark) {
        std::printf("the host's heap was given a block it did not make: %p\n", pointer);
        std::fflush(stdout);
        std::abort();
    }
    std::memset(block, 0, sizeof mark);
    ++releases;
}

void* allocateOrThrow(std::size_t size)
{
    if (void* block = allocate(size))
        return block;
    throw std::bad_alloc();
}

} // namespace

void* operator new(std::size_t size)
{
    return allocateOrThrow(size);
}
void* operator new[](std::size_t size)
{
    return allocateOrThrow(size);
}
void* operator new(std::size_t size, std::nothrow_t const&) noexcept
{
    return allocate(size);
}
void* operator new[](std::size_t size, std::nothrow_t const&) noexcept
{
    return allocate(size);
}
void operator delete(void* block) noexcept
{
    release(block);
}
void operator delete[](void* block) noexcept
{
    release(block);
}
void operator delete(void* block, std::size_t) noexcept
{
    release(block);
}
void operator delete[](void* block, std::size_t) noexcept
{
    release(block);
}
void operator delete(void* block, std::nothrow_t const&) noexcept
{
    release(block);
}
void operator delete[](void* block, std::nothrow_t const&) noexcept
{
    release(block);
}

namespace {

struct HostImage : G_Image {
    HostImage()
        : G_Image(3, 2)
    {
    }
    int extra = 7;
};

// Runs what the library does with an image made by new, and tells how many of the host's
// own blocks it took. On Windows every module has its own operator new, and images take the
// library's; elsewhere the process has one, which is the host's.
template <typename Use> int hostBlocksTakenBy(Use use)
{
    int const before = allocations;
    int const outstanding = allocations - releases;
    use();
    GI_CHECK_EQ(allocations - releases, outstanding);
    return allocations - before;
}

#if defined(_WIN32)
int const kBlocksOfAnImage = 0;
#else
int const kBlocksOfAnImage = -1;
#endif

void checkBlocks(int taken)
{
    if (kBlocksOfAnImage >= 0)
        GI_CHECK_EQ(taken, kBlocksOfAnImage);
}

} // namespace

GI_TEST(Heap_TheHostsOwnBlocksStayInItsHeap)
{
    int const before = allocations;
    int const outstanding = allocations - releases;
    // Called by name: a new-expression whose block nothing uses may be left out.
    void* block = ::operator new(sizeof(int));
    GI_CHECK_EQ(allocations, before + 1);
    ::operator delete(block);
    GI_CHECK_EQ(allocations - releases, outstanding);
}

GI_TEST(Heap_ImagesMadeWithNewGoBackToTheLibrarysHeap)
{
    int const newCount = R_Memory::sm_iNewCount;
    int const deleteCount = R_Memory::sm_iDeleteCount;
    checkBlocks(hostBlocksTakenBy([] {
        G_Image* image = new G_Image(64, 32);
        image->clear();
        GI_CHECK_EQ(image->width(), 64);
        delete image;
    }));
    checkBlocks(hostBlocksTakenBy([] {
        G_Image* images = new G_Image[3];
        images[1].construct(8, 8);
        GI_CHECK(images[1].width() == 8 && images[2].width() == 0);
        delete[] images;
    }));
    checkBlocks(hostBlocksTakenBy([] {
        G_Image* image = new (std::nothrow) G_Image(2, 2);
        GI_CHECK(image != nullptr);
        delete image;
    }));
    // A host's class derived from the image takes the image's operators too, and a delete
    // through the base runs the host's destructor before the library frees the block.
    checkBlocks(hostBlocksTakenBy([] {
        G_Image* image = new HostImage;
        GI_CHECK_EQ(static_cast<HostImage*>(image)->extra, 7);
        delete image;
    }));
    // Placement puts the image in the host's own memory.
    checkBlocks(hostBlocksTakenBy([] {
        alignas(G_Image) unsigned char storage[sizeof(G_Image)];
        G_Image* image = new (storage) G_Image(4, 4);
        GI_CHECK(reinterpret_cast<unsigned char*>(image) == storage);
        image->~G_Image();
    }));
    // One pixel array for each image of a size.
    GI_CHECK_EQ(R_Memory::sm_iNewCount - newCount, 5);
    GI_CHECK_EQ(R_Memory::sm_iDeleteCount - deleteCount, 5);
}

int main()
{
    return gi_check::runAll();
}
