// The Windows bitmap bridge: a 32-bit top-down DIB section made from an image's pixels, and
// an image read from any bitmap handle.
//
// A 32-bit top-down DIB has exactly the layout of the pixel array (rows of width x 4 bytes
// with no gap, row 0 first, blue, green, red and a fourth byte), so both directions move
// the bytes as one block with no per-pixel work.
#include <cstddef>
#include <cstdint>

#include "G_Image.h"
#include "G_ImageException.h"
#include "image_memory.h"

namespace {

// Lends the screen's device context and gives it back on every way out, at the latest when
// the guard goes, so that an error never keeps it.
class ScreenDC {
public:
    ScreenDC()
        : m_dc(GetDC(nullptr))
    {
    }
    ~ScreenDC() { release(); }
    ScreenDC(ScreenDC const&) = delete;
    ScreenDC& operator=(ScreenDC const&) = delete;

    HDC get() const { return m_dc; }
    void release()
    {
        if (!m_lent)
            return;
        m_lent = false;
        ReleaseDC(nullptr, m_dc);
    }

private:
    HDC m_dc;
    bool m_lent = true;
};

void clearHeader(BITMAPINFO& info)
{
    R_Memory::set(&info, 0, static_cast<unsigned int>(sizeof(BITMAPINFO)));
    info.bmiHeader.biSize = static_cast<DWORD>(sizeof(BITMAPINFOHEADER));
}

} // namespace

G_Image::G_Image(HBITMAP source)
{
    initializeMembers();
    construct(source);
}

HBITMAP G_Image::getDIB()
{
    if (m_hDIB != nullptr)
        return m_hDIB;
    return makeDIB();
}

HBITMAP G_Image::makeDIB()
{
    // Without a pixel array (an empty image, or raw DDS data that carries only a size) there
    // is nothing to take a snapshot of, and a bitmap of unset pixels would show whatever the
    // platform left in it; so no bitmap is made and the result is null, as when the platform
    // refuses one. Every later call looks again.
    if (m_pImageData == nullptr)
        return nullptr;
    // Every pixel array was allocated through the same count, so this only recovers it.
    int count = 0;
    if (!gi::pixelCount(static_cast<std::uint64_t>(m_iWidth), static_cast<std::uint64_t>(m_iHeight), count))
        return nullptr;

    BITMAPINFO info;
    clearHeader(info);
    info.bmiHeader.biWidth = m_iWidth;
    // Rows from the top down, the order of the pixel array.
    info.bmiHeader.biHeight = -m_iHeight;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;

    // The members are packed, so the platform writes the address into a local first.
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    // Without a handle there is no bitmap that could own the memory, so none is kept.
    m_pDIBBits = bitmap != nullptr ? bits : nullptr;
    if (m_pDIBBits != nullptr)
        gi::copyBytes(m_pDIBBits, m_pImageData, static_cast<std::size_t>(count) * sizeof(G_Color));
    m_hDIB = bitmap;
    return m_hDIB;
}

void G_Image::construct(HBITMAP source)
{
    gi::constructOrReset(*this, [&] {
        ScreenDC screen;
        BITMAPINFO info;
        clearHeader(info);
        int lines = GetDIBits(screen.get(), source, 0, 0, nullptr, &info, DIB_RGB_COLORS);
        // The platform reports failure with 0; a negative result is no line count either.
        if (lines <= 0) {
            screen.release();
            destruct();
            return;
        }

        // A top-down source reports a negative height. Its rows are as sound as any other's:
        // the read below asks for rows from the top down whatever order the source keeps,
        // so its absolute height is taken. A size that does not fit a pixel array (a
        // negative width included) is refused with the allocation error, as the sized
        // construct refuses it, before anything is allocated.
        std::int64_t queriedHeight = info.bmiHeader.biHeight;
        std::int64_t queriedWidth = info.bmiHeader.biWidth;
        std::uint64_t height = static_cast<std::uint64_t>(queriedHeight < 0 ? -queriedHeight : queriedHeight);
        if (queriedWidth < 0)
            R_MemoryException_Allocation().raise();
        int count = gi::limitedPixelCount(static_cast<std::uint64_t>(queriedWidth), height);
        gi::CountedBlock<G_Color> pixels(allocateImageData(count));
        int const rows = static_cast<int>(height);

        info.bmiHeader.biHeight = -rows;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        info.bmiHeader.biSizeImage = 0;
        info.bmiHeader.biClrUsed = 0;
        info.bmiHeader.biClrImportant = 0;

        // The read writes one row of width x 4 bytes per line, so it is never asked for more
        // lines than the array has rows, whatever count the query gave.
        UINT readLines = static_cast<UINT>(lines < rows ? lines : rows);
        if (readLines > 0)
            GetDIBits(screen.get(), source, 0, readLines, pixels.get(), &info, DIB_RGB_COLORS);
        screen.release();
        m_pImageData = pixels.release();
        m_iWidth = static_cast<int>(queriedWidth);
        m_iHeight = rows;
    });
}
