// The entry point of a DLL (the linker's /entry), around the module's own DllMain.
//
// As with Microsoft's start-up code: at attach the static objects are made before DllMain
// runs, at detach DllMain runs before they are given back, and an attach that DllMain
// refuses is undone by the detach steps. Thread notifications go to DllMain alone.
#include <windows.h>

#include "startup.h"

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved);

GI_INCLUDE_LOAD_CONFIG

BOOL WINAPI _DllMainCRTStartup(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    switch (reason) {
    case DLL_PROCESS_ATTACH:
        if (__gimage_start_module() != 0) {
            __gimage_finish_module();
            return FALSE;
        }
        if (!DllMain(instance, reason, reserved)) {
            DllMain(instance, DLL_PROCESS_DETACH, reserved);
            __gimage_finish_module();
            return FALSE;
        }
        return TRUE;
    case DLL_PROCESS_DETACH: {
        BOOL const result = DllMain(instance, reason, reserved);
        __gimage_finish_module();
        return result;
    }
    default:
        return DllMain(instance, reason, reserved);
    }
}
