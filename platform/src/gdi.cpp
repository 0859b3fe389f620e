// GDI stand-ins: a small in-memory model of the bitmap calls the image library makes.
//
// The model, written from what the library needs of each call and, where it has to choose,
// from documented Win32 behaviour:
//
// - A bitmap is an entry in a table behind an opaque handle. Handles are numbers that are
//   never handed out twice, so a deleted handle stays refused for good; an unknown, deleted
//   or null handle is refused by every call (GetDIBits returns 0, DeleteObject FALSE).
// - CreateDIBSection makes a device-independent bitmap as a plain BITMAPINFOHEADER (biSize
//   40) describes it: 1, 4, 8, 16, 24 or 32 bits per pixel, BI_RGB, one plane, a width
//   above 0, a height other than 0 (negative for rows from the top down, positive for rows
//   from the bottom up). Rows are padded to a multiple of 4 bytes, as on Windows. The pixel
//   memory belongs to the bitmap, starts out zero and goes when the bitmap is deleted.
//   Depths of 8 bits and fewer take their colour table from the BITMAPINFO (biClrUsed
//   entries, or all 2^bits when it is 0). Anything else (palette indices instead of colours,
//   a file-mapping section, other compressions, larger header versions, a pixel memory whose
//   size does not fit a DWORD) is not modelled and is refused with a null handle and a null
//   address.
// - GetDC(NULL) lends the screen's device context, a dummy handle; ReleaseDC takes it back.
//   GetDIBits works only on the screen DC while it is lent, so a caller that reads without
//   borrowing it, or after giving it back, is refused.
// - GetDIBits with a null pixel address is the header query. It needs biSize 40 and
//   biBitCount 0 (the caller asks for the bitmap's own format), fills biWidth, biHeight as
//   the bitmap stores it (negative for top-down), biPlanes, biBitCount, biCompression BI_RGB
//   and biSizeImage (padded rows times height), zeroes the remaining fields and returns the
//   bitmap's height in lines.
// - GetDIBits with a pixel address is the pixel read. The header must ask for 32 bits
//   BI_RGB at the bitmap's width; a negative biHeight asks for rows from the top down,
//   a positive one from the bottom up. Scan lines are numbered in the asked order; lines
//   `start` to `start + lines - 1`, clipped to the bitmap's height and to the asked height,
//   are written one after the other at the pixel address, width x 4 bytes each. The result
//   is the number of lines written. Each pixel becomes blue, green, red and a fourth byte:
//   a 32-bit source keeps its own fourth byte; every other depth, having no alpha, writes 0
//   there. 16-bit sources are X1R5G5B5 and each 5-bit channel is widened by repeating its
//   top bits (31 becomes 255); a palette index beyond the colour table reads as black.
// - DeleteObject deletes a bitmap and its pixel memory and returns TRUE.
//
// Windows lets any thread make, read and delete bitmaps; one lock around every call gives the
// model the same freedom.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <new>
#include <vector>

#include "PL_Lock.h"
#include "PL_Windows.h"

namespace {

PL_Lock gdiLock = PL_LOCK_INIT;

struct Bitmap {
    LONG width = 0;
    LONG height = 0; // as described: negative when the rows run from the top down
    WORD bitCount = 0;
    std::size_t stride = 0; // bytes per row, padded to 4
    std::vector<RGBQUAD> colors;
    BYTE* bits = nullptr; // from calloc, freed when the bitmap is deleted

