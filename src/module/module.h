// The module entry point. On Windows the platform calls it; elsewhere the module's own
// start-up and shutdown code does (module.cpp). Declared here so that the module tests can
// also call it directly.
#pragma once

#include "G_Export.h"
#include "PL_Windows.h"

// Called with the module's handle and the reason: DLL_PROCESS_ATTACH once the module's
// static objects are made, DLL_PROCESS_DETACH at unload before they go. Returns TRUE for
// every reason. Exported, as a Windows DLL's entry point is, so that the module tests can
// call it through the loaded module.
extern "C" G_API BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved);
