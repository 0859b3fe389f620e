// Where images made with new live: the library's own heap, through its global operators,
// so that the block goes back to the heap it came from whatever heap the host has.
#include "G_Image.h"

void* G_Image::operator new(std::size_t size)
{
    return ::operator new(size);
}

void* G_Image::operator new[](std::size_t size)
{
    return ::operator new[](size);
}

void* G_Image::operator new(std::size_t size, std::nothrow_t const& nothrow) noexcept
{
    return ::operator new(size, nothrow);
}

void* G_Image::operator new[](std::size_t size, std::nothrow_t const& nothrow) noexcept
{
    return ::operator new[](size, nothrow);
}

void G_Image::operator delete(void* block) noexcept
{
    ::operator delete(block);
}

void G_Image::operator delete[](void* block) noexcept
{
    ::operator delete[](block);
}

void G_Image::operator delete(void* block, std::nothrow_t const& nothrow) noexcept
{
    ::operator delete(block, nothrow);
}

void G_Image::operator delete[](void* block, std::nothrow_t const& nothrow) noexcept
{
    ::operator delete[](block, nothrow);
}
