// The module entry point. On Windows the platform calls it; elsewhere the module's own
// start-up and shutdown code does (module.cpp). Declared here so that the module tests can
// also call it directly.
#pragma once

#include "PL_Windows.h"
#include "image/internal_api.h"

// Called with the module's handle and the reason: DLL_PROCESS_ATTACH once the module's
// static objects are made, DLL_PROCESS_DETACH at unload before they go. Returns TRUE for
// every reason.
extern "C" GI_INTERNAL BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved);
