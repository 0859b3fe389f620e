// USER stand-ins for the message box: there is no window system. (GetDC and ReleaseDC,
// which lend the screen to GDI, live with the GDI stand-ins.)
#include <cstdio>

#include "PL_Windows.h"

namespace {

PL_MessageBoxCapture capture = nullptr;

} // namespace

extern "C" HWND GetActiveWindow()
{
    return nullptr;
}

extern "C" int MessageBoxA(HWND owner, char const* text, char const* caption, UINT type)
{
    if (capture != nullptr) {
        capture(owner, text, caption, type);
        return IDOK;
    }
    std::fprintf(stderr, "%s: %s\n", caption != nullptr ? caption : "", text != nullptr ? text : "");
    return IDOK;
}

extern "C" PL_MessageBoxCapture PL_SetMessageBoxCapture(PL_MessageBoxCapture routine)
{
    PL_MessageBoxCapture previous = capture;
    capture = routine;
    return previous;
}
