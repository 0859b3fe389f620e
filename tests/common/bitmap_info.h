// A BITMAPINFO with room for a colour table, for tests that make bitmaps through GDI.
#pragma once

#include <cstddef>
#include <cstring>

#include "PL_Windows.h"

template <std::size_t Colors> struct BitmapInfoWith {
    BITMAPINFOHEADER header;
    RGBQUAD colors[Colors];
};

// Zeroed, with the header of an uncompressed bitmap of one plane (a negative height for rows
// from the top down).
template <std::size_t Colors> BitmapInfoWith<Colors> bitmapInfo(LONG width, LONG height, WORD bitCount)
{
    BitmapInfoWith<Colors> info;
    std::memset(&info, 0, sizeof info);
    info.header.biSize = sizeof(BITMAPINFOHEADER);
    info.header.biWidth = width;
    info.header.biHeight = height;
    info.header.biPlanes = 1;
    info.header.biBitCount = bitCount;
    info.header.biCompression = BI_RGB;
    return info;
}