    std::uint32_t lineCount() const
    {
        return height < 0 ? 0u - static_cast<std::uint32_t>(height) : static_cast<std::uint32_t>(height);
    }
    bool topDown() const { return height < 0; }
};

struct Gdi {
    std::map<std::uintptr_t, Bitmap> bitmaps;
    // Far from 0 and from small numbers, so that neither a null handle nor a stray small
    // integer is ever taken for a bitmap.
    std::uintptr_t nextHandle = 0x4000;
    int lentDCs = 0;
};

Gdi& gdi()
{
    static Gdi instance;
    return instance;
}

// The address of this object is the screen's device context; nothing is read through it.
char screenDCObject;

HDC screenDC()
{
    return reinterpret_cast<HDC>(&screenDCObject);
}

Bitmap* findBitmap(void const* handle)
{
    auto found = gdi().bitmaps.find(reinterpret_cast<std::uintptr_t>(handle));
    return found == gdi().bitmaps.end() ? nullptr : &found->second;
}

bool knownDepth(WORD bitCount)
{
    return bitCount == 1 || bitCount == 4 || bitCount == 8 || bitCount == 16 || bitCount == 24 || bitCount == 32;
}

// The height as a line count, or false for 0 and for a height whose magnitude no LONG holds.
bool lineCountOf(LONG height, std::uint32_t& lines)
{
    if (height == 0 || height == std::numeric_limits<LONG>::min())
        return false;
    lines = height < 0 ? static_cast<std::uint32_t>(-height) : static_cast<std::uint32_t>(height);
    return true;
}

// Bytes per row padded to a DWORD, and the whole pixel memory, when it fits a DWORD (the
// type of biSizeImage) and the address range.
bool pixelMemorySize(LONG width, WORD bitCount, std::uint32_t lines, std::size_t& stride, std::size_t& bytes)
{
    std::uint64_t rowBytes = (static_cast<std::uint64_t>(width) * bitCount + 31u) / 32u * 4u;
    std::uint64_t limit = std::numeric_limits<DWORD>::max();
    if (limit > std::numeric_limits<std::size_t>::max())
        limit = std::numeric_limits<std::size_t>::max();
    if (rowBytes > limit / lines)
        return false;
    stride = static_cast<std::size_t>(rowBytes);
    bytes = static_cast<std::size_t>(rowBytes * lines);
    return true;
}

void writePixel(BYTE* out, BYTE blue, BYTE green, BYTE red, BYTE fourth)
{
    out[0] = blue;
    out[1] = green;
    out[2] = red;
    out[3] = fourth;
}

BYTE widenFiveBits(unsigned value)
{
    return static_cast<BYTE>((value << 3) | (value >> 2));
}

// Converts one stored row of the bitmap into width 32-bit pixels.
void convertRow(Bitmap const& bitmap, BYTE const* row, BYTE* out)
{
    for (LONG x = 0; x < bitmap.width; ++x, out += 4) {
        std::size_t ux = static_cast<std::size_t>(x);
        switch (bitmap.bitCount) {
        case 32:
            writePixel(out, row[ux * 4], row[ux * 4 + 1], row[ux * 4 + 2], row[ux * 4 + 3]);
            break;
        case 24:
            writePixel(out, row[ux * 3], row[ux * 3 + 1], row[ux * 3 + 2], 0);
            break;
        case 16: {
            unsigned value = static_cast<unsigned>(row[ux * 2]) | (static_cast<unsigned>(row[ux * 2 + 1]) << 8);
            writePixel(out, widenFiveBits(value & 31u), widenFiveBits((value >> 5) & 31u),
                widenFiveBits((value >> 10) & 31u), 0);
            break;
        }
        default: {
            // Indices are packed from the most significant bit of each byte.
            std::size_t bitOffset = ux * bitmap.bitCount;
            unsigned shift = 8u - bitmap.bitCount - static_cast<unsigned>(bitOffset % 8u);
            unsigned index = (static_cast<unsigned>(row[bitOffset / 8u]) >> shift) & ((1u << bitmap.bitCount) - 1u);
            if (index < bitmap.colors.size()) {
                RGBQUAD const& color = bitmap.colors[index];
                writePixel(out, color.rgbBlue, color.rgbGreen, color.rgbRed, 0);
            } else {
                writePixel(out, 0, 0, 0, 0);
            }
            break;
        }
        }
    }
}

bool dcLent(HDC dc)
{
    return dc == screenDC() && gdi().lentDCs > 0;
}

int queryHeader(Bitmap const& bitmap, BITMAPINFOHEADER& header)
{
    if (header.biBitCount != 0)
        return 0;
    header.biWidth = bitmap.width;
    header.biHeight = bitmap.height;
    header.biPlanes = 1;
    header.biBitCount = bitmap.bitCount;
    header.biCompression = BI_RGB;
    header.biSizeImage = static_cast<DWORD>(bitmap.stride * bitmap.lineCount());
    header.biXPelsPerMeter = 0;
    header.biYPelsPerMeter = 0;
    header.biClrUsed = 0;
    header.biClrImportant = 0;
    return static_cast<int>(bitmap.lineCount());
}

int readPixels(Bitmap const& bitmap, UINT start, UINT lines, BYTE* pixels, BITMAPINFOHEADER const& header)
{
    std::uint32_t askedLines = 0;
    if (header.biPlanes != 1 || header.biBitCount != 32 || header.biCompression != BI_RGB
        || header.biWidth != bitmap.width || !lineCountOf(header.biHeight, askedLines))
        return 0;
    std::uint32_t height = bitmap.lineCount();
    if (start >= height)
        return 0;
    std::uint32_t count = height - start;
    if (count > lines)
        count = lines;
    if (count > askedLines)
        count = askedLines;
    bool askedTopDown = header.biHeight < 0;
    std::size_t outStride = static_cast<std::size_t>(bitmap.width) * 4u;
    for (std::uint32_t i = 0; i < count; ++i) {
        // Scan line start + i counted in the asked order, as a row from the top of the image.
        std::uint32_t line = start + i;
        std::uint32_t fromTop = askedTopDown ? line : height - 1u - line;
        std::uint32_t stored = bitmap.topDown() ? fromTop : height - 1u - fromTop;
        convertRow(bitmap, bitmap.bits + static_cast<std::size_t>(stored) * bitmap.stride, pixels + i * outStride);
    }
    return static_cast<int>(count);
}

} // namespace

