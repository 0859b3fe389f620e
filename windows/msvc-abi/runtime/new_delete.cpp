// operator new and delete in all their forms, over ucrtbase.dll's heap, as Microsoft's static
// run-time library gives them to every module. Blocks from every module come from the one
// heap of the process, so a block made in one module may be freed in another.
#include <malloc.h>
#include <new>
#include <stdlib.h>

namespace std {

nothrow_t const nothrow = nothrow_t();

namespace {
new_handler volatile currentHandler = nullptr;
}

new_handler __cdecl set_new_handler(new_handler handler) noexcept
{
    new_handler const previous = currentHandler;
    currentHandler = handler;
    return previous;
}

new_handler __cdecl get_new_handler() noexcept
{
    return currentHandler;
}

} // namespace std

namespace {

// Asks the new handler for memory until the block can be had; without a handler the
// allocation fails with std::bad_alloc, as the language asks.
template <typename Allocate> void* allocateOrThrow(Allocate allocate)
{
    for (;;) {
        if (void* block = allocate())
            return block;
        std::new_handler const handler = std::get_new_handler();
        if (handler == nullptr)
            throw std::bad_alloc();
        handler();
    }
}

void* allocate(size_t size)
{
    return allocateOrThrow([size] { return malloc(size == 0 ? 1 : size); });
}

void* allocate(size_t size, std::align_val_t alignment)
{
    size_t const align = static_cast<size_t>(alignment);
    return allocateOrThrow([size, align] { return _aligned_malloc(size == 0 ? 1 : size, align); });
}

// The nothrow forms: the same allocation, with the failure as a null pointer.
template <typename... Arguments> void* allocateOrNull(Arguments... arguments) noexcept
{
    try {
        return allocate(arguments...);
    } catch (...) {
        return nullptr;
    }
}

} // namespace

// Every form is a weak definition, so that a module which replaces some of them (a fuzz
// target counting its allocations) keeps its own and takes the others from here.
#define GI_REPLACEABLE __attribute__((weak))

GI_REPLACEABLE void* __cdecl operator new(size_t size)
{
    return allocate(size);
}
GI_REPLACEABLE void* __cdecl operator new[](size_t size)
{
    return allocate(size);
}
GI_REPLACEABLE void* __cdecl operator new(size_t size, std::nothrow_t const&) noexcept
{
    return allocateOrNull(size);
}
GI_REPLACEABLE void* __cdecl operator new[](size_t size, std::nothrow_t const&) noexcept
{
    return allocateOrNull(size);
}

GI_REPLACEABLE void __cdecl operator delete(void* block) noexcept
{
    free(block);
}
GI_REPLACEABLE void __cdecl operator delete[](void* block) noexcept
{
    free(block);
}
GI_REPLACEABLE void __cdecl operator delete(void* block, std::nothrow_t const&) noexcept
{
    free(block);
}
GI_REPLACEABLE void __cdecl operator delete[](void* block, std::nothrow_t const&) noexcept
{
    free(block);
}
GI_REPLACEABLE void __cdecl operator delete(void* block, size_t) noexcept
{
    free(block);
}
GI_REPLACEABLE void __cdecl operator delete[](void* block, size_t) noexcept
{
    free(block);
}

// Over-aligned blocks come from the aligned heap functions and must go back to them.
GI_REPLACEABLE void* __cdecl operator new(size_t size, std::align_val_t alignment)
{
    return allocate(size, alignment);
}
GI_REPLACEABLE void* __cdecl operator new[](size_t size, std::align_val_t alignment)
{
    return allocate(size, alignment);
}
GI_REPLACEABLE void* __cdecl operator new(size_t size, std::align_val_t alignment, std::nothrow_t const&) noexcept
{
    return allocateOrNull(size, alignment);
}
GI_REPLACEABLE void* __cdecl operator new[](size_t size, std::align_val_t alignment, std::nothrow_t const&) noexcept
{
    return allocateOrNull(size, alignment);
}
GI_REPLACEABLE void __cdecl operator delete(void* block, std::align_val_t) noexcept
{
    _aligned_free(block);
}
GI_REPLACEABLE void __cdecl operator delete[](void* block, std::align_val_t) noexcept
{
    _aligned_free(block);
}
GI_REPLACEABLE void __cdecl operator delete(void* block, std::align_val_t, std::nothrow_t const&) noexcept
{
    _aligned_free(block);
}
GI_REPLACEABLE void __cdecl operator delete[](void* block, std::align_val_t, std::nothrow_t const&) noexcept
{
    _aligned_free(block);
}
GI_REPLACEABLE void __cdecl operator delete(void* block, size_t, std::align_val_t) noexcept
{
    _aligned_free(block);
}
GI_REPLACEABLE void __cdecl operator delete[](void* block, size_t, std::align_val_t) noexcept
{
    _aligned_free(block);
}
