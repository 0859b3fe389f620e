// GDI stand-ins. Bitmaps are not modelled yet: no bitmap is ever made, and every handle is
// refused.
#include "PL_Windows.h"

extern "C" HBITMAP CreateDIBSection(HDC, BITMAPINFO const*, UINT, void** bits, HANDLE, DWORD)
{
    if (bits != nullptr)
        *bits = nullptr;
    return nullptr;
}

extern "C" int GetDIBits(HDC, HBITMAP, UINT, UINT, LPVOID, BITMAPINFO*, UINT)
{
    return 0;
}

extern "C" BOOL DeleteObject(HGDIOBJ)
{
    return FALSE;
}

extern "C" HDC GetDC(HWND)
{
    return nullptr;
}

extern "C" int ReleaseDC(HWND, HDC)
{
    return 1;
}
