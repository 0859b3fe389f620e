// USER stand-ins for the message box: there is no window system. (GetDC and ReleaseDC,
// which lend the screen to GDI, live with the GDI stand-ins.)
#include <cstdio>

#include "PL_Windows.h"

extern "C" HWND GetActiveWindow()
{
    return nullptr;
}

extern "C" int MessageBoxA(HWND, char const* text, char const* caption, UINT)
{
    std::fprintf(stderr, "%s: %s\n", caption != nullptr ? caption : "", text != nullptr ? text : "");
    return IDOK;
}
