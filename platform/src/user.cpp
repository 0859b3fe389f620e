// USER stand-ins for the message box: there is no window system. (GetDC and ReleaseDC,
// which lend the screen to GDI, live with the GDI stand-ins.)
#include <atomic>
#include <cstdio>

#include "PL_Windows.h"

namespace {

// Installed by tests; read by whichever thread shows a box.
std::atomic<PL_MessageBoxCapture> capture{nullptr};

} // namespace

extern "C" HWND GetActiveWindow()
{
    return nullptr;
}

extern "C" int MessageBoxA(HWND owner, char const* text, char const* caption, UINT type)
{
    if (PL_MessageBoxCapture const routine = capture.load()) {
        routine(owner, text, caption, type);
        return IDOK;
    }
    std::fprintf(stderr, "%s: %s\n", caption != nullptr ? caption : "", text != nullptr ? text : "");
    return IDOK;
}

extern "C" PL_MessageBoxCapture PL_SetMessageBoxCapture(PL_MessageBoxCapture routine)
{
    return capture.exchange(routine);
}
