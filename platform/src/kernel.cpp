// KERNEL stand-ins.
#include "PL_Windows.h"

namespace {

int disableCount = 0;
HMODULE disabledModule = nullptr;

} // namespace

// Nothing is switched off here: the call only counts itself, repeats included, keeps the latest
// module and reports success.
extern "C" BOOL DisableThreadLibraryCalls(HMODULE module)
{
    ++disableCount;
    disabledModule = module;
    return TRUE;
}

extern "C" int PL_disableThreadLibraryCallsCount()
{
    return disableCount;
}

extern "C" HMODULE PL_disableThreadLibraryCallsModule()
{
    return disabledModule;
}
