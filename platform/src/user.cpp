// USER stand-ins: there is no screen and no window system.
#include <cstdio>

#include "PL_Windows.h"

extern "C" HDC GetDC(HWND)
{
    return nullptr;
}

extern "C" int ReleaseDC(HWND, HDC)
{
    return 1;
}

extern "C" HWND GetActiveWindow()
{
    return nullptr;
}

extern "C" int MessageBoxA(HWND, char const* text, char const* caption, UINT)
{
    std::fprintf(stderr, "%s: %s\n", caption != nullptr ? caption : "", text != nullptr ? text : "");
    return IDOK;
}
