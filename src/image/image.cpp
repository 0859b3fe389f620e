/*
 * Builds, copies, clears and releases an image, which owns its pixel array, DDS block and bitmap
 * handle. The constructors here put the members in a known empty state, then run a construct
 * overload. Except when copying from itself, an overload first empties the image through destruct,
 * so one object can be constructed repeatedly.
 */
#include <cstring>

#include "G_Image.h"
#include "G_ImageException.h"
#include "image_memory.h"

G_Image::G_Image()
{
    // Must come first: construct calls destruct, which reads m_bConstructed and could otherwise
    // release unset pointers.
    initializeMembers();
    construct();
}

G_Image::G_Image(unsigned int width, unsigned int height)
{
    initializeMembers();
    construct(width, height);
}

G_Image::G_Image(G_Image const& source)
{
    initializeMembers();
    construct(source);
}

G_Image::~G_Image()
{
    destruct();
}

G_Image& G_Image::operator=(G_Image const& source)
{
    construct(source);
    return *this;
}

void G_Image::initializeMembers()
{
    m_bConstructed = false;
    m_pImageData = nullptr;
    m_pDIBBits = nullptr;
    m_hDIB = nullptr;
    m_pDdsFormatData = nullptr;
    m_uDdsFormatSize = 0;
    m_iWidth = 0;
    m_iHeight = 0;
    m_bAlphaChannel = false;
}

void G_Image::destruct()
{
    if (!m_bConstructed)
        return;
    releaseMemory(m_pImageData);
    if (m_hDIB != nullptr)
        DeleteObject(m_hDIB);
    releaseMemory(m_pDdsFormatData);
    // Nulls the pointers and clears the flag, so a second destruct releases nothing twice.
    initializeMembers();
}

void G_Image::construct()
{
    destruct();
    m_bConstructed = true;
}

void G_Image::construct(unsigned int width, unsigned int height)
{
    gi::constructOrReset(*this, [&] {
        // A width or height beyond int, or a product beyond the pixel count, is refused
        // before anything is allocated.
        G_Color* pixels = allocateImageData(gi::checkedPixelCount(width, height));
        // Reached only once the allocation has succeeded: 65536 x 65536 is 2^32 pixels, which
        // raises earlier and leaves the image not constructed.
        m_iWidth = static_cast<int>(width);
        m_iHeight = static_cast<int>(height);
        m_pImageData = pixels;
    });
}

void G_Image::construct(G_Image const& source)
{
    // Without this, destruct would release the very pixels about to be copied.
    if (&source == this)
        return;
    destruct();
    // If an allocation below raises, the image stays constructed but empty, its old contents gone.
    m_bConstructed = true;
    if (source.m_pImageData != nullptr) {
        int count
            = gi::checkedPixelCount(static_cast<unsigned>(source.m_iWidth), static_cast<unsigned>(source.m_iHeight));
        // Every pixel is overwritten by the copy, so the array is not filled first.
        m_pImageData = gi::allocateImageDataUnfilled(count);
        gi::copyBytes(m_pImageData, source.m_pImageData, static_cast<std::size_t>(count) * sizeof(G_Color));
        m_iWidth = source.m_iWidth;
        m_iHeight = source.m_iHeight;
        m_bAlphaChannel = source.m_bAlphaChannel;
    } else if (source.m_pDdsFormatData != nullptr) {
        m_pDdsFormatData = allocateMemory(static_cast<int>(source.m_uDdsFormatSize));
        R_Memory::copy(m_pDdsFormatData, source.m_pDdsFormatData, source.m_uDdsFormatSize);
        m_uDdsFormatSize = source.m_uDdsFormatSize;
        m_bAlphaChannel = source.m_bAlphaChannel;
    }
}

void G_Image::clear()
{
    if (m_pImageData == nullptr)
        return;
    // One fill per row; a row of 2^30 pixels or more is filled in pieces.
    std::size_t rowBytes = static_cast<std::size_t>(m_iWidth) * sizeof(G_Color);
    // Zero bytes clear alpha too, unlike the opaque black of a new array.
    for (int y = 0; y < m_iHeight; ++y)
        gi::setBytes(m_pImageData + static_cast<std::ptrdiff_t>(y) * m_iWidth, 0, rowBytes);
}
