// The DllMain of a DLL that has none of its own. The linker takes this member of the
// library only when no object of the DLL defines DllMain.
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    (void)instance;
    (void)reason;
    (void)reserved;
    return TRUE;
}
