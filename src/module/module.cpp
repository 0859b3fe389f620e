// What the module does when it is loaded and unloaded.
//
// The module-wide objects made at load are defined here, in one unit and in their order:
// the float colour's clamp range, then the support library's two initialisation objects.
// Within a unit static objects are made in the order of their definitions and given back in
// the reverse order; init_priority puts them before the static objects of every other unit
// of the module, so they are made first and given back last. Everything made later, such as
// an error instance at its first raise (errors.cpp), is given back before them, the most
// recent first.
#include "module/module.h"

#include "G_FColor.h"
#include "R_Init.h"
#include "R_Trace.h"

#if !defined(_WIN32)
#include <dlfcn.h>
#endif

#define GI_MODULE_OBJECT __attribute__((init_priority(101)))

// All zero, never assigned and never read by the library; it has nothing to do when made or
// given back.
M_Interval2Template<float> G_FColor::m_clampRange GI_MODULE_OBJECT;

namespace {

// Reports to the trace the two moments of the clamp range, which cannot report itself: made
// right after it and given back right before it, with nothing in between.
struct ClampRangeMark {
    ClampRangeMark() { R_Trace::record("clamp range made"); }
    ~ClampRangeMark() { R_Trace::record("clamp range given back"); }
    ClampRangeMark(ClampRangeMark const&) = delete;
    ClampRangeMark& operator=(ClampRangeMark const&) = delete;
};

ClampRangeMark clampRangeMark GI_MODULE_OBJECT;
R_OrvaneInit orvaneInit GI_MODULE_OBJECT;
M_MathInit mathInit GI_MODULE_OBJECT;

char const* reasonName(DWORD reason)
{
    switch (reason) {
    case DLL_PROCESS_ATTACH:
        return "DLL_PROCESS_ATTACH";
    case DLL_PROCESS_DETACH:
        return "DLL_PROCESS_DETACH";
    case DLL_THREAD_ATTACH:
        return "DLL_THREAD_ATTACH";
    case DLL_THREAD_DETACH:
        return "DLL_THREAD_DETACH";
    default:
        return "other reason";
    }
}

} // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    R_Trace::record("DllMain", reasonName(reason));
    if (reason == DLL_PROCESS_ATTACH) {
        // Windows refuses for a module with static TLS, and the MinGW runtime gives every
        // DLL one: the platform then goes on calling the entry point for threads, which
        // does nothing for them. That is no reason to fail the load.
        if (!DisableThreadLibraryCalls(instance))
            R_Trace::record("DisableThreadLibraryCalls refused");
    }
    return TRUE;
}

#if !defined(_WIN32)

// No platform calls an entry point here, so the module calls its own, with the address at
// which it is loaded as its handle (a Windows module handle is that address too).
namespace {

// Any object of the module tells where the module is; this one cannot be interposed.
char const anchor = 0;

HINSTANCE moduleHandle()
{
    Dl_info info{};
    if (dladdr(&anchor, &info) == 0)
        return nullptr;
    return static_cast<HINSTANCE>(info.dli_fbase);
}

// Attach runs from the constructor of an object of default priority: the unit comes last in
// the module's link order, so it is made after the static objects of every unit.
struct ProcessAttach {
    ProcessAttach() { DllMain(moduleHandle(), DLL_PROCESS_ATTACH, nullptr); }
};

ProcessAttach processAttach;

// Detach must come before the objects go, error instances included; a destructor object
// would be given back after those made later. The module's finalisers run at dlclose before
// its list of static destructors, so detach runs from one. At the program's end, however,
// the C library runs every module's static destructors first and the finalisers after them,
// so there detach arrives last; the entry point does nothing for it either way.
__attribute__((destructor)) void processDetach()
{
    DllMain(moduleHandle(), DLL_PROCESS_DETACH, nullptr);
}

} // namespace

#endif