extern "C" HBITMAP CreateDIBSection(HDC, BITMAPINFO const* info, UINT usage, void** bits, HANDLE section, DWORD)
{
    PL_Locked locked(gdiLock);
    if (bits != nullptr)
        *bits = nullptr;
    if (info == nullptr || usage != DIB_RGB_COLORS || section != nullptr)
        return nullptr;
    BITMAPINFOHEADER const& header = info->bmiHeader;
    std::uint32_t lines = 0;
    if (header.biSize != sizeof(BITMAPINFOHEADER) || header.biPlanes != 1 || !knownDepth(header.biBitCount)
        || header.biCompression != BI_RGB || header.biWidth <= 0 || !lineCountOf(header.biHeight, lines))
        return nullptr;
    std::size_t colorCount = 0;
    if (header.biBitCount <= 8) {
        std::size_t tableSize = std::size_t{1} << header.biBitCount;
        colorCount = header.biClrUsed == 0 ? tableSize : header.biClrUsed;
        if (colorCount > tableSize)
            return nullptr;
    }
    Bitmap bitmap;
    std::size_t bytes = 0;
    if (!pixelMemorySize(header.biWidth, header.biBitCount, lines, bitmap.stride, bytes))
        return nullptr;
    bitmap.width = header.biWidth;
    bitmap.height = header.biHeight;
    bitmap.bitCount = header.biBitCount;
    try {
        // The colour table runs on past the one entry that BITMAPINFO declares.
        bitmap.colors.assign(info->bmiColors, info->bmiColors + colorCount);
        bitmap.bits = static_cast<BYTE*>(std::calloc(bytes == 0 ? 1 : bytes, 1));
        if (bitmap.bits == nullptr)
            return nullptr;
        std::uintptr_t handle = gdi().nextHandle;
        gdi().bitmaps.emplace(handle, bitmap);
        gdi().nextHandle += 4;
        if (bits != nullptr)
            *bits = bitmap.bits;
        return reinterpret_cast<HBITMAP>(handle);
    } catch (...) {
        std::free(bitmap.bits);
        return nullptr;
    }
}

extern "C" int GetDIBits(HDC dc, HBITMAP handle, UINT start, UINT lines, LPVOID bits, BITMAPINFO* info, UINT usage)
{
    PL_Locked locked(gdiLock);
    Bitmap const* bitmap = findBitmap(handle);
    if (!dcLent(dc) || bitmap == nullptr || info == nullptr || usage != DIB_RGB_COLORS
        || info->bmiHeader.biSize != sizeof(BITMAPINFOHEADER))
        return 0;
    if (bits == nullptr)
        return queryHeader(*bitmap, info->bmiHeader);
    return readPixels(*bitmap, start, lines, static_cast<BYTE*>(bits), info->bmiHeader);
}

extern "C" BOOL DeleteObject(HGDIOBJ object)
{
    PL_Locked locked(gdiLock);
    auto found = gdi().bitmaps.find(reinterpret_cast<std::uintptr_t>(object));
    if (found == gdi().bitmaps.end())
        return FALSE;
    std::free(found->second.bits);
    gdi().bitmaps.erase(found);
    return TRUE;
}

extern "C" HDC GetDC(HWND window)
{
    PL_Locked locked(gdiLock);
    // Only the screen is modelled; windows have no device contexts here.
    if (window != nullptr)
        return nullptr;
    ++gdi().lentDCs;
    return screenDC();
}

extern "C" int ReleaseDC(HWND window, HDC dc)
{
    PL_Locked locked(gdiLock);
    if (window != nullptr || !dcLent(dc))
        return 0;
    --gdi().lentDCs;
    return 1;
}

extern "C" int PL_GdiBitmapCount()
{
    PL_Locked locked(gdiLock);
    return static_cast<int>(gdi().bitmaps.size());
}

extern "C" int PL_GdiLentDCCount()
{
    PL_Locked locked(gdiLock);
    return gdi().lentDCs;
}
