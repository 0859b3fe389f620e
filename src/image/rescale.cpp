// Region copy and rescaling: moving a rectangle of pixels unchanged, resampling a whole
// image onto another by area sampling, and making an image a resized copy of another.
#include <cstddef>
#include <cstring>

#include "G_Image.h"
#include "area_sample.h"
#include "image_memory.h"

void G_Image::copy(int destinationX, int destinationY, G_Image* source, int sourceX, int sourceY, int width, int height)
{
    // The caller keeps both rectangles inside their images; nothing is clipped. A rectangle
    // without rows or columns, or an image without pixels, copies nothing: a negative width
    // would otherwise become a huge byte count.
    if (source == nullptr || width <= 0 || height <= 0 || m_pImageData == nullptr || source->m_pImageData == nullptr)
        return;
    std::ptrdiff_t const destinationStride = m_iWidth;
    std::ptrdiff_t const sourceStride = source->m_iWidth;
    G_Color* to = m_pImageData + static_cast<std::ptrdiff_t>(destinationY) * destinationStride + destinationX;
    G_Color const* from = source->m_pImageData + static_cast<std::ptrdiff_t>(sourceY) * sourceStride + sourceX;
    // A row of 2^30 pixels or more has more bytes than one R_Memory::copy can count.
    std::size_t const rowBytes = static_cast<std::size_t>(width) * sizeof(G_Color);
    if (source != this) {
        for (int row = 0; row < height; ++row, to += destinationStride, from += sourceStride)
            gi::copyBytes(to, from, rowBytes);
        return;
    }
    // Within one image the two rectangles may overlap. The copy then behaves as if the
    // source rectangle were taken aside first: rows are moved from the far end when the
    // destination lies after the source, and each row is moved as a whole. Rectangles that
    // do not overlap get the same bytes as a plain row-by-row copy.
    if (to > from) {
        to += (static_cast<std::ptrdiff_t>(height) - 1) * destinationStride;
        from += (static_cast<std::ptrdiff_t>(height) - 1) * sourceStride;
        for (int row = 0; row < height; ++row, to -= destinationStride, from -= sourceStride)
            std::memmove(to, from, rowBytes);
    } else {
        for (int row = 0; row < height; ++row, to += destinationStride, from += sourceStride)
            std::memmove(to, from, rowBytes);
    }
}

void G_Image::copyWithScale(G_Image* source, float density)
{
    // Without a source there is nothing to sample; the image is left as it is.
    if (source == nullptr)
        return;
    m_bAlphaChannel = source->m_bAlphaChannel;
    // An image resampled onto itself is read while it is written, pixel after pixel, as the
    // per-pixel rule has it: no copy is taken, so nothing is allocated and nothing can fail.
    gi::resample(m_pImageData, m_iWidth, m_iHeight, *source, density);
}

G_Image::G_Image(G_Image& source, unsigned int width, unsigned int height, float density)
{
    initializeMembers();
    construct(source, width, height, density);
}

void G_Image::construct(G_Image& source, unsigned int width, unsigned int height, float density)
{
    if (&source == this)
        return;
    destruct();
    m_bConstructed = true;
    if (source.m_pImageData == nullptr)
        return;
    // A size beyond the pixel count is refused before anything is allocated; the image then
    // stays constructed and empty. Every pixel is written by the resampling, so the array is
    // not filled with opaque black first.
    int const count = gi::limitedPixelCount(width, height);
    m_pImageData = gi::allocateImageDataUnfilled(count);
    m_iWidth = static_cast<int>(width);
    m_iHeight = static_cast<int>(height);
    copyWithScale(&source, density);
}
